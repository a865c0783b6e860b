#include "clipboard-host/server/response.hpp"

namespace clipboard_host::server {

std::uint64_t response::body_size() const {
  if (stream) return 0;
  if (!file) return body.size();
  std::uint64_t size = 0;
  for (const auto& segment : segments)
    size += segment.from_file ? segment.length : segment.text.size();
  return size;
}

response error_answer(http::status status, std::string_view message) {
  response answer;
  answer.status = status;
  answer.headers.set(http::field::content_type, "text/plain; charset=utf-8");
  answer.headers.set("X-Content-Type-Options", "nosniff");
  // One extra byte for the newline.
  answer.body.reserve(message.size() + 1);
  answer.body.append(message);
  answer.body.push_back('\n');
  return answer;
}

response internal_error() {
  return error_answer(http::status::internal_server_error, internal_error_text);
}

}  // namespace clipboard_host::server
