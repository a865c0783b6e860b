#include "clipboard-host/platform/shared_library.hpp"

#include <dlfcn.h>
#include <system_error>

namespace clipboard_host::platform {

std::optional<shared_library> shared_library::open(const char* file_name) {
  void* handle = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  return shared_library(handle);
}

std::optional<shared_library> shared_library::open_at(const std::filesystem::path& path) {
  // A name with a slash is loaded from that path only; the library's own RUNPATH (ONNX Runtime's
  // is $ORIGIN) finds what it needs beside it.
  std::error_code error;
  const auto full_path = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  return open(full_path.c_str());
}

shared_library::~shared_library() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* shared_library::symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace clipboard_host::platform
