/*
 * Builds catalogues from scratch install folders and checks which URL paths they hold, either as a
 * full list through listed() or one by one through contains(). Three fixed paths are expected
 * whether or not their files exist. The other entries come from the folder: scripts in its root
 * and in engine, and .jpg images in tutorial.
 */
#include "clipboard-host/server/catalogue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/result_matchers.hpp"
#include "tests/support/scratch_directory.hpp"

namespace clipboard_host::server {

// Lets failure messages show a catalogue's paths.
std::ostream& operator<<(std::ostream& out, const file_catalogue& catalogue) {
  for (const auto& path : catalogue.paths()) out << path << ' ';
  return out;
}

namespace {

using clipboard_host::testing::IsOk;
using clipboard_host::testing::scratch_directory;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Copies the paths into plain strings for the matchers. A failed result gives an empty list, so
// callers assert IsOk first; otherwise a failure would look like missing paths.
std::vector<std::string> listed(const result<file_catalogue>& catalogue) {
  if (!catalogue) return {};
  return {catalogue->paths().begin(), catalogue->paths().end()};
}

TEST(Catalogue, ListsScriptsAndTutorialImagesOneFolderDeep) {
  scratch_directory install;
  // The names left out of the expected list each break one rule: deep.js lies a folder too deep,
  // UPPER.JS, Other.Js and shot.JPG have the wrong letter case, and intro.js and picture.jpg have
  // an extension that counts only in another folder.
  for (const char* file :
       {"app.js", "engine/core.js", "engine/lib/deep.js", "tutorial/step1.jpg", "tutorial/big.png",
        "UPPER.JS", "engine/Other.Js", "tutorial/shot.JPG", "tutorial/intro.js",
        "engine/picture.jpg", "page.html", "lib/x.js", "index.html", "style.css"}) {
    install.write(file, "x");
  }

  const auto catalogue = build_catalogue(install.path());

  ASSERT_THAT(catalogue, IsOk());
  EXPECT_THAT(listed(catalogue),
              UnorderedElementsAre("/index.html", "/style.css", "/brindova.png", "/app.js",
                                   "/engine/core.js", "/tutorial/step1.jpg"));
}

TEST(Catalogue, HoldsTheFixedPathsWhenTheFolderIsEmptyOrMissing) {
  scratch_directory install;
  for (const auto& folder : {install.path(), install.path() / "missing"}) {
    SCOPED_TRACE(folder.string());
    const auto catalogue = build_catalogue(folder);
    ASSERT_THAT(catalogue, IsOk());
    // ElementsAre fixes the order too, so the paths must come out alphabetically. A missing folder
    // counts as an empty one, not as an error.
    EXPECT_THAT(listed(catalogue), ElementsAre("/brindova.png", "/index.html", "/style.css"));
  }
}

TEST(Catalogue, TakesTheInstallFolderPathLiterally) {
  // Wildcard characters in the folder's own name are plain characters.
  std::vector<const char*> names = {"Apps[1]", "Apps[1", "Apps]", "安装 目录"};
  // Windows file names cannot hold these characters ("\\" is a separator there).
  if (std::filesystem::path::preferred_separator == '/') {
    names.insert(names.end(), {"we?rd*", "back\\slash"});
  }
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Read as a wildcard pattern, "Apps[1]" would match a folder called Apps1 and "Apps[1" would
    // have an unclosed bracket, so the files written below would be missing from the list.
    scratch_directory install(name);
    install.write("app.js", "x");
    install.write("engine/core.js", "x");
    install.write("tutorial/step1.jpg", "x");

    const auto catalogue = build_catalogue(install.path());

    ASSERT_THAT(catalogue, IsOk());
    EXPECT_THAT(listed(catalogue),
                UnorderedElementsAre("/index.html", "/style.css", "/brindova.png", "/app.js",
                                     "/engine/core.js", "/tutorial/step1.jpg"));
  }
}

TEST(Catalogue, KeepsNonAsciiAndWildcardLikeNamesAsUtf8) {
  scratch_directory install;
  install.write("engine/引擎.js", "x");
  install.write("tutorial/第[1]步.jpg", "x");

  const auto catalogue = build_catalogue(install.path());

  ASSERT_THAT(catalogue, IsOk());
  EXPECT_TRUE(catalogue->contains("/engine/引擎.js"));
  EXPECT_TRUE(catalogue->contains("/tutorial/第[1]步.jpg"));
}

TEST(Catalogue, ContainsComparesWholePathsExactly) {
  scratch_directory install;
  install.write("app.js", "x");
  install.write("engine/core.js", "x");
  const auto catalogue = build_catalogue(install.path());
  ASSERT_THAT(catalogue, IsOk());

  // No path is normalised before the lookup: "/./app.js" and "//app.js" would reach the same file
  // on disk, but they are not entries.
  const struct {
    const char* path;
    bool listed;
  } cases[] = {
      {"/app.js", true},
      {"/engine/core.js", true},
      {"/index.html", true},
      {"/APP.js", false},
      {"app.js", false},
      {"//app.js", false},
      {"/./app.js", false},
      {"/app.js/", false},
      {"/engine\\core.js", false},
      {"/engine/", false},
      {"", false},
      {"/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(catalogue->contains(c.path), c.listed);
  }
}

}  // namespace
}  // namespace clipboard_host::server
