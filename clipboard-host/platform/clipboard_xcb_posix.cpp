#include "clipboard-host/platform/clipboard_xcb_posix.hpp"

#include "clipboard-host/platform/clipboard.hpp"
#include "clipboard-host/platform/shared_library.hpp"

#include <poll.h>

#include <cerrno>
#include <optional>
#include <utility>

namespace clipboard_host::platform::x11 {
namespace {

// Binds every named symbol of one library; false when one is missing.
class symbol_binder {
 public:
  explicit symbol_binder(const shared_library& library) : library_(library) {}

  template <class Symbol>
  void bind(const char* name, Symbol& symbol) {
    if (!library_.bind(name, symbol)) complete_ = false;
  }
  bool complete() const { return complete_; }

 private:
  const shared_library& library_;
  bool complete_ = true;
};

// The libraries, kept loaded for the life of the process: every request shares the procedures.
struct loaded_xcb {
  std::optional<shared_library> core;
  std::optional<shared_library> xfixes;
  std::optional<xcb_procedures> procedures;
};

loaded_xcb load_procedures() {
  loaded_xcb loaded;
  if (auto opened = shared_library::open("libxcb.so.1")) loaded.core.emplace(std::move(*opened));
  if (!loaded.core) return loaded;
  xcb_procedures p;
  symbol_binder b(*loaded.core);
  b.bind("xcb_connect", p.connect);
  b.bind("xcb_disconnect", p.disconnect);
  b.bind("xcb_connection_has_error", p.connection_has_error);
  b.bind("xcb_get_setup", p.get_setup);
  b.bind("xcb_setup_roots_iterator", p.setup_roots_iterator);
  b.bind("xcb_screen_next", p.screen_next);
  b.bind("xcb_get_file_descriptor", p.get_file_descriptor);
  b.bind("xcb_flush", p.flush);
  b.bind("xcb_generate_id", p.generate_id);
  b.bind("xcb_poll_for_event", p.poll_for_event);
  b.bind("xcb_poll_for_reply", p.poll_for_reply);
  b.bind("xcb_get_extension_data", p.get_extension_data);
  b.bind("xcb_create_window", p.create_window);
  b.bind("xcb_intern_atom", p.intern_atom);
  b.bind("xcb_convert_selection", p.convert_selection);
  b.bind("xcb_get_property", p.get_property);
  b.bind("xcb_get_property_value", p.get_property_value);
  b.bind("xcb_get_property_value_length", p.get_property_value_length);
  b.bind("xcb_get_input_focus", p.get_input_focus);
  if (!b.complete()) return loaded;

  // Without XFixes the clipboard is still readable; only its change counter is missing.
  if (auto opened = shared_library::open("libxcb-xfixes.so.0")) {
    loaded.xfixes.emplace(std::move(*opened));
    xcb_procedures with_xfixes = p;
    symbol_binder x(*loaded.xfixes);
    x.bind("xcb_xfixes_id", with_xfixes.xfixes_id);
    x.bind("xcb_xfixes_query_version", with_xfixes.xfixes_query_version);
    x.bind("xcb_xfixes_select_selection_input", with_xfixes.xfixes_select_selection_input);
    if (x.complete()) p = with_xfixes;
  }
  loaded.procedures = p;
  return loaded;
}

}  // namespace

const xcb_procedures* load_xcb() {
  // Never freed: no exit-time destructor unloads a library that a thread may still be calling.
  static const loaded_xcb& loaded = *new loaded_xcb(load_procedures());
  return loaded.procedures ? &*loaded.procedures : nullptr;
}

result<display_connection> display_connection::open(const std::string& display_name) {
  const xcb_procedures* xcb = load_xcb();
  if (!xcb) return clipboard_errc::not_supported;

  int screen_number = 0;
  xcb_connection_t* connection =
      xcb->connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number);
  // A failed connect still returns an object that must be disconnected.
  display_connection opened(*xcb, connection, XCB_WINDOW_NONE);
  if (opened.broken()) return clipboard_errc::no_display;

  auto screens = xcb->setup_roots_iterator(xcb->get_setup(connection));
  // The screens form a list that is walked by index. With screen_number 1 the loop steps once; if
  // the server has a single screen, rem falls to 0 and the check below fails before data is read.
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb->screen_next(&screens);
  if (screens.rem <= 0) return clipboard_errc::no_display;
  opened.root_ = screens.data->root;
  return opened;
}

// The source is left with a null connection, which its destructor skips, so the connection is
// closed once.
display_connection::display_connection(display_connection&& other) noexcept
    : xcb_(other.xcb_),
      connection_(std::exchange(other.connection_, nullptr)),
      root_(other.root_) {}

display_connection& display_connection::operator=(display_connection&& other) noexcept {
  // Without this check, a self-move would disconnect the very connection being kept.
  if (this != &other) {
    if (connection_) xcb_->disconnect(connection_);
    xcb_ = other.xcb_;
    connection_ = std::exchange(other.connection_, nullptr);
    root_ = other.root_;
  }
  return *this;
}

display_connection::~display_connection() {
  if (connection_) xcb_->disconnect(connection_);
}

bool display_connection::broken() const { return xcb_->connection_has_error(connection_) != 0; }

bool display_connection::wait_readable(deadline until) const {
  for (;;) {
    // Rounded up, so 0.4 ms left becomes a 1 ms poll; rounding down would give 0 and report a
    // timeout early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{xcb_->get_file_descriptor(connection_), POLLIN, 0};
    const int got = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (got > 0) return true;
    // An interrupted poll goes round the loop again with the remaining time worked out afresh, so
    // signals don't extend the wait.
    if (got < 0 && errno != EINTR) return true;  // the next read reports the broken connection
  }
}

result<xcb_owned<void>> display_connection::await_reply(unsigned sequence, deadline until) const {
  // Requests sit in libxcb's output buffer until flushed; without this the server might never see
  // the one awaited here.
  if (xcb_->flush(connection_) <= 0) return clipboard_errc::no_display;
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Nonzero means the request is settled: with a reply, an error, or neither if the connection
    // failed. Both pointers get owners at once so that each return path frees them.
    if (xcb_->poll_for_reply(connection_, sequence, &reply, &error)) {
      xcb_owned<void> owned_reply(reply);
      const xcb_owned<xcb_generic_error_t> owned_error(error);
      if (owned_reply) return owned_reply;
      if (broken()) return clipboard_errc::no_display;
      return clipboard_errc::data_unavailable;
    }
    if (broken()) return clipboard_errc::no_display;
    if (!wait_readable(until)) return clipboard_errc::no_display;
  }
}

result<xcb_owned<xcb_generic_event_t>> display_connection::next_event(deadline until) const {
  if (xcb_->flush(connection_) <= 0) return clipboard_errc::no_display;
  for (;;) {
    // The queue comes before the poll because libxcb may have read events off the socket while
    // waiting for a reply; the socket would then look idle although an event is ready.
    if (auto event = queued_event()) return event;
    if (broken()) return clipboard_errc::no_display;
    if (!wait_readable(until)) return clipboard_errc::owner_timeout;
  }
}

xcb_owned<xcb_generic_event_t> display_connection::queued_event() const {
  return xcb_owned<xcb_generic_event_t>(xcb_->poll_for_event(connection_));
}

result<std::vector<xcb_atom_t>> display_connection::intern_atoms(
    std::initializer_list<std::string_view> names, deadline until) const {
  // All requests are queued before the first reply is awaited, so several names share one round
  // trip. Replies are collected in request order, which keeps atoms aligned with names.
  std::vector<unsigned> requests;
  for (const auto name : names) {
    requests.push_back(
        xcb_->intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data())
            .sequence);
  }
  std::vector<xcb_atom_t> atoms;
  for (const unsigned request : requests) {
    auto reply = await<xcb_intern_atom_reply_t>(request, until);
    if (!reply) return reply.error();
    atoms.push_back((*reply)->atom);
  }
  return atoms;
}

result<selection_events> watch_clipboard_selection(const std::string& display_name,
                                                   deadline until) {
  auto x = display_connection::open(display_name);
  if (!x) return x.error();
  const auto& xcb = x->xcb();
  if (!xcb.has_xfixes()) return clipboard_errc::not_supported;
  const auto* extension = xcb.get_extension_data(x->get(), xcb.xfixes_id);
  if (!extension || !extension->present) return clipboard_errc::not_supported;

  // The server takes XFixes requests only after this program has named its version.
  const auto version = xcb.xfixes_query_version(x->get(), 5, 0);
  auto version_reply = x->await<xcb_xfixes_query_version_reply_t>(version.sequence, until);
  if (!version_reply) return version_reply.error();
  auto atoms = x->intern_atoms({"CLIPBOARD"}, until);
  if (!atoms) return atoms.error();
  xcb.xfixes_select_selection_input(x->get(), x->root(), (*atoms)[0],
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  const auto notify_type =
      static_cast<std::uint8_t>(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY);
  return selection_events{std::move(*x), notify_type};
}

}  // namespace clipboard_host::platform::x11
