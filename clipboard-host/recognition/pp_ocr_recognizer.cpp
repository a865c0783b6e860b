#include "clipboard-host/recognition/pp_ocr_recognizer.hpp"

#include "clipboard-host/platform/executable.hpp"
#include "clipboard-host/platform/free_memory.hpp"
#include "clipboard-host/platform/image_decoding.hpp"
#include "clipboard-host/recognition/local_recognition_errc.hpp"
#include "clipboard-host/recognition/ocr_manifest.hpp"
#include "clipboard-host/recognition/pp_ocr_engine.hpp"
#include "clipboard-host/recognition/recognised_lines.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace clipboard_host::recognition {
namespace {

using clock = std::chrono::steady_clock;

// Refuses what is not a PNG or JPEG, and pictures too large to decode, from the header alone.
result<void> check_image_header(std::string_view image) {
  const auto header = platform::read_image_header(image);
  if (!header) return local_recognition_errc::invalid_image;
  if (header->width > max_local_image_side || header->height > max_local_image_side ||
      std::uint64_t{header->width} * header->height > max_local_image_pixels) {
    return local_recognition_errc::image_too_large;
  }
  return {};
}

std::filesystem::path files_folder_of(const local_recognizer_options& options) {
  if (!options.files_folder.empty()) return options.files_folder;
  const auto executable = platform::executable_path();
  if (!executable) return {};
  return executable->parent_path() / "ocr";
}

}  // namespace

// The engine, when loaded, and the recognition in progress, shared with the thread that releases
// an idle engine and ends a recognition at its deadline.
struct pp_ocr_recognizer::state {
  explicit state(local_recognizer_options given) : options(std::move(given)) {}

  void watch() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (running != nullptr) {
        if (clock::now() >= running_deadline) {
          running->terminate();
          changed.wait(lock, [this] { return stopping || running == nullptr; });
        } else {
          changed.wait_until(lock, running_deadline);
        }
      } else if (loaded && !in_use) {
        changed.wait_until(lock, last_use + options.idle_release);
        if (loaded && running == nullptr && !in_use &&
            clock::now() >= last_use + options.idle_release) {
          loaded.reset();
          platform::return_free_memory();
        }
      } else {
        changed.wait(lock);
      }
    }
  }

  const local_recognizer_options options;
  // One recognition at a time.
  std::mutex recognition;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<pp_ocr_engine> loaded;
  clock::time_point last_use;
  // Set while a recognition holds the engine, whether or not a run is in progress.
  bool in_use = false;
  const onnx_run_control* running = nullptr;
  clock::time_point running_deadline;
  bool stopping = false;
  std::thread watcher;
};

pp_ocr_recognizer::pp_ocr_recognizer(local_recognizer_options options)
    : state_(std::make_unique<state>(std::move(options))) {}

pp_ocr_recognizer::~pp_ocr_recognizer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  if (state_->watcher.joinable()) state_->watcher.join();
}

bool pp_ocr_recognizer::engine_loaded() const {
  std::lock_guard lock(state_->mutex);
  return state_->loaded != nullptr;
}

result<std::string> pp_ocr_recognizer::recognize(std::string_view image,
                                                 const core::cancel_token& cancelled) {
  const auto deadline = clock::now() + state_->options.deadline;
  if (auto checked = check_image_header(image); !checked) return checked.error();
  std::lock_guard one_at_a_time(state_->recognition);
  // Started by the first recognition, under its lock: a launch that never recognises anything
  // starts and joins no thread for it.
  if (!state_->watcher.joinable()) {
    state_->watcher = std::thread([state = state_.get()] { state->watch(); });
  }

  std::shared_ptr<pp_ocr_engine> engine;
  {
    std::lock_guard lock(state_->mutex);
    state_->in_use = true;
    engine = state_->loaded;
  }
  // Whatever the outcome, the engine is free again and the idle time counts from now. What the
  // run freed goes back to the system: each request runs on a thread of its own, whose allocator
  // heap would otherwise keep the detection's tensors, and the next request's thread another set.
  struct finished {
    state& s;
    ~finished() {
      platform::return_free_memory();
      {
        std::lock_guard lock(s.mutex);
        s.in_use = false;
        s.last_use = clock::now();
      }
      s.changed.notify_all();
    }
  } finish{*state_};

  if (!engine) {
    auto loaded =
        pp_ocr_engine::load(files_folder_of(state_->options), ocr_manifest::onnxruntime_library);
    if (!loaded) return local_recognition_errc::unavailable;
    engine = std::move(*loaded);
    std::lock_guard lock(state_->mutex);
    state_->loaded = engine;
  }

  const auto stopped = [&] { return cancelled.cancelled() || clock::now() >= deadline; };
  if (stopped()) return local_recognition_errc::failed;
  const auto decoded = platform::decode_image(image, {cancelled, deadline});
  if (decoded.has_error() && decoded.error() == platform::image_errc::stopped) {
    return local_recognition_errc::failed;
  }
  if (!decoded) return local_recognition_errc::invalid_image;
  if (stopped()) return local_recognition_errc::failed;

  const onnx_run_control control(engine->runtime());
  {
    std::lock_guard lock(state_->mutex);
    state_->running = &control;
    state_->running_deadline = deadline;
  }
  state_->changed.notify_all();
  std::optional<result<std::vector<std::string>>> lines;
  {
    // The page's hang-up ends the run in progress at once.
    const auto registration = cancelled.on_cancel([&control] { control.terminate(); });
    lines = engine->read_lines(*decoded, control);
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->running = nullptr;
  }
  state_->changed.notify_all();
  if (!*lines || stopped()) return local_recognition_errc::failed;
  return join_recognised_lines(**lines);
}

std::shared_ptr<local_recognizer> make_local_recognizer(local_recognizer_options options) {
  return std::make_shared<pp_ocr_recognizer>(std::move(options));
}

}  // namespace clipboard_host::recognition
