// The success answer of both recognition routes.
#pragma once

#include "clipboard-host/server/response.hpp"

#include <string_view>

namespace clipboard_host::recognition {

// 200 "application/json; charset=utf-8" with {"text": text} and a newline.
server::response text_answer(std::string_view text);

}  // namespace clipboard_host::recognition
