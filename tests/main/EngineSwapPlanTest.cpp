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
    return {letters[0] == 'S', letters[1] == 'P', letters[2] == 'R'};
}

// The moves as "0A 0I ...": entry index, then A aside, I in, B back to
// staging, R aside back in place.
std::string Moves(const SwapPlan& plan)
{
    std::ostringstream text;
    for (const SwapMove& move : plan.moves) {
        static constexpr char kLetters[] = {'A', 'I', 'B', 'R'};
        text << (text.tellp() > 0 ? " " : "") << move.entry << kLetters[static_cast<int>(move.step)];
    }
    return text.str();
}

TEST(EngineSwapPlan, AStartFinishesASwapWhoseNewFilesAreAllThereAndRollsBackAnyOther)
{
    const struct {
        const char* when;
        const char* files[3];
        bool finish;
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
        EXPECT_EQ(PlanFinish(kEntries, presence).has_value(), c.finish);
    }
}

TEST(EngineSwapPlan, AFailedMoveIsUndoneInReverseOrder)
{
    // The second entry's new file would not move in (its old one is aside).
    const SwapPlan plan = PlanRollBack(kEntries, {At("-PR"), At("S-R"), At("S--")});
    EXPECT_FALSE(plan.finish);
    EXPECT_FALSE(plan.broken);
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

    const std::string header = "Ozvik engine swap 1\npackage: z6v26121.zip\nsequence: 5\n";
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

} // namespace
