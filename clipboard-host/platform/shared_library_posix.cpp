#include "clipboard-host/platform/shared_library_posix.hpp"

#include <dlfcn.h>

namespace clipboard_host::platform {

std::optional<shared_library> shared_library::open(const char* file_name) {
  void* handle = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  return shared_library(handle);
}

shared_library::~shared_library() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* shared_library::symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace clipboard_host::platform
