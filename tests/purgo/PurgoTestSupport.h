#pragma once
// What the uninstaller's tests share: message boxes answered and recorded
// through the dialogs seam, and files made and looked at through the W calls.
#include "Dialogs.h"
#include "Text.h"
#include "UnixLinks.h"
#include "WindowDriving.h"

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

class RecordingDialogs : public TDialogs {
public:
    struct Box {
        std::string text, caption;
        unsigned type;
    };

    RecordingDialogs() { SetDialogs(this); }
    ~RecordingDialogs() override { SetDialogs(nullptr); }
    RecordingDialogs(const RecordingDialogs&) = delete;
    RecordingDialogs& operator=(const RecordingDialogs&) = delete;

    int MessageDlg(HWND, const std::string& text, const std::string& caption, unsigned type) override
    {
        boxes.push_back({text, caption, type});
        if (onBox)
            onBox();
        return IDOK;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const Box& box : boxes)
            texts.push_back(box.text);
        return texts;
    }

    std::vector<Box> boxes;
    // Runs while each box is open, to look at the window behind it.
    std::function<void()> onBox;
};

inline DWORD Attributes(const std::string& path)
{
    return GetFileAttributesW(Widen(path).c_str());
}

inline void MakeFolder(const std::string& path)
{
    CreateDirectoryW(Widen(path).c_str(), nullptr);
}

inline void MakeFile(const std::string& path, const std::string& content = "x", DWORD attributes = 0)
{
    const HANDLE file
        = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    if (attributes != 0)
        SetFileAttributesW(Widen(path).c_str(), attributes);
}
