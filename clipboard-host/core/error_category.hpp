// The error category every subsystem gives its codes: a name, and a text for each code from the
// subsystem's own `describe`.
#pragma once

#include <boost/system/error_category.hpp>

#include <string>

namespace clipboard_host::core {

// `Code` is the subsystem's error enum, or the integer type of a library's own codes. Held in a
// function-local static by the subsystem's make_error_code, so that codes made during start-up
// find it built.
template <class Code>
class error_category final : public boost::system::error_category {
 public:
  using describer = std::string (*)(Code);

  // `name` must outlive the category: a string literal.
  error_category(const char* name, describer describe) noexcept
      : name_(name), describe_(describe) {}

  const char* name() const noexcept override { return name_; }
  std::string message(int value) const override { return describe_(static_cast<Code>(value)); }

 private:
  const char* name_;
  describer describe_;
};

}  // namespace clipboard_host::core
