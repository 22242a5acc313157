// Process environment, random numbers, process control and the state of a
// database connection's descriptor, for the gateway.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "gateway/sosd/sosd.h"

namespace {

// The environment array a CGI front end keeps at start-up.
char **the_environment = nullptr;

}  // namespace

extern "C" const char *swwwge_GetEnv(const char *name) { return getenv(name); }

extern "C" int swwwpe_PutEnv(const char *name, const char *value) {
  char text[2048];
  snprintf(text, sizeof text, "%s=%s", name, value ? value : "");
  // putenv keeps the string itself: it must stay allocated for the life of
  // the process.
  char *kept = strdup(text);
  if (kept == nullptr) return -1;
  return putenv(kept);
}

extern "C" void swwwse_SetEnvironment(char **env) { the_environment = env; }

extern "C" char **swwwge_GetEnvironment(void) { return the_environment; }

extern "C" void swwwsr_SRand(unsigned int seed) { srand(seed); }

extern "C" int swwwr_Rand(void) { return rand(); }

extern "C" void swwwir_InitRand(void) { srand(static_cast<unsigned int>(time(nullptr))); }

extern "C" int swwwcpi_CurrentProcessId(void) { return static_cast<int>(getpid()); }

extern "C" int swwwtp_TerminateProcess(int pid) {
  kill(static_cast<pid_t>(pid), SIGTERM);
  return 1;
}

extern "C" void swwwssm_SetStreamModes(void) {}

extern "C" int swwwdpg_DescriptorPeerGone(int fd) {
  if (fd < 0) return 1;
  struct pollfd p = {fd, POLLIN | POLLRDHUP, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  // A hang-up (a pipe's writer gone, a socket's peer reset or closed) or a
  // descriptor that is no longer valid. Bytes waiting alone are not a
  // sign: the call that reads them says what they mean.
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0 ? 1 : 0;
}
