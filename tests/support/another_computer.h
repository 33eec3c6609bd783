// While it lives, the process signs and checks with the key of another
// computer, kept in a folder of the test's: what that computer writes, this
// one's key does not vouch for.
#pragma once

#include <filesystem>

#include "common/machine_key.h"

namespace sarkvane::testing {

class AnotherComputer {
 public:
  explicit AnotherComputer(const std::filesystem::path& keyFolder) {
    UseMachineKeyFolder(keyFolder);
  }
  ~AnotherComputer() { UseMachineKeyFolder({}); }
  AnotherComputer(const AnotherComputer&) = delete;
  AnotherComputer& operator=(const AnotherComputer&) = delete;
};

}  // namespace sarkvane::testing
