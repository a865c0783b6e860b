/*
 * Wraps ONNX Runtime's C API in objects that own its raw handles. A runtime holds the library, its
 * function table and the environment; it turns model bytes into sessions, and a session runs one
 * float tensor under an onnx_run_control. Sessions and run controls share ownership of the
 * runtime, so the function table is still there when their handles are released through it. Failed
 * calls go through one helper that frees the status, and callers see only an onnx_runtime_errc.
 * The telemetry variable has to be set before a runtime is loaded, because loading creates the
 * environment.
 */
#include "clipboard-host/recognition/onnx_runtime.hpp"

#include "clipboard-host/core/error_category.hpp"
#include "clipboard-host/platform/environment.hpp"

#include <onnxruntime_c_api.h>

#include <utility>

namespace clipboard_host::recognition {
namespace {

std::string describe(onnx_runtime_errc e) {
  switch (e) {
    case onnx_runtime_errc::library_unavailable:
      return "onnx runtime unavailable";
    case onnx_runtime_errc::model_refused:
      return "onnx runtime refused the model";
    case onnx_runtime_errc::run_failed:
      return "onnx runtime run failed";
  }
  // Reached only for a value that is no enumerator, such as 0, since the enumerators start at 1.
  return "unknown onnx runtime error";
}

// ONNX Runtime's messages would otherwise go to this program's standard error.
void discard_log(void*, OrtLoggingLevel, const char*, const char*, const char*, const char*) {}

// Releases the status and says whether the call succeeded.
bool succeeded(const OrtApi& api, OrtStatus* status) {
  // The C API reports success as a null status. Any other status belongs to the caller, and its
  // message is dropped with it here.
  if (status == nullptr) return true;
  api.ReleaseStatus(status);
  return false;
}

// The name of the session's first input or output, copied out of ONNX Runtime's allocation.
std::string name_of(const OrtApi& api, OrtSession* session, bool input) {
  OrtAllocator* allocator = nullptr;
  // The default allocator belongs to ONNX Runtime and is not released here, but the name it hands
  // out has to be freed through it.
  if (!succeeded(api, api.GetAllocatorWithDefaultOptions(&allocator))) return {};
  char* name = nullptr;
  OrtStatus* status = input ? api.SessionGetInputName(session, 0, allocator, &name)
                            : api.SessionGetOutputName(session, 0, allocator, &name);
  // An empty name stands for failure; open_session checks for it and refuses the model.
  if (!succeeded(api, status) || name == nullptr) return {};
  std::string copy(name);
  (void)succeeded(api, api.AllocatorFree(allocator, name));
  return copy;
}

}  // namespace

error_code make_error_code(onnx_runtime_errc e) noexcept {
  // An error_code refers to its category instead of copying it, so one static object, made on the
  // first call, serves every code.
  static const core::error_category<onnx_runtime_errc> category("clipboard_host.onnx_runtime",
                                                                describe);
  return {static_cast<int>(e), category};
}

void keep_onnx_runtime_telemetry_off() {
  platform::set_environment_variable("ORT_DISABLE_TELEMETRY", "1");
}

// --- runtime ---------------------------------------------------------------------------------

result<std::shared_ptr<onnx_runtime>> onnx_runtime::load(const std::filesystem::path& library) {
  auto loaded = platform::shared_library::open_at(library);
  if (!loaded) return onnx_runtime_errc::library_unavailable;
  // The one symbol looked up by name; every other function is reached through the table GetApi
  // returns.
  const OrtApiBase* (*get_api_base)() = nullptr;
  if (!loaded->bind("OrtGetApiBase", get_api_base)) return onnx_runtime_errc::library_unavailable;
  const OrtApiBase* base = get_api_base();
  // Null when the library is older than the header this program was built with.
  const OrtApi* api = base == nullptr ? nullptr : base->GetApi(ORT_API_VERSION);
  if (api == nullptr) return onnx_runtime_errc::library_unavailable;

  // The constructor is private, so make_shared cannot be used. From here on a failed return
  // destroys the runtime, which releases the environment if it was made.
  std::shared_ptr<onnx_runtime> runtime(new onnx_runtime(std::move(*loaded), api));
  if (!succeeded(*api,
                 api->CreateEnvWithCustomLogger(&discard_log, nullptr, ORT_LOGGING_LEVEL_FATAL,
                                                "clipboard-host", &runtime->env_))) {
    return onnx_runtime_errc::library_unavailable;
  }
  // Before anything else runs: the library would otherwise record events (this program's path,
  // the computer, its errors) where recognition on this computer promises to keep nothing. The
  // store itself is kept from starting by keep_onnx_runtime_telemetry_off.
  if (!succeeded(*api, api->DisableTelemetryEvents(runtime->env_))) {
    return onnx_runtime_errc::library_unavailable;
  }
  return runtime;
}

onnx_runtime::onnx_runtime(platform::shared_library library, const OrtApi* api)
    : library_(std::move(library)), api_(api) {}

onnx_runtime::~onnx_runtime() {
  // Null when load failed to create the environment. This body runs before library_ is destroyed,
  // so the function it calls is still loaded.
  if (env_ != nullptr) api_->ReleaseEnv(env_);
}

result<std::unique_ptr<onnx_session>> onnx_runtime::open_session(std::string_view model,
                                                                 int operator_threads) const {
  OrtSessionOptions* raw_options = nullptr;
  if (!succeeded(*api_, api_->CreateSessionOptions(&raw_options))) {
    return onnx_runtime_errc::model_refused;
  }
  // The options are needed only while the session is being created, so they are released on every
  // way out, success included.
  const auto release_options = [this](OrtSessionOptions* o) { api_->ReleaseSessionOptions(o); };
  std::unique_ptr<OrtSessionOptions, decltype(release_options)> options(raw_options,
                                                                        release_options);
  // Threads beyond the caller's never spin while waiting for work: a waiting thread leaves its
  // core to the server and the rest of the machine. Values too small for a normal float are
  // taken as zero, which the models' results never depend on but the processor's slow path
  // for them would cost time.
  if (!succeeded(*api_, api_->SetIntraOpNumThreads(options.get(), operator_threads)) ||
      !succeeded(*api_, api_->AddSessionConfigEntry(options.get(),
                                                    "session.intra_op.allow_spinning", "0")) ||
      !succeeded(*api_,
                 api_->AddSessionConfigEntry(options.get(), "session.set_denormal_as_zero", "1")) ||
      !succeeded(*api_, api_->SetInterOpNumThreads(options.get(), 1)) ||
      !succeeded(*api_, api_->SetSessionExecutionMode(options.get(), ORT_SEQUENTIAL)) ||
      !succeeded(*api_, api_->SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_ALL))) {
    // A setting that cannot be applied refuses the model, so no session runs with, say, spinning
    // left on.
    return onnx_runtime_errc::model_refused;
  }
  OrtSession* session = nullptr;
  // The bytes have to last only for this call: pp_ocr_engine::load passes a view of a temporary.
  if (!succeeded(*api_, api_->CreateSessionFromArray(env_, model.data(), model.size(),
                                                     options.get(), &session))) {
    return onnx_runtime_errc::model_refused;
  }
  std::string input = name_of(*api_, session, true);
  std::string output = name_of(*api_, session, false);
  // shared_from_this needs a runtime owned by a shared_ptr, which load ensures. The names are
  // checked only after the session has an owner, so that a refusal still releases it.
  std::unique_ptr<onnx_session> opened(
      new onnx_session(shared_from_this(), session, std::move(input), std::move(output)));
  if (opened->input_name_.empty() || opened->output_name_.empty())
    return onnx_runtime_errc::model_refused;
  return opened;
}

// --- run control -----------------------------------------------------------------------------

onnx_run_control::onnx_run_control(std::shared_ptr<const onnx_runtime> runtime)
    : runtime_(std::move(runtime)) {
  const OrtApi& api = runtime_->api();
  // A constructor has no result to return, so a failure leaves a null pointer: valid() turns false
  // and run refuses the control.
  if (!succeeded(api, api.CreateRunOptions(&options_))) options_ = nullptr;
  // This second set goes without the shrinkage entry below, so runs that use it leave the arena as
  // it is.
  if (!succeeded(api, api.CreateRunOptions(&keeping_options_))) keeping_options_ = nullptr;
  // The runs that hand the arena back (arena_after_run::hand_back) shrink it as they end.
  if (options_ != nullptr) {
    (void)succeeded(
        api, api.AddRunConfigEntry(options_, "memory.enable_memory_arena_shrinkage", "cpu:0"));
  }
}

onnx_run_control::~onnx_run_control() {
  if (options_ != nullptr) runtime_->api().ReleaseRunOptions(options_);
  if (keeping_options_ != nullptr) runtime_->api().ReleaseRunOptions(keeping_options_);
}

void onnx_run_control::terminate() const {
  // ONNX Runtime reads the flag between operators of a run in progress on another thread.
  for (auto* options : {options_, keeping_options_}) {
    // Both sets get the flag, because one reading switches between them and the caller cannot tell
    // which is in use. Nothing here clears it, so a new recognition needs a new control.
    if (options != nullptr)
      (void)succeeded(runtime_->api(), runtime_->api().RunOptionsSetTerminate(options));
  }
}

// --- session ---------------------------------------------------------------------------------

onnx_session::onnx_session(std::shared_ptr<const onnx_runtime> runtime, OrtSession* session,
                           std::string input_name, std::string output_name)
    : runtime_(std::move(runtime)),
      session_(session),
      input_name_(std::move(input_name)),
      output_name_(std::move(output_name)) {}

// The session goes first; only then does runtime_ let go, which may release the environment and
// unload the library.
onnx_session::~onnx_session() { runtime_->api().ReleaseSession(session_); }

// Lays a tensor over the caller's floats, runs the model once and copies the result out, so the
// returned tensor holds nothing of ONNX Runtime's. `input` has to stay unchanged until this
// returns.
result<float_tensor> onnx_session::run(const float_tensor& input, const onnx_run_control& control,
                                       arena_after_run arena) const {
  const OrtApi& api = runtime_->api();
  // Null run options would not fail by themselves: ONNX Runtime takes them as defaults, and
  // terminate could not end such a run.
  if (!control.valid()) return onnx_runtime_errc::run_failed;

  OrtMemoryInfo* memory = nullptr;
  if (!succeeded(api, api.CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeCPU, &memory))) {
    return onnx_runtime_errc::run_failed;
  }
  const auto release_memory = [&api](OrtMemoryInfo* m) { api.ReleaseMemoryInfo(m); };
  std::unique_ptr<OrtMemoryInfo, decltype(release_memory)> memory_owner(memory, release_memory);

  const auto release_value = [&api](OrtValue* v) { api.ReleaseValue(v); };
  using value_owner = std::unique_ptr<OrtValue, decltype(release_value)>;
  // The tensor borrows the floats and never frees them. Its length is in bytes: a shape of {1, 3,
  // 32, 64} means 6144 floats, so 24576 bytes.
  OrtValue* raw_input = nullptr;
  // ONNX Runtime takes a mutable pointer for the tensor's storage but only reads an input.
  if (!succeeded(api, api.CreateTensorWithDataAsOrtValue(
                          memory, const_cast<float*>(input.values.data()),
                          input.values.size() * sizeof(float), input.shape.data(),
                          input.shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_input))) {
    return onnx_runtime_errc::run_failed;
  }
  value_owner input_value(raw_input, release_value);

  const char* input_names[] = {input_name_.c_str()};
  const char* output_names[] = {output_name_.c_str()};
  const OrtValue* inputs[] = {input_value.get()};
  // Left null so that ONNX Runtime allocates the output, whose shape is not known here beforehand.
  OrtValue* raw_output = nullptr;
  // For three tiles in one phase, the first two runs pass keep and the third hand_back, so the
  // arena shrinks once, at the end.
  OrtRunOptions* options =
      arena == arena_after_run::keep ? control.keeping_options_ : control.options_;
  if (!succeeded(
          api, api.Run(session_, options, input_names, inputs, 1, output_names, 1, &raw_output))) {
    if (raw_output != nullptr) api.ReleaseValue(raw_output);
    return onnx_runtime_errc::run_failed;
  }
  value_owner output_value(raw_output, release_value);

  OrtTensorTypeAndShapeInfo* info = nullptr;
  if (!succeeded(api, api.GetTensorTypeAndShape(output_value.get(), &info))) {
    return onnx_runtime_errc::run_failed;
  }
  float_tensor output;
  std::size_t dimensions = 0;
  std::size_t count = 0;
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  // The chain stops at the first failure, yet every outcome reaches the one release of `info`
  // below before the error is returned.
  bool read = succeeded(api, api.GetDimensionsCount(info, &dimensions)) &&
              succeeded(api, api.GetTensorElementType(info, &type)) &&
              succeeded(api, api.GetTensorShapeElementCount(info, &count));
  if (read) {
    // GetDimensions writes into memory the caller provides, so the vector needs its full size
    // first.
    output.shape.resize(dimensions);
    read = succeeded(api, api.GetDimensions(info, output.shape.data(), dimensions));
  }
  api.ReleaseTensorTypeAndShapeInfo(info);
  // The type has to be known to be float before the storage is read through a float pointer below.
  if (!read || type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return onnx_runtime_errc::run_failed;

  float* values = nullptr;
  if (!succeeded(api,
                 api.GetTensorMutableData(output_value.get(), reinterpret_cast<void**>(&values)))) {
    return onnx_runtime_errc::run_failed;
  }
  // `count` is the product of the dimensions: {2, 40, 100} gives 8000 values, and a dimension of 0
  // gives none. The copy is needed because output_value frees the storage on return.
  output.values.assign(values, values + count);
  return output;
}

}  // namespace clipboard_host::recognition
