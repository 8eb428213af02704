#pragma once
// The browser control: the system's WebBrowser control inside the ATL control
// host from atl.dll. Without the host the browser area stays empty; nothing
// else depends on the page.
#include "Handles.h"

#include <windows.h>

#include <string>

// The loaded control host. The application object owns the one instance and
// frees it, before COM, when the program ends; windows made through it must
// be gone by then.
class TBrowserHost {
public:
    // A browser child window at place (relative to parent); null when the
    // host cannot be loaded. Needs COM on the calling thread.
    HWND Create(HWND parent, int id, const RECT& place, DWORD style);
    // Starts loading url in the background.
    void Navigate(HWND browser, const std::string& url) const;

private:
    bool Load();

    LibraryHandle m_atl;
    bool m_ready = false; // the host window class is registered
};
