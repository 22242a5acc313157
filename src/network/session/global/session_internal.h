// Helpers shared by the session layer's components: trace function
// numbers and the way into the network global of a handle's data.
#ifndef MORVEX_NETWORK_SESSION_GLOBAL_SESSION_INTERNAL_H
#define MORVEX_NETWORK_SESSION_GLOBAL_SESSION_INTERNAL_H

#include "network/session/global/session.h"
#include "network/transport/framework/transport_internal.h"

// Function names of the session layer's trace lines (nltus.msg); the lines
// go through the transport's trace helper nttrc.
enum {
  NSFN_GBLINI = 3100,
  NSFN_GBLTRM = 3101,
  NSFN_GBLCHK = 3102,
  NSFN_GBLLUP = 3103,
  NSFN_MAL = 3104,
  NSFN_MFR = 3105,
  NSFN_MHWK = 3106,
  NSFN_FIND = 3107,
  NSFN_ERROR = 3108,
  NSFN_CONTROL = 3109,
  NSFN_NOBLOCK = 3110,
  NSFN_NTWRN = 3111,
  NSFN_NTRDN = 3112,
  NSFN_NTRDT = 3113,
  NSFN_NTRNT = 3114,
  NSFN_CPX = 3115,
  NSFN_GETUSER = 3116,
  NSFN_CLOSE = 3117,
  NSFN_INHERIT = 3330,
  NSFN_GIREG = 3720,
  NSFN_GISEND = 3721,
  NSFN_GIINFO = 3722,
  NSFN_GICOMP = 3723,
  NSFN_GIDSTY = 3724,
  NSFN_GIDBG = 3725,
};

// The network global behind a handle's global data, or null.
static inline nlstdgd *nsgbdgd(const nsgbd *gbd) {
  if (gbd == nullptr) return nullptr;
  if (gbd->nsgbdnpd != nullptr) return gbd->nsgbdnpd;
  return gbd->nsgbdgbh != nullptr ? gbd->nsgbdgbh->nsgbunpd : nullptr;
}

// The global handle of a handle's data when its magic is right, else null.
static inline nsgbu *nsgbdgbu(const nsgbd *gbd) {
  if (gbd == nullptr || gbd->nsgbdgbh == nullptr || gbd->nsgbdgbh->nsgbumgc != NS_MAGIC)
    return nullptr;
  return gbd->nsgbdgbh;
}

// The global busy byte of a handle (index nsgbunos of nsgbubit).
static inline uint8_t *nsgbubusy(nsgbu *gbu) {
  return gbu->nsgbubit != nullptr ? &gbu->nsgbubit[gbu->nsgbunos] : nullptr;
}

#endif  // MORVEX_NETWORK_SESSION_GLOBAL_SESSION_INTERNAL_H
