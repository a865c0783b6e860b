#include "clipboard-host/messages/read_wechat_notifications.hpp"

#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/messages/notification_script_command.hpp"
#include "clipboard-host/messages/wechat_notifications_errc.hpp"
#include "clipboard-host/messages/wechat_notifications_request.hpp"
#include "clipboard-host/platform/child_process.hpp"
#include "clipboard-host/platform/powershell_command.hpp"
#include "clipboard-host/server/blocking_work_runner.hpp"
#include "clipboard-host/server/json_body.hpp"
#include "clipboard-host/server/route_refusal.hpp"

#include <utility>

namespace clipboard_host::messages {
namespace {

namespace http = boost::beast::http;

}  // namespace

const server::refusal_table& readWechatNotifications::refusals() {
  // Each text is the error's own message.
  static const server::refusal_table table{
      {
          {wechat_notifications_errc::invalid_request, http::status::bad_request, {}},
          {wechat_notifications_errc::invalid_conversation, http::status::bad_request, {}},
          {wechat_notifications_errc::reader_busy, http::status::service_unavailable, {}},
          {wechat_notifications_errc::reader_unavailable, http::status::service_unavailable, {}},
      },
      server::unexpected_failure};
  return table;
}

readWechatNotifications::readWechatNotifications(std::string_view system_root,
                                                 std::chrono::milliseconds deadline)
    : program_(platform::powershell_program(system_root)),
      deadline_(deadline),
      one_at_a_time_(std::make_shared<core::single_slot>()) {}

boost::asio::awaitable<server::response> readWechatNotifications::operator()(
    const server::request&, server::request_body& body) const {
  auto batch = co_await read_batch(body);
  if (!batch) co_return refusals().answer(batch.error());
  server::response answer;
  answer.headers.set(http::field::content_type, "application/json; charset=utf-8");
  answer.body = std::move(*batch);
  co_return answer;
}

boost::asio::awaitable<result<std::string>> readWechatNotifications::read_batch(
    server::request_body& body) const {
  auto value = co_await server::read_json_body(body, monitor_request_limit);
  if (!value) co_return wechat_notifications_errc::invalid_request;
  auto request = decode_wechat_notifications_request(*value);
  if (!request) co_return request.error();

  // Held until this coroutine ends, on every path.
  const auto slot = one_at_a_time_->try_take();
  if (!slot) co_return wechat_notifications_errc::reader_busy;
  if (!program_) co_return wechat_notifications_errc::reader_unavailable;

  platform::child_process_options child{
      .program = *program_,
      .arguments = platform::powershell_arguments(notification_script_command()),
      .standard_input = encode_monitor_request_line(*request),
      .deadline = std::chrono::steady_clock::now() + deadline_,
      // The child is killed at once when the page drops the request.
      .cancelled = body.cancelled(),
  };
  const auto run = [&child] { return platform::run_child_process(child); };
  auto outcome = co_await server::run_blocking(body, run);
  if (!outcome || outcome->status.signalled || outcome->status.code != 0 ||
      !core::is_single_json_value(outcome->standard_output)) {
    co_return wechat_notifications_errc::reader_unavailable;
  }
  co_return std::move(outcome->standard_output);
}

}  // namespace clipboard_host::messages
