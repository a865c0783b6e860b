// Lets failed expectations on a child process's outcome say what happened, on both platforms.
#pragma once

#include "clipboard-host/platform/child_process.hpp"

#include <ostream>

namespace clipboard_host::platform {

inline std::ostream& operator<<(std::ostream& out, const child_process_outcome& outcome) {
  return out << describe(outcome.status) << ", " << outcome.standard_output.size()
             << " bytes of output";
}

}  // namespace clipboard_host::platform
