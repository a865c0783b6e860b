// The small pictures in tests/platform/images/, compiled into the suite.
#pragma once

#include <string_view>

namespace clipboard_host::testing {

// The bytes of the picture of that file name; empty (and the test failed) for a name the build
// did not compile in.
std::string_view test_image(std::string_view name);

}  // namespace clipboard_host::testing
