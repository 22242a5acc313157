// How the test servers in the home's bin/ open their side of a connection:
// with the network interface's open, without the client flag. A server its
// client started (bequeathed) is given no text and takes over the pipes it
// was handed; one that a listener started names "(LOCAL=NO)" and takes the
// client's connection over through the bequeath channel; a pre-spawned one
// brings the text the listener gave it.
#ifndef MORVEX_TESTBED_NISERVER_SERVER_OPEN_H
#define MORVEX_TESTBED_NISERVER_SERVER_OPEN_H

#include <string.h>

#include "network/interface/connection/ni_connection.h"

// The text a bequeathed server opens with when it is given none.
#define TESTBED_BEQUEATHED "(DESCRIPTION=(ADDRESS=(PROTOCOL=beq)))"

// Opens the server side: 0 or the open's error. vec receives the
// connection's vector and, with NIOQRM_HANDLE in flags, its session handle;
// cur is the connection's transport context.
inline int testbed_server_open(const char *text, uint32_t flags, void *vec[3], ifccdf *cur) {
  if (text == nullptr) text = TESTBED_BEQUEATHED;
  memset(cur, 0, sizeof *cur);
  int32_t maxlen = 0;
  // No slot for the operating-system error: the connection keeps the one
  // it is given and writes it on every failed transfer until it closes, long
  // after this frame is gone; without one it keeps the error itself.
  return nioqrm(text, strlen(text), nullptr, flags, vec, cur, &maxlen, nullptr, nullptr, nullptr,
                nullptr);
}

#endif  // MORVEX_TESTBED_NISERVER_SERVER_OPEN_H
