// A route's refusal table as refusal_answer reads it: the first row naming the error, the last
// row for every error no row names, the error's own message for an empty text, and the
// plain-text form every refusal shares.
#include "clipboard-host/server/route_refusal.hpp"

#include <gtest/gtest.h>

#include <boost/system/errc.hpp>

#include <string>

namespace clipboard_host::server {
namespace {

using boost::system::errc::make_error_code;
namespace sys_errc = boost::system::errc;

TEST(RouteRefusal, AnswersTheRowOfTheErrorAndTheLastRowForAnyOther) {
  const route_refusal table[] = {
      {make_error_code(sys_errc::permission_denied), http::status::forbidden, "denied"},
      {make_error_code(sys_errc::device_or_resource_busy), http::status::service_unavailable, {}},
      // Named here and also the answer for everything else.
      {make_error_code(sys_errc::timed_out), http::status::bad_gateway, "too slow"},
  };
  struct refusal_case {
    const char* name;
    error_code error;
    http::status status;
    std::string body;
  };
  const std::string busy = make_error_code(sys_errc::device_or_resource_busy).message();
  const refusal_case cases[] = {
      {"first row", make_error_code(sys_errc::permission_denied), http::status::forbidden,
       "denied\n"},
      {"empty text: the error's message", make_error_code(sys_errc::device_or_resource_busy),
       http::status::service_unavailable, busy + "\n"},
      {"last row by name", make_error_code(sys_errc::timed_out), http::status::bad_gateway,
       "too slow\n"},
      {"no row names it", make_error_code(sys_errc::no_such_file_or_directory),
       http::status::bad_gateway, "too slow\n"},
      // Same value, other category: only the category and value together name a row.
      {"same value, other category",
       error_code(static_cast<int>(sys_errc::permission_denied), boost::system::system_category()),
       http::status::bad_gateway, "too slow\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const response answer = refusal_answer(c.error, table);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.headers[http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_EQ(answer.headers["X-Content-Type-Options"], "nosniff");
  }
}

TEST(RouteRefusal, LastRowKeyedByAnyOtherErrorTakesEveryUnnamedError) {
  const route_refusal table[] = {
      {make_error_code(sys_errc::permission_denied), http::status::forbidden, "denied"},
      {any_other_error, http::status::service_unavailable, "unavailable"},
  };
  const response answer = refusal_answer(make_error_code(sys_errc::broken_pipe), table);
  EXPECT_EQ(answer.status, http::status::service_unavailable);
  EXPECT_EQ(answer.body, "unavailable\n");
}

TEST(RouteRefusal, EmptyTableAnswersInternalError) {
  const response answer = refusal_answer(make_error_code(sys_errc::permission_denied),
                                         std::span<const route_refusal>());
  EXPECT_EQ(answer.status, http::status::internal_server_error);
  EXPECT_EQ(answer.body, "500 Internal Server Error\n");
}

}  // namespace
}  // namespace clipboard_host::server
