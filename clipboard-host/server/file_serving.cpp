#include "clipboard-host/server/file_serving.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "clipboard-host/core/utf8_path.hpp"
#include "clipboard-host/platform/readable_file.hpp"
#include "clipboard-host/server/byte_ranges.hpp"
#include "clipboard-host/server/conditional_request.hpp"
#include "clipboard-host/server/http_date.hpp"
#include "clipboard-host/server/route_refusal.hpp"

namespace clipboard_host::server {
namespace {

constexpr std::string_view not_found_text = "404 page not found";

struct content_type_entry {
  std::string_view extension;
  std::string_view content_type;
};

constexpr std::array<content_type_entry, 5> content_types = {{
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
}};

// The type for the extension of the path's last segment, matched exactly; empty when unknown.
std::string_view content_type_for(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  for (const auto& entry : content_types) {
    if (name.substr(dot) == entry.extension) return entry.content_type;
  }
  return {};
}

// The content serving's own refusals carry no caching or validator headers: they describe the
// request, not the file.
response content_error(http::status status, std::string_view message) {
  response answer = error_answer(status, message);
  answer.omit_cache_control = true;
  return answer;
}

std::string content_range(const byte_range& range, std::uint64_t size) {
  std::string text = "bytes ";
  text.append(std::to_string(range.offset));
  text.push_back('-');
  text.append(std::to_string(range.offset + range.length - 1));
  text.push_back('/');
  text.append(std::to_string(size));
  return text;
}

std::mt19937_64 seeded_engine() {
  // The boundary only has to be unlikely to occur inside a file; a clock reading stands in
  // when the system offers no random source.
  auto seed =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    seed ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (const std::runtime_error&) {
  }
  return std::mt19937_64(seed);
}

// 60 random hexadecimal digits.
std::string draw_boundary() {
  thread_local std::mt19937_64 engine = seeded_engine();
  constexpr std::string_view hex = "0123456789abcdef";
  std::string boundary;
  boundary.reserve(60);
  while (boundary.size() < 60) {
    std::uint64_t bits = engine();
    for (int i = 0; i < 16 && boundary.size() < 60; ++i, bits >>= 4)
      boundary.push_back(hex[bits & 0xf]);
  }
  return boundary;
}

body_segment file_segment(const byte_range& range) {
  return body_segment{
      .text = {}, .from_file = true, .offset = range.offset, .length = range.length};
}

body_segment text_segment(std::string text) {
  return body_segment{.text = std::move(text), .from_file = false, .offset = 0, .length = 0};
}

// Each part: its delimiter, the file's type and its Content-Range, a blank line and the bytes;
// the body closes with the final delimiter.
std::vector<body_segment> multipart_segments(const std::vector<byte_range>& ranges,
                                             std::uint64_t size, std::string_view content_type,
                                             std::string_view boundary) {
  std::vector<body_segment> segments;
  segments.reserve(ranges.size() * 2 + 1);
  for (const auto& range : ranges) {
    std::string head = segments.empty() ? "--" : "\r\n--";
    head.append(boundary);
    head.append("\r\n");
    if (!content_type.empty()) {
      head.append("Content-Type: ");
      head.append(content_type);
      head.append("\r\n");
    }
    head.append("Content-Range: ");
    head.append(content_range(range, size));
    head.append("\r\n\r\n");
    segments.push_back(text_segment(std::move(head)));
    segments.push_back(file_segment(range));
  }
  std::string tail = "\r\n--";
  tail.append(boundary);
  tail.append("--\r\n");
  segments.push_back(text_segment(std::move(tail)));
  return segments;
}

// The most ranges one answer sends; a browser asks for one, a download resumer for a few.
constexpr std::size_t max_ranges = 100;

// Whether the ranges together ask for more bytes than the file holds (overlaps, repeats).
bool exceeds_file(const std::vector<byte_range>& ranges, std::uint64_t size) {
  std::uint64_t total = 0;
  for (const auto& range : ranges) {
    if (range.length > size - total) return true;
    total += range.length;
  }
  return false;
}

std::string_view first_value(const http::fields& headers, http::field name) {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string_view{} : std::string_view(it->value());
}

}  // namespace

std::optional<std::filesystem::path> installed_file(std::string_view path,
                                                    const std::filesystem::path& install_folder) {
  const auto relative = core::path_from_utf8(path.starts_with('/') ? path.substr(1) : path);
  // A rooted remainder would replace the install folder when joined.
  if (!relative || relative->has_root_path()) return std::nullopt;
  std::filesystem::path file_path = install_folder / *relative;
  file_path.make_preferred();
  return file_path;
}

response serve_file(const http::fields& headers, std::string_view path,
                    const std::filesystem::path& install_folder) {
  auto file = installed_file(path, install_folder);
  if (!file) return error_answer(http::status::not_found, not_found_text);
  return serve_installed_file(headers, path, served_file(std::move(*file)));
}

response serve_installed_file(const http::fields& headers, std::string_view path,
                              const served_file& file) {
  const std::string_view content_type = content_type_for(path);
  auto opened = file.open();
  if (!opened) {
    // Out of descriptors is no sign that the file is gone: the page is told to try again.
    if (is_temporary_shortage(opened.error())) {
      return error_answer(http::status::service_unavailable, service_unavailable_text);
    }
    return error_answer(http::status::not_found, not_found_text);
  }

  response answer;
  if (!content_type.empty()) answer.headers.set(http::field::content_type, content_type);
  // The files change seldom: each thread formats a file's time once, until it sees another.
  thread_local kept_http_date last_modified;
  answer.headers.set(http::field::last_modified, last_modified.format(opened->modified));

  switch (check_preconditions(headers, opened->modified)) {
    case precondition_result::not_modified:
      answer.status = http::status::not_modified;
      answer.headers.erase(http::field::content_type);
      return answer;
    case precondition_result::failed:
      answer.status = http::status::precondition_failed;
      return answer;
    case precondition_result::serve:
      break;
  }

  const std::uint64_t size = opened->size;

  std::vector<byte_range> ranges;
  const std::string_view range_header = first_value(headers, http::field::range);
  if (!range_header.empty() && range_applies(headers, opened->modified)) {
    auto parsed = parse_byte_ranges(range_header, size);
    if (!parsed) return content_error(http::status::range_not_satisfiable, "invalid range");
    // Some browsers put a Range on every request; an empty file answers them in full.
    if (parsed->empty() && size > 0) {
      response refusal =
          content_error(http::status::range_not_satisfiable, "invalid range: failed to overlap");
      refusal.headers.set(http::field::content_range, "bytes */" + std::to_string(size));
      return refusal;
    }
    ranges = std::move(*parsed);
    // More bytes than the file holds means overlapping ranges, and more ranges than any reader
    // needs would make the answer's part heads outweigh its bytes: answer the file once instead.
    if (exceeds_file(ranges, size) || ranges.size() > max_ranges) ranges.clear();
  }

  answer.headers.set(http::field::accept_ranges, "bytes");
  answer.file = std::move(opened->file);
  if (ranges.empty()) {
    if (size > 0) answer.segments.push_back(file_segment({0, size}));
  } else if (ranges.size() == 1) {
    answer.status = http::status::partial_content;
    answer.headers.set(http::field::content_range, content_range(ranges.front(), size));
    answer.segments.push_back(file_segment(ranges.front()));
  } else {
    const std::string boundary = draw_boundary();
    answer.status = http::status::partial_content;
    answer.headers.set(http::field::content_type, "multipart/byteranges; boundary=" + boundary);
    answer.segments = multipart_segments(ranges, size, content_type, boundary);
  }
  answer.headers.set(http::field::content_length, std::to_string(answer.body_size()));
  return answer;
}

}  // namespace clipboard_host::server
