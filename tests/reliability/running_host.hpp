// A test fixture with the real executable serving from a scratch install until the test ends:
// its port and token, raw requests to it, and what the process left behind.
#pragma once

#include "tests/support/host_harness.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/server_connection.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::testing {

class running_host : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    install_.emplace(scratch_.path());
    ASSERT_TRUE(install_->ok());
    // A port of its own keeps these tests off the default port that the launcher tests check.
    install_->write_port_file(std::to_string(free_port()));
    prepare_install(install_->install_folder());
    host_options options;
    options.shell = shell_behaviour{0, release_file()};
    options.local_app_data = install_->app_data().string();
    options.working_directory = working_directory();
    options.wrapper = wrapper();
    process_ = install_->start(options);
    ASSERT_TRUE(process_);
    const auto calls = install_->wait_for_shell_calls(1);
    ASSERT_EQ(calls.size(), 1u) << process_->error_output();
    const auto address = parse_page_url(calls[0]);
    ASSERT_TRUE(address) << calls[0];
    address_ = *address;
  }

  void TearDown() override {
    if (!process_) return;
    touch(release_file());
    EXPECT_EQ(process_->wait(), 0);
  }

  // Adds files to the install folder before the program starts and reads its catalogue.
  virtual void prepare_install(const std::filesystem::path& /*install_folder*/) {}

  // Words run in front of the launcher (host_options::wrapper), such as a lowered limit.
  virtual std::vector<std::string> wrapper() const { return {}; }

  // Where the launcher starts; a relative PowerShell path is resolved against it.
  virtual std::filesystem::path working_directory() const { return {}; }

  std::filesystem::path release_file() const { return scratch_.path() / "release"; }
  const host_install& install() const { return *install_; }
  std::uint16_t port() const { return address_.port; }
  const std::string& token() const { return address_.token; }
  std::string host() const { return "127.0.0.1:" + std::to_string(address_.port); }
  std::string route(std::string_view word) const {
    return "/" + address_.token + "/" + std::string(word);
  }
  // The headers a same-origin page request carries.
  std::string same_origin() const {
    return "Origin: http://" + host() + "\r\nSec-Fetch-Site: same-origin\r\n";
  }
  // A GET of `target` that closes the connection after its answer.
  std::string get(std::string_view target, std::string_view extra = "") const {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + host() + "\r\n" +
           std::string(extra) + "Connection: close\r\n\r\n";
  }
  // A POST of `body` to the service route `word` as the page sends it.
  std::string page_post(std::string_view word, std::string_view body) const {
    return "POST " + route(word) + " HTTP/1.1\r\nHost: " + host() + "\r\n" + same_origin() +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
  }
  boost::beast::http::response<boost::beast::http::string_body> send(std::string_view raw) const {
    return exchange(address_.port, raw);
  }

  scratch_directory scratch_;
  std::optional<host_install> install_;
  std::unique_ptr<host_process> process_;
  page_address address_;
};

}  // namespace clipboard_host::testing
