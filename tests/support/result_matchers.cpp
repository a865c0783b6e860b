#include "tests/support/result_matchers.hpp"

namespace clipboard_host::testing {

std::string describe_error(const error_code& error) {
  return std::string(error.category().name()) + ':' + std::to_string(error.value()) + " (" +
         error.message() + ')';
}

}  // namespace clipboard_host::testing
