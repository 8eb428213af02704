#pragma once
// The named phases of a long test: a failure says which phase it came in
// (gtest's scoped trace, with the place the phase began), so that a test of
// many steps tells at once which of them broke.
#include <gtest/gtest.h>

#include <optional>
#include <string>

class TestPhases {
public:
    // Ends the phase before, if any, and begins this one.
    void Begin(const std::string& name, const char* file = __builtin_FILE(), int line = __builtin_LINE())
    {
        m_trace.reset();
        m_trace.emplace(file, line, "phase: " + name);
    }

private:
    std::optional<testing::ScopedTrace> m_trace;
};
