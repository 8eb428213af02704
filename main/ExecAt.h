#pragma once
// Starts a program whose first top-level window is placed where the caller
// says: the system applies the start-up position and size to the first
// window that asks for the default position and size.
#include <cstdint>
#include <string>

// Starts executable with commandLine passed unchanged (the program receives
// exactly that text). Neither waits for the process nor keeps its handles.
// Returns whether the process was created.
bool LaunchAt(const std::string& executable, const std::string& commandLine, uint16_t x, uint16_t y, uint16_t width,
    uint16_t height);
