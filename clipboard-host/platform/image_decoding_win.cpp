#include "clipboard-host/platform/image_decoding.hpp"

#include "clipboard-host/platform/windows.hpp"
// After <windows.h>, whose types they use.
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace clipboard_host::platform {
namespace {

using Microsoft::WRL::ComPtr;

error_code com_error(HRESULT result) {
  return error_code(static_cast<int>(result), boost::system::system_category());
}

// COM on the calling thread for as long as the picture is read. A thread that already has an
// apartment (of either kind) keeps it: the Imaging Component works in both.
class com_apartment {
 public:
  com_apartment() : result_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  com_apartment(const com_apartment&) = delete;
  com_apartment& operator=(const com_apartment&) = delete;
  ~com_apartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }

  result<void> check() const {
    if (SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE) return {};
    return com_error(result_);
  }

 private:
  HRESULT result_;
};

// The first frame of a PNG or JPEG, opened over the caller's bytes (which it does not copy) with
// nothing decoded yet. Declare a com_apartment before it, so that COM outlives its interfaces.
struct opened_picture {
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  image_format format = image_format::png;
};

result<opened_picture> open_picture(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<DWORD>::max()) {
    return image_errc::unsupported_format;
  }
  opened_picture picture;
  HRESULT hr = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&picture.factory));
  if (FAILED(hr)) return com_error(hr);
  hr = picture.factory->CreateStream(&picture.stream);
  if (FAILED(hr)) return com_error(hr);
  // The stream only reads: the cast lets the read-only bytes through an interface that is not
  // declared const.
  auto* data = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  hr = picture.stream->InitializeFromMemory(data, static_cast<DWORD>(bytes.size()));
  if (FAILED(hr)) return com_error(hr);

  hr = picture.factory->CreateDecoderFromStream(picture.stream.Get(), nullptr,
                                                WICDecodeMetadataCacheOnDemand, &picture.decoder);
  // No installed decoder recognises the bytes: not a picture, or one of a format not offered.
  if (hr == WINCODEC_ERR_COMPONENTNOTFOUND) return image_errc::unsupported_format;
  if (FAILED(hr)) return image_errc::malformed;

  GUID container{};
  if (FAILED(picture.decoder->GetContainerFormat(&container))) return image_errc::malformed;
  if (container == GUID_ContainerFormatPng) {
    picture.format = image_format::png;
  } else if (container == GUID_ContainerFormatJpeg) {
    picture.format = image_format::jpeg;
  } else {
    return image_errc::unsupported_format;
  }
  if (FAILED(picture.decoder->GetFrame(0, &picture.frame))) return image_errc::malformed;
  return picture;
}

result<image_header> read_size(const opened_picture& picture) {
  UINT width = 0;
  UINT height = 0;
  if (FAILED(picture.frame->GetSize(&width, &height)) || width == 0 || height == 0) {
    return image_errc::malformed;
  }
  return image_header{picture.format, width, height};
}

// Rows converted per call: the premultiplied copy never holds more than this many rows.
constexpr UINT rows_per_band = 64;

}  // namespace

result<image_header> read_image_header(std::string_view bytes) {
  const com_apartment apartment;
  if (auto checked = apartment.check(); !checked) return checked.error();
  auto picture = open_picture(bytes);
  if (!picture) return picture.error();
  return read_size(*picture);
}

result<rgb_image> decode_image(std::string_view bytes, const decode_stop& stop) {
  const com_apartment apartment;
  if (auto checked = apartment.check(); !checked) return checked.error();
  auto picture = open_picture(bytes);
  if (!picture) return picture.error();
  auto header = read_size(*picture);
  if (!header) return header.error();

  // Every source format (palette, grey, 16-bit, with or without alpha) becomes premultiplied
  // 8-bit BGRA, in which laying a pixel over white is one addition per channel.
  ComPtr<IWICFormatConverter> converter;
  HRESULT hr = picture->factory->CreateFormatConverter(&converter);
  if (FAILED(hr)) return com_error(hr);
  hr = converter->Initialize(picture->frame.Get(), GUID_WICPixelFormat32bppPBGRA,
                             WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
  if (FAILED(hr)) return image_errc::malformed;

  const UINT width = header->width;
  const UINT height = header->height;
  rgb_image image{width, height, {}};
  image.pixels.resize(std::size_t{width} * height * 3);
  const UINT stride = width * 4;
  std::vector<BYTE> band(std::size_t{stride} * std::min(height, rows_per_band));
  for (UINT top = 0; top < height; top += rows_per_band) {
    // The decoder decompresses as the bands are asked for: between two of them it can stop.
    if (stop.reached()) return image_errc::stopped;
    const UINT rows = std::min(rows_per_band, height - top);
    const WICRect rect{0, static_cast<INT>(top), static_cast<INT>(width), static_cast<INT>(rows)};
    if (FAILED(converter->CopyPixels(&rect, stride, stride * rows, band.data()))) {
      return image_errc::malformed;
    }
    std::uint8_t* out = image.pixels.data() + std::size_t{top} * width * 3;
    for (std::size_t i = 0; i < std::size_t{width} * rows; ++i) {
      const BYTE* bgra = band.data() + i * 4;
      // White shows through what the pixel leaves uncovered.
      const int uncovered = 255 - bgra[3];
      out[i * 3 + 0] = static_cast<std::uint8_t>(std::min(255, bgra[2] + uncovered));
      out[i * 3 + 1] = static_cast<std::uint8_t>(std::min(255, bgra[1] + uncovered));
      out[i * 3 + 2] = static_cast<std::uint8_t>(std::min(255, bgra[0] + uncovered));
    }
  }
  return image;
}

}  // namespace clipboard_host::platform
