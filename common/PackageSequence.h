#pragma once
// The sequence numbers of accepted update packages. The settings store keeps
// the last number accepted per kind, so that an older package, validly signed
// in its day, is refused. The engine's number is recorded by the updater once
// the engine is in place; a program package's number by the installer that
// package brought, once it has installed, told by the updater on its command
// line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kEngineSequenceValue[] = "Z6Seq";
inline constexpr char kProgramSequenceValue[] = "OzSeq";

// A whole decimal number: digits only, no leading zeros, below 2^64.
std::optional<uint64_t> ParseDecimal(std::string_view text);
// The stored text as a number; 0 for empty or unreadable text.
uint64_t StoredSequence(const std::string& text);

// The installer's argument that carries a program package's number: "/sequence:17".
std::string SequenceArgument(uint64_t sequence);
// The number of the first argument of that form (arguments after the
// program's name); 0 when there is none or it does not read.
uint64_t SequenceFromArguments(const std::vector<std::string>& arguments);
