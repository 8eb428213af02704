// The unit's decisions that take strings and numbers: pattern matching,
// saved percentage, entry-name classes, separator conversion.
#include "Unzip.h"
#include "ziptypes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks four small functions against tables of inputs and expected answers. A test here typically
// fills an array of case structs, calls the function once per row and streams the row's inputs
// into the failure message. The loops use EXPECT, so a failing row is reported and the rows after
// it still run. The tests share no state and can run in any order.
struct PatternCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(MatchesPattern, FollowsTheStarAndQuestionMarkRules)
{
    // Declared before the table because a row keeps its c_str() pointer. Against eight stars and a
    // final b that never comes, a matcher that retried every way of splitting 200 characters would
    // practically never finish.
    const std::string manyA(200, 'a');
    // The rows fix the odd corners: an empty pattern and *.* accept names without a dot, case
    // counts, and a star runs across backslashes. A trailing star may stand for nothing, yet in **
    // the second needs a character, so ** takes "x" but not "".
    const PatternCase cases[] = {
        {"*.*", "noextension", true},
        {"", "anything", true},
        {"*", "a\\b.c", true},
        {"a*", "a", true},
        {"a**", "a", false},
        {"?", "", false},
        {"*.TXT", "a.txt", false},
        {"*.txt", "doc\\a.txt", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"abc", "abcd", false},
        {"abc", "ab", false},
        {"*b*", "aaab", true},
        {"*b*", "aaaa", false},
        {"**", "", false},
        {"**", "x", true},
        {"*", "", true},
        {"a\\*", "a\\b\\c", true},
        {"*a*a*a*a*a*a*a*b", manyA.c_str(), false},
    };
    for (const PatternCase& c : cases)
        EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << "'" << c.pattern << "' / '" << c.name << "'";
}

TEST(MatchesPattern, ComparesTheFirst255Characters)
{
    // 259 characters, so both patterns of 255 can only match if "tail" is left out of the
    // comparison.
    const std::string name = std::string(255, 'x') + "tail";
    EXPECT_TRUE(MatchesPattern((std::string(255, '?')).c_str(), name.c_str()));
    EXPECT_TRUE(MatchesPattern((std::string(254, 'x') + "x").c_str(), name.c_str()));
}

struct PercentCase {
    int64_t packed;
    int64_t unpacked;
    int32_t percent;
};

TEST(SavedPercent, RoundsTowardZeroAndShowsGrowthAsNegative)
{
    // The packed share is cut to a whole percent and taken from 100: 1 of 3 bytes is 33, so 67 is
    // saved, and 12 of 10 is 120, so -20. An unpacked size of 0 gives 0. 21474837 * 100 no longer
    // fits 32 bits.
    const PercentCase cases[] = {
        {12, 10, -20}, {0, 0, 0}, {5, 0, 0}, {50, 100, 50}, {1, 3, 67}, {0, 100, 100}, {100, 100, 0},
        {21474836, 100, -21474736}, {21474837, 42949674, 50}, {30000000, 50, 0}, {2000000000, 2100000000, 5},
        // ZIP64 sizes, beyond 32 bits.
        {int64_t{9} << 29, int64_t{9} << 30, 50}, {int64_t{5} << 30, int64_t{5} << 30, 0}, {1, int64_t{10} << 30, 100},
        {int64_t{10} << 30, 1000, -1073741720},
        {int64_t{1} << 61, 100, INT32_MIN}, // grown beyond what the result holds
    };
    for (const PercentCase& c : cases)
        EXPECT_EQ(SavedPercent(c.packed, c.unpacked), c.percent) << c.packed << " / " << c.unpacked;
}

TEST(SavedPercent, AGrownEntryShowsModulo256InTheReport)
{
    // The report's saving is a single byte, so -20 arrives as 256 - 20 = 236.
    EXPECT_EQ(static_cast<uint8_t>(SavedPercent(12, 10)), 236);
}

struct NameCase {
    const char* name;
    EntryNameKind kind;
};

TEST(ClassifyEntryName, TellsNamesThatLeaveTheTargetFromNamesThatNameNoPlainFile)
{
    constexpr EntryNameKind plain = EntryNameKind::Plain;
    constexpr EntryNameKind escaping = EntryNameKind::Escaping;
    constexpr EntryNameKind unholdable = EntryNameKind::Unholdable;
    // Any ".." part counts as escaping, even in a\.. which ends at the target itself, and it
    // outranks a device name as in nul\..\x. One letter and a colon at the start read as a drive,
    // while 1:x, ab:c and dir\s:stream are merely unholdable. Device names are found in any folder
    // part, in any case, before the first dot and with trailing spaces dropped.
    const NameCase cases[] = {
        {"a.txt", plain},
        {"dir\\sub\\a.txt", plain},
        {"dir\\", plain},
        {".hidden", plain},
        {"a..b", plain},
        {"...x", plain},
        {"CONSOLE.txt", plain},
        {"COM0", plain},
        {"LPT10", plain},
        {"COM\xC2\xB4", plain}, // an acute accent, not a superscript
        {"COM\xE2\x81\xB4", plain}, // superscript four
        {"LPT\xC2\xB9\xC2\xB9", plain},
        {"CONIN", plain},
        {"CONIN$$", plain},
        {"CONOUT", plain},
        {"1:x", unholdable},
        {"..\\x.txt", escaping},
        {"a\\..\\..\\x", escaping},
        {"..", escaping},
        {"a\\..", escaping},
        {"nul\\..\\x", escaping},
        {"\\abs.txt", escaping},
        {"/abs.txt", escaping},
        {"C:x.txt", escaping},
        {"a:stream", escaping},
        {"z:", escaping},
        {"dir\\s:stream", unholdable},
        {"ab:c", unholdable},
        {"dir\\CON", unholdable},
        {"con.txt", unholdable},
        {"Nul", unholdable},
        {"aux.tar.gz", unholdable},
        {"prn ", unholdable},
        {"nul .txt", unholdable},
        {"COM1", unholdable},
        {"lpt9.log", unholdable},
        {"COM\xC2\xB9", unholdable}, // COM and the superscripts one to three
        {"com\xC2\xB2.txt", unholdable},
        {"dir\\Com\xC2\xB3\\a", unholdable},
        {"LPT\xC2\xB9", unholdable},
        {"lpt\xC2\xB2 .log", unholdable},
        {"Lpt\xC2\xB3.tar.gz", unholdable},
        {"CONIN$", unholdable},
        {"conin$.txt", unholdable},
        {"CONOUT$", unholdable},
        {"ConOut$ .log", unholdable},
        {"a.", unholdable},
        {"...", unholdable},
        {"dir.\\a", unholdable},
        {"a \\b", unholdable},
        {"tab\there", unholdable},
        {"new\nline", unholdable},
        {"del\x7F", unholdable},
        {"what?.txt", unholdable},
        {"dir\\*.txt", unholdable},
        {"say \"hi\".txt", unholdable},
        {"a<b", unholdable},
        {"a>b", unholdable},
        {"pipe|d\\x", unholdable},
        {".\\a", unholdable},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(ClassifyEntryName(c.name), c.kind) << c.name;
}

TEST(SlashesToBackslashes, TurnsEverySlashIncludingTheFirst)
{
    // An array rather than a pointer to a literal, because the conversion writes into the text it
    // is given.
    char text[] = "/a/b";
    SlashesToBackslashes(text);
    EXPECT_STREQ(text, "\\a\\b");
}

} // namespace
