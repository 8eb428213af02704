#include "QuestionBox.h"

#include "DisplayScale.h"
#include "Text.h"

#include <windows.h>

#include <algorithm>
#include <vector>

// The box is a dialog made from a template in memory, laid out in pixels
// (at 96 DPI, scaled to the box's) once its font is known: an information icon, the text, then "No" and "OK"
// centred below, OK the default button.
//
// Of the ways to close it, the dialog manager turns both Esc and the title
// bar's close into IDCANCEL; the box tells them apart, since Esc answers No
// while closing the box is an answer of its own (IDCANCEL).

namespace {

constexpr int kIconId = 100;
constexpr int kTextId = 101;

struct Question {
    std::wstring text;
};

// Appends a value to a dialog template, keeping its alignment rules.
class TemplateWriter {
public:
    template <typename T> void Put(T value)
    {
        const auto* bytes = reinterpret_cast<const BYTE*>(&value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof value);
    }
    void PutText(const wchar_t* text)
    {
        do
            Put<WORD>(static_cast<WORD>(*text));
        while (*text++ != L'\0');
    }
    void AlignToDword()
    {
        while (m_bytes.size() % 4 != 0)
            m_bytes.push_back(0);
    }
    void Item(DWORD style, WORD id, WORD classAtom, const wchar_t* text)
    {
        AlignToDword();
        DLGITEMTEMPLATE item{};
        item.style = style | WS_CHILD | WS_VISIBLE;
        item.id = id;
        item.cx = 10;
        item.cy = 10;
        Put(item);
        Put<WORD>(0xFFFF);
        Put<WORD>(classAtom);
        PutText(text);
        Put<WORD>(0); // no creation data
    }
    const DLGTEMPLATE* Get()
    {
        AlignToDword();
        return reinterpret_cast<const DLGTEMPLATE*>(m_bytes.data());
    }

private:
    std::vector<BYTE> m_bytes;
};

constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kStaticAtom = 0x0082;

void Layout(HWND dialog)
{
    const UINT dpi = WindowDpi(dialog);
    const auto scaled = [dpi](int pixels) { return ScaledForDpi(pixels, dpi); };
    const HWND text = GetDlgItem(dialog, kTextId);
    const HDC dc = GetDC(text);
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
    wchar_t buffer[2048] = {};
    GetWindowTextW(text, buffer, 2048);
    RECT bounds{0, 0, scaled(400), 0};
    DrawTextW(dc, buffer, -1, &bounds, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, previous);
    ReleaseDC(text, dc);

    const int margin = scaled(12), icon = scaled(32), gap = scaled(12);
    const int buttonWidth = scaled(75), buttonHeight = scaled(23);
    const int textHeight = std::max<int>(bounds.bottom, icon);
    const int clientWidth = std::max<int>(margin + icon + gap + bounds.right + margin, 2 * buttonWidth + 3 * margin);
    const int buttonsTop = margin + textHeight + gap;
    const int clientHeight = buttonsTop + buttonHeight + margin;
    MoveWindow(GetDlgItem(dialog, kIconId), margin, margin, icon, icon, FALSE);
    MoveWindow(
        text, margin + icon + gap, margin + (textHeight - bounds.bottom) / 2, bounds.right, bounds.bottom, FALSE);
    const int buttonsLeft = (clientWidth - (2 * buttonWidth + gap)) / 2;
    MoveWindow(GetDlgItem(dialog, IDNO), buttonsLeft, buttonsTop, buttonWidth, buttonHeight, FALSE);
    MoveWindow(GetDlgItem(dialog, IDOK), buttonsLeft + buttonWidth + gap, buttonsTop, buttonWidth, buttonHeight, FALSE);

    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustWindowRectForDpi(frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)),
        static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)), dpi);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(dialog, nullptr, left, top, width, height, SWP_NOZORDER);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SendDlgItemMessageW(
            dialog, kIconId, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_INFORMATION)), 0);
        SetDlgItemTextW(dialog, kTextId, reinterpret_cast<const Question*>(lParam)->text.c_str());
        Layout(dialog);
        MessageBeep(MB_ICONINFORMATION);
        return TRUE; // the default button takes the focus
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDNO:
        case IDCANCEL: // Esc
            EndDialog(dialog, IDNO);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

} // namespace

int ShowNoOkBox(HWND owner, const std::string& text, const std::string& caption)
{
    const std::wstring wideCaption = Widen(caption);
    TemplateWriter writer;
    DLGTEMPLATE header{};
    header.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    header.cdit = 4;
    writer.Put(header);
    writer.Put<WORD>(0); // no menu
    writer.Put<WORD>(0); // the dialog class
    writer.PutText(wideCaption.c_str());
    writer.Put<WORD>(8);
    writer.PutText(L"MS Shell Dlg");
    writer.Item(SS_ICON, kIconId, kStaticAtom, L"");
    writer.Item(SS_LEFT | SS_NOPREFIX, kTextId, kStaticAtom, L"");
    writer.Item(BS_PUSHBUTTON | WS_TABSTOP, IDNO, kButtonAtom, L"&No");
    writer.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, kButtonAtom, L"OK");
    Question question{Widen(text)};
    const INT_PTR answer = DialogBoxIndirectParamW(
        GetModuleHandleW(nullptr), writer.Get(), owner, DialogProc, reinterpret_cast<LPARAM>(&question));
    return answer == -1 ? IDCANCEL : static_cast<int>(answer);
}
