// Fuzzes one server connection with raw bytes: the HTTP parser, the gate and file serving
// together, over a real loopback socket to a server with a small install folder. The route
// table is the program's own, with every handler that would reach a service (the clipboard,
// PowerShell, the feed, recognition) answering at once instead, so that only our own parsing
// and routing are exercised.
#include "clipboard-host/launcher/service_routes.hpp"
#include "clipboard-host/server/catalogue.hpp"
#include "clipboard-host/server/gate.hpp"
#include "clipboard-host/server/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>

namespace {

namespace fs = std::filesystem;
namespace server = clipboard_host::server;

// The token is fixed so that the corpus can name service routes.
constexpr const char* route_prefix = "/0123456789abcdef0123456789abcdef/";

server::request_handler answering() {
  return [](const server::request&,
            server::request_body&) -> boost::asio::awaitable<server::response> {
    server::response answer;
    answer.body = "route";
    co_return answer;
  };
}

server::route_table without_services(server::route_table routes) {
  for (auto& row : routes) {
    if (std::holds_alternative<server::request_handler>(row.handler)) row.handler = answering();
  }
  return routes;
}

struct fuzz_server {
  fs::path folder;
  server::http_server http{server::server_settings{std::chrono::milliseconds(500)}};
  std::shared_ptr<const server::gate> gate;

  fuzz_server() {
    std::error_code ec;
    folder = fs::temp_directory_path(ec) / ("clipboard-host-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(folder / "engine", ec);
    fs::create_directories(folder / "tutorial", ec);
    std::ofstream(folder / "index.html") << "<!doctype html><title>fuzz</title>";
    std::ofstream(folder / "engine" / "core.js") << "export const x = 1;\n";
    std::ofstream(folder / "tutorial" / "step1.jpg") << std::string(3000, 'j');
    std::ofstream(folder / "secret.txt") << "fuzz-secret-9d2";
    if (!http.listen("127.0.0.1", 0)) std::abort();
    auto catalogue = server::build_catalogue(folder);
    if (!catalogue) std::abort();
    gate = std::make_shared<const server::gate>(
        http.address_text(), route_prefix, *catalogue, folder,
        without_services(clipboard_host::launcher::make_service_routes(
            std::make_shared<clipboard_host::messages::inbox_store>(folder))));
    http.start([g = gate](const server::request& req, server::request_body& body) {
      return (*g)(req, body);
    });
  }
  ~fuzz_server() {
    http.close();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_server instance;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(instance.http.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // "127.0.0.1:PORT" stands in for the literal text "{HOST}" so that the corpus can pass
    // the host check.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (auto at = bytes.find("{HOST}"); at != std::string::npos; at = bytes.find("{HOST}", at)) {
      bytes.replace(at, 6, instance.http.address_text());
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[8192];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      const auto n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    // Nothing outside the catalogue is ever served.
    if (answer.find("fuzz-secret-9d2") != std::string::npos) __builtin_trap();
  }
  ::close(fd);
  return 0;
}
