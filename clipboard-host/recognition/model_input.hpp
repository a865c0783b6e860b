// How both PP-OCR models take a picture: planes of blue, green and red (the channel order they were
// trained with), each scaled to 0..1 and normalised by its mean and deviation.
#pragma once

#include <cstdint>
#include <vector>

namespace clipboard_host::recognition {

// Per model channel (blue, green, red).
struct channel_normalisation {
  float mean[3];
  float deviation[3];
};

// Writes `width` x `height` RGB pixels into three planes of `stride` x `height` floats at `planes`
// (channels first); columns from `width` to `stride` are left as they are.
void write_model_channels(const std::vector<std::uint8_t>& rgb, int width, int height, int stride,
                          const channel_normalisation& normalisation, float* planes);

}  // namespace clipboard_host::recognition
