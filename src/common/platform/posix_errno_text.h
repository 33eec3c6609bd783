// What errno says, for messages, on POSIX.
#pragma once

#include <string>

namespace sarkvane::platform {

// strerror's text for error, without strerror's buffer shared between threads.
std::string ErrnoText(int error);

}  // namespace sarkvane::platform
