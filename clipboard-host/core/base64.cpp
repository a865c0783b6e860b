#include "clipboard-host/core/base64.hpp"

#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>

#include <algorithm>

namespace clipboard_host::core {
namespace {

bool is_base64_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // Three bytes to four characters at a time: the launch encodes the notification script (some
  // 18 KB of UTF-16) with this, where a six-bits-at-a-time iterator costs a good part of a
  // millisecond.
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded((bytes.size() + 2) / 3 * 4, '=');
  const auto byte = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t out = 0;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    encoded[out++] = alphabet[(group >> 18) & 63];
    encoded[out++] = alphabet[(group >> 12) & 63];
    encoded[out++] = alphabet[(group >> 6) & 63];
    encoded[out++] = alphabet[group & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    const unsigned group = (byte(i) << 16) | (left == 2 ? byte(i + 1) << 8 : 0u);
    encoded[out++] = alphabet[(group >> 18) & 63];
    encoded[out++] = alphabet[(group >> 12) & 63];
    if (left == 2) encoded[out] = alphabet[(group >> 6) & 63];
  }
  return encoded;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string_view digits = text;
  for (int padding = 0; padding < 2 && digits.ends_with('='); ++padding) digits.remove_suffix(1);
  // Checked first: the decoding iterators throw on a character outside the alphabet.
  if (!std::all_of(digits.begin(), digits.end(), is_base64_character)) return std::nullopt;
  using namespace boost::archive::iterators;
  using decoder = transform_width<binary_from_base64<std::string_view::const_iterator>, 8, 6>;
  // Whole bytes only: the bits that padding leaves over are dropped.
  const std::size_t size = digits.size() * 6 / 8;
  std::string bytes;
  bytes.reserve(size);
  decoder position(digits.cbegin());
  for (std::size_t i = 0; i < size; ++i, ++position) bytes.push_back(static_cast<char>(*position));
  return bytes;
}

}  // namespace clipboard_host::core
