// The per-start token that prefixes every service route.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <string>

namespace clipboard_host::launcher {

// 32 lower-case hexadecimal characters from 16 secure random bytes.
result<std::string> draw_token();

}  // namespace clipboard_host::launcher
