/*
 * Turns 16 random bytes into text, or passes on the generator's error before any digit is written.
 */
#include "clipboard-host/launcher/token.hpp"

#include "clipboard-host/platform/secure_random.hpp"

#include <array>
#include <cstddef>

namespace clipboard_host::launcher {

result<std::string> draw_token() {
  std::array<std::byte, 16> bytes{};
  if (auto filled = platform::fill_secure_random(bytes); !filled) return filled.error();
  constexpr std::string_view digits = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (const auto byte : bytes) {
    const auto value = std::to_integer<unsigned>(byte);
    // High half first: 0x0A gives "0a", so leading zeros stay and the length is 32, which
    // can_reuse demands.
    token.push_back(digits[value >> 4]);
    token.push_back(digits[value & 0xF]);
  }
  return token;
}

}  // namespace clipboard_host::launcher
