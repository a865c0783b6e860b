// The Windows recognizer: the Windows Runtime's text recognizer, run by the recognition script in
// a hidden Windows PowerShell child that the deadline or the page's hang-up kills.
#include "clipboard-host/recognition/local_recognizer.hpp"

#include "clipboard-host/core/base64.hpp"
#include "clipboard-host/platform/child_process.hpp"
#include "clipboard-host/platform/powershell_command.hpp"
#include "clipboard-host/recognition/local_recognition_answer.hpp"
#include "clipboard-host/recognition/local_recognition_errc.hpp"
#include "clipboard-host/recognition/local_recognition_script.hpp"

#include <filesystem>
#include <optional>
#include <utility>

namespace clipboard_host::recognition {
namespace {

class powershell_recognizer final : public local_recognizer {
 public:
  explicit powershell_recognizer(const local_recognizer_options& options)
      : program_(platform::powershell_program(options.system_root)), deadline_(options.deadline) {
    // Computed here, at start, rather than by the first request.
    (void)local_recognition_script_command();
  }

  result<std::string> recognize(std::string_view image,
                                const core::cancel_token& cancelled) override {
    if (!program_) return local_errc::unavailable;
    std::string line = core::base64_encode(image);
    line.push_back('\n');
    const platform::child_process_options child{
        .program = *program_,
        .arguments = platform::powershell_arguments(local_recognition_script_command()),
        .standard_input = std::move(line),
        .deadline = std::chrono::steady_clock::now() + deadline_,
        .cancelled = cancelled,
    };
    auto outcome = platform::run_child_process(child);
    if (!outcome) {
      // No PowerShell to start means no recognizer here; time-outs and hang-ups are failures.
      const auto& error = outcome.error();
      const bool stopped = error == platform::child_process_errc::deadline_reached ||
                           error == platform::child_process_errc::cancelled ||
                           error == platform::child_process_errc::output_too_large;
      return stopped ? local_errc::failed : local_errc::unavailable;
    }
    if (outcome->status.signalled || outcome->status.code != 0) return local_errc::failed;
    return read_recognition_script_output(outcome->standard_output);
  }

 private:
  std::optional<std::filesystem::path> program_;
  std::chrono::milliseconds deadline_;
};

}  // namespace

std::shared_ptr<local_recognizer> make_local_recognizer(local_recognizer_options options) {
  return std::make_shared<powershell_recognizer>(options);
}

}  // namespace clipboard_host::recognition
