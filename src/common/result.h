// How the core fails. A core operation that can fail for a reason the user
// must read returns a Result<T> (a Status when it has no value): either its
// value or a Failure, which carries the text to show, a sentence fragment in
// lower case ("the part number -1 is negative") unless its comment says it is
// a whole message. The front end decides where the text goes: the window shows
// it in a message box, the command line prints it on stderr.
//
// Exceptions stay inside a layer: a reader deep in a file throws FileError or
// FormatError, and the operation that called it turns what it caught into a
// Failure at its edge. They cross a function's signature only where that
// crosses a thread or a deep recursion cleanly. WindowServices is for
// questions and progress, never for reporting a failure.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace sarkvane {

struct Failure {
  std::string text;
  // Another program was changing what the operation reads: asking again later may succeed.
  bool busy = false;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // Why it failed; only when !ok().
  const std::string& failure() const { return std::get<1>(state_).text; }
  bool busy() const { return !ok() && std::get<1>(state_).busy; }

  // True when it holds value.
  friend bool operator==(const Result& result, const T& value) {
    return result.ok() && result.value() == value;
  }

 private:
  std::variant<T, Failure> state_;
};

// The result of an operation that gives nothing back but may fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(std::move(failure.text)), failed_(true), busy_(failure.busy) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Why it failed; empty when ok().
  const std::string& failure() const { return failure_; }
  bool busy() const { return busy_; }

 private:
  std::string failure_;
  bool failed_ = false;
  bool busy_ = false;
};

}  // namespace sarkvane
