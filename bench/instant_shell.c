/* A stand-in for the client shell that costs next to nothing, so that timing a launch measures
 * clipboard-host itself. Built static by bench/run and staged as BrindovaClient.exe.
 *
 * By default it exits at once with status 0. Two variables, inherited from the launcher:
 *   BENCH_SHELL_URL_FILE  write the page address (the only argument) into this file first;
 *   BENCH_SHELL_HOLD      then wait until SIGTERM or SIGINT and exit 0, keeping the server up.
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t stop = 0;

static void on_signal(int number) {
  (void)number;
  stop = 1;
}

/* Written beside the target and renamed, so a reader never sees half an address. */
static int write_url(const char* file, const char* url) {
  char partial[4096];
  if (snprintf(partial, sizeof partial, "%s.part", file) >= (int)sizeof partial) return -1;
  FILE* out = fopen(partial, "w");
  if (out == NULL) return -1;
  const int written = fputs(url, out) >= 0;
  if (fclose(out) != 0 || !written) return -1;
  return rename(partial, file);
}

int main(int argc, char** argv) {
  const char* url_file = getenv("BENCH_SHELL_URL_FILE");
  if (url_file != NULL && *url_file != '\0' && argc > 1 && write_url(url_file, argv[1]) != 0) {
    return 2;
  }
  if (getenv("BENCH_SHELL_HOLD") == NULL) return 0;

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_signal;
  sigset_t blocked, waiting;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  /* Blocked until sigsuspend, so a signal between the test and the wait is not lost. */
  sigprocmask(SIG_BLOCK, &blocked, &waiting);
  sigdelset(&waiting, SIGTERM);
  sigdelset(&waiting, SIGINT);
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);
  while (!stop) sigsuspend(&waiting);
  return 0;
}
