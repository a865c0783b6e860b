#include "clipboard-host/recognition/tesseract_recognizer.hpp"

#include "clipboard-host/recognition/local_recognition_errc.hpp"
#include "clipboard-host/recognition/recognised_lines.hpp"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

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

struct pix_deleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using pix_ptr = std::unique_ptr<PIX, pix_deleter>;

struct text_deleter {
  void operator()(char* text) const { delete[] text; }
};

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct image_size {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Leptonica reads a BMP or GIF whole to learn its size; their fixed headers say it at once.
result<image_size> header_size(std::string_view image, int format) {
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
  if (pixReadHeaderMem(reinterpret_cast<const l_uint8*>(image.data()), image.size(), nullptr,
                       &width, &height, nullptr, nullptr, nullptr) != 0) {
    return local_errc::invalid_image;
  }
  return image_size{width, height};
}

// Refuses what is not a PNG, JPEG, BMP or GIF, and pictures too large to decode, from the header.
result<void> check_image_header(std::string_view image) {
  l_int32 format = IFF_UNKNOWN;
  // Leptonica looks at up to 12 bytes to tell the format; no image is shorter.
  if (image.size() < 12 ||
      findFileFormatBuffer(reinterpret_cast<const l_uint8*>(image.data()), &format) != 0) {
    return local_errc::invalid_image;
  }
  if (format != IFF_PNG && format != IFF_JFIF_JPEG && format != IFF_BMP && format != IFF_GIF) {
    return local_errc::invalid_image;
  }
  const auto size = header_size(image, format);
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

std::unique_ptr<tesseract::TessBaseAPI> load_engine(const std::string& language_folder) {
  auto engine = std::make_unique<tesseract::TessBaseAPI>();
  // Tesseract's diagnostics would otherwise go to this program's standard error.
  std::vector<std::string> names{"debug_file"};
  std::vector<std::string> values{"/dev/null"};
  const char* folder = language_folder.empty() ? nullptr : language_folder.c_str();
  if (engine->Init(folder, languages, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                   false) != 0) {
    return nullptr;
  }
  return engine;
}

std::vector<std::string> lines_of(tesseract::TessBaseAPI& engine) {
  std::vector<std::string> lines;
  std::unique_ptr<tesseract::ResultIterator> iterator(engine.GetIterator());
  if (!iterator) return lines;
  constexpr auto level = tesseract::RIL_TEXTLINE;
  do {
    std::unique_ptr<char, text_deleter> text(iterator->GetUTF8Text(level));
    if (text) lines.emplace_back(text.get());
  } while (iterator->Next(level));
  return lines;
}

}  // namespace

struct tesseract_recognizer::state {
  explicit state(local_recognizer_options given) : options(std::move(given)) {}

  // Releases the engine once it has gone unused for the idle time; ends when `stopping` is set.
  void release_when_idle() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (!engine) {
        changed.wait(lock);
        continue;
      }
      changed.wait_until(lock, last_use + options.idle_release);
      if (engine && clock::now() >= last_use + options.idle_release) engine.reset();
    }
  }

  const local_recognizer_options options;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::unique_ptr<tesseract::TessBaseAPI> engine;
  clock::time_point last_use;
  bool stopping = false;
  std::thread releaser;
};

tesseract_recognizer::tesseract_recognizer(local_recognizer_options options)
    : state_(std::make_unique<state>(std::move(options))) {
  // Leptonica reports refused images on standard error; the route answers them instead.
  setMsgSeverity(L_SEVERITY_NONE);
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
  return state_->engine != nullptr;
}

result<std::string> tesseract_recognizer::recognize(std::string_view image,
                                                    const core::cancel_token& cancelled) {
  const stop_condition stop{&cancelled, clock::now() + state_->options.deadline};
  if (auto checked = check_image_header(image); !checked) return checked.error();

  std::unique_lock lock(state_->mutex);
  if (!state_->engine) {
    state_->engine = load_engine(state_->options.language_folder);
    if (!state_->engine) return local_errc::unavailable;
  }
  // The idle time counts from the end of this recognition, whatever its outcome.
  struct used_now {
    state& s;
    ~used_now() {
      s.engine->Clear();
      s.last_use = clock::now();
      s.changed.notify_all();
    }
  } mark_use{*state_};

  pix_ptr pix(pixReadMem(reinterpret_cast<const l_uint8*>(image.data()), image.size()));
  if (!pix) return local_errc::invalid_image;
  tesseract::TessBaseAPI& engine = *state_->engine;
  engine.SetImage(pix.get());
  // Screenshots carry no resolution; this is a screen's, and quiets Tesseract's guess.
  engine.SetSourceResolution(96);

  tesseract::ETEXT_DESC monitor;
  monitor.cancel = &should_stop;
  monitor.cancel_this = const_cast<stop_condition*>(&stop);
  if (engine.Recognize(&monitor) != 0 || should_stop(monitor.cancel_this, 0)) {
    return local_errc::failed;
  }
  return join_recognised_lines(lines_of(engine));
}

std::shared_ptr<local_recognizer> make_local_recognizer(local_recognizer_options options) {
  return std::make_shared<tesseract_recognizer>(std::move(options));
}

}  // namespace clipboard_host::recognition
