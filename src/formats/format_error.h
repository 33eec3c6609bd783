#pragma once

#include <stdexcept>

namespace sarkvane {

// A file whose content does not have the layout its reader needs.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sarkvane
