#include "Application.h"

#include "Dialogs.h"
#include "Form.h"
#include "Text.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

TApplication Application;

namespace {

constexpr wchar_t kPostWindowClass[] = L"OzvikApplication";
// lParam: a std::function<void()> on the heap, owned by the message.
constexpr UINT kPostedCall = WM_APP + 1;

using PostedCall = std::function<void()>;

} // namespace

std::string ErrorBoxText(const std::string& text)
{
    // Bytes compare unsigned: a text that ends in a letter, a digit or any
    // non-ASCII character gets its full stop; one ending in '.', '!', ')' not.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        return text + ".";
    return text;
}

void TApplication::Initialize()
{
    if (!m_apartment)
        m_apartment.emplace();
    if (!m_browserHost)
        m_browserHost.emplace();
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    CreatePostWindow();
    if (m_title.empty()) {
        // Until a title is set, the program's file name stands for it.
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring name = path;
        name = name.substr(name.find_last_of(L"\\/") + 1);
        m_title = Narrow(name.substr(0, name.find_last_of(L'.')));
    }
}

void TApplication::Shutdown()
{
    DestroyPostWindow();
    // The host library goes while COM is still up: its controls were released with their windows.
    m_browserHost.reset();
    m_apartment.reset();
}

int TApplication::RunProgram(const std::function<void()>& program) noexcept
{
    int exitCode = 0;
    try {
        program();
    } catch (const std::exception& error) {
        ShowError(error.what());
        exitCode = 1;
    }
    Shutdown();
    return exitCode;
}

void TApplication::CreatePostWindow()
{
    const std::lock_guard<std::mutex> lock(m_postLock);
    if (m_postWindow != nullptr)
        return;
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = PostWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kPostWindowClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered)
        throw std::runtime_error("Cannot register the application window class");
    // A message-only window: never shown, never enumerated, only a target for posts.
    m_postWindow = CreateWindowExW(
        0, kPostWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (m_postWindow == nullptr)
        throw std::runtime_error("Cannot create the application window");
}

void TApplication::DestroyPostWindow()
{
    const std::lock_guard<std::mutex> lock(m_postLock);
    if (m_postWindow == nullptr)
        return;
    // The system drops messages of a destroyed window: free their calls first.
    MSG msg{};
    while (PeekMessageW(&msg, m_postWindow, kPostedCall, kPostedCall, PM_REMOVE))
        delete reinterpret_cast<PostedCall*>(msg.lParam);
    DestroyWindow(m_postWindow);
    m_postWindow = nullptr;
}

void TApplication::Post(std::function<void()> call)
{
    auto owned = std::make_unique<PostedCall>(std::move(call));
    // Under the lock the window cannot go between the check and the post.
    const std::lock_guard<std::mutex> lock(m_postLock);
    if (m_postWindow != nullptr && PostMessageW(m_postWindow, kPostedCall, 0, reinterpret_cast<LPARAM>(owned.get())))
        owned.release(); // the message owns it now
}

LRESULT CALLBACK TApplication::PostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kPostedCall)
        return DefWindowProcW(window, message, wParam, lParam);
    const std::unique_ptr<PostedCall> call(reinterpret_cast<PostedCall*>(lParam));
    Application.Guard([&] { (*call)(); });
    return 0;
}

void TApplication::SetShowHint(bool show)
{
    m_showHint = show;
    for (HWND tooltip : m_tooltips)
        SendMessageW(tooltip, TTM_ACTIVATE, show ? TRUE : FALSE, 0);
}

void TApplication::AddForm(TForm* form)
{
    if (std::find(m_forms.begin(), m_forms.end(), form) == m_forms.end())
        m_forms.push_back(form);
}

void TApplication::RemoveForm(TForm* form)
{
    m_forms.erase(std::remove(m_forms.begin(), m_forms.end(), form), m_forms.end());
    if (form == m_mainForm) {
        m_mainForm = nullptr;
        PostQuitMessage(0);
    }
}

void TApplication::AddTooltip(HWND tooltip)
{
    m_tooltips.push_back(tooltip);
    SendMessageW(tooltip, TTM_ACTIVATE, m_showHint ? TRUE : FALSE, 0);
}

void TApplication::RemoveTooltip(HWND tooltip)
{
    m_tooltips.erase(std::remove(m_tooltips.begin(), m_tooltips.end(), tooltip), m_tooltips.end());
}

void TApplication::DispatchOne(MSG& msg)
{
    const HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    for (TForm* form : m_forms) {
        if (root != nullptr && form->Handle() == root && form->HandleDialogKey(msg))
            return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void TApplication::Run(TForm& mainForm)
{
    m_mainForm = &mainForm;
    mainForm.Show();
    if (!mainForm.IsOpen())
        return;
    MSG msg{};
    while (!m_terminated && GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchOne(msg);
}

void TApplication::RunWhileOpen(const TForm& form)
{
    MSG msg{};
    while (!m_terminated && form.IsOpen()) {
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            // The end of the program, met inside the modal loop: the main loop
            // must see it too.
            m_terminated = true;
            return;
        }
        DispatchOne(msg);
    }
}

void TApplication::ProcessMessages()
{
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            m_terminated = true;
            return;
        }
        DispatchOne(msg);
    }
}

void TApplication::ShowError(const std::string& text)
{
    Dialogs().MessageDlg(GetActiveWindow(), ErrorBoxText(text), m_title, MB_OK | MB_ICONSTOP);
}
