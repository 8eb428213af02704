#pragma once
// The engine update on disk: an update area inside the engine folder (same
// volume, so every move is a rename) that holds the staging folder, the
// files set aside by the running swap, the previous engine and the journal;
// the swap under the journal and its recovery at start (EngineSwapPlan.h
// decides the moves).
//
//   <engine folder>\EngineUpdate\staging\     the verified package, unpacked whole
//   <engine folder>\EngineUpdate\replaced\    the files the running swap set aside
//   <engine folder>\EngineUpdate\previous\    the engine before the last finished update
//   <engine folder>\EngineUpdate\journal.txt  present from before the first move to after the last
//   <engine folder>\EngineUpdate\journal.aside-<n>.txt  a file found in the journal's place that named no move
#include "EngineSwapPlan.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The entries a package's archive lists, files with their sizes and folders,
// by their paths; nothing when its directory cannot be read.
std::optional<std::vector<TreeItem>> ArchiveContents(const std::string& archivePath);

class EngineUpdateArea {
public:
    // Records a finished swap's package (CurrZip, Z6Seq, Z6Check); called
    // before the journal goes, so a start that finds the journal again
    // records it again.
    using Record = std::function<void(const std::string& package, uint64_t sequence)>;

    struct Outcome {
        enum Kind {
            Nothing, // no swap was under way
            Finished, // the new engine is in place and recorded
            RolledBack, // the old engine is in place again, whole
            Broken, // rolled back, but an old file was missing: the installed package is unknown
            Stuck, // a move failed while rolling back: the journal stays for the next start
            // No swap was under way, but a file that is no journal of one was
            // in its place: renamed aside (why: its new name), so it no longer
            // stands in the way of updates.
            SetAside,
        } kind;
        // The file and the system's reason of a move that failed; of
        // Nothing, what was cleared, if anything.
        std::string why;
    };

    explicit EngineUpdateArea(const std::string& engineFolder);

    const std::string& Staging() const { return m_staging; }
    // An empty staging folder, an earlier one removed first. Throws OzError.
    void MakeFreshStaging() const;
    void RemoveStaging() const;
    // Where the staging folder differs from the package's list of entries
    // (TreeDifference, exact); empty when it holds them and nothing else.
    std::string StagingDifference(const std::vector<TreeItem>& listed) const;
    // Where the engine folder lacks a file of the package as listed
    // (TreeDifference, not exact: the engine folder holds the program too).
    std::string EngineDifference(const std::vector<TreeItem>& listed) const;

    // Moves the staged files in under the journal, every entry or none:
    // Finished, or RolledBack (Broken, Stuck) with why set.
    Outcome Swap(const std::string& package, uint64_t sequence, const Record& record) const;
    // Finishes a swap whose journal is still there when all its new files
    // are, rolls it back otherwise; clears what an abandoned unpacking left.
    // A file in the journal's place that is no journal is set aside when no
    // swap's files lie beside it (JudgeJournal).
    Outcome Recover(const Record& record) const;

private:
    std::vector<EntryPresence> Presence(const SwapJournal& journal) const;
    // Makes the plan's moves in order; false at the first that fails, why set.
    bool Run(const SwapJournal& journal, const SwapPlan& plan, std::string& why) const;
    Outcome Carry(const SwapJournal& journal, SwapPlan plan, const Record& record) const;
    void Complete(const SwapJournal& journal, const Record& record) const;
    // Empty when written; otherwise the file and the system's reason.
    std::string WriteJournal(const SwapJournal& journal) const;
    void Clear() const;
    // Renames the file in the journal's place to the first free
    // "journal.aside-<n>.txt", kept to be looked at; its new name, or empty.
    std::string SetJournalAside() const;

    std::string m_engineFolder;
    std::string m_area;
    std::string m_staging;
    std::string m_replaced;
    std::string m_previous;
    std::string m_journal;
};
