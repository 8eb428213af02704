#pragma once
// What a shell link file holds, as the shell's link object reads it back.
// The calling thread must have COM started.
#include "Com.h"
#include "Text.h"

#include <shlobj.h>

#include <string>

struct LinkFields {
    std::string target, arguments, description;
    int showCommand = 0;
};

// Empty fields when the file cannot be read as a link.
inline LinkFields ReadShellLink(const std::string& linkFile)
{
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.OutVoid()))
        || FAILED(link->QueryInterface(IID_IPersistFile, file.OutVoid()))
        || FAILED(file->Load(Widen(linkFile).c_str(), STGM_READ)))
        return {};
    wchar_t text[MAX_PATH] = {};
    LinkFields fields;
    link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    fields.target = Narrow(text);
    link->GetArguments(text, MAX_PATH);
    fields.arguments = Narrow(text);
    link->GetDescription(text, MAX_PATH);
    fields.description = Narrow(text);
    link->GetShowCmd(&fields.showCommand);
    return fields;
}
