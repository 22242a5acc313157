// Steps of the negotiation codec shared by its files, and the big-endian
// reads and writes of its wire integers.
#ifndef MORVEX_NETWORK_SECURITY_NEGOTIATION_INTERNAL_H
#define MORVEX_NETWORK_SECURITY_NEGOTIATION_INTERNAL_H

#include <stdint.h>

#include "network/security/common/security_trace.h"
#include "network/security/negotiation/negotiation.h"

inline void nacomput16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

inline void nacomput32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline uint16_t nacomget16(const uint8_t *p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t nacomget32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

extern const uint8_t nacommagic[4];

// Function ids of the codec's trace lines (names in the trace facility's
// message file).
enum : uint32_t {
  NACOM_FN_IN = 2420,
  NACOM_FN_SU = 2421,
  NACOM_FN_SD = 2422,
  NACOM_FN_SA = 2423,
  NACOM_FN_SN = 2424,
  NACOM_FN_RC = 2425,
  NACOM_FN_RP = 2426,
  NACOM_FN_RA = 2427,
  NACOM_FN_TD = 2428,
  NACOM_FN_ER = 2429,
  NACOM_FN_TM = 2430,
};

// A trace line of the codec (component of the framework).
template <typename... A>
inline void nacomtrc(const nacomctx *cx, uint32_t fn, uint32_t line, uint32_t level, int32_t msg,
                     const char *format, A... args) {
  natrline(cx != nullptr ? cx->gd_nacomctx : nullptr, NA_TRC_FRAMEWORK, fn, line, level, msg,
           format, args...);
}
// The entry line of an operation.
void nacomentry(const nacomctx *cx, uint32_t fn);
// The failure line (every error but 2516, which only tells a service it has
// read all its values) and the exit line of an operation; returns err.
int32_t nacomexit(const nacomctx *cx, uint32_t fn, int32_t err);
// A service's name as traced, into buf.
const char *nacomsvcname(uint32_t id, char *buf, size_t size);

// Appends a sub-packet to its block and counts it in the packet (the
// lengths were checked against the 16-bit fields before).
inline void nacomlink(nacompkt *pkt, nacomsvc *blk, nacomsub *sub) {
  if (blk->last_nacomsvc == nullptr)
    blk->first_nacomsvc = sub;
  else
    blk->last_nacomsvc->next_nacomsub = sub;
  blk->last_nacomsvc = sub;
  pkt->subcount_nacompkt++;
  pkt->datalen_nacompkt = static_cast<uint16_t>(pkt->datalen_nacompkt + sub->len_nacomsub);
}

// Zero-filled memory from the allocator tests can make fail; null without.
void *nacomzalloc(size_t size);
// Finds the outgoing block of a service, creating it at the end of the
// list on first use; null without memory.
nacomsvc *nacomfsd(nacomctx *cx, uint16_t svc);
// Appends one value to an outgoing block (type checked by the caller).
// owned hands over a heap buffer the caller built; otherwise the data is
// copied.
// fn is the operation whose trace lines it writes.
int32_t nacomdp(nacomctx *cx, uint32_t fn, nacomsvc *blk, uint16_t type, const void *data,
                size_t len, uint8_t *owned);
// nacomvd with the invalid type traced for operation fn: 0 or 2511.
int32_t nacomtype(const nacomctx *cx, uint32_t fn, uint16_t type, uint32_t *size);
// Marks an outgoing block with an error status.
void nacomstatus(nacomctx *cx, nacomsvc *blk, uint32_t status);
// Frees all blocks, sub-packets and the buffer of a packet and clears it.
void nacompd(nacompkt *pkt);
// The received block of a service, or null.
nacomsvc *nacomgc(nacomctx *cx, uint16_t svc);
// The element size of an array type: 2 or 4, or 0 when arrays of the type
// are not supported.
uint32_t nacomarraysize(uint16_t type);

#endif  // MORVEX_NETWORK_SECURITY_NEGOTIATION_INTERNAL_H
