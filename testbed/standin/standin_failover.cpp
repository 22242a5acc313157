// The failover mode a client reports ahead of a call (code 106): the
// server keeps nothing of it, and writes one line per report into
// failover.log beside the call log (type, method, whether a failover is
// under way), where the tests read what the client sent and how often.
#include <string>

#include "standin/standin.h"

int32_t standin_failover_mode(standin_session *s, ttcpeer_call *call) {
  const foidef *f = static_cast<const foidef *>(call->record);
  standin_log_beside(s, "failover.log",
                     std::to_string(f->foityp) + " " + std::to_string(f->foimet) + " " +
                         std::to_string(f->foisit) + "\n");
  return 0;
}
