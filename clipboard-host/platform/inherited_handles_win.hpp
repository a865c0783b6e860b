// Limits what a started child inherits to the handles it is given (its standard streams):
// Asio's sockets and everything else this process opened inheritable stay here.
#pragma once

#include <array>
#include <memory>

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/platform/windows.hpp"

namespace clipboard_host::platform::win {

// The attribute list for STARTUPINFOEXW with the handle list in it. Pass
// EXTENDED_STARTUPINFO_PRESENT and bInheritHandles=TRUE to CreateProcessW.
class inherited_handles {
 public:
  inherited_handles() = default;
  inherited_handles(const inherited_handles&) = delete;
  inherited_handles& operator=(const inherited_handles&) = delete;
  ~inherited_handles() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }

  // `handles` must be inheritable, distinct, and stay in place until the process is created.
  result<void> init(std::array<HANDLE, 3>& handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return last_error();
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                     handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return last_error();
    }
    return {};
  }

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::unique_ptr<char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace clipboard_host::platform::win
