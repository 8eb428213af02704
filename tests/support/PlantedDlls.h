#pragma once
// Stand-ins for system libraries (PlantedDll.cpp) planted beside a program,
// and whether the program loaded any of them.
//
// Wine takes its own (builtin) library for a system library's name unless a
// program is told to prefer a file of that name (native first); Windows
// always takes the first file its search finds. While a PreferPlantedFiles
// lives, the program of the file name given takes the file first for the
// planted names, as Windows would: if it searched its own folder, it loads
// the plant. (Wine reads this from its registry; the environment variable
// WINEDLLOVERRIDES of a process started by a Windows process is not read.)
// version.dll is left to Wine: its own libraries import it as the process
// starts, before any code of the program, and would load the plant whatever
// the program does; that the programs do not import it statically is
// checked on the built files (check-static-imports.sh).
#include "Registry.h"
#include "WindowDriving.h"

#include <string>
#include <vector>

#include <windows.h>

// The system libraries outside KnownDLLs that the programs use.
inline const std::vector<std::string>& PlantedNames()
{
    static const std::vector<std::string> names = {"version", "bcrypt", "wininet", "comctl32", "atl"};
    return names;
}

// Copies a stand-in of each name into folder.
inline bool PlantSystemDlls(const std::string& folder)
{
    for (const std::string& name : PlantedNames()) {
        const std::string plant = BuildFile(OZVIK_PLANTED_DLLS) + "\\" + name + ".dll";
        if (!CopyFileW(Widen(plant).c_str(), Widen(folder + "\\" + name + ".dll").c_str(), FALSE))
            return false;
    }
    return true;
}

// The planted files of folder that a process loaded.
inline std::vector<std::string> LoadedPlants(const std::string& folder)
{
    std::vector<std::string> loaded;
    for (const std::string& name : PlantedNames()) {
        if (Exists(folder + "\\" + name + ".dll.loaded"))
            loaded.push_back(name + ".dll");
    }
    return loaded;
}

class PreferPlantedFiles {
public:
    explicit PreferPlantedFiles(const std::string& program)
        : m_key("Software\\Wine\\AppDefaults\\" + program)
    {
        const RegistryKey overrides = RegistryKey::OpenOrCreate(HKEY_CURRENT_USER, m_key + "\\DllOverrides");
        for (const std::string& name : PlantedNames()) {
            if (name != "version")
                overrides.WriteString(name, "native,builtin");
        }
    }
    ~PreferPlantedFiles() { RegistryKey::DeleteTree(HKEY_CURRENT_USER, m_key); }
    PreferPlantedFiles(const PreferPlantedFiles&) = delete;
    PreferPlantedFiles& operator=(const PreferPlantedFiles&) = delete;

private:
    std::string m_key;
};
