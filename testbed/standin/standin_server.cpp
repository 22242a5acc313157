// The stand-in server process: opens its side of the connection it was
// started for and serves the client's calls until the client leaves.
#include <stdio.h>
#include <unistd.h>

#include "niserver/server_open.h"
#include "standin/standin.h"
#include "standin/standin_cursors.h"

int standin_server_main(const char *text, const standin_switches &sw) {
  const std::string db = standin_db_path();
  std::string why;
  // A home whose database was not made yet gets one; a file that cannot be
  // made or read leaves no accounts, and every logon is refused with the
  // reason on the server's standard error (a bequeathed server shares the
  // client's).
  std::string unavailable;
  if (access(db.c_str(), F_OK) != 0 && standin_db_create(db, &why) != 0) unavailable = why;
  std::vector<standin_user> users;
  if (unavailable.empty() && !standin_db_users(db, &users))
    unavailable = "cannot read the accounts of " + db;
  if (!unavailable.empty()) fprintf(stderr, "tumbix: %s\n", unavailable.c_str());
  standin_session session;
  // Without the database's folder there is no call log: looked for once
  // here, not on every call (a page's calls each failed to open it). A
  // server that logs no statement keeps no call log either: a long-running
  // site would grow it with every call, and pay an open, a write and a
  // close for each.
  std::string call_log = sw.statement_log ? standin_call_log_path() : std::string();
  const size_t slash = call_log.rfind('/');
  if (slash != std::string::npos && access(call_log.substr(0, slash).c_str(), F_OK) != 0) call_log.clear();
  standin_session_init(&session, &sw, std::move(users), call_log);
  session.unavailable = unavailable;
  // The client's statements run on the same file; without it cursors
  // still open and close, and statements fail.
  if (standin_data_open(&session, db, &why) != 0) session.data = nullptr;
  // The simulated database that answers the gateway's blocks keeps its
  // state in the same file. It is made now, before the client can open a
  // transaction that its tables would be made in; when it cannot be made,
  // the first block tries again and fails with the reason.
  standin_sim(&session);

  ttcpeer *peer = ttcpeer_new(sw.level, 0, standin_handle, &session);
  ttcpeer_require_negotiation(peer);
  ttcpeer_memory_limit(peer, STANDIN_CALL_MEMORY);
  if (sw.other_platform) ttcpeer_platform(peer, standin_other_platform);
  hstdef *h = ttcpeer_host(peer);
  if (sw.keep_conversion) hst_lx(h)->ttcflags |= TTCLX_KEEP;
  void *vec[3] = {};
  if (testbed_server_open(text, 0, vec, &h->hstifc) != 0) {
    ttcpeer_release(peer);
    standin_data_close(&session);
    return 3;
  }
  h->hstifv = static_cast<const ifcvdf *>(vec[0]);
  h->hstflg |= HST_CONNECTED;
  ttcpeer_serve(peer);
  nioqds(&h->hstifc, 0);
  ttcpeer_release(peer);
  standin_data_close(&session);
  return 0;
}
