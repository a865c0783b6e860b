#include "clipboard-host/recognition/punctuation_width.hpp"

#include "clipboard-host/core/text.hpp"
#include "clipboard-host/recognition/recognised_lines.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace clipboard_host::recognition {
namespace {

struct mark_forms {
  char32_t half;
  char32_t full;
};

// The marks whose width the model confuses. The full stop's full-width form in Chinese is "。";
// the model also reads the full-width "．", which counts as a full-width full stop.
constexpr mark_forms separators[] = {{U',', U'，'}, {U'.', U'。'}, {U':', U'：'}, {U';', U'；'},
                                     {U'!', U'！'}, {U'?', U'？'}, {U'~', U'～'}};
constexpr mark_forms opening{U'(', U'（'};
constexpr mark_forms closing{U')', U'）'};
constexpr char32_t full_width_full_stop = U'．';

std::optional<mark_forms> separator_of(char32_t c) {
  if (c == full_width_full_stop) return mark_forms{U'.', U'。'};
  for (const auto& forms : separators) {
    if (c == forms.half || c == forms.full) return forms;
  }
  return std::nullopt;
}

bool is_dot(char32_t c) { return c == U'.' || c == U'。' || c == full_width_full_stop; }

// What a mark's neighbour says about the width it takes.
enum class side { edge, cjk, latin, other };

bool is_latin(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

side side_of(char32_t c) {
  if (is_latin(c)) return side::latin;
  if (is_cjk_character(c)) return side::cjk;
  return side::other;
}

// An ideograph or kana, as opposed to CJK punctuation: what makes the text in brackets Chinese.
bool is_cjk_letter(char32_t c) {
  return is_cjk_character(c) && !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFF00 && c <= 0xFF65);
}

struct unit {
  char32_t code_point;
  std::string_view bytes;
  bool valid;
};

class line_marks {
 public:
  explicit line_marks(std::string_view line) {
    for (std::size_t pos = 0; pos < line.size();) {
      const auto decoded = core::decode_utf8_unit(line, pos);
      units_.push_back({decoded.code_point, line.substr(pos, decoded.length), decoded.valid});
      pos += decoded.length;
    }
    settled_.resize(units_.size());
    has_cjk_ = std::any_of(units_.begin(), units_.end(),
                           [](const unit& u) { return u.valid && is_cjk_letter(u.code_point); });
  }

  std::string settled() {
    settle_brackets();
    settle_separators();
    std::string out;
    for (std::size_t i = 0; i < units_.size(); ++i) {
      if (!settled_[i]) {
        out.append(units_[i].bytes);
        continue;
      }
      core::append_utf8(out, *settled_[i]);
      // A full-width mark takes the room of a space after it; its half-width form before a word
      // needs one.
      const char32_t c = *settled_[i];
      if ((c == U',' || c == U':' || c == U';' || c == U'!' || c == U'?') &&
          i + 1 < units_.size() && is_latin(at(i + 1)) &&
          !(at(i + 1) >= U'0' && at(i + 1) <= U'9')) {
        out.push_back(' ');
      }
    }
    return out;
  }

 private:
  char32_t at(std::size_t i) const {
    if (settled_[i]) return *settled_[i];
    return units_[i].valid ? units_[i].code_point : core::replacement_character;
  }

  bool is_separator(std::size_t i) const {
    return units_[i].valid && separator_of(units_[i].code_point).has_value();
  }

  // The nearest neighbour before (step -1) or after (step +1) `i`, past spaces and the marks of
  // the same run.
  side neighbour(std::size_t i, int step) const {
    for (auto j = static_cast<std::ptrdiff_t>(i) + step;
         j >= 0 && j < static_cast<std::ptrdiff_t>(units_.size()); j += step) {
      const auto k = static_cast<std::size_t>(j);
      if (units_[k].valid && core::is_unicode_space(units_[k].code_point)) continue;
      if (is_separator(k)) continue;
      return side_of(at(k));
    }
    return side::edge;
  }

  void settle_brackets() {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < units_.size(); ++i) {
      if (!units_[i].valid) continue;
      const char32_t c = units_[i].code_point;
      if (c == opening.half || c == opening.full) {
        open.push_back(i);
      } else if ((c == closing.half || c == closing.full) && !open.empty()) {
        settle_pair(open.back(), i);
        open.pop_back();
      }
    }
  }

  void settle_pair(std::size_t open, std::size_t close) {
    bool latin = false;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (!units_[i].valid) return;
      const char32_t c = units_[i].code_point;
      if (is_cjk_letter(c)) {
        settled_[open] = opening.full;
        settled_[close] = closing.full;
        return;
      }
      latin = latin || is_latin(c);
    }
    if (!latin) return;
    settled_[open] = opening.half;
    settled_[close] = closing.half;
  }

  void settle_separators() {
    for (std::size_t i = 0; i < units_.size(); ++i) {
      if (!is_separator(i)) continue;
      const char32_t c = units_[i].code_point;
      const auto forms = *separator_of(c);
      if (is_dot(c) && ((i > 0 && is_dot(units_[i - 1].code_point)) ||
                        (i + 1 < units_.size() && is_dot(units_[i + 1].code_point)))) {
        continue;  // an ellipsis, in whatever form it was written
      }
      const side before = neighbour(i, -1);
      const side after = neighbour(i, +1);
      std::optional<char32_t> width;
      if (before == side::cjk || after == side::cjk) {
        // A full stop goes after Chinese only: "3.5倍" is a number, not a clause that ends.
        if (!is_dot(c) || (before == side::cjk && (after == side::edge || after == side::cjk)))
          width = forms.full;
      } else if (before == side::latin && after == side::latin) {
        width = forms.half;
      } else if ((before == side::latin || after == side::latin) && !has_cjk_) {
        // Latin text beside the line's edge or a symbol, in a line with no CJK at all.
        width = forms.half;
      }
      if (width && *width != c) settled_[i] = *width;
    }
  }

  std::vector<unit> units_;
  std::vector<std::optional<char32_t>> settled_;
  bool has_cjk_ = false;
};

}  // namespace

std::string settle_punctuation_width(std::string_view line) { return line_marks(line).settled(); }

}  // namespace clipboard_host::recognition
