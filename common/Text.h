#pragma once
// Texts are held as UTF-8 inside the programs and cross into Windows as
// UTF-16, so Korean shows as Hangul whatever the system's ANSI code page is.
#include <string>

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
