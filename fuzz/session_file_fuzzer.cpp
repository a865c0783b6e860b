// Fuzzes the loading of the session record from the bytes of its file, and checks that a
// record that loads is written back in a form that loads the same.
#include "clipboard-host/launcher/session_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace clipboard_host::launcher;
  const auto record = decode_session(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto again = decode_session(encode_session(record));
  if (again.Directory != record.Directory || again.Port != record.Port ||
      again.Token != record.Token) {
    __builtin_trap();
  }
  return 0;
}
