#include "tests/support/cloud_recognition_value_check.hpp"

#include "clipboard-host/core/json_record_decoder.hpp"
#include "clipboard-host/recognition/cloud_recognition_errc.hpp"

namespace clipboard_host::testing {

result<recognition::checked_request> check_cloud_recognition_value(const boost::json::value& body) {
  auto decoded =
      core::decode_record(body, recognition::cloud_recognition_request_json<core::json_text>());
  if (!decoded) return recognition::cloud_recognition_errc::invalid_body;
  return recognition::check_cloud_recognition_record(*decoded);
}

}  // namespace clipboard_host::testing
