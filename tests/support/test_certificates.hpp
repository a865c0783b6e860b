// A throwaway certificate authority and a server certificate it signed, made with the openssl
// command, for TLS stand-ins that clients verify against that authority only.
#pragma once

#include "clipboard-host/core/result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace clipboard_host::testing {

struct test_certificates {
  std::filesystem::path ca_file;      // PEM of the authority: the client's trust
  std::filesystem::path server_cert;  // PEM chain of the server
  std::filesystem::path server_key;   // PEM private key of the server
};

// Writes the files into `directory`. The server certificate names 127.0.0.1, ::1, localhost
// and `extra_dns_names`. Errors: the spawn's errno, or errc::io_error when openssl failed.
result<test_certificates> make_test_certificates(
    const std::filesystem::path& directory, const std::vector<std::string>& extra_dns_names = {});

}  // namespace clipboard_host::testing
