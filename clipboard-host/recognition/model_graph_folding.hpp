// The detection and recognition models, as exported, follow every convolution with a chain of
// element-wise operators on scalars: a learnt scale and shift, hard swish written out as four
// operators, and another scale and shift. ONNX Runtime fuses none of them, and each one reads and
// writes the whole feature map: on two cores they were about two fifths of both models' time.
// Folding them (into the convolutions' weights where the arithmetic allows, into one hard sigmoid
// and one product for hard swish) gives the same model with fewer passes over memory, from the
// same file, before ONNX Runtime sees it.
#pragma once

#include <string>
#include <string_view>

namespace clipboard_host::recognition {

struct folded_model {
  // The model's bytes with the chains folded; the bytes given when nothing could be folded.
  std::string bytes;
  // How many chains were folded.
  int folds = 0;
};

// Folds, where a tensor in between feeds nothing else and is no output of the graph:
// - Conv, then Mul and Add by scalar constants: into the convolution's weights and bias;
// - Add 3, Clip to [0, 6], Mul by the Add's input, Div by 6 (hard swish): into HardSigmoid
//   (1/6, 1/2) and one Mul;
// - Mul and Add by scalar constants, then a 1 x 1 Conv without padding or groups: into that
//   convolution's weights and bias.
// Bytes that are not a model this understands (a malformed message, weights kept outside the
// file, a subgraph, tensors other than float) come back as they are, with no fold.
folded_model fold_elementwise_chains(std::string_view model);

}  // namespace clipboard_host::recognition
