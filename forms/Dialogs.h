#pragma once
// The modal dialogs of the window code, behind one seam: the program uses the
// system's; a test installs its own to answer message boxes and the folder
// dialog without a person. Shell requests have their seam in ShellStart.h.
#include <windows.h>

#include <string>

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // A modal message box; type holds the MB_ button, icon and default-button
    // flags. Returns the button pressed (IDOK, IDNO, ...).
    virtual int MessageDlg(HWND owner, const std::string& text, const std::string& caption, unsigned type);
    // An information box with the buttons No and OK (QuestionBox.h): IDOK,
    // IDNO, or IDCANCEL when it was closed by its title bar.
    virtual int AskNoOk(HWND owner, const std::string& text, const std::string& caption);
    // The shell's folder dialog with the given title and BIF_ flags. Returns
    // the chosen folder's file-system path, or empty text when the user
    // cancels or the choice has no such path.
    virtual std::string BrowseForFolder(HWND owner, const std::string& title, unsigned flags);
};

// The dialogs in use: the system's unless a test installed others.
TDialogs& Dialogs();
// Installs dialogs (null puts the system's back). The caller keeps ownership.
void SetDialogs(TDialogs* dialogs);
