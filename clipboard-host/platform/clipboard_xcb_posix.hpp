// The libxcb procedures that the X11 clipboard uses, loaded at run time so that the program
// runs where libxcb is absent, and a display connection whose every wait has a deadline.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::platform::x11 {

struct xcb_procedures {
  decltype(&::xcb_connect) connect = nullptr;
  decltype(&::xcb_disconnect) disconnect = nullptr;
  decltype(&::xcb_connection_has_error) connection_has_error = nullptr;
  decltype(&::xcb_get_setup) get_setup = nullptr;
  decltype(&::xcb_setup_roots_iterator) setup_roots_iterator = nullptr;
  decltype(&::xcb_screen_next) screen_next = nullptr;
  decltype(&::xcb_get_file_descriptor) get_file_descriptor = nullptr;
  decltype(&::xcb_flush) flush = nullptr;
  decltype(&::xcb_generate_id) generate_id = nullptr;
  decltype(&::xcb_poll_for_event) poll_for_event = nullptr;
  decltype(&::xcb_poll_for_reply) poll_for_reply = nullptr;
  decltype(&::xcb_get_extension_data) get_extension_data = nullptr;
  decltype(&::xcb_create_window) create_window = nullptr;
  decltype(&::xcb_intern_atom) intern_atom = nullptr;
  decltype(&::xcb_convert_selection) convert_selection = nullptr;
  decltype(&::xcb_get_property) get_property = nullptr;
  decltype(&::xcb_get_property_value) get_property_value = nullptr;
  decltype(&::xcb_get_property_value_length) get_property_value_length = nullptr;
  decltype(&::xcb_get_input_focus) get_input_focus = nullptr;

  // From libxcb-xfixes; null where that library is absent.
  xcb_extension_t* xfixes_id = nullptr;
  decltype(&::xcb_xfixes_query_version) xfixes_query_version = nullptr;
  decltype(&::xcb_xfixes_select_selection_input) xfixes_select_selection_input = nullptr;

  bool has_xfixes() const {
    return xfixes_id && xfixes_query_version && xfixes_select_selection_input;
  }
};

// The procedures, loaded once for the whole process; null when libxcb cannot be loaded.
const xcb_procedures* load_xcb();

struct free_deleter {
  void operator()(void* block) const { std::free(block); }
};
// Replies and events, which libxcb allocates with malloc.
template <class T>
using xcb_owned = std::unique_ptr<T, free_deleter>;

using deadline = std::chrono::steady_clock::time_point;

class display_connection {
 public:
  // Connects to `display_name` (empty: the DISPLAY variable). Errors: clipboard_errc::
  // not_supported without libxcb, clipboard_errc::no_display when no server accepts.
  static result<display_connection> open(const std::string& display_name);

  display_connection(display_connection&& other) noexcept;
  display_connection& operator=(display_connection&& other) noexcept;
  display_connection(const display_connection&) = delete;
  display_connection& operator=(const display_connection&) = delete;
  ~display_connection();

  const xcb_procedures& xcb() const { return *xcb_; }
  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }

  // Sends what is queued and waits for the reply of request `sequence`. Errors:
  // clipboard_errc::no_display when the connection broke or the server stayed silent until
  // `until`, clipboard_errc::data_unavailable when the server answered with an error.
  result<xcb_owned<void>> await_reply(unsigned sequence, deadline until) const;

  template <class Reply>
  result<xcb_owned<Reply>> await(unsigned sequence, deadline until) const {
    auto reply = await_reply(sequence, until);
    if (!reply) return reply.error();
    return xcb_owned<Reply>(static_cast<Reply*>(reply->release()));
  }

  // Sends what is queued and gives the next event or error. Errors: clipboard_errc::
  // owner_timeout when nothing came before `until`, clipboard_errc::no_display when the
  // connection broke.
  result<xcb_owned<xcb_generic_event_t>> next_event(deadline until) const;

  // An event already received, or null; never waits.
  xcb_owned<xcb_generic_event_t> queued_event() const;

  // The atoms of `names`, in order, created where missing.
  result<std::vector<xcb_atom_t>> intern_atoms(std::initializer_list<std::string_view> names,
                                               deadline until) const;

 private:
  display_connection(const xcb_procedures& xcb, xcb_connection_t* connection, xcb_window_t root)
      : xcb_(&xcb), connection_(connection), root_(root) {}
  bool broken() const;
  // False when `until` passed before the connection had something to read.
  bool wait_readable(deadline until) const;

  const xcb_procedures* xcb_;
  xcb_connection_t* connection_;
  xcb_window_t root_;
};

// A display connection that hears XFixes events for every change of the CLIPBOARD selection's
// owner, and the type those events carry.
struct selection_events {
  display_connection x;
  std::uint8_t selection_notify;
};

// Opens a connection to `display_name` and asks for the CLIPBOARD selection's events. Errors:
// those of display_connection::open, clipboard_errc::not_supported without XFixes.
result<selection_events> watch_clipboard_selection(const std::string& display_name, deadline until);

// The event's type without the flag that events sent by another client carry.
inline std::uint8_t event_type(const xcb_generic_event_t& event) {
  return event.response_type & 0x7f;
}

}  // namespace clipboard_host::platform::x11
