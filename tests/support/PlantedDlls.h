#pragma once
// Stand-ins for system libraries (PlantedDll.cpp) planted beside a program,
// and whether the program loaded any of them.
//
// Wine takes its own (builtin) library for a system library's name unless a
// process is told to prefer a file of that name (native first); Windows
// always takes the first file its search finds. While a PreferPlantedFiles
// lives, the processes started take the file first for the planted names, as
// Windows would: a program that searched its own folder loads the plant.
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
    PreferPlantedFiles()
    {
        std::string names;
        for (const std::string& name : PlantedNames())
            names += (names.empty() ? "" : ",") + name;
        SetEnvironmentVariableW(L"WINEDLLOVERRIDES", Widen(names + "=n,b").c_str());
    }
    ~PreferPlantedFiles() { SetEnvironmentVariableW(L"WINEDLLOVERRIDES", nullptr); }
    PreferPlantedFiles(const PreferPlantedFiles&) = delete;
    PreferPlantedFiles& operator=(const PreferPlantedFiles&) = delete;
};
