#pragma once
// The exceptions of the window classes. IAccessError reports a resource that cannot be
// reached: a missing profile key, a profile file that cannot be opened or written.

#include <stdexcept>
#include <string>

class IException : public std::runtime_error {
 public:
  explicit IException(const std::string& text) : std::runtime_error(text) {}
  const char* text() const { return what(); }
};

class IAccessError : public IException {
 public:
  using IException::IException;
};
