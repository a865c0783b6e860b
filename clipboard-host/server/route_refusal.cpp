#include "clipboard-host/server/route_refusal.hpp"

#include <algorithm>
#include <string>

namespace clipboard_host::server {

response refusal_answer(const error_code& error, std::span<const route_refusal> table) {
  if (table.empty()) return internal_error();
  const auto named =
      std::find_if(table.begin(), table.end() - 1,
                   [&error](const route_refusal& row) { return row.error == error; });
  const route_refusal& row = *named;
  if (!row.text.empty()) return error_answer(row.status, row.text);
  return error_answer(row.status, row.error.message());
}

}  // namespace clipboard_host::server
