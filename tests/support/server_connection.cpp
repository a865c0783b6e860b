/*
 * Acts as a blocking HTTP client over one loopback connection, with a deadline on reads. Each
 * reading method first turns its time limit into a fixed end time, then reads through a
 * deadline_stream that drives the connection's io_context itself. Bytes received beyond one answer
 * stay in buffer_, where the next read_answer or read_all picks them up. Tests can send raw bytes
 * and then tell an orderly close from a reset.
 */
#include "tests/support/server_connection.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include <gtest/gtest.h>

namespace clipboard_host::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;

server_connection::server_connection(unsigned short port) : socket_(io_) {
  // This overload of connect throws when the connection is refused.
  socket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
}

namespace {

// A socket whose reads fail with a time-out once the deadline has passed. Asio's own blocking
// reads have no deadline, so each read is an asynchronous one run on the connection's own
// io_context for the time that is left.
struct deadline_stream {
  asio::io_context& io;
  asio::ip::tcp::socket& socket;
  std::chrono::steady_clock::time_point deadline;

  using executor_type = asio::ip::tcp::socket::executor_type;
  executor_type get_executor() { return socket.get_executor(); }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    std::size_t got = 0;
    bool done = false;
    socket.async_read_some(buffers, [&](boost::system::error_code e, std::size_t n) {
      ec = e;
      got = n;
      done = true;
    });
    // An io_context that ran out of work stays stopped, and run_until would return at once without
    // this.
    io.restart();
    io.run_until(deadline);
    if (!done) {
      // The cancelled read still completes; data that raced the cancel is kept.
      socket.cancel(ec);
      io.restart();
      // The handler refers to this function's locals, so it has to run before they go out of
      // scope.
      io.run();
    }
    // The cancel above surfaces as operation_aborted; callers see it as a time-out.
    if (ec == asio::error::operation_aborted) ec = asio::error::timed_out;
    return got;
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    const auto n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
};

}  // namespace

void server_connection::set_receive_timeout(std::chrono::milliseconds deadline) {
  // An absolute time covers all the reads of one answer together: with 500 ms allowed, a first
  // read that takes 300 ms leaves 200 ms for the rest.
  deadline_ = std::chrono::steady_clock::now() + deadline;
}

void server_connection::send(std::string_view bytes) {
  asio::write(socket_, asio::buffer(bytes.data(), bytes.size()));
}

void server_connection::finish_sending() {
  boost::system::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

std::optional<http::response<http::string_body>> server_connection::read_answer(
    std::chrono::milliseconds deadline) {
  set_receive_timeout(deadline);
  http::response_parser<http::string_body> parser;
  // Lifts Beast's default size limit, which would turn a large body into an error.
  parser.body_limit(boost::none);
  boost::system::error_code ec;
  deadline_stream stream{io_, socket_, deadline_};
  http::read(stream, buffer_, parser, ec);
  if (ec) return std::nullopt;
  return parser.release();
}

boost::system::error_code server_connection::read_end(std::chrono::milliseconds deadline) {
  set_receive_timeout(deadline);
  char byte;
  boost::system::error_code ec;
  deadline_stream stream{io_, socket_, deadline_};
  const auto n = stream.read_some(asio::buffer(&byte, 1), ec);
  // A byte that arrives means the connection is still delivering data, so the empty code makes
  // both closed checks below answer false.
  return n == 0 ? ec : boost::system::error_code{};
}

bool server_connection::closed_by_server(std::chrono::milliseconds deadline) {
  const auto ec = read_end(deadline);
  // A reset counts as closed here, while closed_in_order_by_server accepts the end of the stream
  // alone. A time-out is neither.
  return ec == asio::error::eof || ec == asio::error::connection_reset;
}

bool server_connection::closed_in_order_by_server(std::chrono::milliseconds deadline) {
  return read_end(deadline) == asio::error::eof;
}

std::string server_connection::read_all(std::chrono::milliseconds deadline) {
  set_receive_timeout(deadline);
  // An earlier read_answer may have taken in more than its own response, so those bytes come
  // first.
  std::string all(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  buffer_.consume(buffer_.size());
  char chunk[4096];
  deadline_stream stream{io_, socket_, deadline_};
  for (;;) {
    boost::system::error_code ec;
    const auto n = stream.read_some(asio::buffer(chunk), ec);
    // The end of the stream, a reset and a time-out all stop the loop, and what was gathered until
    // then is returned.
    if (ec) break;
    all.append(chunk, n);
  }
  return all;
}

void server_connection::close() {
  boost::system::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

http::response<http::string_body> exchange(unsigned short port, std::string_view request) {
  server_connection connection(port);
  connection.send(request);
  auto answer = connection.read_answer();
  EXPECT_TRUE(answer.has_value()) << "no answer to: " << request;
  // EXPECT_TRUE records the failure without stopping the test, so a default response is returned
  // in place of the absent answer.
  return answer ? std::move(*answer) : http::response<http::string_body>{};
}

}  // namespace clipboard_host::testing
