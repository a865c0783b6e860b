// The session record through the real executable: reuse of a live server from the same install
// folder, the probe's rules, the recorded port's precedence, and saving.
#include "tests/launcher/host_fixture.hpp"
#include "tests/support/result_matchers.hpp"
#include "tests/support/standin_process.hpp"

#include "clipboard-host/core/json_write.hpp"
#include "clipboard-host/platform/files.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>
#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace clipboard_host::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

// Thirty-two hex digits, the shape of a real token, but fixed, so a test can tell a newly made
// token from the one it wrote into a record.
const std::string recorded_token = "0123456789abcdef0123456789abcdef";

class SessionReuse : public host_fixture {
 protected:
  // A stand-in server that answers GET /TOKEN/health with `status` and `body`, and records the
  // requests it gets.
  standin_process start_health_standin(const std::string& token, int status,
                                       const std::string& body) {
    // The health route is the one path answered with `status` and `body`. Other paths get 404 but
    // still come from the same server, so a stray request shows up in the log as well.
    boost::json::object answer{{"status", status}, {"body", body}};
    boost::json::object routes{{"/" + token + "/health", answer}};
    const boost::json::object scenario{{"routes", routes}, {"default", {{"status", 404}}}};
    auto standin = standin_process::start(
        standin_directory() / "http_standin.py",
        {"--scenario", boost::json::serialize(scenario), "--record", probe_log().string()});
    EXPECT_TRUE(standin) << standin.error().message();
    return std::move(*standin);
  }

  fs::path probe_log() const { return install().root() / "probes.jsonl"; }
  std::size_t probes() const { return records_of(read_records(probe_log()), "request").size(); }
};

// Tells whether a file was written again, even with the same bytes: replacing it by a rename
// changes the inode, and rewriting it in place changes the modification time, compared here to the
// nanosecond.
struct file_identity {
  ino_t inode = 0;
  timespec modified{};
  bool operator==(const file_identity& other) const {
    return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

// A file that cannot be examined gives the default value, so two missing files would compare
// equal. The caller therefore also checks through read_record() that the record is there.
file_identity identity_of(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};
  return {info.st_ino, info.st_mtim};
}

// Both shells wait for a release file, which keeps both launchers alive while their addresses and
// ports are compared.
TEST_F(SessionReuse, SecondStartFromTheSameFolderReusesTheLiveServer) {
  const auto release_first = install().root() / "release-first";
  const auto release_second = install().root() / "release-second";
  auto first = install().start(shell_behaviour{0, release_first});
  ASSERT_TRUE(first);
  // Waiting for the shell's call comes before reading the record: by then the server runs and the
  // record has been saved.
  ASSERT_EQ(install().wait_for_shell_calls(1).size(), 1u);
  const auto record = install().read_record();
  ASSERT_TRUE(record);
  const auto identity = identity_of(install().record_file());

  auto second = install().start(shell_behaviour{0, release_second});
  ASSERT_TRUE(second);
  const auto calls = install().wait_for_shell_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  // The shell is called with the page address, which holds port and token, so equal calls mean the
  // same server and the same token.
  EXPECT_EQ(calls[1], calls[0]);
  const auto address = parse_page_url(calls[0]);
  ASSERT_TRUE(address);
  // Must be checked before release_second is touched: the second launcher is still running here,
  // so an empty list means that it opened no server, not that it has ended.
  EXPECT_THAT(listening_ports(second->pid()), IsEmpty());

  touch(release_second);
  EXPECT_EQ(second->wait(), 0);
  EXPECT_EQ(second->error_output(), "");
  // Reuse leaves the record alone: the text is the same, and the identity below shows that it was
  // not even saved again with equal content.
  EXPECT_EQ(install().read_record(), record);
  EXPECT_TRUE(identity_of(install().record_file()) == identity);
  // The first server still serves the shells opened on it.
  EXPECT_TRUE(accepts_connections(address->port));

  touch(release_first);
  EXPECT_EQ(first->wait(), 0);
}

// Nobody listens on the recorded port, so there is nothing to reuse. The new server takes over the
// port but not the token, and the record is saved again with the new token.
TEST_F(SessionReuse, StaleRecordGivesItsPortToANewServer) {
  const auto port = free_port();
  install().write_record(record_text(install().directory_text(), port, recorded_token));
  const auto address = run_successfully();
  ASSERT_TRUE(address);
  EXPECT_EQ(address->port, port);
  EXPECT_NE(address->token, recorded_token);
  EXPECT_EQ(install().read_record(), record_text(install().directory_text(), port, address->token));
}

TEST_F(SessionReuse, RecordFromElsewhereIsNotProbedButKeepsItsPort) {
  const auto directory = install().directory_text();
  std::string upper_case = directory;
  // Overwrites the last seven characters, so this is a mere change of letter case as long as the
  // install folder's name ends in "install". A folder with another name length needs another count
  // here.
  upper_case.replace(upper_case.size() - 7, 7, "INSTALL");
  const struct {
    std::string name;
    std::string directory;
    std::string token;
  } cases[] = {
      {"another folder", directory + "/elsewhere", recorded_token},
      {"trailing separator", directory + "/", recorded_token},
      {"other letter case", upper_case, recorded_token},
      {"31-character token", directory, recorded_token.substr(1)},
      {"33-character token", directory, recorded_token + "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's log, so that probes() counts requests of this case alone.
    fs::remove(probe_log());
    {
      // A server that would pass the probe: only the record's own fields may refuse it.
      auto standin = start_health_standin(c.token, 200, "Brindova desktop");
      install().write_record(record_text(c.directory, standin.port(), c.token));
      const auto address = run_successfully();
      ASSERT_TRUE(address);
      EXPECT_NE(address->port, standin.port());
      EXPECT_EQ(probes(), 0u);
    }
    // Second half of the case: the same refused record, now with a port nobody holds. The folder
    // and token rule out reuse, yet the port is still the one to bind.
    const auto port = free_port();
    install().write_record(record_text(c.directory, port, c.token));
    const auto address = run_successfully();
    ASSERT_TRUE(address);
    EXPECT_EQ(address->port, port);
  }
}

TEST_F(SessionReuse, AnotherProgramOnTheRecordedPortGetsNeitherProbeNorToken) {
  // It took the port after our server ended and answers the probe exactly as ours would; the
  // probe's rules themselves are the health probe's tests.
  auto standin = start_health_standin(recorded_token, 200, "Brindova desktop");
  // Folder and token length are both right here, unlike in the cases of the test above, so what
  // must stop the launcher is who holds the port.
  install().write_record(record_text(install().directory_text(), standin.port(), recorded_token));
  const auto address = run_successfully();
  ASSERT_TRUE(address);
  // The token is part of the probe's path, so a single probe would already hand it to the other
  // program.
  EXPECT_EQ(probes(), 0u);
  // The recorded port is still preferred, but the stand-in holds it.
  EXPECT_NE(address->port, standin.port());
  EXPECT_NE(address->token, recorded_token);
  EXPECT_EQ(install().read_record(),
            record_text(install().directory_text(), address->port, address->token));
}

TEST_F(SessionReuse, AnUnprivilegedUsersSecondStartReusesItsLiveServer) {
  // The server is not dumpable: its descriptors do not show to another process of its user
  // that is not privileged, which must still know it for its own.
  if (::geteuid() == 0) {
    std::error_code ec;
    // Run as root, the test gives the install tree to another user, so that the unprivileged
    // launcher can write there. The root folder is done by itself because the iteration below
    // covers just its contents; lchown changes a link itself, not its target.
    ASSERT_EQ(::lchown(install().root().c_str(), 65534, 65534), 0);
    for (const auto& entry : fs::recursive_directory_iterator(install().root(), ec)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    }
  }
  host_options first_options;
  first_options.local_app_data = install().app_data().string();
  first_options.unprivileged = true;
  first_options.shell = shell_behaviour{0, install().root() / "release-first"};
  auto first = install().start(first_options);
  ASSERT_TRUE(first);
  ASSERT_EQ(install().wait_for_shell_calls(1).size(), 1u) << first->error_output();

  host_options second_options = first_options;
  // Without a file to wait for, the second shell ends at once. Otherwise run_to_end would wait for
  // release-first, which is touched only after it returns.
  second_options.shell.wait_for.clear();
  const auto outcome = run_to_end(second_options);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.error_output;
  const auto calls = install().shell_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], calls[0]);

  touch(install().root() / "release-first");
  EXPECT_EQ(first->wait(), 0);
}

TEST_F(SessionReuse, LiveServerWithAnotherTokenIsNotReused) {
  const auto release = install().root() / "release";
  auto first = install().start(shell_behaviour{0, release});
  ASSERT_TRUE(first);
  const auto calls = install().wait_for_shell_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  const auto live = parse_page_url(calls[0]);
  ASSERT_TRUE(live);
  // Right folder and right port, but a token the running server was not given. The launcher must
  // neither reuse that server nor adopt either token, and since the live port is taken, it has to
  // bind another.
  install().write_record(record_text(install().directory_text(), live->port, recorded_token));

  const auto address = run_successfully();
  ASSERT_TRUE(address);
  EXPECT_NE(address->port, live->port);
  EXPECT_NE(address->token, live->token);
  EXPECT_NE(address->token, recorded_token);
  EXPECT_EQ(install().read_record(),
            record_text(install().directory_text(), address->port, address->token));

  // The first server has to stay up until here, or its port would be free and the check for a
  // different port would prove nothing.
  touch(release);
  EXPECT_EQ(first->wait(), 0);
}

TEST_F(SessionReuse, DamagedRecordDecodesNothing) {
  // The port file serves as the detector: a server on its port means that the record was thrown
  // away whole, a server on the recorded port means that it was decoded.
  const auto port_file_port = free_port();
  install().write_port_file(std::to_string(port_file_port));
  const struct {
    std::string name;
    std::string suffix;
    bool whole_record_kept;
  } cases[] = {
      {"trailing white space", " \n\t\r", true},
      {"trailing text", " x", false},
      {"a second value", "{}", false},
      {"cut short", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Free: a decoded record's port is the one the new server binds.
    const auto recorded_port = free_port();
    auto record = record_text(install().directory_text(), recorded_port, recorded_token);
    // Takes off the closing brace, leaving an object that never ends; the suffix of this case is
    // empty.
    if (c.name == "cut short") record.pop_back();
    install().write_record(record + c.suffix);
    const auto address = run_successfully();
    ASSERT_TRUE(address);
    // White space after the object is allowed, so " \n\t\r" keeps the recorded port. With " x",
    // "{}" or the missing brace, not even the intact Port member before the damage counts.
    EXPECT_EQ(address->port, c.whole_record_kept ? recorded_port : port_file_port);
  }
}

TEST_F(SessionReuse, WronglyTypedMemberEmptiesOnlyItsField) {
  const auto recorded_port = free_port();
  const auto port_file_port = free_port();
  install().write_port_file(std::to_string(port_file_port));
  const auto directory = install().directory_text();
  // The folder goes through the JSON writer because these records are put together by hand, and a
  // character that needs escaping would damage the whole record instead of one member.
  std::string quoted_directory;
  core::append_json_string(quoted_directory, directory);
  // A number as token leaves the port usable. A port given as text, or 70000, which is above the
  // largest port 65535, counts as no port, and the port file decides.
  const struct {
    std::string name;
    std::string record;
    std::uint16_t port;
  } cases[] = {
      // Token empty: no reuse, but the port still counts.
      {"token as number",
       "{\"Directory\":" + quoted_directory + ",\"Port\":" + std::to_string(recorded_port) +
           ",\"Token\":5}",
       recorded_port},
      {"port as text",
       "{\"Directory\":" + quoted_directory + ",\"Port\":\"" + std::to_string(recorded_port) +
           "\",\"Token\":\"" + recorded_token + "\"}",
       port_file_port},
      {"port out of range",
       "{\"directory\":" + quoted_directory + ",\"PORT\":70000,\"token\":\"" + recorded_token +
           "\"}",
       port_file_port},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each run saves a record with its own port, which would outrank the port file in the next
    // case if it were not overwritten here.
    install().write_record(c.record);
    const auto address = run_successfully();
    ASSERT_TRUE(address);
    EXPECT_EQ(address->port, c.port);
  }
}

TEST_F(SessionReuse, RecordedPortOutranksThePortFileUntilTheRecordIsDamaged) {
  const auto first_port = free_port();
  install().write_port_file(std::to_string(first_port));
  // With no record yet, the port file decides. This run also saves a record with first_port, on
  // which the next step depends.
  auto address = run_successfully();
  ASSERT_TRUE(address);
  EXPECT_EQ(address->port, first_port);

  const auto second_port = free_port();
  // The port file now names another port, but the record still wins. The final newline matters
  // later, when this file is read for its port and must still give second_port.
  install().write_port_file(std::to_string(second_port) + "\n");
  address = run_successfully();
  ASSERT_TRUE(address);
  EXPECT_EQ(address->port, first_port);

  // Cut off after the first member name, so no port can be read from it and the port file's
  // second_port comes into play.
  install().write_record("{\"Directory\":");
  address = run_successfully();
  ASSERT_TRUE(address);
  EXPECT_EQ(address->port, second_port);

  // The run above replaced the damaged record with a good one for second_port; unless it is
  // removed, that port would outrank third_port.
  fs::remove(install().record_file());
  const auto third_port = free_port();
  install().write_port_file(std::to_string(third_port));
  address = run_successfully();
  ASSERT_TRUE(address);
  EXPECT_EQ(address->port, third_port);
}

TEST_F(SessionReuse, SystemChosenPortIsPreferredNextTime) {
  // Holds the port file's port until the test ends. The second run thus cannot get it either, and
  // a launcher that ignored the record would be given some other port again.
  const held_port taken;
  ASSERT_NE(taken.port(), 0);
  install().write_port_file(std::to_string(taken.port()));
  const auto first = run_successfully();
  ASSERT_TRUE(first);
  ASSERT_NE(first->port, taken.port());
  const auto second = run_successfully();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->port, first->port);
}

TEST_F(SessionReuse, SavedRecordIsExactPrivateAndEscaped) {
  // A folder name that the JSON writer must escape, and a second start that must still match
  // it byte for byte.
  scratch_directory scratch;
  // The name holds <, >, &, a space, a quote, a backslash and U+2028 as its three UTF-8 bytes. The
  // literal is split before the "f" because a hex escape takes in every hex digit that follows,
  // and \xA8f would be one escape.
  const host_install odd(scratch.path(),
                         "a<b>&c \"d\\e\xE2\x80\xA8"
                         "f");
  ASSERT_TRUE(odd.ok());
  const auto release = odd.root() / "release";
  auto first = odd.start(shell_behaviour{0, release});
  ASSERT_TRUE(first);
  const auto calls = odd.wait_for_shell_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  const auto address = parse_page_url(calls[0]);
  ASSERT_TRUE(address);

  const auto record = odd.read_record();
  ASSERT_TRUE(record);
  const auto parent = scratch.path().string();
  EXPECT_EQ(*record, "{\"Directory\":\"" + parent +
                         "/a\\u003cb\\u003e\\u0026c \\\"d\\\\e\\u2028f\",\"Port\":" +
                         std::to_string(address->port) + ",\"Token\":\"" + address->token + "\"}");
  struct stat info {};
  ASSERT_EQ(::stat(odd.record_file().c_str(), &info), 0);
  // The record holds the token, so no other user may read it.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Nothing but the record is left behind by saving.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(odd.data_folder())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ::testing::ElementsAre("native-session.json"));

  // This start has to read the escaped folder back and find it equal to its own. If it did not, it
  // would start another server, and the address compared below would differ.
  auto second = odd.start();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait(), 0);
  const auto calls_after = odd.shell_calls();
  ASSERT_EQ(calls_after.size(), 2u);
  EXPECT_EQ(calls_after[1], calls[0]);

  touch(release);
  EXPECT_EQ(first->wait(), 0);
}

TEST_F(SessionReuse, FailedSaveFailsTheLaunchAndKeepsTheOldRecord) {
  // The record names another folder, which rules out reuse: the launcher has to start a server and
  // save a new record, and that save is what fails.
  const auto old_record =
      record_text(install().directory_text() + "/elsewhere", free_port(), recorded_token);
  install().write_record(old_record);
  // Readable by the unprivileged launcher, which may load it but not replace it.
  fs::permissions(install().root(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
  fs::permissions(install().record_file(), fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::others_read);
  const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  // Creating, renaming or removing an entry needs write permission on the folder, so the save is
  // refused whatever the mode of the record file itself.
  fs::permissions(install().data_folder(), read_only);

  host_options options;
  options.local_app_data = install().app_data().string();
  // Root is not bound by permission bits, so with a privileged launcher the save would succeed.
  options.unprivileged = true;
  const auto outcome = run_to_end(options);
  // Given back before the checks, so that the scratch folder can be cleared away whatever they
  // find.
  fs::permissions(install().data_folder(), fs::perms::owner_all);

  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.error_output, std::string(box_heading) + std::strerror(EACCES) + "\n");
  EXPECT_EQ(install().read_record(), old_record);
  // The save comes before the shell, so a failed one must end the launch without a client window
  // ever opening.
  EXPECT_THAT(install().shell_calls(), IsEmpty());
}

// The data folder becomes a full file system of its own (a small tmpfs in a private mount
// namespace, holding the old record and a filler file that takes every free block), and the record
// is copied out again when the launcher has ended.
TEST_F(SessionReuse, SaveOnAFullDiskFailsTheLaunchAndKeepsTheOldRecord) {
  // Tries the same flags as the real run below. Containers and hardened systems often forbid them,
  // and that should skip the test, not fail it.
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "this system allows no private mount namespace (unshare -rm)";
  }
  const auto old_record =
      record_text(install().directory_text() + "/elsewhere", free_port(), recorded_token);
  install().write_record(old_record);
  // Lies outside the data folder: the tmpfs vanishes with its mount namespace, and what the script
  // copies here is all the test can see of it.
  const auto out = install().root() / "out";
  fs::create_directory(out);
  // After shift 2, "$@" is the launcher's command. The old record is copied in before dd fills the
  // 64k, in blocks of 4096 bytes, until no space is left; dd is meant to fail, so its status is
  // ignored. The launcher's status is kept before the copies that follow would replace it, and 97
  // sets a failed setup apart from the launcher's own 1.
  const std::string script = R"(
    data=$1 out=$2; shift 2
    cp "$data/native-session.json" "$out/record-before" &&
    mount -t tmpfs -o size=64k,mode=0700 tmpfs "$data" &&
    cp "$out/record-before" "$data/native-session.json" || exit 97
    dd if=/dev/zero of="$data/filler" bs=4096 2>/dev/null
    "$@"; status=$?
    cp "$data/native-session.json" "$out/record-after"
    ls -A "$data" > "$out/listing"
    exit $status)";

  host_options options;
  options.local_app_data = install().app_data().string();
  // The "sh" after the script becomes $0, so the data folder is $1 and the out folder $2; the
  // launcher's command has to follow them.
  options.wrapper = {"unshare",   "-rm", "sh", "-c", script, "sh", install().data_folder().string(),
                     out.string()};
  const auto outcome = run_to_end(options);

  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.error_output, std::string(box_heading) + std::strerror(ENOSPC) + "\n");
  // The old record must survive byte for byte, which rules out a save that empties the file before
  // writing it.
  EXPECT_THAT(platform::read_whole_file(out / "record-after"), IsOkAndHolds(old_record));
  // No half-written temporary file is left beside the record.
  EXPECT_THAT(platform::read_whole_file(out / "listing"),
              IsOkAndHolds(std::string("filler\nnative-session.json\n")));
  EXPECT_THAT(install().shell_calls(), IsEmpty());
}

}  // namespace
}  // namespace clipboard_host::testing
