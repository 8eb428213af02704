#pragma once
// How the installation's and the removal's steps talk to the person who runs
// them: through the window, or, in a silent run, to nobody. A silent run makes
// no window: its boxes go to the log through the dialogs seam (InstallerRun),
// and an error is what the step log already holds.
#include <windows.h>

#include <string>

class TForm;

class InstallerUser {
public:
    virtual ~InstallerUser() = default;
    // Whether a person is there to put a refusal right (close the program that
    // holds a file) and try again; a silent run leaves such a file to the
    // next restart instead.
    virtual bool Attended() const = 0;
    // The window the boxes and the shell's requests belong to; none when silent.
    virtual HWND Owner() const = 0;
    // A step's error, which stopped the step.
    virtual void ShowError(const std::string& text) const = 0;

    // A box with the program's title and the icon given (MB_ICON*).
    void Tell(const std::string& text, unsigned icon) const;
};

// The person in front of a window: boxes owned by it, errors in the
// program's error box.
class WindowUser final : public InstallerUser {
public:
    explicit WindowUser(const TForm& window)
        : m_window(window)
    { }
    bool Attended() const override { return true; }
    HWND Owner() const override;
    void ShowError(const std::string& text) const override;

private:
    const TForm& m_window;
};

// Nobody: a silent run.
class SilentUser final : public InstallerUser {
public:
    bool Attended() const override { return false; }
    HWND Owner() const override { return nullptr; }
    void ShowError(const std::string&) const override { }
};
