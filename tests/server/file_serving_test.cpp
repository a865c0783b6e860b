/*
 * Checks how a request path and its headers become a response over a file in an install folder:
 * status, conditional and range handling, content type and body. Most tests write files into a
 * scratch folder, ask for them through the fixture, and compare headers plus the body that
 * read_body puts together from the response's segments. Tests share no files, since GoogleTest
 * builds a new fixture, and with it a new folder, for each one. The test of versions instead holds
 * one served_file across calls and changes the disk between them, so its statements depend on
 * their order.
 */
#include "clipboard-host/server/file_serving.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <boost/beast/http/field.hpp>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clipboard-host/platform/readable_file.hpp"
#include "clipboard-host/server/http_date.hpp"
#include "tests/support/scratch_directory.hpp"

namespace clipboard_host::server {
namespace {

using clipboard_host::testing::scratch_directory;
using namespace std::chrono_literals;
using header_list = std::vector<std::pair<http::field, std::string>>;

// Twenty-six different bytes, so a slice shows its own offset: bytes 23-25 can only be "xyz", and
// a range that is off by one gives a wrong letter.
constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view script_type = "text/javascript; charset=utf-8";
constexpr std::string_view error_type = "text/plain; charset=utf-8";
// The file's time has a fraction of a second, which the validators must drop.
const auto file_time = std::chrono::system_clock::time_point{1700000000s} + 500ms;
// 1700000000 seconds after the epoch, with the half second of file_time cut off rather than
// rounded up to 22:13:21.
constexpr std::string_view last_modified = "Tue, 14 Nov 2023 22:13:20 GMT";
// HTTP dates count whole seconds, so this and second_after are the closest neighbours of
// last_modified and test the date comparisons right beside equality.
constexpr std::string_view second_before = "Tue, 14 Nov 2023 22:13:19 GMT";
constexpr std::string_view second_after = "Tue, 14 Nov 2023 22:13:21 GMT";

// Templated on the name so that both Beast's field constants and plain strings such as
// "X-Content-Type-Options" can be looked up. An absent header gives nullopt, which stays distinct
// from one present with an empty value.
template <class Name>
std::optional<std::string> header(const response& answer, Name name) {
  const auto it = answer.headers.find(name);
  if (it == answer.headers.end()) return std::nullopt;
  return std::string(it->value());
}

// The bytes the connection would send: literal segments and file ranges read back through the
// response's own open file.
std::string read_body(const response& answer) {
  // With no open file the whole body is the plain string, as in the error answers. With one, the
  // string must be empty and the segments alone make up the body.
  if (!answer.file) return answer.body;
  EXPECT_TRUE(answer.body.empty());
  std::string out;
  for (const auto& segment : answer.segments) {
    if (!segment.from_file) {
      out.append(segment.text);
      continue;
    }
    // Declared inside the loop, so a failure in one segment does not stop the next from being
    // read. Each file segment seeks to its own offset, so neither earlier segments nor an earlier
    // read of the same open file affect it.
    boost::beast::error_code error;
    answer.file->seek(segment.offset, error);
    EXPECT_FALSE(error) << error.message();
    std::string chunk(segment.length, '\0');
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so it repeats until the chunk is full. Zero
    // bytes means the end of the file and must leave the loop, or a segment reaching past the end
    // would spin forever.
    while (!error && filled < chunk.size()) {
      const std::size_t n = answer.file->read(chunk.data() + filled, chunk.size() - filled, error);
      if (n == 0) break;
      filled += n;
    }
    EXPECT_EQ(filled, chunk.size()) << "segment at " << segment.offset;
    // Only the bytes really read are added; the zero filling of a short chunk would otherwise look
    // like file content.
    out.append(chunk, 0, filled);
  }
  return out;
}

class FileServing : public ::testing::Test {
 protected:
  FileServing() {
    // Gives the script a fixed time so that its Last-Modified can be compared with a constant.
    // Files that the tests write themselves get no such time.
    scratch_directory::set_modified(install_.write("engine/core.js", alphabet), file_time);
  }

  response serve(std::string_view path, const header_list& request_headers = {}) const {
    // insert adds a line and does not replace one, so a name listed twice would reach serve_file
    // as two header lines.
    http::fields fields;
    for (const auto& [name, value] : request_headers) fields.insert(name, value);
    return serve_file(fields, path, install_.path());
  }

  scratch_directory install_;
};

// One request and what it must yield. An empty content_range means the header must be absent, not
// that it goes unchecked; the other expected headers follow from the status in the loop below.
struct serving_case {
  const char* name;
  header_list headers;
  http::status status;
  std::string body;
  std::optional<std::string> content_range;
};

// The condition rows fix an order: If-Match decides before If-Unmodified-Since and If-None-Match,
// If-None-Match replaces If-Modified-Since, and Range counts only once the conditions pass. A star
// matches the existing file, while the tag "abc" matches nothing, so it fails If-Match yet lets
// If-None-Match through. An If-Range that does not equal the file's date drops Range before its
// syntax is looked at, which is why even the range "x" gives the whole file.
TEST_F(FileServing, AnswersConditionsAndRangesLikeAContentServer) {
  using http::field;
  using http::status;
  const std::string lm(last_modified);
  // The range rows work on 26 bytes, offsets 0 to 25. A suffix of 3 starts at 26 - 3 = 23, and
  // 20-100 is clamped to 20-25. In 30-40,1-2 the first range starts past the end and is dropped,
  // leaving a single plain range. A start of 26 is one past the last byte, so nothing is left and
  // the answer is 416 with the size in Content-Range; bad syntax gives 416 without that header.
  // 0-20,5-25 asks for 21 + 21 = 42 bytes, more than the file holds, so the whole file is sent.
  const serving_case cases[] = {
      {"plain", {}, status::ok, std::string(alphabet), {}},
      {"modified since equal", {{field::if_modified_since, lm}}, status::not_modified, "", {}},
      {"modified since later",
       {{field::if_modified_since, std::string(second_after)}},
       status::not_modified,
       "",
       {}},
      {"modified since earlier",
       {{field::if_modified_since, std::string(second_before)}},
       status::ok,
       std::string(alphabet),
       {}},
      {"modified since rfc850",
       {{field::if_modified_since, "Tuesday, 14-Nov-23 22:13:20 GMT"}},
       status::not_modified,
       "",
       {}},
      {"modified since unparsable",
       {{field::if_modified_since, "yesterday"}},
       status::ok,
       std::string(alphabet),
       {}},
      {"none match star", {{field::if_none_match, "*"}}, status::not_modified, "", {}},
      {"none match tag skips modified since",
       {{field::if_none_match, "\"abc\""}, {field::if_modified_since, lm}},
       status::ok,
       std::string(alphabet),
       {}},
      {"match star", {{field::if_match, "*"}}, status::ok, std::string(alphabet), {}},
      {"match tag", {{field::if_match, "\"abc\""}}, status::precondition_failed, "", {}},
      {"match tag then star",
       {{field::if_match, "\"abc\", *"}},
       status::ok,
       std::string(alphabet),
       {}},
      {"match malformed", {{field::if_match, "abc"}}, status::precondition_failed, "", {}},
      {"unmodified since earlier",
       {{field::if_unmodified_since, std::string(second_before)}},
       status::precondition_failed,
       "",
       {}},
      {"unmodified since equal",
       {{field::if_unmodified_since, lm}},
       status::ok,
       std::string(alphabet),
       {}},
      {"match star overrides unmodified since",
       {{field::if_match, "*"}, {field::if_unmodified_since, std::string(second_before)}},
       status::ok,
       std::string(alphabet),
       {}},
      {"match fails before none match",
       {{field::if_match, "\"x\""}, {field::if_none_match, "*"}},
       status::precondition_failed,
       "",
       {}},
      {"conditions before range",
       {{field::if_modified_since, lm}, {field::range, "bytes=0-1"}},
       status::not_modified,
       "",
       {}},
      {"first bytes",
       {{field::range, "bytes=0-4"}},
       status::partial_content,
       "abcde",
       "bytes 0-4/26"},
      {"suffix", {{field::range, "bytes=-3"}}, status::partial_content, "xyz", "bytes 23-25/26"},
      {"open end", {{field::range, "bytes=24-"}}, status::partial_content, "yz", "bytes 24-25/26"},
      {"clamped end",
       {{field::range, "bytes=20-100"}},
       status::partial_content,
       "uvwxyz",
       "bytes 20-25/26"},
      {"whole file as a range",
       {{field::range, "bytes=0-"}},
       status::partial_content,
       std::string(alphabet),
       "bytes 0-25/26"},
      {"unsatisfiable range dropped",
       {{field::range, "bytes=30-40,1-2"}},
       status::partial_content,
       "bc",
       "bytes 1-2/26"},
      {"nothing satisfiable",
       {{field::range, "bytes=26-"}},
       status::range_not_satisfiable,
       "invalid range: failed to overlap\n",
       "bytes */26"},
      {"malformed range",
       {{field::range, "bytes=abc"}},
       status::range_not_satisfiable,
       "invalid range\n",
       {}},
      {"reversed range",
       {{field::range, "bytes=5-2"}},
       status::range_not_satisfiable,
       "invalid range\n",
       {}},
      {"ranges longer than the file",
       {{field::range, "bytes=0-20,5-25"}},
       status::ok,
       std::string(alphabet),
       {}},
      {"if-range equal date",
       {{field::if_range, lm}, {field::range, "bytes=0-1"}},
       status::partial_content,
       "ab",
       "bytes 0-1/26"},
      {"if-range other date",
       {{field::if_range, std::string(second_after)}, {field::range, "bytes=0-1"}},
       status::ok,
       std::string(alphabet),
       {}},
      {"if-range tag",
       {{field::if_range, "\"abc\""}, {field::range, "bytes=0-1"}},
       status::ok,
       std::string(alphabet),
       {}},
      {"if-range skips malformed range",
       {{field::if_range, "\"abc\""}, {field::range, "x"}},
       status::ok,
       std::string(alphabet),
       {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const response answer = serve("/engine/core.js", c.headers);

    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(read_body(answer), c.body);
    EXPECT_EQ(header(answer, http::field::content_range), c.content_range);
    // Only 416 counts as an error here. A 412 also refuses the request, but it keeps Last-Modified
    // and has no error text, so it is checked in the last branch together with 304.
    const bool is_error = c.status == status::range_not_satisfiable;
    const bool has_body = c.status == status::ok || c.status == status::partial_content;
    EXPECT_EQ(answer.omit_cache_control, is_error);
    EXPECT_EQ(header(answer, http::field::last_modified),
              is_error ? std::nullopt : std::optional<std::string>(last_modified));
    EXPECT_EQ(header(answer, http::field::accept_ranges),
              has_body ? std::optional<std::string>("bytes") : std::nullopt);
    if (has_body) {
      EXPECT_EQ(header(answer, http::field::content_type), script_type);
      // The length is that of the bytes sent, not of the file: 5 for bytes=0-4, although the file
      // has 26.
      EXPECT_EQ(header(answer, http::field::content_length), std::to_string(c.body.size()));
      EXPECT_NE(answer.file, nullptr);
    } else if (is_error) {
      EXPECT_EQ(header(answer, http::field::content_type), error_type);
      EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff");
      EXPECT_EQ(header(answer, http::field::content_encoding), std::nullopt);
      EXPECT_EQ(answer.file, nullptr);
    } else {
      EXPECT_EQ(header(answer, http::field::content_length), std::nullopt);
      EXPECT_EQ(answer.file, nullptr);
    }
    if (c.status == status::not_modified) {
      EXPECT_EQ(header(answer, http::field::content_type), std::nullopt);
      EXPECT_EQ(header(answer, http::field::content_encoding), std::nullopt);
    }
  }
}

// Two ranges that remain after parsing turn the answer into a multipart body, with the text
// between the parts held in literal segments. The space after the comma must be accepted, and the
// open range 24- must appear resolved as 24-25.
TEST_F(FileServing, SendsSeveralRangesAsMultipartByteranges) {
  const response answer = serve("/engine/core.js", {{http::field::range, "bytes=0-1, 24-"}});

  ASSERT_EQ(answer.status, http::status::partial_content);
  // A missing header becomes an empty string, so the prefix check fails with a message instead of
  // an empty optional being read.
  const auto content_type = header(answer, http::field::content_type).value_or("");
  constexpr std::string_view prefix = "multipart/byteranges; boundary=";
  ASSERT_TRUE(content_type.starts_with(prefix)) << content_type;
  const std::string boundary = content_type.substr(prefix.size());
  // Spelled out: GoogleTest's regular expressions on Windows have no classes or counts.
  EXPECT_EQ(boundary.size(), 60u) << boundary;
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos) << boundary;

  // Built with the boundary taken from the answer, since it changes from one answer to the next.
  // The first delimiter has no line break before it, each later one does, and the last ends in two
  // dashes.
  const std::string expected = "--" + boundary +
                               "\r\nContent-Type: text/javascript; charset=utf-8"
                               "\r\nContent-Range: bytes 0-1/26\r\n\r\nab\r\n--" +
                               boundary +
                               "\r\nContent-Type: text/javascript; charset=utf-8"
                               "\r\nContent-Range: bytes 24-25/26\r\n\r\nyz\r\n--" +
                               boundary + "--\r\n";
  EXPECT_EQ(read_body(answer), expected);
  // Counts delimiters and part headers too, not just the four bytes from the file.
  EXPECT_EQ(header(answer, http::field::content_length), std::to_string(expected.size()));
  EXPECT_EQ(answer.body_size(), expected.size());
  // Each part names its own range, so the response as a whole must not.
  EXPECT_EQ(header(answer, http::field::content_range), std::nullopt);
  EXPECT_EQ(header(answer, http::field::last_modified), last_modified);

  // The same ranges once more: only the boundary can make the two content types differ.
  const response again = serve("/engine/core.js", {{http::field::range, "bytes=0-1,24-"}});
  EXPECT_NE(header(again, http::field::content_type), content_type);
}

TEST_F(FileServing, AnswersTheWholeFileForMoreThanAHundredRanges) {
  // Large enough that the number of ranges decides and not their total length: even 3000 ranges of
  // one byte stay far below 20,000.
  const std::string content(20'000, 'r');
  install_.write("engine/many.js", content);
  for (const int count : {100, 101, 3000}) {
    SCOPED_TRACE(count);
    // One byte in every two: none overlaps.
    std::string ranges = "bytes=0-0";
    // Range i covers byte 2i alone, so i = 1 adds 2-2 and i = 2999 adds 5998-5998, still inside
    // the file.
    for (int i = 1; i < count; ++i)
      ranges += "," + std::to_string(i * 2) + "-" + std::to_string(i * 2);
    const response answer = serve("/engine/many.js", {{http::field::range, ranges}});
    if (count <= 100) {
      EXPECT_EQ(answer.status, http::status::partial_content);
      // Literal segments carry the multipart text, so only those read from the file are counted,
      // one for each range.
      EXPECT_EQ(std::count_if(answer.segments.begin(), answer.segments.end(),
                              [](const body_segment& s) { return s.from_file; }),
                count);
    } else {
      EXPECT_EQ(answer.status, http::status::ok);
      EXPECT_EQ(read_body(answer), content);
    }
  }
}

TEST_F(FileServing, TakesTheContentTypeFromTheExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/style.css", "text/css; charset=utf-8"},
      {"/brindova.png", "image/png"},
      {"/engine/core.js", "text/javascript; charset=utf-8"},
      {"/tutorial/step1.jpg", "image/jpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The leading slash is cut off because write takes a path relative to the folder. The content
    // is the same plain word for every type, so a type guessed from the bytes would fail for the
    // images.
    install_.write(std::string_view(c.path).substr(1), "content");
    const response answer = serve(c.path);
    EXPECT_EQ(answer.status, http::status::ok);
    EXPECT_EQ(header(answer, http::field::content_type), c.type);
    EXPECT_EQ(read_body(answer), "content");
  }
}

TEST_F(FileServing, AnswersNotFoundForMissingFilesAndFolders) {
  // A folder under a servable name must look just like a missing file. The third path is missing
  // from a folder that does exist, as the fixture created engine.
  install_.make_folder("index.html");
  for (const char* path : {"/brindova.png", "/index.html", "/engine/gone.js"}) {
    SCOPED_TRACE(path);
    const response answer = serve(path);
    EXPECT_EQ(answer.status, http::status::not_found);
    EXPECT_EQ(answer.body, "404 page not found\n");
    EXPECT_EQ(header(answer, http::field::content_type), error_type);
    EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(header(answer, http::field::last_modified), std::nullopt);
    // Unlike the 416 answers, a 404 leaves this flag unset.
    EXPECT_FALSE(answer.omit_cache_control);
    EXPECT_EQ(answer.file, nullptr);
  }
}

// A 404 must not be remembered: the same path has to work again as soon as the file is back.
TEST_F(FileServing, ServesAFileAgainOnceItReappears) {
  const auto file = install_.write("app.js", "one");
  EXPECT_EQ(read_body(serve("/app.js")), "one");
  std::filesystem::remove(file);
  EXPECT_EQ(serve("/app.js").status, http::status::not_found);
  install_.write("app.js", "two");
  EXPECT_EQ(read_body(serve("/app.js")), "two");
}

// One file served over and over, as the gate serves each catalogued file: the open file is
// kept while the path names the same version, and any other version is opened afresh.
TEST_F(FileServing, ServesEachVersionOfAFileItKeepsOpen) {
  const auto path = install_.write("app.js", "one");
  const served_file file(path);
  // The response is a temporary that is gone when the lambda returns, so no answer holds the file
  // open while the next step changes it.
  const auto body = [&file] { return read_body(serve_installed_file({}, "/app.js", file)); };
  {
    const auto first = serve_installed_file({}, "/app.js", file);
    EXPECT_EQ(read_body(first), "one");
    const auto again = serve_installed_file({}, "/app.js", file);
    EXPECT_EQ(read_body(again), "one");
    // Compares the open files themselves, not their content: both answers must share one exactly
    // on platforms that keep served files open.
    EXPECT_EQ(first.file == again.file, platform::keeps_served_files_open());
  }

  // Grown in place, replaced by a rename, removed, put back. The answers above are gone, as a
  // browser's are once read: on Windows a file that an answer still holds keeps its name.
  std::ofstream(path, std::ios::app) << " more";
  EXPECT_EQ(body(), "one more");
  install_.write("app.js.new", "two");
  // Puts a different file under the old name, so an open file kept from before would still read
  // "one more".
  std::filesystem::rename(install_.path() / "app.js.new", path);
  EXPECT_EQ(body(), "two");
  std::filesystem::remove(path);
  // The same served_file has to report the missing file now and recover below, once the path
  // exists again.
  EXPECT_EQ(serve_installed_file({}, "/app.js", file).status, http::status::not_found);
  install_.write("app.js", "three");
  EXPECT_EQ(body(), "three");
}

// No range can be satisfied in zero bytes, yet the answer is 200 with an empty body, not the 416
// that bytes=26- gets on the 26-byte script.
TEST_F(FileServing, EmptyFileIgnoresRanges) {
  install_.write("index.html", "");
  for (const char* range : {"bytes=0-10", "bytes=0-", "bytes=-5", "bytes=5-9,0-0"}) {
    SCOPED_TRACE(range);
    const response answer = serve("/index.html", {{http::field::range, range}});
    EXPECT_EQ(answer.status, http::status::ok);
    EXPECT_EQ(read_body(answer), "");
    EXPECT_EQ(header(answer, http::field::content_length), "0");
    EXPECT_EQ(header(answer, http::field::content_range), std::nullopt);
  }
  // A malformed header is still refused.
  EXPECT_EQ(serve("/index.html", {{http::field::range, "bytes=x"}}).status,
            http::status::range_not_satisfiable);
}

// The brackets would change the meaning if a path were taken as a pattern: [1] would match just
// the character 1, so the image would not match its own name, and the folder's bracket is never
// closed.
TEST(FileServingPaths, OpensUtf8PathsWithWildcardCharacters) {
  scratch_directory install("安装[1");
  install.write("engine/引擎.js", "脚本");
  install.write("tutorial/第[1]步.jpg", "jpeg");

  const response script = serve_file({}, "/engine/引擎.js", install.path());
  EXPECT_EQ(script.status, http::status::ok);
  EXPECT_EQ(read_body(script), "脚本");

  const response image = serve_file({}, "/tutorial/第[1]步.jpg", install.path());
  EXPECT_EQ(image.status, http::status::ok);
  EXPECT_EQ(read_body(image), "jpeg");
}

}  // namespace
}  // namespace clipboard_host::server
