// Decoding, encoding and saving the session record file.
#include "clipboard-host/launcher/session_file.hpp"

#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace clipboard_host::launcher {
namespace {

namespace fs = std::filesystem;
using clipboard_host::testing::IsOk;
using clipboard_host::testing::scratch_directory;

// Neither decoding nor encoding puts a length rule on the token: the encoding test below writes
// the one-character token "t".
const std::string token = "0123456789abcdef0123456789abcdef";

// Compares all three fields, so a decode that wrongly fills or empties a neighbouring field is
// caught too.
bool same(const session& a, const session& b) {
  return a.Directory == b.Directory && a.Port == b.Port && a.Token == b.Token;
}

// Since same() yields just a bool, a failed check would otherwise not show which field differs.
std::string describe(const session& s) {
  return "{" + s.Directory + ", " + std::to_string(s.Port) + ", " + s.Token + "}";
}

// Keys match in any letter case, yet "Dir_ectory" does not count as Directory. Port takes plain
// integer notation: 1e3 leaves 0 although its value is whole, as do 4000.5 and a number too large
// for an integer.
TEST(SessionFile, DecodesLenientlyWithinOneValidValue) {
  const session full{"/opt/app", 4000, token};
  const struct {
    std::string bytes;
    session expected;
  } cases[] = {
      {R"({"Directory":"/opt/app","Port":4000,"Token":")" + token + "\"}", full},
      {" \n{\"Directory\":\"/opt/app\",\"Port\":4000,\"Token\":\"" + token + "\"}\r\n\t ", full},
      {R"({"directory":"/opt/app","PORT":4000,"tOkEn":")" + token + "\"}", full},
      {R"({"Port":1,"Extra":[1,{"a":null}],"Port":4000,"Directory":"/opt/app","Token":")" + token +
           "\"}",
       full},
      // A wrong type empties only its own field.
      {R"({"Directory":7,"Port":4000,"Token":")" + token + "\"}", {"", 4000, token}},
      {R"({"Directory":"/opt/app","Port":"4000","Token":")" + token + "\"}",
       {"/opt/app", 0, token}},
      {R"({"Directory":"/opt/app","Port":4000.5,"Token":")" + token + "\"}",
       {"/opt/app", 0, token}},
      {R"({"Directory":"/opt/app","Port":1e3,"Token":")" + token + "\"}", {"/opt/app", 0, token}},
      {R"({"Directory":"/opt/app","Port":99999999999999999999,"Token":")" + token + "\"}",
       {"/opt/app", 0, token}},
      {R"({"Directory":"/opt/app","Port":4000,"Token":["x"]})", {"/opt/app", 4000, ""}},
      {R"({"Directory":null,"Port":4000,"Token":")" + token + "\"}", {"", 4000, token}},
      {R"({"Port":4000,"port":"x"})", {"", 4000, ""}},
      // A repeated key is one more member: a wrongly typed repeat leaves the field as it was,
      // a well-typed one replaces it, a null leaves it.
      {R"({"Port":47639,"Port":"x"})", {"", 47639, ""}},
      {R"({"Port":47639,"Port":4000})", {"", 4000, ""}},
      {R"({"Port":47639,"Port":null})", {"", 47639, ""}},
      {R"({"Token":")" + token + R"(","Directory":"/opt/app","Token":7,"Directory":[]})",
       {"/opt/app", 0, token}},
      {R"({"Dir_ectory":"/opt/app","Port":4000})", {"", 4000, ""}},
      // Anything but exactly one value decodes nothing.
      {R"({"Directory":"/opt/app","Port":4000,"Token":")" + token + "\"} x", {}},
      {R"({"Directory":"/opt/app","Port":4000,"Token":")" + token + "\"}{}", {}},
      {R"({"Directory":"/opt/app","Port":4000,"Token":")" + token + "\"", {}},
      {"", {}},
      {"null", {}},
      {"[{\"Port\":4000}]", {}},
      {"\"text\"", {}},
      {"{\"Port\":4000,}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The decoder returns a plain session, not an error, so input it refuses shows up as a session
    // equal to {}.
    const auto decoded = decode_session(c.bytes);
    EXPECT_TRUE(same(decoded, c.expected)) << describe(decoded);
  }
}

// The byte FF never occurs in UTF-8. It is read as U+FFFD, encoded EF BF BD, and the members after
// it still decode.
TEST(SessionFile, InvalidTextInAStringStillDecodes) {
  const auto decoded = decode_session("{\"Directory\":\"/opt/\xFF\",\"Port\":4000}");
  EXPECT_EQ(decoded.Directory, "/opt/\xEF\xBF\xBD");
  EXPECT_EQ(decoded.Port, 4000);
}

TEST(SessionFile, EncodesOneCompactObjectWithoutNewline) {
  EXPECT_EQ(encode_session({"/opt/app", 47639, token}),
            R"({"Directory":"/opt/app","Port":47639,"Token":")" + token + "\"}");
  EXPECT_EQ(encode_session({"C:\\Users\\<me>&\"you\"\xE2\x80\xA8", 1, "t"}),
            R"({"Directory":"C:\\Users\\\u003cme\u003e\u0026\"you\"\u2028","Port":1,"Token":"t"})");
}

// The folder name mixes non-ASCII letters, a quote, a backslash and angle brackets, and the port
// is the highest possible, so escaping and unescaping must cancel out exactly.
TEST(SessionFile, EncodedRecordDecodesToItself) {
  const session record{"/home/ü/应用/a\"b\\c<d>", 65535, token};
  EXPECT_TRUE(same(decode_session(encode_session(record)), record));
}

// The mask keeps the permission, set-id and sticky bits and drops the file type. A failed stat
// gives 0, which cannot pass for the expected 0600.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST(SessionFile, SaveReplacesTheFileWholeAndPrivately) {
  scratch_directory scratch;
  const auto file = scratch.path() / "native-session.json";
  {
    // The enclosing block closes this stream, so the old text is on disk before save_session
    // replaces it.
    std::ofstream old(file);
    old << "an older and much longer record that must not shine through";
  }
  // Others may read the old file, so the 0600 check below shows that its mode is not carried over.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  const session record{"/opt/app", 4000, token};

  ASSERT_THAT(save_session(scratch.path(), record), IsOk());
  std::ifstream in(file, std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(content, encode_session(record));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_TRUE(same(load_session(scratch.path()), record));
  // A temporary file left beside the record would raise this count to 2.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// Saving does not create the folder; the system's "no such file" error reaches the caller.
TEST(SessionFile, SaveIntoAMissingFolderFails) {
  scratch_directory scratch;
  const auto saved = save_session(scratch.path() / "missing", {"/opt/app", 4000, token});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), boost::system::errc::no_such_file_or_directory);
}

TEST(SessionFile, MissingOrUnreadableFileLoadsEmpty) {
  scratch_directory scratch;
  EXPECT_TRUE(same(load_session(scratch.path()), {}));
  // A directory under the record's name exists but cannot be read as a file. Unlike withdrawn read
  // permission, this also stops a test run as root.
  fs::create_directory(scratch.path() / "native-session.json");
  EXPECT_TRUE(same(load_session(scratch.path()), {}));
}

}  // namespace
}  // namespace clipboard_host::launcher
