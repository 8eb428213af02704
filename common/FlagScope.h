#pragma once
// A flag set for a scope's lifetime and cleared on every way out of it, such
// as the guard against a step that starts again while a box of its own
// dispatches messages.

class FlagScope {
public:
    explicit FlagScope(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};
