// The stand-in server's LOBs: the LOB and file calls (function code 96)
// against LOBs the server keeps for its session, keyed by the LOB id of
// their locators (bytes 10 to 19). A LOB no call wrote is empty.
//
// Reads send the data after the call as message 14 in the protocol's
// byte-string form (the long form, in chunks, for more than 252 bytes);
// writes read the client's message 14 the same way. Offsets and amounts
// count characters of the locator's width (bytes 8-9, 0 taken as 1) for a
// CLOB, bytes for a BLOB; a read of amount 0 sends the LOB's rest and
// answers the amount 0. The chunk size is the switch --lob-chunk.
#ifndef MORVEX_TESTBED_STANDIN_STANDIN_LOBS_H
#define MORVEX_TESTBED_STANDIN_STANDIN_LOBS_H

#include <stdint.h>

#include "standin/standin.h"

int32_t standin_lob_answer(standin_session *s, ttcpeer_call *call);

#endif  // MORVEX_TESTBED_STANDIN_STANDIN_LOBS_H
