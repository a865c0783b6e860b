// The launch sequence's failures: each carries the text that the message box shows after the
// fixed heading.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <boost/system/result.hpp>

#include <string>

namespace clipboard_host::launcher {

struct launch_error {
  std::string text;
};

template <class T = void>
using launch_result = boost::system::result<T, launch_error>;

inline launch_error launch_failure(const error_code& ec) { return launch_error{ec.message()}; }

}  // namespace clipboard_host::launcher
