/*
 * Puts an unpacked engine package in the place of the installed engine by renames, so that a swap
 * cut short can be finished or undone at the next start. MakeFreshStaging gives the folder to
 * unpack into, StagingDifference compares the result with the archive's list, and Swap writes the
 * journal before it moves anything. Swap and Recover both learn from Presence what lies where, get
 * a plan from EngineSwapPlan and hand it to Carry, which runs it and turns to a roll back when
 * finishing fails. What a later start needs is on disk: the journal, the staging folder and the
 * replaced folder.
 */
#include "EngineSwap.h"

#include "Handles.h"
#include "OzError.h"
#include "Text.h"
#include "UpdateFolders.h"
#include "ZipWalker.h"

#include <windows.h>

namespace {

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
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy,
    // which a crash could leave half written.
    return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != FALSE;
}

constexpr char kJournalAside[] = "journal.aside-";
constexpr int kMostJournalsAside = 999;

uint64_t FileSize(DWORD high, DWORD low)
{
    // The cast comes before the shift because a DWORD has only 32 bits. High 1 and low 5 give
    // 4294967296 + 5 = 4294967301.
    return static_cast<uint64_t>(high) << 32 | low;
}

// Every file and folder below the folder, by its path there; links are
// listed, never entered.
void AddTreeBelow(const std::string& folder, const std::string& prefix, std::vector<TreeItem>& items)
{
    WIN32_FIND_DATAW entry{};
    const FindHandle search(FindFirstFileW(Widen(Join(folder, "*")).c_str(), &entry));
    if (!search)
        return;
    do {
        const std::string name = Narrow(entry.cFileName);
        if (name == "." || name == "..")
            continue;
        const std::string path = prefix.empty() ? name : prefix + "\\" + name;
        // Links are tested first: a link to a folder carries the directory attribute too, and the
        // next branch would walk into whatever it points at.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            items.push_back({TreeItem::Link, path});
        } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            items.push_back({TreeItem::Folder, path});
            AddTreeBelow(Join(folder, name), path, items);
        } else {
            items.push_back({TreeItem::File, path, FileSize(entry.nFileSizeHigh, entry.nFileSizeLow)});
        }
    } while (FindNextFileW(search.Get(), &entry));
}

// What lies at the paths of the items below the folder.
std::vector<TreeItem> ItemsAt(const std::string& folder, const std::vector<TreeItem>& items)
{
    // Each item found keeps the path as the list spells it, not as the disk does. TreeDifference
    // compares paths byte by byte, so a file that differs only in letter case still matches here.
    // A path that cannot be queried is left out and so counts as missing.
    std::vector<TreeItem> found;
    for (const TreeItem& item : items) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(Widen(Join(folder, item.path)).c_str(), GetFileExInfoStandard, &data))
            continue;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            found.push_back({TreeItem::Link, item.path});
        else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            found.push_back({TreeItem::Folder, item.path});
        else
            found.push_back({TreeItem::File, item.path, FileSize(data.nFileSizeHigh, data.nFileSizeLow)});
    }
    return found;
}

} // namespace

std::optional<std::vector<TreeItem>> ArchiveContents(const std::string& archivePath)
{
    TZipEntry entry;
    int32_t result = FirstEntry(archivePath.c_str(), entry);
    if (result != ZipOk)
        return std::nullopt;
    std::vector<TreeItem> items;
    do {
        // A folder's entry ends in a separator.
        std::string path = entry.Utf8Name;
        const bool folder = !path.empty() && path.back() == '\\';
        if (folder)
            path.pop_back();
        items.push_back({folder ? TreeItem::Folder : TreeItem::File, path, static_cast<uint64_t>(entry.UnpackedSize)});
    } while ((result = NextEntry(entry)) == ZipOk);
    CloseEntries(entry);
    // Any end but the regular one discards the items read so far, so a caller does not take a
    // partial list for the whole package.
    if (result != ZipNoMoreEntries)
        return std::nullopt;
    return items;
}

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
    RemoveTree(m_staging);
    CreateDirectoryW(Widen(m_area).c_str(), nullptr); // it may exist already
    // Creating a folder that exists fails, so remains that RemoveTree could not delete end here in
    // an exception and are not mixed with the new package.
    if (!CreateDirectoryW(Widen(m_staging).c_str(), nullptr))
        throw OzError(m_staging + ": " + SystemErrorText(GetLastError()));
}

void EngineUpdateArea::RemoveStaging() const
{
    RemoveTree(m_staging);
}

std::string EngineUpdateArea::StagingDifference(const std::vector<TreeItem>& listed) const
{
    std::vector<TreeItem> held;
    AddTreeBelow(m_staging, {}, held);
    return TreeDifference(listed, held, true);
}

std::string EngineUpdateArea::EngineDifference(const std::vector<TreeItem>& listed) const
{
    return TreeDifference(listed, ItemsAt(m_engineFolder, listed), false);
}

EngineUpdateArea::Outcome EngineUpdateArea::Swap(
    const std::string& package, uint64_t sequence, const Record& record) const
{
    SwapJournal journal{package, sequence, {}};
    // Whether an entry replaces something has to be noted before the first move; afterwards the
    // new file in place would look like an old one.
    for (const std::string& name : NamesIn(m_staging))
        journal.entries.push_back({name, Exists(Join(m_engineFolder, name))});
    // Copies left by an earlier swap must go before this one starts: PlanRollBack takes a file in
    // the replaced folder for the old one and would move it back.
    RemoveTree(m_replaced);
    if (!CreateDirectoryW(Widen(m_replaced).c_str(), nullptr)) {
        const std::string why = m_replaced + ": " + SystemErrorText(GetLastError());
        Clear();
        return {Outcome::RolledBack, why};
    }
    if (std::string why = WriteJournal(journal); !why.empty()) {
        Clear();
        return {Outcome::RolledBack, why};
    }
    const std::vector<EntryPresence> presence = Presence(journal);
    // At this point the entries are normally all still staged, so the plan covers each from the
    // first on. With "replace: Z6.exe" and "add: z6new.dat" it is Z6.exe aside, Z6.exe in,
    // z6new.dat in. If a staged file has vanished since it was listed, the roll back is planned
    // instead.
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
    // Written whole or not at all (WriteJournal): one that does not read as
    // a journal was changed by another hand, and nothing is moved on its word.
    const std::string text = ReadSmallFile(m_journal);
    switch (JudgeJournal(text, Exists(m_staging) || Exists(m_replaced))) {
    case JournalUse::Keep:
        return {Outcome::Stuck, m_journal};
    case JournalUse::SetAside:
        if (std::string aside = SetJournalAside(); !aside.empty())
            return {Outcome::SetAside, aside};
        return {Outcome::Stuck, m_journal + ": " + SystemErrorText(GetLastError())};
    case JournalUse::Recover:
        break;
    }
    // The dereference holds because JudgeJournal answers Recover only when ParseJournal accepted
    // this same text.
    const SwapJournal journal = *ParseJournal(text);
    return Carry(journal, PlanRecovery(journal.entries, Presence(journal)), record);
}

std::vector<EntryPresence> EngineUpdateArea::Presence(const SwapJournal& journal) const
{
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
        // Run stops at the first failure and leaves its earlier moves made, so the disk is looked
        // at again before undoing. If two replaced entries were under way and the second's new
        // file would not move in, the second's old file comes back first, then the first's new
        // file goes out and its old one returns.
        plan = PlanRollBack(journal.entries, Presence(journal));
    }
    std::string undoWhy;
    // Stuck returns without Clear: the journal and both folders are what the next Recover works
    // from. The failure that stopped the finishing is reported in preference to the one met while
    // undoing.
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
        // The older copy goes first because a rename cannot replace an existing folder.
        RemoveTree(m_previous);
        if (!MoveOnDisk(m_replaced, m_previous))
            RemoveTree(m_replaced);
    }
    RemoveTree(m_staging);
    // The journal goes last. If the program stops before this, the next start finds nothing staged
    // and the new files in place, PlanFinish returns a plan without moves, and Complete runs
    // again.
    DeleteFileW(Widen(m_journal).c_str());
}

std::string EngineUpdateArea::WriteJournal(const SwapJournal& journal) const
{
    // Written beside its name and renamed onto it once on disk, so a start
    // finds the journal whole or not at all.
    const std::string text = FormatJournal(journal);
    const std::string part = m_journal + ".part";
    {
        // The inner block closes the handle before the rename below; opened with no sharing, it
        // would make that rename fail.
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

void EngineUpdateArea::Clear() const
{
    RemoveTree(m_staging);
    RemoveTree(m_replaced);
    DeleteFileW(Widen(m_journal + ".part").c_str());
    DeleteFileW(Widen(m_journal).c_str());
}

std::string EngineUpdateArea::SetJournalAside() const
{
    for (int number = 1; number <= kMostJournalsAside; ++number) {
        const std::string aside = Join(m_area, kJournalAside + std::to_string(number) + ".txt");
        // MoveOnDisk is not used here because it would overwrite a journal set aside earlier. With
        // number 1 taken, this move fails and the loop tries 2.
        if (MoveFileExW(Widen(m_journal).c_str(), Widen(aside).c_str(), MOVEFILE_WRITE_THROUGH))
            return aside;
        const DWORD error = GetLastError();
        // Another error has nothing to do with the number, so trying further names would not help.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            return {};
    }
    return {};
}
