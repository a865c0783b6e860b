// What the tests of the outgoing clients share: a stand-in upstream run as a child process with
// its records, and a handler that collects what a call received.
#pragma once

#include "clipboard-host/net/http_client.hpp"
#include "tests/support/scratch_directory.hpp"
#include "tests/support/standin_process.hpp"

#include <gtest/gtest.h>
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard_host::net {

using json_records = std::vector<boost::json::object>;

// Sets the URL alone and leaves the method and the rest at their defaults; the tests count on that
// default being GET.
inline outgoing_request get(std::string url) {
  outgoing_request request;
  request.url = std::move(url);
  return request;
}

// Collects what a call received.
struct collected {
  // A list and not a single number, so that a test can tell apart no headers, one call of
  // on_headers and repeated calls.
  std::vector<unsigned> statuses;
  std::string body;

  // Both callbacks capture this, so the object must stay in place until the call has returned.
  // They return true to let the transfer go on, and body chunks are joined in order of arrival.
  response_handler handler() {
    response_handler h;
    h.on_headers = [this](unsigned status) {
      statuses.push_back(status);
      return true;
    };
    h.on_body = [this](std::string_view chunk) {
      body += chunk;
      return true;
    };
    return h;
  }
};

class client_fixture : public ::testing::Test {
 protected:
  // Starts the HTTP stand-in with a scenario; its records go to record_file().
  testing::standin_process start_upstream(const std::string& scenario,
                                          std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--scenario", scenario, "--record", record_file()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto process = testing::standin_process::start(testing::standin_directory() / "http_standin.py",
                                                   arguments);
    if (!process) {
      ADD_FAILURE() << "stand-in did not start: " << process.error().message();
      // There is no process to return at this point, and an ASSERT macro cannot be used in a
      // function that returns a value.
      std::abort();
    }
    return std::move(*process);
  }

  std::string record_file() const { return (scratch_.path() / "upstream.jsonl").string(); }
  std::string proxy_record_file() const { return (scratch_.path() / "proxy.jsonl").string(); }
  const std::filesystem::path& scratch() const { return scratch_.path(); }

  json_records upstream_records() const { return testing::read_records(record_file()); }
  json_records upstream_requests() const {
    return testing::records_of(upstream_records(), "request");
  }

  static std::string url(const testing::standin_process& process, std::string_view path,
                         std::string_view scheme = "http") {
    // The path must bring its own leading slash: port 8080 and path "/a" end the URL in ":8080/a".
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(process.port()) +
           std::string(path);
  }

 private:
  // GoogleTest builds a new fixture for each test, so records do not carry over. Upstreams started
  // within one test write to the same file.
  testing::scratch_directory scratch_;
};

}  // namespace clipboard_host::net
