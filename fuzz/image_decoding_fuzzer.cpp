// Fuzzes the check-and-decode path of the pictures sent for local recognition: the header is
// read first, and a picture is decoded only when its header passes, as the recognizer does. A
// decoded picture has exactly the size its header gave.
#include "clipboard-host/platform/image_decoding.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace clipboard_host;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto header = platform::read_image_header(bytes);
  if (!header) return 0;
  // The recognizer allows 25 megapixels; the fuzzer keeps each input small and quick.
  if (std::uint64_t{header->width} * header->height > 4'000'000) return 0;
  const auto image = platform::decode_image(bytes);
  if (!image) return 0;
  if (image->width != header->width || image->height != header->height ||
      image->pixels.size() != std::size_t{image->width} * image->height * 3) {
    __builtin_trap();
  }
  return 0;
}
