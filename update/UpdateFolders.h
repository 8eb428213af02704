#pragma once
// Folder helpers of the updater's areas on disk (EngineSwap, ProgramUpdateFolder).
#include <string>
#include <vector>

std::string Join(const std::string& folder, const std::string& name);
bool Exists(const std::string& path);
// Removes a folder and what it holds, never following a link
// (TreeRemoval.h); what cannot be removed stays, said in the update log, and
// is removed again next time.
void RemoveTree(const std::string& path);
// The names directly in a folder, files and folders.
std::vector<std::string> NamesIn(const std::string& folder);
