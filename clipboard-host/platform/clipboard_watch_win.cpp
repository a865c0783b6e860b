#include "clipboard-host/platform/clipboard_watch.hpp"

#include "clipboard-host/platform/shared_library.hpp"
#include "clipboard-host/platform/windows.hpp"

#include <future>
#include <optional>
#include <thread>
#include <utility>

// The clipboard's changes as WM_CLIPBOARDUPDATE, sent to a message-only window that a thread of
// the watch's own creates, registers as a clipboard format listener and pumps until told to quit.
namespace clipboard_host::platform {
namespace {

constexpr UINT clipboard_update_message = 0x031D;  // WM_CLIPBOARDUPDATE
constexpr wchar_t window_class_name[] = L"ClipboardHostClipboardWatch";

// The user32 procedures of the watch, loaded once on first use and kept for the life of the
// process, as the clipboard reader's are.
struct watch_procedures {
  ATOM(WINAPI* register_class)(const WNDCLASSEXW*) = nullptr;
  HWND(WINAPI* create_window)
  (DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) = nullptr;
  BOOL(WINAPI* destroy_window)(HWND) = nullptr;
  LRESULT(WINAPI* default_window_procedure)(HWND, UINT, WPARAM, LPARAM) = nullptr;
  BOOL(WINAPI* add_listener)(HWND) = nullptr;
  BOOL(WINAPI* remove_listener)(HWND) = nullptr;
  BOOL(WINAPI* get_message)(LPMSG, HWND, UINT, UINT) = nullptr;
  LRESULT(WINAPI* dispatch_message)(const MSG*) = nullptr;
  BOOL(WINAPI* post_thread_message)(DWORD, UINT, WPARAM, LPARAM) = nullptr;
  LONG_PTR(WINAPI* set_window_long_ptr)(HWND, int, LONG_PTR) = nullptr;
  LONG_PTR(WINAPI* get_window_long_ptr)(HWND, int) = nullptr;

  bool complete() const {
    return register_class && create_window && destroy_window && default_window_procedure &&
           add_listener && remove_listener && get_message && dispatch_message &&
           post_thread_message && set_window_long_ptr && get_window_long_ptr;
  }
};

const watch_procedures& procedures() {
  static const std::optional<shared_library> user32 = shared_library::open("user32.dll");
  static const watch_procedures loaded = [] {
    watch_procedures p;
    if (!user32) return p;
    user32->bind("RegisterClassExW", p.register_class);
    user32->bind("CreateWindowExW", p.create_window);
    user32->bind("DestroyWindow", p.destroy_window);
    user32->bind("DefWindowProcW", p.default_window_procedure);
    user32->bind("AddClipboardFormatListener", p.add_listener);
    user32->bind("RemoveClipboardFormatListener", p.remove_listener);
    user32->bind("GetMessageW", p.get_message);
    user32->bind("DispatchMessageW", p.dispatch_message);
    user32->bind("PostThreadMessageW", p.post_thread_message);
    user32->bind("SetWindowLongPtrW", p.set_window_long_ptr);
    user32->bind("GetWindowLongPtrW", p.get_window_long_ptr);
    return p;
  }();
  return loaded;
}

// The window's procedure: a clipboard update calls the watch's callback, kept in the window's
// user data; everything else is the default.
LRESULT CALLBACK watch_window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  const auto& p = procedures();
  if (message == clipboard_update_message) {
    if (auto* changed = reinterpret_cast<const std::function<void()>*>(
            p.get_window_long_ptr(window, GWLP_USERDATA))) {
      (*changed)();
    }
    return 0;
  }
  return p.default_window_procedure(window, message, w, l);
}

// The window class, registered once for the process; 0 when registering failed.
ATOM watch_window_class() {
  static const ATOM registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = watch_window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = window_class_name;
    return procedures().register_class(&window_class);
  }();
  return registered;
}

class windows_clipboard_watch final : public clipboard_watch {
 public:
  explicit windows_clipboard_watch(std::function<void()> changed) : changed_(std::move(changed)) {}
  windows_clipboard_watch(const windows_clipboard_watch&) = delete;
  windows_clipboard_watch& operator=(const windows_clipboard_watch&) = delete;

  // Starts the thread and waits until its window listens, or could not.
  result<void> start() {
    std::promise<result<DWORD>> started;
    auto listening = started.get_future();
    thread_ = std::thread([this, &started] { run(started); });
    auto thread_id = listening.get();
    if (!thread_id) {
      thread_.join();
      return thread_id.error();
    }
    thread_id_ = *thread_id;
    return {};
  }

  ~windows_clipboard_watch() override {
    if (!thread_.joinable()) return;
    // The thread's queue exists: it was made by the window created before `start` returned.
    procedures().post_thread_message(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  void run(std::promise<result<DWORD>>& started) {
    const auto& p = procedures();
    HWND window = p.create_window(0, window_class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    if (!window) {
      started.set_value(win::last_error());
      return;
    }
    p.set_window_long_ptr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&changed_));
    if (!p.add_listener(window)) {
      const auto error = win::last_error();
      p.destroy_window(window);
      started.set_value(error);
      return;
    }
    started.set_value(::GetCurrentThreadId());
    MSG message;
    while (p.get_message(&message, nullptr, 0, 0) > 0) p.dispatch_message(&message);
    p.remove_listener(window);
    p.destroy_window(window);
  }

  const std::function<void()> changed_;
  std::thread thread_;
  DWORD thread_id_ = 0;
};

}  // namespace

result<std::unique_ptr<clipboard_watch>> watch_clipboard(const system_clipboard_settings&,
                                                         std::function<void()> changed) {
  if (!procedures().complete()) return clipboard_errc::not_supported;
  if (!watch_window_class()) return win::last_error();
  auto watch = std::make_unique<windows_clipboard_watch>(std::move(changed));
  if (auto started = watch->start(); !started) return started.error();
  return std::unique_ptr<clipboard_watch>(std::move(watch));
}

}  // namespace clipboard_host::platform
