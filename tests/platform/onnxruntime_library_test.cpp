// ONNX Runtime's own library loaded the way the recognizer loads it: by its full path from an
// install folder with Chinese characters and spaces, through its one entry point OrtGetApiBase,
// with a session made from the detection model's bytes that runs on a small picture.
// CLIPBOARD_HOST_OCR_FILES names the folder of the recognizer's files (the build sets it on this
// suite from its cache variable of the same name); without it the test is skipped.
#include <gtest/gtest.h>

#include <onnxruntime_c_api.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "clipboard-host/platform/environment.hpp"
#include "clipboard-host/platform/shared_library.hpp"
#include "clipboard-host/recognition/ocr_manifest.hpp"
#include "tests/support/scratch_directory.hpp"

namespace clipboard_host::platform {
namespace {

using recognition::ocr_manifest::detection_model;
using recognition::ocr_manifest::onnxruntime_library;

std::filesystem::path utf8_path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The objects of one run, released in the right order whatever the test's outcome.
struct detection_run {
  explicit detection_run(const OrtApi& ort) : api(ort) {}
  detection_run(const detection_run&) = delete;
  detection_run& operator=(const detection_run&) = delete;
  ~detection_run() {
    api.ReleaseValue(output);
    api.ReleaseValue(input);
    api.ReleaseMemoryInfo(memory);
    api.ReleaseSession(session);
    api.ReleaseSessionOptions(options);
    api.ReleaseEnv(environment);
  }

  // Empty for success, else ONNX Runtime's message (the status is released).
  std::string failure(OrtStatus* status) const {
    if (status == nullptr) return {};
    std::string message = api.GetErrorMessage(status);
    api.ReleaseStatus(status);
    return message.empty() ? "failed without a message" : message;
  }

  const OrtApi& api;
  OrtEnv* environment = nullptr;
  OrtSessionOptions* options = nullptr;
  OrtSession* session = nullptr;
  OrtMemoryInfo* memory = nullptr;
  OrtValue* input = nullptr;
  OrtValue* output = nullptr;
};

TEST(OnnxRuntimeLibrary, RunsTheDetectionModelFromAnInstallFolder) {
  const auto files = environment_variable("CLIPBOARD_HOST_OCR_FILES");
  if (!files || files->empty()) {
    GTEST_SKIP() << "CLIPBOARD_HOST_OCR_FILES is not set: no ONNX Runtime library and models to "
                    "load (tools/fetch-ocr-files.sh fetches them)";
  }
  const testing::scratch_directory install("识别 文件");
  ASSERT_FALSE(install.path().empty());
  for (const char* name : {onnxruntime_library, detection_model}) {
    std::error_code ec;
    std::filesystem::copy_file(utf8_path(*files) / name, install.path() / name, ec);
    ASSERT_FALSE(ec) << utf8_path(*files) / name << ": " << ec.message();
  }
  const std::string model = read_file(install.path() / detection_model);
  ASSERT_FALSE(model.empty());

  const auto library = shared_library::open_at(install.path() / onnxruntime_library);
  ASSERT_TRUE(library.has_value());
  const OrtApiBase*(ORT_API_CALL * get_api_base)() = nullptr;
  ASSERT_TRUE(library->bind("OrtGetApiBase", get_api_base));
  const OrtApi* api = get_api_base()->GetApi(ORT_API_VERSION);
  ASSERT_NE(api, nullptr) << "the library offers no API of version " << ORT_API_VERSION;

  detection_run run(*api);
  ASSERT_EQ(run.failure(api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "test", &run.environment)), "");
  ASSERT_EQ(run.failure(api->CreateSessionOptions(&run.options)), "");
  ASSERT_EQ(run.failure(api->SetIntraOpNumThreads(run.options, 1)), "");
  ASSERT_EQ(run.failure(api->CreateSessionFromArray(run.environment, model.data(), model.size(),
                                                    run.options, &run.session)),
            "");

  // A white 64 x 64 picture, normalised as the detection model expects: nothing to find on it.
  constexpr std::array<float, 3> mean{0.485F, 0.456F, 0.406F};
  constexpr std::array<float, 3> deviation{0.229F, 0.224F, 0.225F};
  constexpr std::int64_t side = 64;
  std::vector<float> picture;
  for (std::size_t channel = 0; channel < 3; ++channel) {
    picture.insert(picture.end(), side * side, (1.0F - mean[channel]) / deviation[channel]);
  }
  const std::array<std::int64_t, 4> shape{1, 3, side, side};
  ASSERT_EQ(
      run.failure(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &run.memory)), "");
  ASSERT_EQ(run.failure(api->CreateTensorWithDataAsOrtValue(
                run.memory, picture.data(), picture.size() * sizeof(float), shape.data(),
                shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &run.input)),
            "");
  // The names the pinned model gives its input and output.
  const char* input_names[] = {"x"};
  const char* output_names[] = {"sigmoid_0.tmp_0"};
  ASSERT_EQ(run.failure(api->Run(run.session, nullptr, input_names, &run.input, 1, output_names, 1,
                                 &run.output)),
            "");

  // One probability per pixel that text is there.
  OrtTensorTypeAndShapeInfo* info = nullptr;
  ASSERT_EQ(run.failure(api->GetTensorTypeAndShape(run.output, &info)), "");
  std::array<std::int64_t, 4> output_shape{};
  std::size_t dimensions = 0;
  std::string shape_failure = run.failure(api->GetDimensionsCount(info, &dimensions));
  if (shape_failure.empty() && dimensions == output_shape.size()) {
    shape_failure = run.failure(api->GetDimensions(info, output_shape.data(), dimensions));
  }
  api->ReleaseTensorTypeAndShapeInfo(info);
  ASSERT_EQ(shape_failure, "");
  ASSERT_EQ(output_shape, (std::array<std::int64_t, 4>{1, 1, side, side}));
  float* probabilities = nullptr;
  ASSERT_EQ(
      run.failure(api->GetTensorMutableData(run.output, reinterpret_cast<void**>(&probabilities))),
      "");
  const auto [lowest, highest] = std::minmax_element(probabilities, probabilities + side * side);
  EXPECT_GE(*lowest, 0.0F);
  EXPECT_LT(*highest, 0.3F) << "text found on a white picture";
}

}  // namespace
}  // namespace clipboard_host::platform
