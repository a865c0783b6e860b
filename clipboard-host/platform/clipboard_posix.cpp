#include "clipboard-host/platform/clipboard.hpp"

#include "clipboard-host/core/text.hpp"
#include "clipboard-host/platform/clipboard_xcb_posix.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// The X11 CLIPBOARD selection through libxcb loaded at run time. Each read opens its own display
// connection (reads may run at once on several threads and must not wait for each other); the
// change counter keeps one connection that hears XFixes selection events.
namespace clipboard_host::platform {
namespace {

using x11::deadline;
using x11::display_connection;
using x11::event_type;
using x11::xcb_owned;

// The property on our own window that owners write the text into.
constexpr std::string_view transfer_property = "CLIPBOARD_HOST_TEXT";

// Enough UTF-8 bytes for `max_units` UTF-16 units whatever the text: no character takes more
// than four bytes per unit, so a sequence cut at the end can never fall inside the first
// `max_units` units. Bounded so that the request length fits the protocol.
std::size_t byte_budget(std::size_t max_units) {
  constexpr std::size_t largest = std::size_t{1} << 28;
  return std::min(max_units, largest) * 4 + 4;
}

std::uint32_t length_in_words(std::size_t bytes) {
  return static_cast<std::uint32_t>((bytes + 3) / 4);
}

struct transfer_atoms {
  xcb_atom_t clipboard;
  xcb_atom_t utf8_string;
  xcb_atom_t incr;
  xcb_atom_t property;
};

class selection_reader {
 public:
  selection_reader(const display_connection& x, const transfer_atoms& atoms, xcb_window_t window,
                   std::size_t max_bytes, deadline until)
      : x_(x), atoms_(atoms), window_(window), max_bytes_(max_bytes), until_(until) {}

  // The selection's text as UTF-8 bytes (at most about max_bytes); empty without an owner or
  // when the owner offers no text.
  result<std::string> read() {
    xcb_->convert_selection(x_.get(), window_, atoms_.clipboard, atoms_.utf8_string,
                            atoms_.property, XCB_CURRENT_TIME);
    auto notified = await_selection_notify();
    if (!notified) return notified.error();
    if (*notified == XCB_ATOM_NONE) return std::string();

    auto first = take_property(max_bytes_);
    if (!first) return first.error();
    if (first->type == atoms_.incr) return read_increments();
    if (first->type == XCB_ATOM_NONE) return clipboard_errc::data_unavailable;
    // Some owners (xclip among them) answer every request with what they hold, an image too.
    if (first->type != atoms_.utf8_string) return std::string();
    return std::move(first->bytes);
  }

 private:
  struct property_value {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string bytes;
  };

  // The property the owner wrote, or none when it refused (no owner, or no text on offer).
  result<xcb_atom_t> await_selection_notify() {
    for (;;) {
      auto event = x_.next_event(until_);
      if (!event) return event.error();
      if (event_type(**event) != XCB_SELECTION_NOTIFY) continue;
      const auto& notify = *reinterpret_cast<const xcb_selection_notify_event_t*>(event->get());
      if (notify.requestor == window_ && notify.selection == atoms_.clipboard) {
        return notify.property;
      }
    }
  }

  // Reads up to `limit` bytes of the property and deletes it when read whole, which tells an
  // incremental owner to write the next part.
  result<property_value> take_property(std::size_t limit) {
    const auto request = xcb_->get_property(x_.get(), 1, window_, atoms_.property,
                                            XCB_GET_PROPERTY_TYPE_ANY, 0, length_in_words(limit));
    auto reply = x_.await<xcb_get_property_reply_t>(request.sequence, until_);
    if (!reply) return reply.error();
    property_value value;
    value.type = (*reply)->type;
    const int length = xcb_->get_property_value_length(reply->get());
    if (length > 0 && value.type == atoms_.utf8_string && (*reply)->format != 8) {
      return clipboard_errc::data_unavailable;
    }
    if (length > 0) {
      value.bytes.assign(static_cast<const char*>(xcb_->get_property_value(reply->get())),
                         static_cast<std::size_t>(length));
    }
    return value;
  }

  // The INCR protocol: the owner writes the text in parts, each after we delete the last one,
  // and ends with an empty part. Once enough bytes are in, the rest is left unread.
  result<std::string> read_increments() {
    std::string text;
    while (text.size() < max_bytes_) {
      auto written = await_new_value();
      if (!written) return written.error();
      auto part = take_property(max_bytes_ - text.size());
      if (!part) return part.error();
      if (part->bytes.empty()) break;
      if (part->type != atoms_.utf8_string) return std::string();
      text += part->bytes;
    }
    return text;
  }

  result<void> await_new_value() {
    for (;;) {
      auto event = x_.next_event(until_);
      if (!event) return event.error();
      if (event_type(**event) != XCB_PROPERTY_NOTIFY) continue;
      const auto& notify = *reinterpret_cast<const xcb_property_notify_event_t*>(event->get());
      if (notify.window == window_ && notify.atom == atoms_.property &&
          notify.state == XCB_PROPERTY_NEW_VALUE) {
        return {};
      }
    }
  }

  const display_connection& x_;
  const x11::xcb_procedures* xcb_ = &x_.xcb();
  transfer_atoms atoms_;
  xcb_window_t window_;
  std::size_t max_bytes_;
  deadline until_;
};

result<std::string> read_clipboard_utf8(const std::string& display_name, std::size_t max_bytes,
                                        deadline until) {
  auto x = display_connection::open(display_name);
  if (!x) return x.error();
  const auto& xcb = x->xcb();

  // An input-only window of our own to receive the text; it goes with the connection.
  const xcb_window_t window = xcb.generate_id(x->get());
  const std::uint32_t event_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb.create_window(x->get(), XCB_COPY_FROM_PARENT, window, x->root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                    &event_mask);
  auto atoms = x->intern_atoms({"CLIPBOARD", "UTF8_STRING", "INCR", transfer_property}, until);
  if (!atoms) return atoms.error();
  const transfer_atoms names{(*atoms)[0], (*atoms)[1], (*atoms)[2], (*atoms)[3]};
  return selection_reader(*x, names, window, max_bytes, until).read();
}

// Counts changes of the CLIPBOARD selection's owner. Each count first makes a round trip on the
// watching connection, so that every change the server made before it has been counted.
class selection_watch {
 public:
  selection_watch(std::string display_name, std::chrono::milliseconds timeout)
      : display_name_(std::move(display_name)), timeout_(timeout) {}

  std::uint32_t sequence_number() {
    const std::lock_guard lock(mutex_);
    const deadline until = std::chrono::steady_clock::now() + timeout_;
    if (!watched_) {
      auto opened = x11::watch_clipboard_selection(display_name_, until);
      if (!opened) return 0;
      watched_.emplace(std::move(*opened));
      // Changes made while nothing watched may have been missed.
      advance();
    }
    if (!count_changes(until)) {
      watched_.reset();
      return 0;
    }
    return counter_;
  }

 private:
  bool count_changes(deadline until) {
    const auto& x = watched_->x;
    const auto round_trip = x.xcb().get_input_focus(x.get());
    if (!x.await_reply(round_trip.sequence, until)) return false;
    while (auto event = x.queued_event()) {
      if (event_type(*event) == watched_->selection_notify) advance();
    }
    return true;
  }

  // Never 0, which would mean that the system keeps no number.
  void advance() {
    if (++counter_ == 0) counter_ = 1;
  }

  const std::string display_name_;
  const std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  std::optional<x11::selection_events> watched_;
  std::uint32_t counter_ = 0;
};

class x11_clipboard final : public clipboard_backend {
 public:
  explicit x11_clipboard(system_clipboard_settings settings)
      : settings_(std::move(settings)), watch_(settings_.x11_display, settings_.owner_timeout) {}

  std::uint32_t sequence_number() override { return watch_.sequence_number(); }

  result<std::u16string> read_unicode_text(std::size_t max_units) override {
    const deadline until = std::chrono::steady_clock::now() + settings_.owner_timeout;
    auto bytes = read_clipboard_utf8(settings_.x11_display, byte_budget(max_units), until);
    if (!bytes) return bytes.error();
    std::u16string units = core::utf8_to_utf16(*bytes);
    if (units.size() > max_units) units.resize(max_units);
    return units;
  }

 private:
  const system_clipboard_settings settings_;
  selection_watch watch_;
};

}  // namespace

std::shared_ptr<clipboard_backend> make_system_clipboard(system_clipboard_settings settings) {
  return std::make_shared<x11_clipboard>(std::move(settings));
}

}  // namespace clipboard_host::platform
