// The failure of every reader whose input does not have its layout: a DDS, TGA,
// cache or journal file.
#pragma once

#include <stdexcept>

namespace sarkvane {

// A file whose content does not have the layout its reader needs.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sarkvane
