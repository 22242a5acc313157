// A database server stand-in for the network interface's tests, started
// from the home's bin/. It opens the server side of a connection with the
// interface's open (no client flag) and echoes every byte it receives
// through the session handle the open hands back, until the client leaves.
//
//   (no argument)  started by its client through the bequeath adapter:
//                  takes the connection it was handed over
//   prespawn       a pre-spawned server: the connect text comes from
//                  NITEST_CONNECT; it serves clients until its open says
//                  to end
//
// With NITEST_RESULTS set, each open and disconnect appends its result
// ("open 0", "disconnect 6420") to that file.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "network/session/data/data_engine.h"
#include "niserver/server_open.h"

namespace {

void note(const char *what, int rc) {
  const char *path = getenv("NITEST_RESULTS");
  if (path == nullptr) return;
  FILE *f = fopen(path, "a");
  if (f == nullptr) return;
  fprintf(f, "%s %d\n", what, rc);
  fclose(f);
}

// Echoes until the peer closes; a line "COMMAND=SHUTDOWN" is echoed too.
void echo(nscxd *handle) {
  char buf[512];
  for (;;) {
    const long n = nsdrecv(handle, buf, sizeof buf);
    if (n <= 0) return;
    if (nsdsend(handle, buf, n) != n) return;
  }
}

}  // namespace

int main(int argc, char **argv) {
  const bool prespawn = argc > 1 && strcmp(argv[1], "prespawn") == 0;
  const char *text = prespawn ? getenv("NITEST_CONNECT") : TESTBED_BEQUEATHED;
  if (text == nullptr) return 2;
  for (;;) {
    void *vec[3] = {};
    ifccdf cur;
    const int rc = testbed_server_open(text, NIOQRM_HANDLE, vec, &cur);
    note("open", rc);
    if (rc != 0) return prespawn && rc == NIE_NOTCONN ? 0 : 3;
    echo(static_cast<nscxd *>(vec[1]));
    const int ds = nioqds(&cur, 0);
    note("disconnect", ds);
    if (!prespawn || ds != NIE_STAYS) return ds == 0 ? 0 : 4;
  }
}
