/*
 * Presents the embedded script as a view over its static bytes, without a copy, and derives from
 * that view the encoded command that callers share by reference.
 */
#include "clipboard-host/recognition/local_recognition_script.hpp"

#include "clipboard-host/platform/powershell_command.hpp"

#include <cstddef>

namespace clipboard_host::recognition {

// Defined in the source that the build generates from local-recognition-script.ps1.
extern const unsigned char local_recognition_script_bytes[];
extern const std::size_t local_recognition_script_bytes_size;

std::string_view local_recognition_script() noexcept {
  return {reinterpret_cast<const char*>(local_recognition_script_bytes),
          local_recognition_script_bytes_size};
}

const std::string& local_recognition_script_command() {
  // Concurrent first callers wait for one initialisation; if it throws, the next call tries again.
  static const std::string command =
      platform::encode_powershell_command(local_recognition_script());
  return command;
}

}  // namespace clipboard_host::recognition
