/*
 * Makes a short-lived certificate authority and a server certificate by running openssl three
 * times. The order matters: the self-signed authority comes first, then the server's key and
 * signing request, and finally the authority signs that request. Each step reads files that
 * earlier ones left in the directory, and the first failure ends the sequence.
 */
#include "tests/support/test_certificates.hpp"

#include "tests/support/standin_process.hpp"

#include <fstream>

namespace clipboard_host::testing {
namespace {

// run_program discards the output, so a failed command shows only as io_error, without openssl's
// own message.
result<void> openssl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "openssl");
  auto status = run_program(arguments);
  if (!status) return status.error();
  if (*status != 0) return make_error_code(boost::system::errc::io_error);
  return {};
}

}  // namespace

result<test_certificates> make_test_certificates(const std::filesystem::path& directory,
                                                 const std::vector<std::string>& extra_dns_names) {
  test_certificates files{directory / "ca.pem", directory / "server.pem", directory / "server.key"};
  const auto ca_key = directory / "ca.key";
  const auto request = directory / "server.csr";
  const auto extensions = directory / "server.ext";

  std::string names = "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost";
  // An extra name "a.test" appends ",DNS:a.test" to the list.
  for (const auto& name : extra_dns_names) names += ",DNS:" + name;
  {
    // The inner scope closes the stream, and so flushes it, before openssl reads the file.
    std::ofstream out(extensions);
    out << names << "\n"
        << "basicConstraints=critical,CA:FALSE\n"
        << "keyUsage=critical,digitalSignature,keyEncipherment\n"
        << "extendedKeyUsage=serverAuth\n";
    if (!out) return make_error_code(boost::system::errc::io_error);
  }

  // EC keys keep generation quick.
  const std::vector<std::string> new_key{"-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> make_ca{"req",     "-x509",
                                   "-days",   "2",
                                   "-subj",   "/CN=clipboard-host throwaway test CA",
                                   "-addext", "basicConstraints=critical,CA:TRUE",
                                   "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                                   "-keyout", ca_key.string(),
                                   "-out",    files.ca_file.string()};
  // The key options go right after the "req" subcommand, which must stay first; -nodes leaves the
  // key unencrypted, so no passphrase is asked for.
  make_ca.insert(make_ca.begin() + 1, new_key.begin(), new_key.end());
  if (auto made = openssl(make_ca); !made) return made.error();

  std::vector<std::string> make_request{
      "req",  "-subj",         "/CN=localhost", "-keyout", files.server_key.string(),
      "-out", request.string()};
  make_request.insert(make_request.begin() + 1, new_key.begin(), new_key.end());
  if (auto made = openssl(make_request); !made) return made.error();

  // The server's alternative names enter here through -extfile, as the request itself carries only
  // the subject.
  if (auto made = openssl({"x509", "-req", "-days", "2", "-in", request.string(), "-CA",
                           files.ca_file.string(), "-CAkey", ca_key.string(), "-CAcreateserial",
                           "-extfile", extensions.string(), "-out", files.server_cert.string()});
      !made) {
    return made.error();
  }
  return files;
}

}  // namespace clipboard_host::testing
