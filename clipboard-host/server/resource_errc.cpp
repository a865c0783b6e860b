#include "clipboard-host/server/resource_errc.hpp"

#include "clipboard-host/core/error_category.hpp"

#include <string>

namespace clipboard_host::server {
namespace {

std::string describe(resource_errc e) {
  switch (e) {
    case resource_errc::out_of_threads:
      return "no thread free for the request";
    case resource_errc::work_threw:
      return "the request's work failed for want of a resource";
    case resource_errc::no_server_thread:
      return "the system would not start a thread to serve the page on";
  }
  return "unknown resource error";
}

}  // namespace

error_code make_error_code(resource_errc e) noexcept {
  static const core::error_category<resource_errc> category("clipboard_host.resource", describe);
  return {static_cast<int>(e), category};
}

}  // namespace clipboard_host::server
