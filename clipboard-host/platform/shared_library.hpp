// A shared library loaded at run time, for parts that only some requests need: the program then
// starts, and idles, without them.
#pragma once

#include <filesystem>
#include <optional>
#include <type_traits>
#include <utility>

namespace clipboard_host::platform {

class shared_library {
 public:
  // The library by its file name, found the system's way; nothing when it cannot be loaded.
  static std::optional<shared_library> open(const char* file_name);
  // The library at exactly this path (a program's own, beside it), never one found by searching;
  // the libraries it needs in turn are looked for in its own folder first. Nothing when it cannot
  // be loaded.
  static std::optional<shared_library> open_at(const std::filesystem::path& path);

  shared_library(shared_library&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)) {}
  shared_library& operator=(shared_library&&) = delete;
  shared_library(const shared_library&) = delete;
  shared_library& operator=(const shared_library&) = delete;
  // Unloads it; nothing it gave may be used after.
  ~shared_library();

  // Sets `procedure` to the named function; false when the library has none.
  template <class Procedure>
  requires std::is_function_v<std::remove_pointer_t<Procedure>>
  bool bind(const char* name, Procedure& procedure) const {
    procedure = reinterpret_cast<Procedure>(symbol(name));
    return procedure != nullptr;
  }
  // Sets `object` to the named exported object (a variable); false when the library has none.
  template <class Object>
  requires std::is_object_v<Object>
  bool bind(const char* name, Object*& object) const {
    object = static_cast<Object*>(symbol(name));
    return object != nullptr;
  }

 private:
  explicit shared_library(void* handle) : handle_(handle) {}
  void* symbol(const char* name) const;

  void* handle_;
};

}  // namespace clipboard_host::platform
