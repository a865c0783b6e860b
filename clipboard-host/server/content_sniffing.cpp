/*
 * Picks a content type from a body's leading bytes: fixed signatures first, then an HTML tag after
 * leading whitespace, then a scan for binary bytes. The first match wins, so a body opening with
 * "<html>" is HTML even if control bytes follow. The returned views point at string literals and
 * do not depend on the body's lifetime.
 */
#include "clipboard-host/server/content_sniffing.hpp"

#include <array>
#include <cstddef>

namespace clipboard_host::server {
namespace {

constexpr std::size_t sniff_length = 512;

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool starts_with_html_tag(std::string_view text) {
  if (!text.starts_with('<')) return false;
  constexpr std::array<std::string_view, 17> tags = {"<!DOCTYPE HTML",
                                                     "<HTML",
                                                     "<HEAD",
                                                     "<SCRIPT",
                                                     "<IFRAME",
                                                     "<H1",
                                                     "<DIV",
                                                     "<FONT",
                                                     "<TABLE",
                                                     "<A",
                                                     "<STYLE",
                                                     "<TITLE",
                                                     "<B",
                                                     "<BODY",
                                                     "<BR",
                                                     "<P",
                                                     "<!--"};
  for (const auto tag : tags) {
    // Strictly longer, because the byte after the tag is read below; a body that is just "<html"
    // does not match.
    if (text.size() <= tag.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < tag.size() && same; ++i) {
      same = ascii_upper(text[i]) == tag[i];
    }
    // The terminator keeps "<B" from claiming "<br>": the next byte is 'r', so the loop goes on to
    // "<BR". A comment opener accepts any next byte.
    const char next = text[tag.size()];
    if (same && (next == ' ' || next == '>' || tag == "<!--")) return true;
  }
  return false;
}

// Tab, LF, FF, CR and ESC (0x1B) count as text, as does everything from 0x20 up, so UTF-8 bytes
// pass.
bool is_binary_byte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string_view sniff_content_type(std::string_view body) {
  // Clamps to shorter bodies; an empty one falls through to text/plain.
  body = body.substr(0, sniff_length);
  if (body.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (body.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (body.starts_with("GIF87a") || body.starts_with("GIF89a")) return "image/gif";
  if (body.starts_with("%PDF-")) return "application/pdf";

  auto text = body;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                           text.front() == '\r' || text.front() == '\f')) {
    text.remove_prefix(1);
  }
  if (starts_with_html_tag(text)) return "text/html; charset=utf-8";

  for (const char c : body) {
    if (is_binary_byte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace clipboard_host::server
