// Reads the page's recognition request as its body arrives and writes the outgoing request body
// in the same pass: the image (megabytes) goes from the incoming chunks straight into the
// outgoing body, escaped, and is never held as a parsed value.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/recognition/cloud_recognition_request.hpp"
#include "clipboard-host/recognition/completion_body.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace clipboard_host::recognition {

// A checked request with its outgoing body.
struct prepared_request {
  std::string endpoint;
  std::string key;
  completion_body body;
};

// Reads the body's first JSON value within `limit` bytes with the same rules and the same
// outcome as reading it as a value, decoding that with cloud_recognition_request_json and
// checking it with check_cloud_recognition_record, and writes the body that
// write_completion_body would write.
class cloud_recognition_body_reader {
 public:
  // `expected_bytes`: the body's announced length, to size the outgoing body (0: unknown).
  cloud_recognition_body_reader(std::size_t limit, std::size_t expected_bytes);
  ~cloud_recognition_body_reader();
  cloud_recognition_body_reader(const cloud_recognition_body_reader&) = delete;
  cloud_recognition_body_reader& operator=(const cloud_recognition_body_reader&) = delete;

  // Feeds the next chunk; true once the value is complete (stop feeding). Errors:
  // cloud_recognition_errc::invalid_body.
  result<bool> feed(std::string_view chunk);

  // Ends the input and checks the request. Errors: cloud_recognition_errc::invalid_body (the
  // record itself), those of check_cloud_recognition_record.
  result<prepared_request> finish();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace clipboard_host::recognition
