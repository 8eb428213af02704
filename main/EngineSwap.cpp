/*
 * Carries out an engine swap as a series of renames and picks it up again after an interruption.
 * Swap lists the staged files in a journal, Recover reads that journal back, and both compare it
 * with what lies on disk and pass the resulting plan to Carry. The object holds only paths, so
 * progress is always judged from the files themselves. Recover has to run before MakeFreshStaging,
 * which deletes staged files that an unfinished swap may still need.
 */
#include "EngineSwap.h"

#include "Handles.h"
#include "OzError.h"
#include "Text.h"
#include "UpdateFolders.h"

#include <windows.h>

namespace {

// A file that cannot be opened gives empty text, which ParseJournal refuses; Recover then reports
// Stuck and moves nothing.
std::string ReadSmallFile(const std::string& path)
{
    const KernelHandle file(CreateFileW(
        Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return {};
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

// A rename, on disk before it returns: the journal's account of the swap
// must never run ahead of the files.
bool MoveOnDisk(const std::string& from, const std::string& to)
{
    // The replace flag works over a file but not over an existing folder, which is why Complete
    // removes the previous folder before renaming onto it.
    return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != FALSE;
}

} // namespace

// Members are initialised in the order the class declares them, so m_area must stay declared ahead
// of the paths joined to it.
EngineUpdateArea::EngineUpdateArea(const std::string& engineFolder)
    : m_engineFolder(engineFolder)
    , m_area(Join(engineFolder, "EngineUpdate"))
    , m_staging(Join(m_area, "staging"))
    , m_replaced(Join(m_area, "replaced"))
    , m_previous(Join(m_area, "previous"))
    , m_journal(Join(m_area, "journal.txt"))
{ }

void EngineUpdateArea::MakeFreshStaging() const
{
    // A file left from an earlier unpacking would be listed by Swap and moved into the engine
    // folder with the new ones.
    RemoveTree(m_staging);
    CreateDirectoryW(Widen(m_area).c_str(), nullptr); // it may exist already
    if (!CreateDirectoryW(Widen(m_staging).c_str(), nullptr))
        throw OzError(m_staging + ": " + SystemErrorText(GetLastError()));
}

void EngineUpdateArea::RemoveStaging() const
{
    RemoveTree(m_staging);
}

EngineUpdateArea::Outcome EngineUpdateArea::Swap(
    const std::string& package, uint64_t sequence, const Record& record) const
{
    SwapJournal journal{package, sequence, {}};
    // Whether an old file exists is noted before anything moves; afterwards a new file in place
    // looks the same as an old one, and a roll back could not tell them apart.
    for (const std::string& name : NamesIn(m_staging))
        journal.entries.push_back({name, Exists(Join(m_engineFolder, name))});
    // Copies left here by an earlier swap would be taken for this swap's old files and put back by
    // a roll back.
    RemoveTree(m_replaced);
    if (!CreateDirectoryW(Widen(m_replaced).c_str(), nullptr)) {
        // The reason is fetched before Clear, whose own system calls can overwrite the last error.
        const std::string why = m_replaced + ": " + SystemErrorText(GetLastError());
        Clear();
        return {Outcome::RolledBack, why};
    }
    if (std::string why = WriteJournal(journal); !why.empty()) {
        Clear();
        return {Outcome::RolledBack, why};
    }
    const std::vector<EntryPresence> presence = Presence(journal);
    std::optional<SwapPlan> plan = PlanFinish(journal.entries, presence);
    return Carry(journal, plan ? *plan : PlanRollBack(journal.entries, presence), record);
}

EngineUpdateArea::Outcome EngineUpdateArea::Recover(const Record& record) const
{
    if (!Exists(m_journal)) {
        // An unpacking or a swap's start cut short before the journal: the
        // engine folder was not touched.
        const bool staged = Exists(m_staging);
        Clear();
        return {Outcome::Nothing, staged ? "removed the staging folder of an unpacking cut short" : ""};
    }
    const std::optional<SwapJournal> journal = ParseJournal(ReadSmallFile(m_journal));
    // Written whole or not at all (WriteJournal): an unreadable one was
    // changed by another hand, and nothing is moved on its word.
    if (!journal)
        return {Outcome::Stuck, m_journal};
    return Carry(*journal, PlanRecovery(journal->entries, Presence(*journal)), record);
}

std::vector<EntryPresence> EngineUpdateArea::Presence(const SwapJournal& journal) const
{
    // One element per journal entry, in the same order, because the planners use one index for
    // both lists. It is a snapshot and must be taken again after any move.
    std::vector<EntryPresence> presence;
    for (const SwapEntry& entry : journal.entries)
        presence.push_back({Exists(Join(m_staging, entry.name)), Exists(Join(m_engineFolder, entry.name)),
            Exists(Join(m_replaced, entry.name))});
    return presence;
}

bool EngineUpdateArea::Run(const SwapJournal& journal, const SwapPlan& plan, std::string& why) const
{
    for (const SwapMove& move : plan.moves) {
        const std::string& name = journal.entries[move.entry].name;
        const std::string place = Join(m_engineFolder, name);
        const std::string staged = Join(m_staging, name);
        const std::string aside = Join(m_replaced, name);
        bool moved = false;
        switch (move.step) {
        case SwapStep::PlaceAside:
            moved = MoveOnDisk(place, aside);
            break;
        case SwapStep::StagedIn:
            moved = MoveOnDisk(staged, place);
            break;
        case SwapStep::PlaceBack:
            moved = MoveOnDisk(place, staged);
            break;
        case SwapStep::AsideBack:
            moved = MoveOnDisk(aside, place);
            break;
        }
        if (!moved) {
            why = place + ": " + SystemErrorText(GetLastError());
            return false;
        }
    }
    return true;
}

EngineUpdateArea::Outcome EngineUpdateArea::Carry(const SwapJournal& journal, SwapPlan plan, const Record& record) const
{
    std::string why;
    if (plan.finish) {
        if (Run(journal, plan, why)) {
            Complete(journal, record);
            return {Outcome::Finished, {}};
        }
        // Some moves were made before the failure, so the presence is read anew. If Z6.exe was
        // swapped and the added z6new.dat then failed, the first staged index is 1: z6new.dat
        // needs nothing, and Z6.exe gets PlaceBack, then AsideBack.
        plan = PlanRollBack(journal.entries, Presence(journal));
    }
    std::string undoWhy;
    // Returns without Clear, since the replaced folder may hold the only copy of an old file. The
    // first failure is reported in preference to the one met while undoing.
    if (!Run(journal, plan, undoWhy))
        return {Outcome::Stuck, why.empty() ? undoWhy : why};
    Clear();
    return {plan.broken ? Outcome::Broken : Outcome::RolledBack, why};
}

void EngineUpdateArea::Complete(const SwapJournal& journal, const Record& record) const
{
    record(journal.package, journal.sequence);
    // The engine before this update is kept until the next one is finished.
    // (Found again after the folder moved, the journal finds no replaced folder.)
    if (Exists(m_replaced)) {
        RemoveTree(m_previous);
        if (!MoveOnDisk(m_replaced, m_previous))
            RemoveTree(m_replaced);
    }
    RemoveTree(m_staging);
    // The journal goes last. A start that still finds it sees no staged files and all entries in
    // place, so PlanFinish gives a plan without moves and this method simply runs again.
    DeleteFileW(Widen(m_journal).c_str());
}

std::string EngineUpdateArea::WriteJournal(const SwapJournal& journal) const
{
    // Written beside its name and renamed onto it once on disk, so a start
    // finds the journal whole or not at all.
    const std::string text = FormatJournal(journal);
    const std::string part = m_journal + ".part";
    {
        // The inner block closes the file before the rename; it is opened without sharing, so
        // MoveOnDisk would fail while the handle is open.
        const KernelHandle file(
            CreateFileW(Widen(part).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!file || !WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
            || written != text.size() || !FlushFileBuffers(file.Get()))
            return part + ": " + SystemErrorText(GetLastError());
    }
    if (!MoveOnDisk(part, m_journal))
        return m_journal + ": " + SystemErrorText(GetLastError());
    return {};
}

// Deletes the files set aside, so it may run only before the first move or after a roll back has
// made all its moves. The previous engine's folder is left alone.
void EngineUpdateArea::Clear() const
{
    RemoveTree(m_staging);
    RemoveTree(m_replaced);
    DeleteFileW(Widen(m_journal + ".part").c_str());
    DeleteFileW(Widen(m_journal).c_str());
}
