// A refusal table as a route reads it: the first row naming the error, the error's own message
// for an empty text, the table's own fallback for every error no row names, and the plain-text
// form every refusal shares.
#include "clipboard-host/server/route_refusal.hpp"

#include <gtest/gtest.h>

#include <boost/system/errc.hpp>

#include <string>

namespace clipboard_host::server {
namespace {

using boost::system::errc::make_error_code;
namespace sys_errc = boost::system::errc;

TEST(RefusalTable, AnswersTheRowOfTheErrorAndTheFallbackForAnyOther) {
  const refusal_table table{
      {
          {make_error_code(sys_errc::permission_denied), http::status::forbidden, "denied"},
          {make_error_code(sys_errc::device_or_resource_busy),
           http::status::service_unavailable,
           {}},
          {make_error_code(sys_errc::timed_out), http::status::bad_gateway, "too slow"},
      },
      {http::status::internal_server_error, "unforeseen"}};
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
      {"last row", make_error_code(sys_errc::timed_out), http::status::bad_gateway, "too slow\n"},
      // The last row answers only its own error.
      {"no row names it", make_error_code(sys_errc::no_such_file_or_directory),
       http::status::internal_server_error, "unforeseen\n"},
      // Same value, other category: only the category and value together name a row.
      {"same value, other category",
       error_code(static_cast<int>(sys_errc::permission_denied), boost::system::system_category()),
       http::status::internal_server_error, "unforeseen\n"},
      {"no error at all", error_code(), http::status::internal_server_error, "unforeseen\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const response answer = table.answer(c.error);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.headers[http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_EQ(answer.headers["X-Content-Type-Options"], "nosniff");
  }
}

TEST(RefusalTable, TableWithoutRowsAnswersItsFallback) {
  const refusal_table table{{}, unexpected_failure};
  const response answer = table.answer(make_error_code(sys_errc::permission_denied));
  EXPECT_EQ(answer.status, http::status::internal_server_error);
  EXPECT_EQ(answer.body, "500 Internal Server Error\n");
}

}  // namespace
}  // namespace clipboard_host::server
