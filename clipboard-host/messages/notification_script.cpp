#include "clipboard-host/messages/notification_script.hpp"

#include <cstddef>

namespace clipboard_host::messages {

// Defined in the source that the build generates from notification-script.ps1.
extern const unsigned char notification_script_bytes[];
extern const std::size_t notification_script_bytes_size;

std::string_view notification_script() noexcept {
  return {reinterpret_cast<const char*>(notification_script_bytes), notification_script_bytes_size};
}

}  // namespace clipboard_host::messages
