#include "clipboard-host/platform/child_process.hpp"

#include "clipboard-host/platform/child_process_limits.hpp"
#include "clipboard-host/platform/command_line.hpp"
#include "clipboard-host/platform/inherited_handles_win.hpp"
#include "clipboard-host/platform/windows.hpp"

#include <process.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace clipboard_host::platform {
namespace {

using std::chrono::steady_clock;

// Both ends are made inheritable only so that the child's end can go on the handle list below;
// the parent's end is excluded at once.
struct pipe_pair {
  win::unique_handle read;
  win::unique_handle write;
};

result<pipe_pair> make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inheritable, 0)) return win::last_error();
  pipe_pair pipe{win::unique_handle(read), win::unique_handle(write)};
  const HANDLE ours = child_reads ? pipe.write.get() : pipe.read.get();
  if (!::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0)) return win::last_error();
  return pipe;
}

// A job that kills every process in it when its handle closes, so that whatever the child
// starts goes with it. Nothing when jobs are unavailable; the child alone is killed then.
win::unique_handle make_kill_on_close_job() {
  win::unique_handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return {};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    return {};
  }
  return job;
}

// The started child: killed (with its job) and waited for when this goes away before it ended.
class child_guard {
 public:
  child_guard(win::unique_handle process, HANDLE job) : process_(std::move(process)), job_(job) {}
  child_guard(const child_guard&) = delete;
  child_guard& operator=(const child_guard&) = delete;
  ~child_guard() { kill(); }

  HANDLE process() const { return process_.get(); }

  void kill() {
    if (ended_) return;
    if (job_ == nullptr || !::TerminateJobObject(job_, 1)) ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), INFINITE);
    ended_ = true;
  }
  void mark_ended() { ended_ = true; }

 private:
  win::unique_handle process_;
  HANDLE job_;
  bool ended_ = false;
};

// What the two I/O threads share with the waiting thread.
struct child_io {
  win::unique_handle input;
  std::string_view unwritten;
  win::unique_handle output;
  detail::output_capture captured;
  bool too_large = false;
  DWORD read_error = ERROR_SUCCESS;
};

unsigned __stdcall write_input(void* context) {
  auto& io = *static_cast<child_io*>(context);
  while (!io.unwritten.empty()) {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(io.unwritten.size(), 1 << 20));
    DWORD written = 0;
    // Fails once the child has closed its input or ended: it wants no more of it.
    if (!::WriteFile(io.input.get(), io.unwritten.data(), size, &written, nullptr)) break;
    io.unwritten.remove_prefix(written);
  }
  io.input.reset();
  return 0;
}

unsigned __stdcall read_output(void* context) {
  auto& io = *static_cast<child_io*>(context);
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(io.output.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got,
                    nullptr)) {
      // Broken pipe: every holder of the write end has closed it, the output is complete.
      const DWORD error = ::GetLastError();
      if (error != ERROR_BROKEN_PIPE) io.read_error = error;
      return 0;
    }
    if (!io.captured.append(std::string_view(chunk.data(), got))) {
      io.too_large = true;
      return 0;
    }
  }
}

// A thread whose handle can be waited for with others. Joined when this goes away: by then the
// child is gone, so its pipes are broken; a thread still blocked is cancelled out of its I/O.
class io_thread {
 public:
  io_thread() = default;
  io_thread(const io_thread&) = delete;
  io_thread& operator=(const io_thread&) = delete;
  ~io_thread() {
    if (!handle_) return;
    while (::WaitForSingleObject(handle_.get(), 50) == WAIT_TIMEOUT) {
      ::CancelSynchronousIo(handle_.get());
    }
  }

  result<void> start(unsigned(__stdcall* entry)(void*), child_io& io) {
    const auto handle = ::_beginthreadex(nullptr, 0, entry, &io, 0, nullptr);
    if (handle == 0) return error_code(errno, boost::system::generic_category());
    handle_ = win::unique_handle(reinterpret_cast<HANDLE>(handle));
    return {};
  }

  HANDLE get() const { return handle_.get(); }

 private:
  win::unique_handle handle_;
};

enum class wait_end { signalled, cancelled, deadline };

// Waits until `object` is signalled, the cancel event is set or the deadline passes.
wait_end wait_for(HANDLE object, HANDLE cancel_event, steady_clock::time_point deadline) {
  const std::array<HANDLE, 2> handles{cancel_event, object};
  for (;;) {
    const auto timeout = detail::wait_milliseconds(deadline, steady_clock::now(), INFINITE - 1);
    if (timeout == 0) return wait_end::deadline;
    const DWORD woke = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                                FALSE, static_cast<DWORD>(timeout));
    if (woke == WAIT_OBJECT_0) return wait_end::cancelled;
    if (woke == WAIT_OBJECT_0 + 1) return wait_end::signalled;
    // A time-out is checked against the deadline again; a failed wait (never expected with
    // valid handles) ends like the deadline rather than spinning.
    if (woke != WAIT_TIMEOUT) return wait_end::deadline;
  }
}

result<void> as_error(wait_end end) {
  if (end == wait_end::cancelled) return child_process_errc::cancelled;
  if (end == wait_end::deadline) return child_process_errc::deadline_reached;
  return {};
}

// A started child with what its I/O threads share. Its members go in reverse order: the
// child's guard first, which kills a child still running and so breaks the pipes the threads
// may be blocked on, then the threads are joined, then their shared state and the job go.
struct running_child {
  explicit running_child(std::size_t output_limit)
      : io{{}, {}, {}, detail::output_capture(output_limit)} {}
  running_child(const running_child&) = delete;
  running_child& operator=(const running_child&) = delete;

  win::unique_handle job;
  child_io io;
  io_thread writer;
  io_thread reader;
  std::optional<child_guard> process;
};

// Starts the program, its window hidden, with its standard streams on fresh pipes (standard
// error on the null device) and no other handle inherited, in a job that nothing it starts
// escapes.
result<void> spawn_child(const child_process_options& options, running_child& child) {
  auto input = make_pipe(true);
  if (!input) return input.error();
  auto output = make_pipe(false);
  if (!output) return output.error();
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  win::unique_handle null_device(::CreateFileW(L"NUL", GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                               OPEN_EXISTING, 0, nullptr));
  if (!null_device) return win::last_error();

  std::array<HANDLE, 3> inherited{input->read.get(), output->write.get(), null_device.get()};
  win::inherited_handles attributes;
  if (auto ok = attributes.init(inherited); !ok) return ok.error();

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input->read.get();
  startup.StartupInfo.hStdOutput = output->write.get();
  startup.StartupInfo.hStdError = null_device.get();
  startup.lpAttributeList = attributes.get();

  std::wstring command_line = win::widen(make_windows_command_line(
      win::narrow(options.program.native()), std::span(options.arguments)));
  child.job = make_kill_on_close_job();
  child.io.input = std::move(input->write);
  child.io.unwritten = options.standard_input;
  child.io.output = std::move(output->read);

  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so that nothing it starts escapes the job.
  if (!::CreateProcessW(options.program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        nullptr, &startup.StartupInfo, &started)) {
    return win::last_error();
  }
  win::unique_handle first_thread(started.hThread);
  const bool in_job = child.job && ::AssignProcessToJobObject(child.job.get(), started.hProcess);
  child.process.emplace(win::unique_handle(started.hProcess), in_job ? child.job.get() : nullptr);
  if (::ResumeThread(first_thread.get()) == static_cast<DWORD>(-1)) return win::last_error();
  // Only the child may hold its ends, or its output would never end: they close here.
  return {};
}

// Writes the child's input and reads its output on two threads until the output is complete,
// that is until every holder of its write end has closed it.
result<void> pump_child(running_child& child, const child_process_options& options,
                        HANDLE cancel_event) {
  if (auto ok = child.writer.start(write_input, child.io); !ok) return ok.error();
  if (auto ok = child.reader.start(read_output, child.io); !ok) return ok.error();
  if (auto ok = as_error(wait_for(child.reader.get(), cancel_event, options.deadline)); !ok) {
    return ok.error();
  }
  if (child.io.too_large) return child_process_errc::output_too_large;
  if (child.io.read_error != ERROR_SUCCESS) {
    return error_code(static_cast<int>(child.io.read_error), boost::system::system_category());
  }
  return {};
}

// Waits for the child, whose output is complete, to end, and reads its exit code.
result<exit_status> reap_child(running_child& child, const child_process_options& options,
                               HANDLE cancel_event) {
  child_guard& process = *child.process;
  if (auto ok = as_error(wait_for(process.process(), cancel_event, options.deadline)); !ok) {
    return ok.error();
  }
  process.mark_ended();
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.process(), &code)) return win::last_error();
  return exit_status{static_cast<int>(code), false};
}

}  // namespace

result<child_process_outcome> run_child_process(const child_process_options& options) {
  if (options.cancelled.cancelled()) return child_process_errc::cancelled;

  win::unique_handle cancel_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!cancel_event) return win::last_error();
  const auto registration =
      options.cancelled.on_cancel([event = cancel_event.get()] { ::SetEvent(event); });

  running_child child(options.output_limit);
  if (auto spawned = spawn_child(options, child); !spawned) return spawned.error();
  if (auto pumped = pump_child(child, options, cancel_event.get()); !pumped) {
    return pumped.error();
  }
  auto status = reap_child(child, options, cancel_event.get());
  if (!status) return status.error();
  return child_process_outcome{*status, child.io.captured.take()};
}

}  // namespace clipboard_host::platform
