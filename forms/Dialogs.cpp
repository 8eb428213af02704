#include "Dialogs.h"

#include "Handles.h"
#include "QuestionBox.h"
#include "Text.h"

#include <shlobj.h>

namespace {

TDialogs g_systemDialogs;
TDialogs* g_dialogs = &g_systemDialogs;

} // namespace

int TDialogs::MessageDlg(HWND owner, const std::string& text, const std::string& caption, unsigned type)
{
    return MessageBoxW(owner, Widen(text).c_str(), Widen(caption).c_str(), type);
}

int TDialogs::AskNoOk(HWND owner, const std::string& text, const std::string& caption)
{
    return ShowNoOkBox(owner, text, caption);
}

std::string TDialogs::BrowseForFolder(HWND owner, const std::string& title, unsigned flags)
{
    wchar_t displayName[MAX_PATH] = {};
    // Needs a name of its own: info holds only a pointer to the text, which must last until the
    // chooser returns.
    const std::wstring wideTitle = Widen(title);
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pszDisplayName = displayName;
    info.lpszTitle = wideTitle.c_str();
    info.ulFlags = flags;
    const ItemList chosen(SHBrowseForFolderW(&info));
    // A cancelled chooser gives a null list, which the caller sees as an empty path.
    if (chosen.Get() == nullptr)
        return {};
    wchar_t path[MAX_PATH] = {};
    SHGetPathFromIDListW(chosen.Get(), path);
    return Narrow(path);
}

TDialogs& Dialogs()
{
    return *g_dialogs;
}

void SetDialogs(TDialogs* dialogs)
{
    // Null brings back the built-in object, so g_dialogs is never null and Dialogs() can
    // dereference it. The pointer is not owned: the object must live until it is replaced.
    g_dialogs = dialogs != nullptr ? dialogs : &g_systemDialogs;
}
