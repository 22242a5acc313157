// What the navigator files share: the framing's byte layout, the result
// record a session handle records its errors in, and why a reply could not
// be received.
#ifndef MORVEX_NETWORK_ROUTING_NAVIGATOR_INTERNAL_H
#define MORVEX_NETWORK_ROUTING_NAVIGATOR_INTERNAL_H

#include "network/routing/common/routing_errors.h"
#include "network/routing/common/routing_nv.h"
#include "network/routing/common/routing_trace.h"
#include "network/routing/navigator/navigator.h"
#include "network/routing/select/select_internal.h"

// Header bytes: a request carries type, buffer size and length; a reply
// type and length. Numbers are 16-bit little-endian.
enum {
  NRI_REQHDR = 5,
  NRI_REPHDR = 3,
  NRI_LEN_MAX = 0xFFFF,
};

// Outcomes of receiving a reply.
enum nri_reply_status {
  NRI_REPLY_OK = 0,
  NRI_REPLY_OVERFLOW,  // the peer announced type 11: it could not give the reply
  NRI_REPLY_TOOLONG,   // longer than the reply buffer; its text was left unread
  NRI_REPLY_FAILED,    // a receive error (recorded in the handle's result record)
};

// Receives one reply into buffer (maximum bytes); *length and *type are
// set from the header whenever it arrived.
nri_reply_status nri_receive_reply(nscxd *cxd, size_t *length, uint8_t *type, char *buffer,
                                   size_t maximum);

// The result record the handle's operations record their errors in.
nsres *nri_handle_result(nscxd *cxd);

#endif  // MORVEX_NETWORK_ROUTING_NAVIGATOR_INTERNAL_H
