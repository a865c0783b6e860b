// The monitor request of the notification reader: decoding and checking the page's body, and
// the line that carries it to the notification script on standard input.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/messages/monitor_request.hpp"

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace clipboard_host::messages {

// In characters (code points) of the untrimmed name.
inline constexpr std::size_t max_monitor_name_length = 128;

// Decodes the body's first value with the usual key rules and checks it. Errors:
// wechat_notifications_errc::invalid_request (wrong types, `Since` or a given `Until` below 1, no
// monitors or more than 100); wechat_notifications_errc::invalid_conversation (the first monitor
// whose name is blank or longer than 128 characters, or whose kind is not exactly "direct" or
// "group"). Duplicate names pass: the script disables them.
result<monitor_request> decode_wechat_notifications_request(const boost::json::value& body);

// The request as the script reads it: compact JSON {"since":N,"monitors":[{"name":..,"kind":..}]}
// with the names untrimmed, followed by one newline; {"since":N,"until":N,"monitors":..} when
// `Until` is given.
std::string encode_monitor_request_line(const monitor_request& request);

}  // namespace clipboard_host::messages
