// What the dead-connection timer files share: trace function numbers, the
// timer context the timers live in, and the date text of trace lines.
#ifndef MORVEX_NETWORK_SESSION_TIMERS_TIMERS_INTERNAL_H
#define MORVEX_NETWORK_SESSION_TIMERS_TIMERS_INTERNAL_H

#include <stddef.h>

#include "network/session/global/session_internal.h"
#include "network/session/packets/packets.h"
#include "network/session/timers/dead_connection.h"

// Function names of the timers' trace lines (nltus.msg).
enum {
  NSFN_TIMINI = 3260,
  NSFN_TIMSTART = 3261,
  NSFN_TIMSET = 3262,
  NSFN_TIMEXP = 3263,
  NSFN_TIMCLEAR = 3264,
  NSFN_TIMARMED = 3265,
  NSFN_TIMDEI = 3266,
  NSFN_TIMSBF = 3267,
};

// Room for the date text of a trace line.
enum { NSTIM_DATE_SIZE = 32 };

// The network global of a connection.
static inline nlstdgd *nstimgd(const nsctx *ctx) { return nsgbdgd(&ctx->nsctxgbd); }

// The timer context of the connection timers, or null before the first
// nstimini (and after the standard stop).
static inline ltmctx *nstimltm(const nsctx *ctx) {
  nlstdgd *gd = nstimgd(ctx);
  return gd != nullptr ? gd->ltmctx_nlstdgd : nullptr;
}

// The current date into buf (empty when it cannot be had).
void nstimdate(nlstdgd *gd, char *buf, size_t size);

#endif  // MORVEX_NETWORK_SESSION_TIMERS_TIMERS_INTERNAL_H
