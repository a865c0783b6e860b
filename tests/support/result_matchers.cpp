#include "tests/support/result_matchers.hpp"
