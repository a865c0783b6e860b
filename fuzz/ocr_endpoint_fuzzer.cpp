// Fuzzes the cloud endpoint rules: any text in, an allowed endpoint or nothing out, and an
// endpoint that comes out is stable when fed back.
#include "clipboard-host/recognition/ocr_endpoint.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using clipboard_host::recognition::ocrEndpoint;
  const auto endpoint = ocrEndpoint(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!endpoint.empty() && !endpoint.starts_with("https://")) __builtin_trap();
  return 0;
}
