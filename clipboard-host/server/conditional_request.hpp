// The validators of a front-end file request, judged against the file's modification time alone:
// the file has no entity tag, so a tag in a condition never matches.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <chrono>

namespace clipboard_host::server {

enum class precondition_result {
  // Go on and serve the file (or its ranges).
  serve,
  // 304: the browser's copy is current.
  not_modified,
  // 412: a precondition of a state-changing kind failed.
  failed,
};

// Evaluates "If-Match" (only "*" passes), "If-Unmodified-Since" (only without "If-Match"),
// "If-None-Match" ("*" answers 304) and "If-Modified-Since" (only without "If-None-Match"), in
// that order. `modified` is the file's time in whole seconds. A date that does not parse is
// ignored.
precondition_result check_preconditions(const boost::beast::http::fields& headers,
                                        std::chrono::sys_seconds modified);

// Whether "Range" should be honoured: yes without "If-Range"; with an entity tag, never; with a
// date, only when it equals `modified`.
bool range_applies(const boost::beast::http::fields& headers, std::chrono::sys_seconds modified);

}  // namespace clipboard_host::server
