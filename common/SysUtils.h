#pragma once
// Text conversions of the runtime library that the window code relies on.
#include <cstdint>
#include <string>

// A whole number from text: optional leading blanks, an optional sign, then
// decimal digits, or hexadecimal ones after "$" or "0x". Anything else, an
// empty text or a value outside 32 bits raises the conversion error
// "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string& text);
