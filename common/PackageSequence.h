#pragma once
// The sequence numbers of accepted update packages. The settings store keeps
// the last number accepted per kind (the kind's sequenceValue,
// PackageKinds.h), so that an older package, validly signed in its day, is
// refused. The engine's number is recorded by the updater once
// the engine is in place; a program package's number by the installer that
// package brought, once it has installed, told by the updater on its command
// line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A whole decimal number: digits only, no leading zeros, below 2^64.
std::optional<uint64_t> ParseDecimal(std::string_view text);
// The stored text as a number; 0 for empty or unreadable text.
uint64_t StoredSequence(const std::string& text);

// The installer's switch that carries a program package's number
// (Switches.h reads it, in any letter case): "/sequence:17".
inline constexpr std::string_view kSequenceSwitch = "/sequence:";
std::string SequenceArgument(uint64_t sequence);
