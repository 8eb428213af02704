#pragma once
// How a verified engine package's files take the place of the installed
// engine's, and how a swap cut short (the program killed, the machine off, a
// file that would not move) is finished or rolled back: pure decisions over
// what lies where, so a table of cases tests them.
//
// The package is unpacked whole into a staging folder first. Then, under a
// journal written before the first move and removed after the last, each
// entry in the journal's order moves the installed file of its name aside
// into the "replaced" folder (when there is one) and the staged file into
// its place. So at any moment the entries before the first one still staged
// have their new file in place, those after it are untouched, and that one
// may be between its two moves.
//
// The journal, as the swap writes it (UTF-8, one item a line):
//
//   Ozvik engine swap 1
//   package: z6v26121.zip
//   sequence: 5
//   replace: Z6.exe
//   add: z6new.dat
//
// "replace" names an entry whose installed file existed when the swap began,
// "add" one that did not.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SwapEntry {
    std::string name; // a file or folder name in the engine folder
    bool replaces = false; // the engine folder held one of that name when the swap began
};

struct SwapJournal {
    std::string package; // the package's file name, recorded as CurrZip once the swap is finished
    uint64_t sequence = 0; // the package's sequence number, recorded as Z6Seq
    std::vector<SwapEntry> entries;
};

std::string FormatJournal(const SwapJournal& journal);
// Nothing for text that is not a journal as FormatJournal writes it.
std::optional<SwapJournal> ParseJournal(const std::string& text);

// What a start does with the file it finds in the journal's place.
enum class JournalUse {
    Recover, // a journal of a swap: the swap is finished or rolled back on its word
    // No journal of a swap (its line ends changed, cut short, another
    // file), and nothing of a swap lies in the update area: it names no
    // move, so it is set aside and the engine is judged on its own.
    SetAside,
    // No journal of a swap, but a swap's files lie in the update area:
    // nothing is moved on its word, and the start says so.
    Keep,
};
JournalUse JudgeJournal(const std::string& text, bool swapFilesPresent);

// A file or folder below a folder, by its path there ("sub\z6.dat").
struct TreeItem {
    enum Kind { File, Folder, Link } kind;
    std::string path;
    uint64_t size = 0; // of a file
};
// Where what a package's archive lists differs from what a folder holds:
// the first item listed that the folder lacks or holds otherwise (a file of
// another size, a folder for a file, a link), and, when exact, the first
// item held that the archive neither lists nor implies (the folders on the
// way to a listed file); empty when they agree. Of entries listed twice the
// last counts, as the unpacking writes it last.
std::string TreeDifference(const std::vector<TreeItem>& listed, const std::vector<TreeItem>& held, bool exact);

// Where an entry's files lie now.
struct EntryPresence {
    bool staged = false; // the new file is still in the staging folder
    bool inPlace = false; // the engine folder holds a file of the name
    bool aside = false; // the replaced folder holds one
};

enum class SwapStep {
    PlaceAside, // engine folder -> replaced folder (over one there)
    StagedIn, // staging folder -> engine folder
    PlaceBack, // engine folder -> staging folder (a new file taken out again)
    AsideBack, // replaced folder -> engine folder
};

struct SwapMove {
    size_t entry; // index into the journal's entries
    SwapStep step;

    bool operator==(const SwapMove& other) const { return entry == other.entry && step == other.step; }
};

struct SwapPlan {
    bool finish = false; // true: the new engine is completed; false: the old one is restored
    // Rolled back, but an old file could not be restored (its copy aside is
    // missing): the engine folder is neither engine whole, and the installed
    // package must be recorded as unknown so that the engine is offered again.
    bool broken = false;
    std::vector<SwapMove> moves; // in the order they are made
};

// Completes the swap: possible when every entry before the first still
// staged has a file in place and every entry from it on is still staged.
std::optional<SwapPlan> PlanFinish(const std::vector<SwapEntry>& entries, const std::vector<EntryPresence>& presence);
// Restores the old engine as far as its files are there, undoing the moves
// in reverse order.
SwapPlan PlanRollBack(const std::vector<SwapEntry>& entries, const std::vector<EntryPresence>& presence);
// What a start does with a journal it finds: finish when all new files are
// there, roll back otherwise.
SwapPlan PlanRecovery(const std::vector<SwapEntry>& entries, const std::vector<EntryPresence>& presence);
