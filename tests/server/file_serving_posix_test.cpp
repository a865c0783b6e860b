// File serving against POSIX-only kinds of file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "clipboard-host/server/catalogue.hpp"
#include "clipboard-host/server/file_serving.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/waiting.hpp"

namespace clipboard_host::server {
namespace {

using clipboard_host::testing::scratch_directory;

TEST(FileServingPosix, RefusesAFifoWithoutWaitingForAWriter) {
  scratch_directory install;
  const auto fifo = install.path() / "index.html";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  auto served = std::async(std::launch::async,
                           [&] { return serve_file({}, "/index.html", install.path()).status; });
  if (served.wait_for(clipboard_host::testing::event_limit) != std::future_status::ready) {
    // Release the blocked reader so the test ends instead of hanging.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    ADD_FAILURE() << "serving waited on the FIFO";
  }
  EXPECT_EQ(served.get(), http::status::not_found);
}

TEST(CataloguePosix, LeavesOutWhatLinksOutOfTheInstallFolder) {
  scratch_directory root;
  const auto install = root.path() / "install";
  root.write("install/app.js", "x");
  root.write("install/engine/core.js", "x");
  root.write("install/tutorial/step1.jpg", "x");
  const auto secret = root.write("secret.txt", "the key");
  root.write("elsewhere/stolen.js", "x");
  namespace fs = std::filesystem;
  // Outside: a link to a file, a fixed path among them, and a folder of links.
  fs::create_symlink(secret, install / "index.html");
  fs::create_symlink(secret, install / "outside.js");
  fs::create_symlink("../../secret.txt", install / "tutorial" / "relative.jpg");
  fs::create_symlink(root.path() / "elsewhere", install / "linked");
  fs::create_symlink("../linked/stolen.js", install / "engine" / "through-folder.js");
  // Inside: links that stay in the install folder are the folder's own files.
  fs::create_symlink("app.js", install / "same.js");
  fs::create_symlink("../tutorial/step1.jpg", install / "engine" / "inside.js");

  const auto catalogue = build_catalogue(install);
  ASSERT_TRUE(catalogue);
  const std::vector<std::string> paths(catalogue->paths().begin(), catalogue->paths().end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/app.js", "/brindova.png", "/engine/core.js",
                                             "/engine/inside.js", "/same.js", "/style.css",
                                             "/tutorial/step1.jpg"}));
}

TEST(CataloguePosix, FollowsLinkedFoldersAndALinkedInstallFolder) {
  scratch_directory root;
  root.write("real/app.js", "x");
  root.write("real/engine/core.js", "x");
  root.write("real/tutorial/step1.jpg", "x");
  root.write("elsewhere/stolen.js", "x");
  root.write("elsewhere/stolen.jpg", "x");
  root.write("real/shared/moved.jpg", "x");
  namespace fs = std::filesystem;
  // The install folder reached through a link of its own: its plain files are its own.
  fs::create_symlink(root.path() / "real", root.path() / "install");
  // A link on the way to a file: the folder the names are listed from.
  fs::rename(root.path() / "real" / "engine", root.path() / "elsewhere" / "engine");
  fs::create_symlink(root.path() / "elsewhere" / "engine", root.path() / "real" / "engine");
  fs::rename(root.path() / "real" / "tutorial", root.path() / "real" / "shared" / "tutorial");
  fs::create_symlink("shared/tutorial", root.path() / "real" / "tutorial");

  const auto catalogue = build_catalogue(root.path() / "install");
  ASSERT_TRUE(catalogue);
  const std::vector<std::string> paths(catalogue->paths().begin(), catalogue->paths().end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/app.js", "/brindova.png", "/index.html",
                                             "/style.css", "/tutorial/step1.jpg"}));
}

}  // namespace
}  // namespace clipboard_host::server
