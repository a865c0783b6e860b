/*
 * Turns tightly packed RGB bytes into separate normalised float planes, channel by channel and row
 * by row, so padding can follow each output row.
 */
#include "clipboard-host/recognition/model_input.hpp"

#include <cstddef>

namespace clipboard_host::recognition {

void write_model_channels(const std::vector<std::uint8_t>& rgb, int width, int height, int stride,
                          const channel_normalisation& normalisation, float* planes) {
  const std::size_t plane = std::size_t(stride) * height;
  for (int channel = 0; channel < 3; ++channel) {
    // Model channel 0 is blue: RGB's third byte.
    const int source = 2 - channel;
    // Folds (v / 255 - mean) / deviation into v * scale - shift. With mean and deviation both 0.5,
    // 255 becomes 2 - 1 = 1 and 0 becomes -1.
    const float scale = 1.0f / (255.0f * normalisation.deviation[channel]);
    const float shift = normalisation.mean[channel] / normalisation.deviation[channel];
    float* out = planes + plane * channel;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = rgb.data() + std::size_t(y) * width * 3;
      float* target = out + std::size_t(y) * stride;
      for (int x = 0; x < width; ++x) target[x] = row[x * 3 + source] * scale - shift;
    }
  }
}

}  // namespace clipboard_host::recognition
