#include "FolderBox.h"

#include "Dialogs.h"

#include <shlobj.h>

std::string ChooseFolder(HWND owner)
{
    // File-system folders only, nothing below a network domain; the shell's
    // default root.
    return Dialogs().BrowseForFolder(owner, kFolderDialogTitle, BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN);
}
