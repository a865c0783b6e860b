#include "clipboard-host/core/base64.hpp"

#include <boost/archive/iterators/base64_from_binary.hpp>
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
  // Six bits at a time from the bytes; the iterators leave the padding to us.
  using namespace boost::archive::iterators;
  using encoder = base64_from_binary<transform_width<std::string_view::const_iterator, 6, 8>>;
  std::string encoded(encoder(bytes.cbegin()), encoder(bytes.cend()));
  encoded.append((3 - bytes.size() % 3) % 3, '=');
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
