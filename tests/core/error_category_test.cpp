// The category every subsystem builds its codes on: its name, each code's text from the
// subsystem's describer, and codes of two enums that never compare equal.
#include "clipboard-host/core/error_category.hpp"

#include "clipboard-host/core/decoding_errc.hpp"
#include "clipboard-host/core/result.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace clipboard_host::core {
namespace {

enum class sample_errc { first = 1, second };

std::string describe(sample_errc e) {
  switch (e) {
    case sample_errc::first:
      return "first failure";
    case sample_errc::second:
      return "second failure";
  }
  return "unknown sample error";
}

error_code make_error_code(sample_errc e) noexcept {
  static const error_category<sample_errc> category("clipboard_host.sample", describe);
  return {static_cast<int>(e), category};
}

}  // namespace
}  // namespace clipboard_host::core

template <>
struct boost::system::is_error_code_enum<clipboard_host::core::sample_errc> : std::true_type {};

namespace clipboard_host::core {
namespace {

TEST(ErrorCategory, NamesItsCodesAndTextsEachFromTheDescriber) {
  struct text_case {
    int value;
    const char* message;
  };
  const text_case cases[] = {
      {1, "first failure"},
      {2, "second failure"},
      // A value outside the enum (a code read back from elsewhere) gets the describer's fallback.
      {7, "unknown sample error"},
  };
  const error_code first = sample_errc::first;
  for (const auto& [value, message] : cases) {
    SCOPED_TRACE(value);
    const error_code code(value, first.category());
    EXPECT_STREQ(code.category().name(), "clipboard_host.sample");
    EXPECT_EQ(code.message(), message);
  }
}

TEST(ErrorCategory, CodesOfTwoEnumsWithOneValueDiffer) {
  // sample_errc::first and decoding_errc::invalid_json are both 1.
  const error_code sample = sample_errc::first;
  const error_code decoding = decoding_errc::invalid_json;
  ASSERT_EQ(sample.value(), decoding.value());
  EXPECT_NE(sample, decoding);
  EXPECT_EQ(sample, sample_errc::first);
  EXPECT_NE(sample, sample_errc::second);
  EXPECT_STREQ(decoding.category().name(), "clipboard_host.decoding");
  EXPECT_EQ(decoding.message(), "invalid json");
}

}  // namespace
}  // namespace clipboard_host::core
