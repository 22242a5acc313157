// linkcheck's variants of four entries of the network transport stack,
// which its link puts in place of the library's: the session layer's
// signal-handler install, which first appends a line naming the process to
// b.log in the temporary directory, and the TCP/IP adapter's connect,
// which keeps other capability and characteristics words, and urgent write
// and read, which fail with 504 without touching the socket.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "network/session/signals/session_signals.h"
#include "network/transport/tcp/tcp_adapter.h"

namespace {

constexpr char kLogPath[] = "/tmp/b.log";
constexpr char kHere[] = " is here ";
constexpr uint16_t kCapabilities = 0x52C1;    // the library's less 0x0400
constexpr uint16_t kCharacteristics = 0x4380;
constexpr int32_t kUrgentError = 504;

// Appends " is here <pid>\n" to the log. The directory is writable by
// everyone: the open follows no symbolic link planted there, and when it
// fails nothing is written.
void note_install() {
  const int fd = open(kLogPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return;
  char line[sizeof kHere + 24];
  const int n = snprintf(line, sizeof line, "%s%d\n", kHere, static_cast<int>(getpid()));
  if (n > 0 && write(fd, line, static_cast<size_t>(n)) != n) {
    // A short write is as unreported as a failed open.
  }
  close(fd);
}

int urgent_refused(ntcxd *cxd) {
  ntres *res = nttres(cxd);
  if (res != nullptr) {
    res->ntresnt[0] = kUrgentError;
    res->ntresnt[1] = 0;
    res->ntresnt[2] = 0;
  }
  return -1;
}

}  // namespace

extern "C" {

int32_t snssgins(int32_t sig, snssgfn function) {
  note_install();
  return snssgset(sig, function);
}

int nttcon(int op, ntaddr *addr, ntvec **vecout, ntcxd *cxd, ntinfo *info, ntres *res) {
  return nttconwords(op, addr, vecout, cxd, info, res, kCapabilities, kCharacteristics);
}

int nttwru(ntcxd *cxd, const uint8_t *, size_t *) { return urgent_refused(cxd); }

int nttrdu(ntcxd *cxd, uint8_t *, size_t *) { return urgent_refused(cxd); }

}  // extern "C"
