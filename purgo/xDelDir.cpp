/*
 * Puts message boxes on the removal done by TreeRemoval.h: both functions hand it ShowBox, which
 * turns each RemovalNote into a box owned by the active window. Only DeleteDirectory can pass on a
 * list for files left to the next restart.
 */
#include "xDelDir.h"

#include "Dialogs.h"
#include "TreeRemoval.h"

namespace {

// The box texts. The missing-folder text is Korean in either language.
constexpr char kFolderMissing[] = " 디렉토리가 없습니다.";
constexpr char kFolderStays[] = "Can not delete directory";
constexpr char kSubFolderFailed[] = "Cannot delete directory : ";
constexpr char kAttributesFailed[] = "Cannot set file attr. : ";
constexpr char kFileFailed[] = "Cannot delete file : ";

// The path goes before the missing-folder text, hence its leading space, and after the texts that
// end in a colon; FolderStays names no path. An event without a case here would show no box.
void ShowBox(const RemovalNote& note)
{
    const auto show = [](const std::string& text, const char* caption, unsigned icon) {
        Dialogs().MessageDlg(GetActiveWindow(), text, caption, MB_OK | icon);
    };
    switch (note.event) {
    case RemovalEvent::FolderMissing:
        return show(note.path + kFolderMissing, "Information", MB_ICONINFORMATION);
    case RemovalEvent::FolderStays:
        return show(kFolderStays, "Error", MB_ICONERROR);
    case RemovalEvent::SubFolderStays:
        return show(kSubFolderFailed + note.path, "Error", MB_ICONERROR);
    case RemovalEvent::AttributesStay:
        return show(kAttributesFailed + note.path, "Error", MB_ICONERROR);
    case RemovalEvent::FileStays:
        return show(kFileFailed + note.path, "Error", MB_ICONERROR);
    }
}

} // namespace

bool DeleteDirectory(const std::string& folder, std::vector<std::string>* scheduled)
{
    return RemoveFolderTree(folder, {ShowBox, scheduled});
}

bool DeleteDirectoryEntry(const std::string& folder, const TSearchEntry& entry)
{
    return RemoveFolderEntry(folder, entry.name, entry.attributes, {ShowBox, nullptr});
}
