#pragma once
// The folder dialog that picks the scan target.
#include <windows.h>

#include <string>

// Its title, in both languages: "select the path to scan".
inline constexpr char kFolderDialogTitle[] = "검사할 경로를 선택하세요.";

// The chosen folder (a drive root keeps its "\"), or empty text when the user
// cancels or the choice has no file-system path.
std::string ChooseFolder(HWND owner);
