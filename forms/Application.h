#pragma once
// The application object of a program's UI thread: title, tooltips, the one
// message loop with the dialog keys of the forms, the catch-all around every
// dispatch and its default error box, calls posted from other threads, and the
// thread's COM and browser host, held from Initialize to Shutdown.
#include "Browser.h"
#include "Com.h"

#include <windows.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TForm;

class TApplication {
public:
    // Starts COM for the UI thread (OLE controls are made with their form's
    // window, before its create event), the common controls and the window
    // that posted calls reach. Calling it again changes nothing.
    void Initialize();
    // Ends what Initialize started: pending posted calls are dropped, the
    // browser host is freed, then COM. The forms must be gone. The program
    // calls it before WinMain returns.
    void Shutdown();

    const std::string& Title() const { return m_title; }
    void SetTitle(const std::string& title) { m_title = title; }
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool show);
    // Shows the main form and runs the message loop until it is closed.
    void Run(TForm& mainForm);
    // Dispatches every pending message, then returns.
    void ProcessMessages();
    // The loop has met the end of the program (the main form closed).
    bool Terminated() const { return m_terminated; }
    // Runs call on the UI thread, from the message loop, inside the same
    // catch-all as every handler. Safe from any thread. A call that cannot
    // run any more (before Initialize, after Shutdown) is freed unrun. The
    // call runs later: what it captures must still live then (a worker that
    // may outlive its window captures a weak_ptr to the state it reports to).
    void Post(std::function<void()> call);

    // The default error box: the text (with a full stop added where it ends in
    // a character that sorts after '.'), the title as caption, a stop icon, OK.
    void ShowError(const std::string& text);
    // Runs action; an exception that leaves it is shown in the error box.
    template <typename Action> void Guard(Action&& action) noexcept;
    // A program's life from WinMain: runs program (which initializes, makes
    // its forms and runs the loop), shows an exception that leaves it in the
    // error box (handlers report their own errors, so that means a window
    // could not be made at all), then shuts down before WinMain returns, not
    // in the static destructors after it. Returns the exit code: 0, or 1
    // after an error.
    int RunProgram(const std::function<void()>& program) noexcept;

    // The browser host, or null outside Initialize and Shutdown.
    TBrowserHost* BrowserHost() { return m_browserHost ? &*m_browserHost : nullptr; }

private:
    friend class TForm;

    void AddForm(TForm* form);
    void RemoveForm(TForm* form);
    void AddTooltip(HWND tooltip);
    void RemoveTooltip(HWND tooltip);
    // Runs the loop while form is open (a modal form), ending early at the
    // end of the program.
    void RunWhileOpen(const TForm& form);
    void DispatchOne(MSG& msg);
    void CreatePostWindow();
    void DestroyPostWindow();
    static LRESULT CALLBACK PostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::string m_title;
    bool m_showHint = false;
    bool m_terminated = false;
    TForm* m_mainForm = nullptr;
    std::vector<TForm*> m_forms;
    std::vector<HWND> m_tooltips;
    std::optional<ComApartment> m_apartment;
    std::optional<TBrowserHost> m_browserHost;
    std::mutex m_postLock; // guards m_postWindow against other threads' Post
    HWND m_postWindow = nullptr;
};

extern TApplication Application;

// The text the default error box shows for an error text.
std::string ErrorBoxText(const std::string& text);

template <typename Action> void TApplication::Guard(Action&& action) noexcept
{
    try {
        action();
    } catch (const std::exception& error) {
        ShowError(error.what());
    } catch (...) {
        ShowError("Unknown error");
    }
}
