#include "clipboard-host/server/route_refusal.hpp"

#include "clipboard-host/server/resource_errc.hpp"

#include <algorithm>
#include <string>

namespace clipboard_host::server {

// Copies the rows but not the characters their string_views point to, so those texts must outlive
// the table.
refusal_table::refusal_table(std::initializer_list<route_refusal> rows, refusal_text otherwise)
    : rows_(rows), otherwise_(otherwise) {}

refusal_text refusal_table::find(const error_code& error) const {
  // A shortage of the server's own is no route's failure: every route answers it alike, and the
  // page may try again.
  if (error.category() == make_error_code(resource_errc::out_of_threads).category()) {
    return {http::status::service_unavailable, service_unavailable_text};
  }
  const auto row = std::find_if(rows_.begin(), rows_.end(),
                                [&error](const route_refusal& r) { return r.error == error; });
  if (row == rows_.end()) return otherwise_;
  return {row->status, row->text};
}

response refusal_table::answer(const error_code& error) const {
  const refusal_text refusal = find(error);
  if (!refusal.text.empty()) return error_answer(refusal.status, refusal.text);
  return error_answer(refusal.status, error.message());
}

}  // namespace clipboard_host::server
