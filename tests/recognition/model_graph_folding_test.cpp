// Folding the models' element-wise chains: the real models give what they gave before, and a
// chain whose tensors anything else reads, or bytes that are no model, are left as they are.
#include "clipboard-host/recognition/model_graph_folding.hpp"

#include "clipboard-host/platform/files.hpp"
#include "clipboard-host/recognition/ocr_manifest.hpp"
#include "clipboard-host/recognition/onnx_runtime.hpp"
#include "clipboard-host/recognition/protobuf_fields.hpp"
#include "tests/recognition/local_recognition_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace clipboard_host::recognition {
namespace {

namespace pb = protobuf;

// Values of a picture's normalised channels, the same on every run.
float_tensor patterned_input(std::vector<std::int64_t> shape) {
  float_tensor input{std::move(shape), {}};
  std::size_t count = 1;
  for (const auto d : input.shape) count *= static_cast<std::size_t>(d);
  std::uint32_t state = 12345;
  input.values.resize(count);
  for (auto& v : input.values) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 4.0f - 2.0f;
  }
  return input;
}

TEST(ModelGraphFolding, TheRealModelsGiveWhatTheyGaveBefore) {
  const auto folder = testing::ocr_files_folder();
  auto runtime = onnx_runtime::load(folder / ocr_manifest::onnxruntime_library);
  ASSERT_TRUE(runtime) << runtime.error().message();
  const onnx_run_control control(*runtime);
  struct model_case {
    const char* file;
    std::vector<std::int64_t> input_shape;
  };
  for (const auto& [file, shape] : {model_case{ocr_manifest::detection_model, {1, 3, 96, 160}},
                                    model_case{ocr_manifest::recognition_model, {1, 3, 48, 200}}}) {
    SCOPED_TRACE(file);
    const auto model = platform::read_whole_file(folder / file);
    ASSERT_TRUE(model) << model.error().message();
    const auto folded = fold_elementwise_chains(*model);
    // Every convolution but a few is followed by a chain, and the weights the folds replaced are
    // left out.
    EXPECT_GE(folded.folds, 40);
    EXPECT_LE(folded.bytes.size(), model->size());
    auto original = (*runtime)->open_session(*model, 1);
    auto simpler = (*runtime)->open_session(folded.bytes, 1);
    ASSERT_TRUE(original && simpler);
    const auto input = patterned_input(shape);
    const auto expected = (*original)->run(input, control);
    const auto actual = (*simpler)->run(input, control);
    ASSERT_TRUE(expected && actual);
    ASSERT_EQ(actual->shape, expected->shape);
    float largest = 0;
    for (std::size_t i = 0; i < expected->values.size(); ++i)
      largest = std::max(largest, std::abs(actual->values[i] - expected->values[i]));
    // Probabilities: only the order of rounding differs.
    EXPECT_LT(largest, 1e-3f);
  }
}

// A graph of Conv (1 x 1, one channel), then Mul by 2 and Add 1, with `extra` more nodes or
// outputs, as an exporter writes it.
std::string scaled_convolution_model(bool mul_is_output, bool conv_read_twice) {
  const auto tensor = [](const char* name, std::vector<std::int64_t> dims, float value) {
    std::string t;
    for (const auto d : dims) pb::write_varint_field(t, 1, static_cast<std::uint64_t>(d));
    pb::write_varint_field(t, 2, 1);
    pb::write_bytes_field(t, 8, name);
    pb::write_fixed32_field(t, 4, std::bit_cast<std::uint32_t>(value));
    return t;
  };
  const auto node = [](std::vector<std::string> inputs, std::vector<std::string> outputs,
                       const char* op, std::string attribute = {}) {
    std::string n;
    for (const auto& i : inputs) pb::write_bytes_field(n, 1, i);
    for (const auto& o : outputs) pb::write_bytes_field(n, 2, o);
    pb::write_bytes_field(n, 4, op);
    if (!attribute.empty()) pb::write_bytes_field(n, 5, attribute);
    return n;
  };
  const auto constant = [&](const char* name, std::vector<std::int64_t> dims, float value) {
    std::string a;
    pb::write_bytes_field(a, 1, "value");
    pb::write_bytes_field(a, 5, tensor(name, std::move(dims), value));
    pb::write_varint_field(a, 20, 4);
    return node({}, {name}, "Constant", a);
  };
  const auto value_info = [](const char* name) {
    std::string v;
    pb::write_bytes_field(v, 1, name);
    return v;
  };
  std::string graph;
  pb::write_bytes_field(graph, 1, constant("w", {1, 1, 1, 1}, 3.0f));
  pb::write_bytes_field(graph, 1, constant("a", {1}, 2.0f));
  pb::write_bytes_field(graph, 1, constant("b", {1}, 1.0f));
  pb::write_bytes_field(graph, 1, node({"x", "w"}, {"c"}, "Conv"));
  pb::write_bytes_field(graph, 1, node({"a", "c"}, {"m"}, "Mul"));
  pb::write_bytes_field(graph, 1, node({"m", "b"}, {"y"}, "Add"));
  if (conv_read_twice) pb::write_bytes_field(graph, 1, node({"c"}, {"r"}, "Relu"));
  pb::write_bytes_field(graph, 2, "scaled");
  pb::write_bytes_field(graph, 11, value_info("x"));
  pb::write_bytes_field(graph, 12, value_info("y"));
  if (mul_is_output) pb::write_bytes_field(graph, 12, value_info("m"));
  if (conv_read_twice) pb::write_bytes_field(graph, 12, value_info("r"));
  std::string model;
  pb::write_varint_field(model, 1, 8);
  pb::write_bytes_field(model, 7, graph);
  return model;
}

TEST(ModelGraphFolding, FoldsAChainOnlyWhereNothingElseReadsItsTensors) {
  struct fold_case {
    const char* what;
    bool mul_is_output;
    bool conv_read_twice;
    int folds;
  };
  for (const auto& c : {fold_case{"a chain alone", false, false, 1},
                        fold_case{"the product is an output of the graph", true, false, 0},
                        fold_case{"another node reads the convolution", false, true, 0}}) {
    SCOPED_TRACE(c.what);
    const auto model = scaled_convolution_model(c.mul_is_output, c.conv_read_twice);
    const auto folded = fold_elementwise_chains(model);
    EXPECT_EQ(folded.folds, c.folds);
    if (c.folds == 0) {
      EXPECT_EQ(folded.bytes, model);
    } else {
      // The Conv now writes the Add's output, and neither the Mul nor the Add is left.
      EXPECT_EQ(folded.bytes.find("Mul"), std::string::npos);
      EXPECT_EQ(folded.bytes.find("Add"), std::string::npos);
      EXPECT_NE(folded.bytes.find("Conv"), std::string::npos);
    }
  }
}

TEST(ModelGraphFolding, GivesBackBytesThatAreNoModelUnchanged) {
  const auto model = scaled_convolution_model(false, false);
  for (const auto& [what, bytes] : std::vector<std::pair<const char*, std::string>>{
           {"nothing", ""},
           {"text", "not a model at all"},
           {"a truncated model", model.substr(0, model.size() - 5)},
           {"a group field", std::string("\x0b\x0c", 2)},
           {"an over-long varint", std::string(11, '\xff')}}) {
    SCOPED_TRACE(what);
    const auto folded = fold_elementwise_chains(bytes);
    EXPECT_EQ(folded.folds, 0);
    EXPECT_EQ(folded.bytes, bytes);
  }
}

}  // namespace
}  // namespace clipboard_host::recognition
