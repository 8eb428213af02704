#include "InstallerUser.h"

#include "Application.h"
#include "Dialogs.h"
#include "Form.h"

void InstallerUser::Tell(const std::string& text, unsigned icon) const
{
    Dialogs().MessageDlg(Owner(), text, Application.Title(), MB_OK | icon);
}

HWND WindowUser::Owner() const
{
    return m_window.Handle();
}

void WindowUser::ShowError(const std::string& text) const
{
    Application.ShowError(text);
}
