#include "clipboard-host/launcher/run.hpp"

#include "clipboard-host/core/utf8_path.hpp"
#include "clipboard-host/launcher/local_client.hpp"
#include "clipboard-host/launcher/open_client_shell.hpp"
#include "clipboard-host/launcher/preferred_port.hpp"
#include "clipboard-host/launcher/service_routes.hpp"
#include "clipboard-host/launcher/session.hpp"
#include "clipboard-host/launcher/session_file.hpp"
#include "clipboard-host/launcher/token.hpp"
#include "clipboard-host/platform/environment.hpp"
#include "clipboard-host/platform/executable.hpp"
#include "clipboard-host/platform/files.hpp"
#include "clipboard-host/platform/message_box.hpp"
#include "clipboard-host/recognition/onnx_runtime.hpp"
#include "clipboard-host/server/catalogue.hpp"
#include "clipboard-host/server/gate.hpp"
#include "clipboard-host/server/http_server.hpp"

#include <exception>
#include <filesystem>
#include <memory>

namespace clipboard_host::launcher {
namespace {

constexpr std::string_view data_folder_name = "BrindovaClipboard";

std::filesystem::path data_folder() {
  const auto base = platform::environment_variable("LOCALAPPDATA").value_or("");
  if (base.empty()) return std::filesystem::path(data_folder_name);
  const auto base_folder = core::path_from_utf8(base);
  if (!base_folder) return std::filesystem::path(data_folder_name);
  return *base_folder / data_folder_name;
}

// GET /index.html through the local client; the body is not read.
launch_result<> check_front_end(const session& record) {
  net::outgoing_request probe;
  probe.url = record.origin() + "/index.html";
  net::response_handler handler;
  handler.on_headers = [](unsigned) { return false; };
  const auto status = local_client().perform(probe, handler);
  if (!status) return launch_failure(status.error());
  if (*status != 200) return launch_error{"无法加载本地页面：HTTP " + std::to_string(*status)};
  return {};
}

}  // namespace

std::string launch_failure_text(const launch_error& error) {
  return "无法启动Calvetra客户端。\n\n" + error.text;
}

launch_result<> run() {
  // While this is the only thread.
  recognition::keep_onnx_runtime_telemetry_off();
  // Created before anything else so every later call shares it; it holds no connection or
  // library, so this costs nothing.
  local_client();

  const auto executable = platform::executable_path();
  if (!executable) return launch_failure(executable.error());
  const auto install_folder = executable->parent_path();

  const auto directory = core::utf8_from_path(install_folder);
  if (!directory) return launch_error{"the install folder's path is not valid Unicode"};

  const auto data = data_folder();
  if (auto created = platform::create_private_folders(data); !created) {
    return launch_failure(created.error());
  }

  // A live server from this install folder is reused: one more client shell, no server.
  const session recorded = load_session(data);
  if (can_reuse(recorded, *directory)) return open(recorded);

  // The recorded port is kept even when reuse was refused, so a stale server's port comes back.
  const auto preferred_port =
      has_usable_port(recorded) ? static_cast<unsigned short>(recorded.Port) : read_port_file(data);

  server::http_server http;
  if (auto bound = http.listen("127.0.0.1", preferred_port); !bound) {
    if (auto fallback = http.listen("127.0.0.1", 0); !fallback) {
      return launch_failure(fallback.error());
    }
  }

  auto token = draw_token();
  if (!token) return launch_failure(token.error());

  const session record{*directory, http.port(), *token};
  const std::string route_prefix = "/" + record.Token + "/";

  auto catalogue = server::build_catalogue(install_folder);
  if (!catalogue) return launch_failure(catalogue.error());

  // The inbox's one store, beside the session record; its database is opened on first use.
  auto inbox = std::make_shared<messages::inbox_store>(data);
  auto gate = std::make_shared<const server::gate>(http.address_text(), route_prefix, *catalogue,
                                                   install_folder, make_service_routes(inbox));
  if (auto started = http.start([gate](const server::request& req, server::request_body& body) {
        return (*gate)(req, body);
      });
      !started) {
    return launch_failure(started.error());
  }

  if (auto checked = check_front_end(record); !checked) return checked;

  // Saved only after the self-check, so the record never names a server that did not serve.
  if (auto saved = save_session(data, record); !saved) return launch_failure(saved.error());

  return open(record);
}

}  // namespace clipboard_host::launcher

namespace clipboard_host::launcher {

int run_and_report() {
  launch_error failure;
  try {
    const auto outcome = run();
    if (outcome) return 0;
    failure = outcome.error();
  } catch (const std::exception& unexpected) {
    failure = launch_error{unexpected.what()};
  }
  platform::show_error_box(launch_failure_caption, launch_failure_text(failure));
  return 1;
}

}  // namespace clipboard_host::launcher
