// The stand-in server's long columns: a piece of a LONG or LONG RAW value
// of the row a cursor last fetched, from an offset, as much of it as the
// client's buffer holds (code 72 with its all-purpose record at protocol
// level 4 and above, code 26 below).
//
// The client sends the define's description and its access descriptor (the
// image that names its buffer, returned length and indicator by tokens);
// the server answers with that descriptor as the access list of a row
// (message 6) and the piece as the row's one value (message 7), which the
// client's row receive puts where the descriptor says. A piece shorter
// than the buffer is the value's last; past the end the piece is empty. A
// piece is read straight from SQLite's copy of the value: the client's
// buffer size makes the server allocate nothing.
#ifndef MORVEX_TESTBED_STANDIN_STANDIN_LONG_H
#define MORVEX_TESTBED_STANDIN_STANDIN_LONG_H

#include <stdint.h>

#include "standin/standin.h"

// The most bytes of access descriptor one piece call may carry: one
// descriptor with every optional field.
#define STANDIN_MAX_ACCESS 64u

bool standin_long_handles(int fcn);
int32_t standin_long_answer(standin_session *s, ttcpeer_call *call);

#endif  // MORVEX_TESTBED_STANDIN_STANDIN_LONG_H
