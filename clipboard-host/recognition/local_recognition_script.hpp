// The Windows recognition script, built into the executable as UTF-8 text; the Windows recognizer
// hands it to a hidden Windows PowerShell child.
#pragma once

#include <string>
#include <string_view>

namespace clipboard_host::recognition {

// The script's exact bytes (UTF-8, no byte-order mark, no NUL). Valid for the whole program.
std::string_view local_recognition_script() noexcept;

// The script's encoded command for -EncodedCommand: computed on first use and kept.
const std::string& local_recognition_script_command();

}  // namespace clipboard_host::recognition
