// The operating system's cryptographically secure random source.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <cstddef>
#include <span>

namespace clipboard_host::platform {

// Fills `bytes` from the system's secure source; a failure is reported, never papered over.
result<void> fill_secure_random(std::span<std::byte> bytes);

}  // namespace clipboard_host::platform
