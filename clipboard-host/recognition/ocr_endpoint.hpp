// The allowed cloud endpoints: turns the base address the page sends into the one
// chat-completions address that may be called with the user's key.
#pragma once

#include <string>
#include <string_view>

namespace clipboard_host::recognition {

// The chat-completions URL for an allowed base address ("https://" + host + prefix +
// "/chat/completions"), or empty text when the base is refused.
std::string ocrEndpoint(std::string_view base);

}  // namespace clipboard_host::recognition
