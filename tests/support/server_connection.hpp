// A test's own connection to the server under test over a loopback socket: raw bytes out, answers
// read back, for driving the server byte by byte.
#pragma once

#include "tests/support/waiting.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace clipboard_host::testing {

class server_connection {
 public:
  explicit server_connection(unsigned short port);

  void send(std::string_view bytes);
  // Ends the sending side (a half close); answers can still be read.
  void finish_sending();
  // Reads one answer; nothing when the connection ended first or the deadline passed.
  std::optional<boost::beast::http::response<boost::beast::http::string_body>> read_answer(
      std::chrono::milliseconds deadline = event_limit);
  // True when the server closed the connection (EOF or reset) within the deadline.
  bool closed_by_server(std::chrono::milliseconds deadline = event_limit);
  // True when the server ended the connection in order (EOF) within the deadline, not by a reset.
  bool closed_in_order_by_server(std::chrono::milliseconds deadline = event_limit);
  // Reads whatever arrives until the server closes or the deadline passes.
  std::string read_all(std::chrono::milliseconds deadline = event_limit);
  void close();

 private:
  void set_receive_timeout(std::chrono::milliseconds deadline);
  // Reads one byte: the error that ended the connection, or none when a byte arrived.
  boost::system::error_code read_end(std::chrono::milliseconds deadline);

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::chrono::steady_clock::time_point deadline_;
};

// One request on a fresh connection, returning the answer.
boost::beast::http::response<boost::beast::http::string_body> exchange(unsigned short port,
                                                                       std::string_view request);

}  // namespace clipboard_host::testing
