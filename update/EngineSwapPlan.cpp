#include "EngineSwapPlan.h"

#include "PackageSequence.h"
#include "UpdateRules.h"

#include <map>
#include <string_view>

namespace {

constexpr std::string_view kHeader = "Ozvik engine swap 1";
constexpr std::string_view kPackage = "package: ";
constexpr std::string_view kSequence = "sequence: ";
constexpr std::string_view kReplace = "replace: ";
constexpr std::string_view kAdd = "add: ";

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text); // no line end: cut short, refused below
            break;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The index of the first entry whose new file is still staged; the count of
// entries when none is.
size_t FirstStaged(const std::vector<EntryPresence>& presence)
{
    size_t first = 0;
    while (first < presence.size() && !presence[first].staged)
        ++first;
    return first;
}

} // namespace

std::string FormatJournal(const SwapJournal& journal)
{
    std::string text = std::string(kHeader) + "\n";
    text += std::string(kPackage) + journal.package + "\n";
    text += std::string(kSequence) + std::to_string(journal.sequence) + "\n";
    for (const SwapEntry& entry : journal.entries)
        text += std::string(entry.replaces ? kReplace : kAdd) + entry.name + "\n";
    return text;
}

std::optional<SwapJournal> ParseJournal(const std::string& text)
{
    // Every line ends in a line feed: a journal cut short by a crash while
    // it was written is no journal (the swap had not begun).
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.size() < 3 || lines[0] != kHeader || !StartsWith(lines[1], kPackage) || !StartsWith(lines[2], kSequence))
        return std::nullopt;
    SwapJournal journal;
    journal.package = std::string(lines[1].substr(kPackage.size()));
    const std::optional<uint64_t> sequence = ParseDecimal(lines[2].substr(kSequence.size()));
    if (!IsPlainFileName(journal.package) || !sequence)
        return std::nullopt;
    journal.sequence = *sequence;
    for (size_t i = 3; i < lines.size(); ++i) {
        const bool replaces = StartsWith(lines[i], kReplace);
        if (!replaces && !StartsWith(lines[i], kAdd))
            return std::nullopt;
        const std::string name(lines[i].substr(replaces ? kReplace.size() : kAdd.size()));
        // Only names of the engine folder itself: the journal moves nothing elsewhere.
        if (!IsPlainFileName(name))
            return std::nullopt;
        journal.entries.push_back({name, replaces});
    }
    return journal;
}

JournalUse JudgeJournal(const std::string& text, bool swapFilesPresent)
{
    if (ParseJournal(text))
        return JournalUse::Recover;
    return swapFilesPresent ? JournalUse::Keep : JournalUse::SetAside;
}

std::string TreeDifference(const std::vector<TreeItem>& listed, const std::vector<TreeItem>& held, bool exact)
{
    std::map<std::string, const TreeItem*> wanted;
    for (const TreeItem& item : listed) {
        wanted[item.path] = &item;
        // The folders on the way to an entry are made for it.
        for (size_t cut = item.path.find('\\'); cut != std::string::npos; cut = item.path.find('\\', cut + 1))
            wanted.emplace(item.path.substr(0, cut), nullptr);
    }
    std::map<std::string, const TreeItem*> found;
    for (const TreeItem& item : held)
        found[item.path] = &item;
    for (const auto& [path, item] : wanted) {
        if (item == nullptr)
            continue;
        const auto there = found.find(path);
        if (there == found.end())
            return path + ": missing";
        const TreeItem& other = *there->second;
        if (other.kind != item->kind)
            return path
                + (other.kind == TreeItem::Link          ? ": a link"
                        : other.kind == TreeItem::Folder ? ": a folder"
                                                         : ": a file");
        if (item->kind == TreeItem::File && other.size != item->size)
            return path + ": " + std::to_string(other.size) + " bytes, not " + std::to_string(item->size);
    }
    if (!exact)
        return {};
    for (const auto& [path, item] : found) {
        const auto listedThere = wanted.find(path);
        if (listedThere == wanted.end())
            return path + ": not in the package";
        if (listedThere->second == nullptr && item->kind != TreeItem::Folder)
            return path + (item->kind == TreeItem::Link ? ": a link" : ": a file");
    }
    return {};
}

std::optional<SwapPlan> PlanFinish(const std::vector<SwapEntry>& entries, const std::vector<EntryPresence>& presence)
{
    const size_t first = FirstStaged(presence);
    SwapPlan plan;
    plan.finish = true;
    for (size_t i = 0; i < first; ++i) {
        if (!presence[i].inPlace)
            return std::nullopt; // a new file that was moved in is gone
    }
    for (size_t i = first; i < entries.size(); ++i) {
        if (!presence[i].staged)
            return std::nullopt; // the staging folder lost a file before its turn
        // In place before its turn: the old file (or, beside an old copy
        // aside, the one the engine folder holds now) goes aside.
        if (presence[i].inPlace)
            plan.moves.push_back({i, SwapStep::PlaceAside});
        plan.moves.push_back({i, SwapStep::StagedIn});
    }
    return plan;
}

SwapPlan PlanRollBack(const std::vector<SwapEntry>& entries, const std::vector<EntryPresence>& presence)
{
    const size_t first = FirstStaged(presence);
    SwapPlan plan;
    for (size_t i = entries.size(); i-- > 0;) {
        const EntryPresence& at = presence[i];
        if (i < first) {
            // Moved in: the new file goes back out where the old one can take
            // its place, or where there was no old one. With the old copy
            // missing the new file stays, which is better than none.
            if (at.aside || !entries[i].replaces) {
                if (at.inPlace)
                    plan.moves.push_back({i, SwapStep::PlaceBack});
                if (at.aside)
                    plan.moves.push_back({i, SwapStep::AsideBack});
            } else {
                plan.broken = true;
            }
            continue;
        }
        // Untouched, or between its two moves.
        if (!at.inPlace && at.aside)
            plan.moves.push_back({i, SwapStep::AsideBack});
        else if (entries[i].replaces && !at.inPlace)
            plan.broken = true;
    }
    return plan;
}

SwapPlan PlanRecovery(const std::vector<SwapEntry>& entries, const std::vector<EntryPresence>& presence)
{
    if (std::optional<SwapPlan> finish = PlanFinish(entries, presence))
        return *finish;
    return PlanRollBack(entries, presence);
}
