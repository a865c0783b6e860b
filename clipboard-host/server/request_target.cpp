#include "clipboard-host/server/request_target.hpp"

#include <boost/url/grammar/parse.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/rfc/pct_encoded_rule.hpp>
#include <boost/url/url_view.hpp>

namespace clipboard_host::server {
namespace {

namespace urls = boost::urls;

// An origin-form target is an absolute path ("/" and path characters) and an optional query
// after the first "?" (path characters, "/" and "?"). Each part is checked with one pass of
// Boost.URL's percent-encoded rule, rather than segment by segment into a URL view that is
// then thrown away: the server reads every request's target, and keeps its path decoded and
// its query as it came.
constexpr auto path_chars = urls::pchars + '/';
constexpr auto query_chars = urls::pchars + '/' + '?';

// The text without escapes is its own decoding: the common case copies once.
std::string decoded(urls::pct_string_view text) {
  if (text.decoded_size() == text.size()) return std::string(text.data(), text.size());
  return text.decode();
}

}  // namespace

result<request_target> parse_request_target(std::string_view target) {
  if (target.starts_with('/')) {
    const auto question = target.find('?');
    std::string query;
    auto path =
        urls::grammar::parse(target.substr(0, question), urls::pct_encoded_rule(path_chars));
    if (!path) return path.error();
    if (question != std::string_view::npos) {
      auto checked =
          urls::grammar::parse(target.substr(question + 1), urls::pct_encoded_rule(query_chars));
      if (!checked) return checked.error();
      query.assign(target.substr(question + 1));
    }
    return request_target{decoded(*path), std::move(query), std::nullopt};
  }
  auto url = urls::parse_absolute_uri(target);
  if (!url) return url.error();
  std::string path = url->path();
  if (path.empty()) path = "/";
  return request_target{std::move(path), std::string(url->encoded_query()),
                        std::string(url->encoded_host_and_port())};
}

}  // namespace clipboard_host::server
