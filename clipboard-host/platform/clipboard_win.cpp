#include "clipboard-host/platform/clipboard.hpp"

#include "clipboard-host/platform/shared_library.hpp"
#include "clipboard-host/platform/windows.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace clipboard_host::platform {
namespace {

constexpr UINT unicode_text_format = 13;  // CF_UNICODETEXT

// The user32 and kernel32 procedures of the clipboard, loaded once on first use and kept for
// the life of the process (every request shares them).
struct clipboard_procedures {
  DWORD(WINAPI* get_clipboard_sequence_number)() = nullptr;
  BOOL(WINAPI* open_clipboard)(HWND) = nullptr;
  BOOL(WINAPI* close_clipboard)() = nullptr;
  BOOL(WINAPI* is_clipboard_format_available)(UINT) = nullptr;
  HANDLE(WINAPI* get_clipboard_data)(UINT) = nullptr;
  SIZE_T(WINAPI* global_size)(HGLOBAL) = nullptr;
  LPVOID(WINAPI* global_lock)(HGLOBAL) = nullptr;
  BOOL(WINAPI* global_unlock)(HGLOBAL) = nullptr;

  bool complete() const {
    return get_clipboard_sequence_number && open_clipboard && close_clipboard &&
           is_clipboard_format_available && get_clipboard_data && global_size && global_lock &&
           global_unlock;
  }
};

const clipboard_procedures& procedures() {
  // Function-local statics: loaded once, safely, by whichever request comes first, and kept
  // loaded for the procedures' sake.
  static const std::optional<shared_library> user32 = shared_library::open("user32.dll");
  static const std::optional<shared_library> kernel32 = shared_library::open("kernel32.dll");
  static const clipboard_procedures loaded = [] {
    clipboard_procedures p;
    if (user32) {
      user32->bind("GetClipboardSequenceNumber", p.get_clipboard_sequence_number);
      user32->bind("OpenClipboard", p.open_clipboard);
      user32->bind("CloseClipboard", p.close_clipboard);
      user32->bind("IsClipboardFormatAvailable", p.is_clipboard_format_available);
      user32->bind("GetClipboardData", p.get_clipboard_data);
    }
    if (kernel32) {
      kernel32->bind("GlobalSize", p.global_size);
      kernel32->bind("GlobalLock", p.global_lock);
      kernel32->bind("GlobalUnlock", p.global_unlock);
    }
    return p;
  }();
  return loaded;
}

// The clipboard held open by this thread; closed when it goes out of scope.
class open_clipboard {
 public:
  explicit open_clipboard(const clipboard_procedures& p)
      : p_(p), open_(p.open_clipboard(nullptr) != 0) {}
  open_clipboard(const open_clipboard&) = delete;
  open_clipboard& operator=(const open_clipboard&) = delete;
  ~open_clipboard() {
    if (open_) p_.close_clipboard();
  }
  bool is_open() const { return open_; }

 private:
  const clipboard_procedures& p_;
  bool open_;
};

// A lock on a global memory block; unlocked when it goes out of scope. Declared after the
// open_clipboard so that the unlock runs before the clipboard closes.
class global_memory_lock {
 public:
  global_memory_lock(const clipboard_procedures& p, HGLOBAL memory)
      : p_(p), memory_(memory), data_(p.global_lock(memory)) {}
  global_memory_lock(const global_memory_lock&) = delete;
  global_memory_lock& operator=(const global_memory_lock&) = delete;
  ~global_memory_lock() {
    if (data_) p_.global_unlock(memory_);
  }
  const void* data() const { return data_; }

 private:
  const clipboard_procedures& p_;
  HGLOBAL memory_;
  void* data_;
};

class windows_clipboard final : public clipboard_backend {
 public:
  std::uint32_t sequence_number() override {
    const auto& p = procedures();
    return p.get_clipboard_sequence_number ? p.get_clipboard_sequence_number() : 0;
  }

  result<std::u16string> read_unicode_text(std::size_t max_units) override {
    const auto& p = procedures();
    if (!p.complete()) return clipboard_errc::not_supported;

    const open_clipboard clipboard(p);
    if (!clipboard.is_open()) return clipboard_errc::busy;
    if (!p.is_clipboard_format_available(unicode_text_format)) return std::u16string();

    const HANDLE data = p.get_clipboard_data(unicode_text_format);
    if (!data) return clipboard_errc::data_unavailable;
    const SIZE_T size = p.global_size(data);
    if (size == 0) return clipboard_errc::data_empty;

    const global_memory_lock lock(p, data);
    if (!lock.data()) return clipboard_errc::data_locked;
    const std::size_t units = std::min<std::size_t>(size / sizeof(char16_t), max_units);
    std::u16string text(units, u'\0');
    std::memcpy(text.data(), lock.data(), units * sizeof(char16_t));
    return text;
  }
};

}  // namespace

std::shared_ptr<clipboard_backend> make_system_clipboard(system_clipboard_settings) {
  return std::make_shared<windows_clipboard>();
}

}  // namespace clipboard_host::platform
