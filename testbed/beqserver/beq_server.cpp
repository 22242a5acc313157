// A server the bequeath adapter's tests start: it takes over the pipes it
// was given through the adapter's inherit operation and answers one line
// per request line until the client closes:
//   "uid" -> its user id          "ppid" -> its parent's process id
//   "pid" -> its process id       "env NAME" -> the value, or "-"
//   "peer" -> the peer process id the inherit reported
// Anything else is echoed.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "network/transport/bequeath/bequeath_adapter.h"

int main() {
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  ntgblini(gd, nullptr);
  static const char text[] = "(ADDRESS=(PROTOCOL=beq))";
  ntaddr addr;
  ntres res;
  if (ntacbnd2addr(gd, text, sizeof text - 1, &addr, &res) != 0) return 2;
  ntcxd cxd;
  ntvec *vec = nullptr;
  ntinfo info;
  memset(&info, 0, sizeof info);
  if (ntconn(gd, NTOPEN_INHERIT, &addr, &vec, &cxd, &info, &res) != 0) return 3;
  std::string pending;
  for (;;) {
    uint8_t buf[256];
    size_t len = sizeof buf;
    if (vec->ntvecrdf(&cxd, buf, &len, 0) != 0) break;
    pending.append(reinterpret_cast<char *>(buf), len);
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      std::string reply;
      if (line == "uid") {
        reply = std::to_string(getuid());
      } else if (line == "pid") {
        reply = std::to_string(getpid());
      } else if (line == "ppid") {
        reply = std::to_string(getppid());
      } else if (line == "peer") {
        reply = std::to_string(info.ntinfdad.ntaddu.ntaddubeq.snlpcdpid);
      } else if (line.compare(0, 4, "env ") == 0) {
        const char *v = getenv(line.c_str() + 4);
        reply = v != nullptr ? v : "-";
      } else {
        reply = line;
      }
      reply += "\n";
      size_t n = reply.size();
      if (vec->ntvecwrf(&cxd, reinterpret_cast<const uint8_t *>(reply.data()), &n, 0) != 0) break;
    }
  }
  vec->ntvecdscf(&cxd, 0);
  ntgbltrm(gd);
  nlstdtrm(&gd);
  return 0;
}
