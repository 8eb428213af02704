// A stand-in for a system library that the tests plant beside a program, as
// an attacker would beside a downloaded setup.exe: built once for each name
// (version.dll, bcrypt.dll, ...) with the export names of the library it
// stands for. Loading it leaves a file "<its path>.loaded"; a call of any of
// its exports ends the process.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t marker[MAX_PATH + 8] = {};
        const DWORD length = GetModuleFileNameW(self, marker, MAX_PATH);
        lstrcpyW(marker + length, L".loaded");
        const HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    return TRUE;
}

// Every export of the stand-in: a program that got here runs the planted code.
extern "C" void PlantedExport()
{
    ExitProcess(99);
}
