// Fuzzes the recognition route's body decoding: the first JSON value within the body limit and
// the checks of image, model, key and endpoint.
#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/recognition/recognition_request.hpp"
#include "clipboard-host/recognition/recognize_image.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace clipboard_host;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto value = core::read_first_json_value(body, recognition::max_request_bytes);
  if (!value) return 0;
  auto request = recognition::check_recognition_request(*value);
  if (request && request->key.size() > recognition::max_key_bytes) __builtin_trap();
  return 0;
}
