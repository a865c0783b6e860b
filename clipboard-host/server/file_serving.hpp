// Serving one catalogued front-end file: its content type, date validators and byte ranges, with
// the body streamed from the open file rather than read into memory.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <filesystem>
#include <optional>
#include <string_view>

#include "clipboard-host/server/response.hpp"
#include "clipboard-host/server/served_file.hpp"

namespace clipboard_host::server {

// Answers a GET for the catalogue path `path` ("/engine/core.js") from `install_folder`.
// 404 "404 page not found" when the file cannot be opened, its status cannot be read from the
// open file or it is not a regular file, but 503 "503 Service Unavailable" when the process is
// out of descriptors (or memory) to open it; size and time come from that one status, so they
// describe the version being served. Otherwise "Last-Modified" and the content type of the
// path's extension, then: 412 or 304 by the request's conditions; 416 for a malformed "Range" or
// one that selects no byte ("Content-Range: bytes */SIZE"); else 200 with the whole file, or 206
// with one range or a multipart/byteranges body of several. 200 and 206 carry "Accept-Ranges:
// bytes" and "Content-Length", and their body is `file` with `segments`. The 416 answers are
// error answers that keep no "Cache-Control" (`omit_cache_control`).
response serve_file(const boost::beast::http::fields& headers, std::string_view path,
                    const std::filesystem::path& install_folder);

// The file of the install folder that the catalogue path `path` names, or none when the path
// is not valid UTF-8 or would name one outside the folder.
std::optional<std::filesystem::path> installed_file(std::string_view path,
                                                    const std::filesystem::path& install_folder);

// serve_file for a file found beforehand with installed_file: `path` gives the content type.
response serve_installed_file(const boost::beast::http::fields& headers, std::string_view path,
                              const served_file& file);

}  // namespace clipboard_host::server
