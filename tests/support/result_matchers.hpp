// Matchers for results: IsOk(), IsOkAndHolds(m), HasError(e), each naming the exact error.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <gmock/gmock.h>

#include <string>

namespace clipboard_host::testing {

// "category:value (message)": two categories may give the same message, and a code's value
// alone says nothing without its category.
std::string describe_error(const error_code& error);

MATCHER(IsOk, "is a success") {
  if (arg.has_value()) return true;
  *result_listener << "error: " << describe_error(arg.error());
  return false;
}

MATCHER_P(IsOkAndHolds, inner, "is a success holding a matching value") {
  if (!arg.has_value()) {
    *result_listener << "error: " << describe_error(arg.error());
    return false;
  }
  return ::testing::ExplainMatchResult(inner, *arg, result_listener);
}

MATCHER_P(HasError, expected, "fails with the expected error") {
  if (arg.has_value()) {
    *result_listener << "succeeded";
    return false;
  }
  const error_code wanted = make_error_code(expected);
  *result_listener << "error: " << describe_error(arg.error());
  if (arg.error() == wanted) return true;
  *result_listener << ", expected " << describe_error(wanted);
  return false;
}

}  // namespace clipboard_host::testing

namespace clipboard_host::testing {

// A failure whose code is equivalent to a portable condition (std::errc): Win32 and errno
// codes for the same failure both match.
MATCHER_P(HasErrorCondition, condition, "fails with an error equivalent to the condition") {
  if (arg.has_value()) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "error: " << describe_error(arg.error());
  return arg.error() == condition;
}

}  // namespace clipboard_host::testing
