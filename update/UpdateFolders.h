#pragma once
// Folder helpers of the updater's areas on disk (EngineSwap, ProgramUpdateFolder).
#include "Files.h"

#include <string>
#include <vector>

// Removes a folder and what it holds, never following a link
// (TreeRemoval.h); what cannot be removed stays, said in the update log, and
// is removed again next time.
void RemoveTree(const std::string& path);
// The names directly in a folder, files and folders.
std::vector<std::string> NamesIn(const std::string& folder);
