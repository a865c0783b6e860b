/*
 * Turns the script's printed output into the recognised text or an error. The output must be one
 * JSON value and decode into script_output; the status then selects the result.
 */
#include "clipboard-host/recognition/local_recognition_answer.hpp"

#include "clipboard-host/core/json_read.hpp"
#include "clipboard-host/core/json_record.hpp"
#include "clipboard-host/recognition/local_recognition_errc.hpp"

#include <optional>

namespace clipboard_host::recognition {
namespace {

struct script_output {
  std::string Status;
  // Optional so that a missing text can be told from an empty one.
  std::optional<std::string> Text;
};

const core::json_record<script_output> output_json{
    {"status", &script_output::Status},
    {"text", &script_output::Text},
};

}  // namespace

result<std::string> read_recognition_script_output(std::string_view output) {
  if (!core::is_single_json_value(output)) return local_errc::failed;
  auto value = core::read_first_json_value(output);
  if (!value) return local_errc::failed;
  auto decoded = core::decode_record(*value, output_json);
  if (!decoded) return local_errc::failed;
  // Tests only that a text is present, so an empty one still succeeds. With "ok" and no text, none
  // of the statuses below match and the result is failed.
  if (decoded->Status == "ok" && decoded->Text) return std::move(*decoded->Text);
  if (decoded->Status == "unavailable") return local_errc::unavailable;
  if (decoded->Status == "invalid") return local_errc::invalid_image;
  if (decoded->Status == "too_large") return local_errc::image_too_large;
  return local_errc::failed;
}

}  // namespace clipboard_host::recognition
