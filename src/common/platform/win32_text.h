// Text between Windows' UTF-16 and the UTF-8 that the rest of the program
// speaks. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace sarkvane::platform {

std::string Utf8FromWide(std::wstring_view text);
// Bytes that are no UTF-8 become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
// The system's description of an error code, without the final full stop.
std::string SystemMessage(unsigned long error);

}  // namespace sarkvane::platform
