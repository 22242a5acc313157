// Steps and trace ids shared by the framework's files.
#ifndef MORVEX_NETWORK_SECURITY_SERVICES_INTERNAL_H
#define MORVEX_NETWORK_SECURITY_SERVICES_INTERNAL_H

#include <stdint.h>

#include "network/security/common/security_trace.h"
#include "network/security/services/services.h"

// Function ids of the framework's trace lines (names in the trace
// facility's message file).
enum : uint32_t {
  NA_FN_INIT = 2440,
  NA_FN_CONNECT = 2441,
  NA_FN_DISC = 2442,
  NA_FN_CTL = 2443,
  NA_FN_CONTROL = 2444,
  NA_FN_SSKY = 2445,
  NA_FN_SVCTX = 2446,
  NA_FN_FRCTX = 2447,
  NA_FN_BANNER = 2448,
  NA_FN_GBLINI = 2449,
  NA_FN_GBLTRM = 2450,
  NA_FN_CLIENT = 2451,
  NA_FN_SERVER = 2452,
  NA_FN_COCO = 2453,
};

// A trace line of the framework on the global context gd.
template <typename... A>
inline void natrc(nlstdgd *gd, uint32_t fn, uint32_t line, uint32_t level, int32_t msg,
                  const char *format, A... args) {
  natrline(gd, NA_TRC_FRAMEWORK, fn, line, level, msg, format, args...);
}

// An internal error number (2501-3500) as the callers see it: 12699.
inline int32_t na_mapinternal(int32_t err) {
  return err >= NAE_INTERNAL_FIRST && err <= NAE_INTERNAL_LAST ? NAE_INTERNAL : err;
}

// na_banner: the banner of a service (adapter null) or of its adapter
// into buf; returns its length.
size_t na_banner(char *buf, size_t size, const nasvc *row, const char *adapter, size_t adlen,
                 const naversion *ver);

// The exchange once the connection is set up (connect.cpp).
int32_t na_client(nactx *ctx);
int32_t na_server(nactx *ctx);

#endif  // MORVEX_NETWORK_SECURITY_SERVICES_INTERNAL_H
