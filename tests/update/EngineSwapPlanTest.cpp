// The engine swap's journal and its plans: what a start does with a swap cut
// short at every point, and with the faults another hand can leave.
#include "EngineSwapPlan.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Z6.exe and z6.dat replace installed files, new.dat is added.
const std::vector<SwapEntry> kEntries = {{"Z6.exe", true}, {"z6.dat", true}, {"new.dat", false}};

// One entry's files as three letters: S staged, P in place, R aside; "-" for none.
EntryPresence At(const char* letters)
{
    // Each position is compared only with its own letter, so "S-R" gives {true, false, true} and
    // any other character counts as absent. Indices 0 to 2 are read without a length check, so the
    // string needs three characters.
    return {letters[0] == 'S', letters[1] == 'P', letters[2] == 'R'};
}

// The moves as "0A 0I ...": entry index, then A aside, I in, B back to
// staging, R aside back in place.
std::string Moves(const SwapPlan& plan)
{
    std::ostringstream text;
    for (const SwapMove& move : plan.moves) {
        // The step's enum value is the index, so the letters must stay in the order of the
        // enumerators; otherwise the printed moves would be wrong.
        static constexpr char kLetters[] = {'A', 'I', 'B', 'R'};
        // tellp() is above 0 only once something is written, which keeps a blank from leading the
        // text.
        text << (text.tellp() > 0 ? " " : "") << move.entry << kLetters[static_cast<int>(move.step)];
    }
    return text.str();
}

// What counts is whether each entry's new file can still be found, staged or in place. While S is
// there, P is taken for the old file, so "SP-" needs both moves, "S-R" only the move in and "-PR"
// none. Once a new file is lost, as with "---", the plan turns round: "0B 0R" for an entry at
// "-PR".
TEST(EngineSwapPlan, AStartFinishesASwapWhoseNewFilesAreAllThereAndRollsBackAnyOther)
{
    const struct {
        const char* when;
        const char* files[3];
        bool finish;
        // Set when a roll back cannot bring every old file back: at "-P-" the file in place is the
        // new one and no copy lies aside; at "S--" a replacing entry has its old file nowhere. The
        // other entries are still rolled back, as the last row shows.
        bool broken;
        const char* moves;
    } cases[] = {
        {"killed before the first move", {"SP-", "SP-", "S--"}, true, false, "0A 0I 1A 1I 2I"},
        {"killed between the first entry's moves", {"S-R", "SP-", "S--"}, true, false, "0I 1A 1I 2I"},
        {"killed after the first entry", {"-PR", "SP-", "S--"}, true, false, "1A 1I 2I"},
        {"killed between the second entry's moves", {"-PR", "S-R", "S--"}, true, false, "1I 2I"},
        {"killed after the last move", {"-PR", "-PR", "-P-"}, true, false, ""},
        {"killed after the records, the old files kept as the previous engine", {"-P-", "-P-", "-P-"}, true, false, ""},
        {"a copy aside missing, the new files all there", {"-P-", "-PR", "S--"}, true, false, "2I"},
        {"both an old file in place and one aside", {"SPR", "SP-", "S--"}, true, false, "0A 0I 1A 1I 2I"},
        {"staging incomplete: a file lost before its turn", {"-PR", "SP-", "---"}, false, false, "0B 0R"},
        {"a new file moved in is gone", {"--R", "SP-", "S--"}, false, false, "0R"},
        {"staging incomplete and a copy aside missing", {"-P-", "SP-", "---"}, false, true, ""},
        {"staging incomplete and an old file gone", {"-PR", "S--", "---"}, false, true, "0B 0R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        const std::vector<EntryPresence> presence = {At(c.files[0]), At(c.files[1]), At(c.files[2])};
        const SwapPlan plan = PlanRecovery(kEntries, presence);
        EXPECT_EQ(plan.finish, c.finish);
        EXPECT_EQ(plan.broken, c.broken);
        EXPECT_EQ(Moves(plan), c.moves);
        // PlanFinish must give a plan exactly where the recovery finishes, so the last four rows
        // expect no value from it.
        EXPECT_EQ(PlanFinish(kEntries, presence).has_value(), c.finish);
    }
}

TEST(EngineSwapPlan, AFailedMoveIsUndoneInReverseOrder)
{
    // The second entry's new file would not move in (its old one is aside).
    const SwapPlan plan = PlanRollBack(kEntries, {At("-PR"), At("S-R"), At("S--")});
    // PlanRecovery would finish this very state, with "1I 2I" in the table above. PlanRollBack
    // goes back even though every new file is still there.
    EXPECT_FALSE(plan.finish);
    EXPECT_FALSE(plan.broken);
    // The entry touched last comes first. Entry 1 has its new file still staged, so only its old
    // one returns; entry 0 must send its new file back to staging before the old one can take the
    // same name; entry 2 was not moved and has no step.
    EXPECT_EQ(Moves(plan), "1R 0B 0R");
    // The old engine's file would not even go aside: nothing was moved yet.
    EXPECT_EQ(Moves(PlanRollBack(kEntries, {At("SP-"), At("SP-"), At("S--")})), "");
}

TEST(EngineSwapPlan, TheJournalReadsBackAsWrittenAndAnythingElseIsNoJournal)
{
    const SwapJournal journal{"z6v26121.zip", 5, kEntries};
    const std::string text = FormatJournal(journal);
    EXPECT_EQ(text,
        "Ozvik engine swap 1\npackage: z6v26121.zip\nsequence: 5\nreplace: Z6.exe\nreplace: z6.dat\n"
        "add: new.dat\n");
    const std::optional<SwapJournal> read = ParseJournal(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->package, "z6v26121.zip");
    EXPECT_EQ(read->sequence, 5u);
    ASSERT_EQ(read->entries.size(), 3u);
    EXPECT_EQ(read->entries[1].name, "z6.dat");
    EXPECT_TRUE(read->entries[1].replaces);
    EXPECT_FALSE(read->entries[2].replaces);

    // This header alone parses, as the last check shows, so the rows built on it are refused for
    // their entry line and nothing else.
    const std::string header = "Ozvik engine swap 1\npackage: z6v26121.zip\nsequence: 5\n";
    // Losing the final line feed is enough for a refusal, though every field can still be read. So
    // is a leading zero in the sequence, or an entry name that is empty or holds a separator or a
    // colon.
    const std::string bad[] = {
        text.substr(0, text.size() - 1), // cut short
        "",
        "Ozvik engine swap 2\npackage: z6v26121.zip\nsequence: 5\n",
        "Ozvik engine swap 1\npackage: ..\nsequence: 5\n",
        "Ozvik engine swap 1\npackage: z6v26121.zip\nsequence: 05\n",
        header + "replace: ..\\Ozvik.exe\n",
        header + "add: C:evil.dll\n",
        header + "add: \n",
        header + "move: Z6.exe\n",
    };
    for (const std::string& refused : bad)
        EXPECT_FALSE(ParseJournal(refused)) << refused;
    EXPECT_TRUE(ParseJournal(header)); // a package of no files
}

TEST(EngineSwapPlan, AFileInTheJournalsPlaceThatIsNoJournalIsSetAsideUnlessASwapsFilesLieBesideIt)
{
    const std::string journal = FormatJournal({"z6v26121.zip", 5, kEntries});
    std::string crlf;
    for (const char c : journal)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const struct {
        const char* what;
        // A std::string, since one row holds a zero byte: built with the length 5 it keeps all its
        // bytes, where a plain literal would end at the zero.
        std::string text;
        JournalUse alone; // nothing of a swap in the update area
        JournalUse beside; // the staging or replaced folder there
    } cases[] = {
        {"a journal", journal, JournalUse::Recover, JournalUse::Recover},
        {"its line ends made CRLF", crlf, JournalUse::SetAside, JournalUse::Keep},
        {"a byte-order mark in front", "\xEF\xBB\xBF" + journal, JournalUse::SetAside, JournalUse::Keep},
        {"cut short", journal.substr(0, 30), JournalUse::SetAside, JournalUse::Keep},
        {"empty", "", JournalUse::SetAside, JournalUse::Keep},
        {"another file", std::string("MZ\x90\0\x03", 5), JournalUse::SetAside, JournalUse::Keep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JudgeJournal(c.text, false), c.alone);
        EXPECT_EQ(JudgeJournal(c.text, true), c.beside);
    }
}

TEST(EngineSwapPlan, AFolderHoldsAPackageWhenEveryEntryIsThereWithItsSizeAndExactlyWhenNothingElseIs)
{
    using Kind = TreeItem::Kind;
    // The list names sigs\main.dat but not the folder sigs, which is only implied by the path; the
    // exact comparison must still accept that folder in the whole package below.
    const std::vector<TreeItem> listed = {
        {Kind::File, "Z6.exe", 4000}, {Kind::File, "sigs\\main.dat", 70}, {Kind::Folder, "empty"},
        {Kind::File, "readme.txt", 10}, {Kind::File, "readme.txt", 12}, // listed twice: the second is written last
    };
    // The rows pick items by their index here: 1 is the folder sigs, 2 its file, 3 the empty
    // folder, 4 the readme with the size listed last. A change of order shifts what they test.
    const std::vector<TreeItem> whole = {{Kind::File, "Z6.exe", 4000}, {Kind::Folder, "sigs"},
        {Kind::File, "sigs\\main.dat", 70}, {Kind::Folder, "empty"}, {Kind::File, "readme.txt", 12}};
    const auto with = [&](std::vector<TreeItem> items, const TreeItem& added) {
        items.push_back(added);
        return items;
    };
    const auto without = [&](size_t index) {
        std::vector<TreeItem> items = whole;
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
        return items;
    };
    const auto changed = [&](size_t index, const TreeItem& replacement) {
        std::vector<TreeItem> items = whole;
        items[index] = replacement;
        return items;
    };
    const struct {
        const char* what;
        std::vector<TreeItem> held;
        // The two texts differ only for things the list does not name. A link in place of sigs is
        // such a case: it is reported only when exact, as sigs\main.dat is still held.
        std::string exact; // the difference, exact
        std::string contained; // and not exact
    } cases[] = {
        {"the package whole", whole, "", ""},
        {"a file missing", without(2), "sigs\\main.dat: missing", "sigs\\main.dat: missing"},
        {"a listed folder missing", without(3), "empty: missing", "empty: missing"},
        {"a file cut short", changed(0, {Kind::File, "Z6.exe", 1710}), "Z6.exe: 1710 bytes, not 4000",
            "Z6.exe: 1710 bytes, not 4000"},
        {"the first of a file listed twice", changed(4, {Kind::File, "readme.txt", 10}), "readme.txt: 10 bytes, not 12",
            "readme.txt: 10 bytes, not 12"},
        {"a folder for a file", changed(0, {Kind::Folder, "Z6.exe"}), "Z6.exe: a folder", "Z6.exe: a folder"},
        {"a link for a file", changed(0, {Kind::Link, "Z6.exe"}), "Z6.exe: a link", "Z6.exe: a link"},
        {"a link for a folder on the way", changed(1, {Kind::Link, "sigs"}), "sigs: a link", ""},
        {"a file more", with(whole, {Kind::File, "version.dll", 5}), "version.dll: not in the package", ""},
        {"a folder more", with(whole, {Kind::Folder, "more"}), "more: not in the package", ""},
        {"a file more in a folder on the way", with(whole, {Kind::File, "sigs\\extra.dat", 5}),
            "sigs\\extra.dat: not in the package", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TreeDifference(listed, c.held, true), c.exact);
        EXPECT_EQ(TreeDifference(listed, c.held, false), c.contained);
    }
}

} // namespace
