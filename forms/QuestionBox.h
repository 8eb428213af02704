#pragma once
// An information box that asks with the buttons "No" and "OK", OK the
// default: the system's message box offers no such pair.
#include <windows.h>

#include <string>

// Returns IDOK, IDNO (the No button or Esc) or IDCANCEL (the box closed by
// its title bar, which is an answer of its own).
int ShowNoOkBox(HWND owner, const std::string& text, const std::string& caption);
