#pragma once
// The settings store: text values under one machine-wide registry key.
// Nothing is cached: every read goes to the registry, every write reaches it
// before the call returns.
#include <string>

// Relative to HKEY_LOCAL_MACHINE.
inline constexpr char kSettingsKey[] = "Software\\Dorvex\\Ozvik\\Program";

class TZ6 {
public:
    // The value's text; empty when the key or the value is missing or empty.
    // Throws OzError for a value of a non-text type.
    std::string ReadValue(const std::string& name) const;
    // Stores value as text, creating the key and its parents first; returns value.
    // Throws OzError "Failed to set data for '<name>'" when the system refuses.
    std::string WriteValue(const std::string& name, const std::string& value) const;
};
