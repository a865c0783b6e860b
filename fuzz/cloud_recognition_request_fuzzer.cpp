// Fuzzes the recognition route's body decoding: the first JSON value within the body limit and
// the checks of image, model, key and endpoint. The route reads the body as a stream, in
// chunks whose size follows from the input's length; it must decide as reading the whole value does
// and write the same outgoing body.
#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/recognition/cloud_recognition_body.hpp"
#include "clipboard-host/recognition/cloud_recognition_request.hpp"
#include "clipboard-host/recognition/completion_body.hpp"
#include "clipboard-host/recognition/recognize_image.hpp"
#include "tests/support/cloud_recognition_value_check.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace clipboard_host;

// The route's reading: the body fed in pieces of `chunk_size` bytes.
result<recognition::prepared_request> read_streamed(std::string_view body, std::size_t chunk_size) {
  recognition::cloud_recognition_body_reader reader(recognition::max_request_bytes, body.size());
  for (std::size_t at = 0; at < body.size(); at += chunk_size) {
    auto done = reader.feed(body.substr(at, chunk_size));
    if (!done) return done.error();
    if (*done) break;
  }
  return reader.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // From the length, so that every input of the corpus stays a whole body.
  const std::size_t chunk_size = 1 + size % 61;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto streamed = read_streamed(body, chunk_size);

  auto value = core::read_first_json_value(body, recognition::max_request_bytes);
  if (!value) {
    if (streamed) __builtin_trap();
    return 0;
  }
  auto request = testing::check_cloud_recognition_value(*value);
  if (request && request->key.size() > recognition::max_key_bytes) __builtin_trap();
  if (!request) {
    if (streamed || streamed.error() != request.error()) __builtin_trap();
    return 0;
  }
  if (!streamed || streamed->endpoint != request->endpoint || streamed->key != request->key ||
      streamed->body.text() != recognition::write_completion_body(request->model, request->image)) {
    __builtin_trap();
  }
  return 0;
}
