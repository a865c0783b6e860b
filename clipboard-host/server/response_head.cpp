#include "clipboard-host/server/response_head.hpp"

#include <array>
#include <boost/beast/http/field.hpp>
#include <charconv>
#include <cstring>
#include <string_view>

#include "clipboard-host/server/content_sniffing.hpp"
#include "clipboard-host/server/http_date.hpp"

namespace clipboard_host::server {
namespace {

// The fields the server writes itself, whatever the handler set.
bool server_owned(http::field name) {
  return name == http::field::date || name == http::field::content_length ||
         name == http::field::connection || name == http::field::transfer_encoding;
}

// The head is measured first and then copied into place, piece by piece: one allocation at
// most (the connection keeps the text's capacity) and no growth check per piece.
class head_text {
 public:
  explicit head_text(std::string* out) : out_(out) {}

  void piece(std::string_view text) {
    // An empty piece may have no data at all, which memcpy must not be given.
    if (out_ && !text.empty()) std::memcpy(out_->data() + size_, text.data(), text.size());
    size_ += text.size();
  }
  void field(std::string_view name, std::string_view value) {
    piece(name);
    piece(": ");
    piece(value);
    piece("\r\n");
  }
  std::size_t size() const { return size_; }

 private:
  std::string* out_;
  std::size_t size_ = 0;
};

// What the server adds to the handler's fields, worked out once for both passes.
struct server_fields {
  bool allows_body = false;
  std::string_view date;
  std::array<char, 24> length{};
  std::size_t length_size = 0;
  // Empty when the handler typed the body, or there is nothing to sniff.
  std::string_view sniffed_type;
  // A streamed body is framed by chunks in place of a length.
  bool chunked = false;
  bool close = false;
};

server_fields server_fields_for(const response& answer, bool keep_alive) {
  server_fields added;
  added.allows_body = status_allows_body(answer.status);
  added.date = http_date_now();
  added.chunked = answer.kind() == body_kind::stream;
  added.length_size = static_cast<std::size_t>(
      std::to_chars(added.length.data(), added.length.data() + added.length.size(),
                    answer.body_size())
          .ptr -
      added.length.data());
  if (added.allows_body && answer.kind() == body_kind::text && !answer.body.empty() &&
      answer.headers.find(http::field::content_type) == answer.headers.end()) {
    added.sniffed_type = sniff_content_type(answer.body);
  }
  added.close = !keep_alive;
  return added;
}

void write_head(const response& answer, const server_fields& added, head_text& text) {
  std::array<char, 8> code{};
  const auto code_end =
      std::to_chars(code.data(), code.data() + code.size(), static_cast<unsigned>(answer.status))
          .ptr;
  const auto reason = http::obsolete_reason(answer.status);
  text.piece("HTTP/1.1 ");
  text.piece(std::string_view(code.data(), static_cast<std::size_t>(code_end - code.data())));
  text.piece(" ");
  text.piece(std::string_view(reason.data(), reason.size()));
  text.piece("\r\n");

  for (const auto& field : answer.headers) {
    const auto name = field.name();
    if (server_owned(name) || (name == http::field::content_type && !added.allows_body)) continue;
    const auto name_text = field.name_string();
    const auto value = field.value();
    text.field(std::string_view(name_text.data(), name_text.size()),
               std::string_view(value.data(), value.size()));
  }
  text.piece(answer.fixed_fields);
  text.field("Date", added.date);
  if (added.allows_body) {
    if (added.chunked) {
      text.field("Transfer-Encoding", "chunked");
    } else {
      text.field("Content-Length", std::string_view(added.length.data(), added.length_size));
    }
    if (!added.sniffed_type.empty()) text.field("Content-Type", added.sniffed_type);
  }
  if (added.close) text.field("Connection", "close");
  text.piece("\r\n");
}

}  // namespace

bool status_allows_body(http::status status) {
  const auto code = static_cast<unsigned>(status);
  return !(code < 200 || code == 204 || code == 304);
}

void write_response_head(const response& answer, bool keep_alive, std::string& out) {
  const server_fields added = server_fields_for(answer, keep_alive);
  head_text measure(nullptr);
  write_head(answer, added, measure);
  out.resize(measure.size());
  head_text copy(&out);
  write_head(answer, added, copy);
}

}  // namespace clipboard_host::server
