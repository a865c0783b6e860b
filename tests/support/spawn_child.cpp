/*
 * Turns lists of strings into the pointer arrays that posix_spawnp takes, starts the child with
 * them, and hands back its process id or an error code.
 */
#include "tests/support/spawn_child.hpp"

#include <spawn.h>

#include <cerrno>

extern char** environ;

namespace clipboard_host::testing {
namespace {

// The null-terminated array that posix_spawnp takes; it does not write through it.
std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

result<pid_t> spawn_child(const std::vector<std::string>& argv, platform::spawn_settings& settings,
                          const std::vector<std::string>* environment) {
  if (argv.empty()) return make_error_code(boost::system::errc::invalid_argument);
  // Both arrays point into the callers' strings, so neither list may change until posix_spawnp
  // returns.
  const std::vector<char*> args = c_strings(argv);
  std::vector<char*> variables;
  if (environment != nullptr) variables = c_strings(*environment);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], settings.actions(), settings.attributes(),
                                args.data(), environment != nullptr ? variables.data() : environ);
  // posix_spawnp returns its error number instead of setting errno, so the code is built from rc
  // and not from last_errno().
  if (rc != 0) return error_code(rc, boost::system::generic_category());
  return pid;
}

error_code last_errno() noexcept { return {errno, boost::system::generic_category()}; }

}  // namespace clipboard_host::testing
