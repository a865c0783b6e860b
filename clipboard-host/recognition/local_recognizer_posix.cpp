#include "clipboard-host/recognition/tesseract_recognizer.hpp"

#include "clipboard-host/platform/free_memory.hpp"
#include "clipboard-host/recognition/local_recognition_errc.hpp"
#include "clipboard-host/recognition/recognised_lines.hpp"
#include "clipboard-host/recognition/tesseract_library_posix.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace clipboard_host::recognition {
namespace {

using clock = std::chrono::steady_clock;

constexpr const char* languages = "chi_sim+eng";

const l_uint8* bytes_of(std::string_view image) {
  return reinterpret_cast<const l_uint8*>(image.data());
}

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

struct image_size {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Leptonica reads a BMP or GIF whole to learn its size; their fixed headers say it at once.
result<image_size> header_size(const tesseract_procedures& p, std::string_view image, int format) {
  if (format == IFF_BMP) {
    // BITMAPINFOHEADER: width and height as signed 32-bit numbers; a negative height is top-down.
    if (image.size() < 26) return local_errc::invalid_image;
    const auto width = static_cast<std::int32_t>(little_endian(image, 18, 4));
    const auto height = static_cast<std::int32_t>(little_endian(image, 22, 4));
    return image_size{width, height < 0 ? -static_cast<std::int64_t>(height) : height};
  }
  if (format == IFF_GIF) {
    // The logical screen's width and height, 16 bits each, after the 6-byte signature.
    if (image.size() < 10) return local_errc::invalid_image;
    return image_size{little_endian(image, 6, 2), little_endian(image, 8, 2)};
  }
  l_int32 width = 0;
  l_int32 height = 0;
  if (p.pix_read_header_mem(bytes_of(image), image.size(), nullptr, &width, &height, nullptr,
                            nullptr, nullptr) != 0) {
    return local_errc::invalid_image;
  }
  return image_size{width, height};
}

// Refuses what is not a PNG, JPEG, BMP or GIF, and pictures too large to decode, from the header.
result<void> check_image_header(const tesseract_procedures& p, std::string_view image) {
  l_int32 format = IFF_UNKNOWN;
  // Leptonica looks at up to 12 bytes to tell the format; no image is shorter.
  if (image.size() < 12 || p.find_file_format_buffer(bytes_of(image), &format) != 0) {
    return local_errc::invalid_image;
  }
  if (format != IFF_PNG && format != IFF_JFIF_JPEG && format != IFF_BMP && format != IFF_GIF) {
    return local_errc::invalid_image;
  }
  const auto size = header_size(p, image, format);
  if (!size) return size.error();
  if (size->width < 1 || size->height < 1) return local_errc::invalid_image;
  if (size->width > max_local_image_side || size->height > max_local_image_side) {
    return local_errc::image_too_large;
  }
  return {};
}

// What Tesseract's progress monitor asks between words: whether to stop.
struct stop_condition {
  const core::cancel_token* cancelled;
  clock::time_point deadline;
};

bool should_stop(void* condition, int /*words*/) {
  const auto* stop = static_cast<const stop_condition*>(condition);
  return stop->cancelled->cancelled() || clock::now() >= stop->deadline;
}

// The loaded libraries and one engine, released together. The engine's models are read when the
// first image passes its header check.
class engine {
 public:
  static std::unique_ptr<engine> load(std::string language_folder) {
    auto library = tesseract_library::load();
    if (!library) return nullptr;
    std::unique_ptr<engine> loaded(new engine(std::move(library), std::move(language_folder)));
    if (loaded->api_ == nullptr) return nullptr;
    return loaded;
  }

  ~engine() {
    if (api_ != nullptr) p().api_delete(api_);
  }
  engine(const engine&) = delete;
  engine& operator=(const engine&) = delete;

  const tesseract_procedures& p() const { return library_->procedures(); }

  result<std::string> recognize(std::string_view image, const stop_condition& stop) {
    if (auto checked = check_image_header(p(), image); !checked) return checked.error();
    if (!initialised_) {
      if (!initialise()) return local_errc::unavailable;
      initialised_ = true;
    }
    // Whatever the outcome, the image and the results go with this recognition.
    struct cleared {
      const engine& e;
      ~cleared() { e.p().api_clear(e.api_); }
    } clear_after{*this};

    const auto destroy_pix = [this](PIX* pix) { p().pix_destroy(&pix); };
    std::unique_ptr<PIX, decltype(destroy_pix)> pix(p().pix_read_mem(bytes_of(image), image.size()),
                                                    destroy_pix);
    if (!pix) return local_errc::invalid_image;
    p().api_set_image(api_, pix.get());
    // Screenshots carry no resolution; this is a screen's, and quiets Tesseract's guess.
    p().api_set_source_resolution(api_, 96);

    const auto delete_monitor = [this](ETEXT_DESC* monitor) { p().monitor_delete(monitor); };
    std::unique_ptr<ETEXT_DESC, decltype(delete_monitor)> monitor(p().monitor_create(),
                                                                  delete_monitor);
    if (!monitor) return local_errc::failed;
    p().monitor_set_cancel_func(monitor.get(), &should_stop);
    p().monitor_set_cancel_this(monitor.get(), const_cast<stop_condition*>(&stop));
    if (p().api_recognize(api_, monitor.get()) != 0 ||
        should_stop(const_cast<stop_condition*>(&stop), 0)) {
      return local_errc::failed;
    }
    return join_recognised_lines(lines());
  }

 private:
  engine(std::unique_ptr<tesseract_library> library, std::string language_folder)
      : library_(std::move(library)),
        language_folder_(std::move(language_folder)),
        api_(library_->procedures().api_create()) {}

  bool initialise() {
    // Tesseract's diagnostics would otherwise go to this program's standard error.
    char name[] = "debug_file";
    char value[] = "/dev/null";
    char* names[] = {name};
    char* values[] = {value};
    const char* folder = language_folder_.empty() ? nullptr : language_folder_.c_str();
    return p().api_init(api_, folder, languages, tesseract::OEM_LSTM_ONLY, nullptr, 0, names,
                        values, 1, FALSE) == 0;
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> lines;
    const auto delete_iterator = [this](TessResultIterator* it) { p().iterator_delete(it); };
    std::unique_ptr<TessResultIterator, decltype(delete_iterator)> iterator(
        p().api_get_iterator(api_), delete_iterator);
    if (!iterator) return lines;
    do {
      char* text = p().iterator_text(iterator.get(), tesseract::RIL_TEXTLINE);
      if (text != nullptr) {
        lines.emplace_back(text);
        p().delete_text(text);
      }
    } while (p().iterator_next(iterator.get(), tesseract::RIL_TEXTLINE));
    return lines;
  }

  std::unique_ptr<tesseract_library> library_;
  std::string language_folder_;
  TessBaseAPI* api_;
  bool initialised_ = false;
};

}  // namespace

struct tesseract_recognizer::state {
  explicit state(local_recognizer_options given) : options(std::move(given)) {}

  // Releases the engine once it has gone unused for the idle time; ends when `stopping` is set.
  void release_when_idle() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (!loaded) {
        changed.wait(lock);
        continue;
      }
      changed.wait_until(lock, last_use + options.idle_release);
      if (loaded && clock::now() >= last_use + options.idle_release) {
        loaded.reset();
        platform::return_free_memory();
      }
    }
  }

  const local_recognizer_options options;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::unique_ptr<engine> loaded;
  clock::time_point last_use;
  bool stopping = false;
  std::thread releaser;
};

tesseract_recognizer::tesseract_recognizer(local_recognizer_options options)
    : state_(std::make_unique<state>(std::move(options))) {
  state_->releaser = std::thread([state = state_.get()] { state->release_when_idle(); });
}

tesseract_recognizer::~tesseract_recognizer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  state_->releaser.join();
}

bool tesseract_recognizer::engine_loaded() const {
  std::lock_guard lock(state_->mutex);
  return state_->loaded != nullptr;
}

result<std::string> tesseract_recognizer::recognize(std::string_view image,
                                                    const core::cancel_token& cancelled) {
  const stop_condition stop{&cancelled, clock::now() + state_->options.deadline};
  std::unique_lock lock(state_->mutex);
  if (!state_->loaded) {
    state_->loaded = engine::load(state_->options.language_folder);
    if (!state_->loaded) return local_errc::unavailable;
  }
  auto text = state_->loaded->recognize(image, stop);
  // Without models there is nothing worth keeping loaded.
  if (!text && text.error() == local_errc::unavailable) state_->loaded.reset();
  // The idle time counts from the end of this recognition, whatever its outcome.
  state_->last_use = clock::now();
  state_->changed.notify_all();
  return text;
}

std::shared_ptr<local_recognizer> make_local_recognizer(local_recognizer_options options) {
  return std::make_shared<tesseract_recognizer>(std::move(options));
}

}  // namespace clipboard_host::recognition
