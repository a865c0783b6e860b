#include "clipboard-host/platform/listening_process.hpp"

#include "clipboard-host/platform/executable.hpp"
#include "clipboard-host/platform/windows.hpp"
// After <windows.h>, whose types they use; the socket headers before the helper API's.
#include <iphlpapi.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace clipboard_host::platform {
namespace {

// One of the system's TCP tables of listening sockets with their owning processes.
template <class Table>
std::optional<std::vector<char>> listening_table(ULONG family) {
  std::vector<char> buffer(16 * 1024);
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD status =
        ::GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (status == NO_ERROR) return buffer;
    // The table grew between two calls: ask again with its new size.
    if (status != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    buffer.resize(size + 4096);
  }
  return std::nullopt;
}

// The processes listening where a connection to 127.0.0.1:`port` arrives: bound to 127.0.0.1 or
// to any address, directly or through an IPv6 socket that takes IPv4 connections.
std::optional<std::vector<DWORD>> listening_processes(std::uint16_t port) {
  std::vector<DWORD> owners;
  const auto v4 = listening_table<MIB_TCPTABLE_OWNER_PID>(AF_INET);
  if (!v4) return std::nullopt;
  const auto& rows4 = *reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4->data());
  for (DWORD i = 0; i < rows4.dwNumEntries; ++i) {
    const auto& row = rows4.table[i];
    const bool address = row.dwLocalAddr == htonl(INADDR_LOOPBACK) || row.dwLocalAddr == 0;
    if (ntohs(static_cast<u_short>(row.dwLocalPort)) == port && address) {
      owners.push_back(row.dwOwningPid);
    }
  }
  const auto v6 = listening_table<MIB_TCP6TABLE_OWNER_PID>(AF_INET6);
  if (!v6) return std::nullopt;
  const auto& rows6 = *reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6->data());
  static constexpr UCHAR any[16] = {};
  static constexpr UCHAR mapped_loopback[16] = {0, 0, 0,    0,    0,   0, 0, 0,
                                                0, 0, 0xff, 0xff, 127, 0, 0, 1};
  for (DWORD i = 0; i < rows6.dwNumEntries; ++i) {
    const auto& row = rows6.table[i];
    const bool address = std::memcmp(row.ucLocalAddr, any, 16) == 0 ||
                         std::memcmp(row.ucLocalAddr, mapped_loopback, 16) == 0;
    if (ntohs(static_cast<u_short>(row.dwLocalPort)) == port && address) {
      owners.push_back(row.dwOwningPid);
    }
  }
  return owners;
}

// The user SID of a process's token, as bytes.
std::optional<std::vector<char>> user_of(HANDLE process) {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return std::nullopt;
  const win::unique_handle token(raw_token);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<char> information(size);
  if (!::GetTokenInformation(token.get(), TokenUser, information.data(), size, &size)) {
    return std::nullopt;
  }
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(information.data())->User.Sid;
  if (!::IsValidSid(sid)) return std::nullopt;
  const auto* bytes = static_cast<const char*>(sid);
  return std::vector<char>(bytes, bytes + ::GetLengthSid(sid));
}

std::optional<std::wstring> image_of(HANDLE process) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 6; ++attempt) {
    DWORD size = static_cast<DWORD>(path.size());
    if (::QueryFullProcessImageNameW(process, 0, path.data(), &size)) {
      path.resize(size);
      return path;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    path.resize(path.size() * 2);
  }
  return std::nullopt;
}

// File names on Windows do not tell letter case apart.
bool same_file_name(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool own_program_listens_on(std::uint16_t port) {
  const auto owners = listening_processes(port);
  if (!owners || owners->empty()) return false;
  const auto own_executable = executable_path();
  const auto own_user = user_of(::GetCurrentProcess());
  if (!own_executable || !own_user) return false;
  for (const DWORD pid : *owners) {
    const win::unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    const auto image = image_of(process.get());
    if (!image || !same_file_name(*image, own_executable->wstring())) return false;
    if (user_of(process.get()) != own_user) return false;
  }
  return true;
}

}  // namespace clipboard_host::platform
