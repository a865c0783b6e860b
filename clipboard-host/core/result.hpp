// Failures as values: every fallible operation of the system returns a result.
#pragma once

#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

namespace clipboard_host {

template <class T>
using result = boost::system::result<T>;

using boost::system::error_code;

}  // namespace clipboard_host
