// ONNX Runtime, loaded at run time from the program's own ocr folder through its C API, and the
// few things the recognizer does with it: sessions made from model bytes, and runs of one float
// tensor in and out that another thread can end.
#pragma once

#include "clipboard-host/core/result.hpp"
#include "clipboard-host/platform/shared_library.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct OrtApi;
struct OrtEnv;
struct OrtSession;
struct OrtRunOptions;

namespace clipboard_host::recognition {

enum class onnx_runtime_errc {
  // The library is missing, or is not ONNX Runtime of the API version this program was built for.
  library_unavailable = 1,
  // ONNX Runtime refused the model.
  model_refused,
  // A run failed, or was ended by onnx_run_control::terminate.
  run_failed,
};

error_code make_error_code(onnx_runtime_errc e) noexcept;

// A float tensor in row-major order.
struct float_tensor {
  std::vector<std::int64_t> shape;
  std::vector<float> values;
};

class onnx_runtime;

// ONNX Runtime keeps a store of telemetry events of its own (on Linux a database in the user's
// cache folder) and creates it with its environment, before the API can turn telemetry off; only
// its environment variable keeps it from starting. Sets that variable: call it before any other
// thread starts.
void keep_onnx_runtime_telemetry_off();

// What a run does with the memory of its session's arena that it no longer uses.
enum class arena_after_run {
  // Hands it back to the system: the arena otherwise keeps the most any run took, and inputs
  // differ in size from one screenshot to the next.
  hand_back,
  // Keeps it for the next run of the same input size (the tiles of one screenshot), which would
  // otherwise take every page of it from the system again; the last of them hands it back.
  keep,
};

// Ends the runs it is given to, from any thread; once terminated, every later run with it fails
// at once.
class onnx_run_control {
 public:
  explicit onnx_run_control(std::shared_ptr<const onnx_runtime> runtime);
  ~onnx_run_control();
  onnx_run_control(const onnx_run_control&) = delete;
  onnx_run_control& operator=(const onnx_run_control&) = delete;

  // False when ONNX Runtime could not make its run options.
  bool valid() const { return options_ != nullptr && keeping_options_ != nullptr; }
  void terminate() const;

 private:
  friend class onnx_session;
  std::shared_ptr<const onnx_runtime> runtime_;
  OrtRunOptions* options_ = nullptr;
  OrtRunOptions* keeping_options_ = nullptr;
};

// One model, ready to run; several threads may run it at once.
class onnx_session {
 public:
  ~onnx_session();
  onnx_session(const onnx_session&) = delete;
  onnx_session& operator=(const onnx_session&) = delete;

  // The model's first output for `input` as its first input. Errors: onnx_runtime_errc::run_failed.
  result<float_tensor> run(const float_tensor& input, const onnx_run_control& control,
                           arena_after_run arena = arena_after_run::hand_back) const;

 private:
  friend class onnx_runtime;
  onnx_session(std::shared_ptr<const onnx_runtime> runtime, OrtSession* session,
               std::string input_name, std::string output_name);

  std::shared_ptr<const onnx_runtime> runtime_;
  OrtSession* session_;
  std::string input_name_;
  std::string output_name_;
};

class onnx_runtime : public std::enable_shared_from_this<onnx_runtime> {
 public:
  // The library at exactly `library`, with its environment. Errors:
  // onnx_runtime_errc::library_unavailable.
  static result<std::shared_ptr<onnx_runtime>> load(const std::filesystem::path& library);
  ~onnx_runtime();
  onnx_runtime(const onnx_runtime&) = delete;
  onnx_runtime& operator=(const onnx_runtime&) = delete;

  // A session of the model in `model` (the bytes of an .onnx file) whose runs each use
  // `operator_threads` threads, the caller's among them. Errors: onnx_runtime_errc::model_refused.
  result<std::unique_ptr<onnx_session>> open_session(std::string_view model,
                                                     int operator_threads) const;

  const OrtApi& api() const { return *api_; }

 private:
  onnx_runtime(platform::shared_library library, const OrtApi* api);

  platform::shared_library library_;
  const OrtApi* api_;
  OrtEnv* env_ = nullptr;
};

}  // namespace clipboard_host::recognition

template <>
struct boost::system::is_error_code_enum<clipboard_host::recognition::onnx_runtime_errc>
    : std::true_type {};
