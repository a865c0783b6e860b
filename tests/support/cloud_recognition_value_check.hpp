// The recognition request read the plain way, as a whole JSON value decoded and then checked:
// the oracle against which the tests and the fuzzer hold the route's streaming reader.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/recognition/cloud_recognition_request.hpp"

#include <boost/json/value.hpp>

namespace clipboard_host::testing {

// Decodes `body` with the request's own table and checks it: cloud_recognition_errc::
// invalid_body for the record itself, then the errors of check_cloud_recognition_record.
result<recognition::checked_request> check_cloud_recognition_value(const boost::json::value& body);

}  // namespace clipboard_host::testing
