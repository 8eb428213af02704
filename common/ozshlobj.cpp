#include "ozshlobj.h"

#include "Com.h"
#include "Text.h"

#include <shlobj.h>

namespace {

struct ShortcutRow {
    int folder; // CSIDL_ of the folder the shortcut lives in
    const char* subFolder; // below that folder; empty for the folder itself
    const char* fileName;
    std::string (InstallLayout::*target)() const;
    const char* description;
};

constexpr char kGroupName[] = "Ozvik";

// Created in this order; deleted in this order, then the group folder.
constexpr ShortcutRow kShortcuts[] = {
    {CSIDL_PROGRAMS, kGroupName, "Ozvik.lnk", &InstallLayout::MainProgram, "Ozvik"},
    {CSIDL_PROGRAMS, kGroupName, "Uninstall Ozvik.lnk", &InstallLayout::UninstallerShortcutTarget, "Uninstall Ozvik"},
    {CSIDL_DESKTOPDIRECTORY, "", "Ozvik.lnk", &InstallLayout::MainProgram, "Ozvik"},
};

// The current user's special folder, not created when missing; empty when
// the shell has none. The caller must then leave the shortcut out: an empty
// folder would put it at the root of the current drive.
std::string SpecialFolder(HWND ownerWindow, int folder)
{
    wchar_t path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(ownerWindow, path, folder, FALSE))
        return {};
    return Narrow(path);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return name.empty() ? folder : folder + "\\" + name;
}

} // namespace

void CreateShortcuts(HWND ownerWindow, const InstallLayout& layout)
{
    for (const ShortcutRow& row : kShortcuts) {
        const std::string base = SpecialFolder(ownerWindow, row.folder);
        if (base.empty())
            continue;
        const std::string folder = JoinPath(base, row.subFolder);
        // An existing group folder is the normal case of a second installation.
        CreateDirectoryW(Widen(folder).c_str(), nullptr);
        CreateLink((layout.*row.target)(), "", JoinPath(folder, row.fileName), row.description);
    }
}

HRESULT CreateLink(const std::string& target, const std::string& arguments, const std::string& linkFile,
    const std::string& description)
{
    // The wide interface, so that paths and descriptions outside the ANSI code
    // page survive; the file is the same shell link either way.
    ComPtr<IShellLinkW> link;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.OutVoid());
    if (FAILED(result))
        return result;
    // A link whose fields could not all be set is still worth saving: the
    // shortcut's target is what matters, and its setter is the first.
    link->SetPath(Widen(target).c_str());
    link->SetArguments(Widen(arguments).c_str());
    link->SetDescription(Widen(description).c_str());
    link->SetShowCmd(SW_SHOWDEFAULT);
    ComPtr<IPersistFile> file;
    result = link->QueryInterface(IID_IPersistFile, file.OutVoid());
    if (FAILED(result))
        return result;
    // TRUE: the saved file becomes the object's current file; an existing one is replaced.
    return file->Save(Widen(linkFile).c_str(), TRUE);
}

void DeleteShortcuts(HWND ownerWindow)
{
    std::string group;
    for (const ShortcutRow& row : kShortcuts) {
        const std::string base = SpecialFolder(ownerWindow, row.folder);
        if (base.empty())
            continue;
        const std::string folder = JoinPath(base, row.subFolder);
        DeleteFileW(Widen(JoinPath(folder, row.fileName)).c_str());
        if (row.folder == CSIDL_PROGRAMS)
            group = folder;
    }
    // Succeeds only when the group folder is empty now: files of the user's own stay.
    if (!group.empty())
        RemoveDirectoryW(Widen(group).c_str());
}
