// A test fixture with a fresh install of the real executable in a scratch folder.
#pragma once

#include "tests/support/host_harness.hpp"
#include "tests/support/scratch_directory.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace clipboard_host::testing {

inline constexpr std::string_view box_heading = "Calvetra\n无法启动Calvetra客户端。\n\n";

struct host_outcome {
  std::optional<int> exit_code;
  std::string error_output;
};

class host_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    install_.emplace(scratch_.path());
    ASSERT_TRUE(install_->ok());
  }

  const host_install& install() const { return *install_; }

  // Starts the launcher and waits for its end.
  host_outcome run_to_end(const host_options& options) const {
    auto process = install_->start(options);
    if (!process) return {};
    const auto code = process->wait();
    return {code, process->error_output()};
  }
  host_outcome run_to_end(const shell_behaviour& shell = {}) const {
    host_options options;
    options.shell = shell;
    options.local_app_data = install_->app_data().string();
    return run_to_end(options);
  }

  // Runs a start whose shell exits at once and returns the address its shell was given.
  std::optional<page_address> run_successfully() const {
    const auto before = install_->shell_calls().size();
    const auto outcome = run_to_end();
    EXPECT_EQ(outcome.exit_code, 0) << outcome.error_output;
    EXPECT_EQ(outcome.error_output, "");
    const auto calls = install_->shell_calls();
    if (calls.size() != before + 1) return std::nullopt;
    return parse_page_url(calls.back());
  }

  scratch_directory scratch_;
  std::optional<host_install> install_;
};

}  // namespace clipboard_host::testing
