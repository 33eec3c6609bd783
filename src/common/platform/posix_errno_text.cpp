#include "common/platform/posix_errno_text.h"

#include <cstring>

namespace sarkvane::platform {

namespace {

// strerror_r comes in two kinds: the GNU one returns the text, the POSIX one
// fills the buffer.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* text, const char* /*buffer*/) { return text; }

}  // namespace

std::string ErrnoText(int error) {
  char buffer[256] = {};
  return ErrorText(strerror_r(error, buffer, sizeof buffer), buffer);
}

}  // namespace sarkvane::platform
