// Steps of the negotiation codec shared by its files, and the big-endian
// reads and writes of its wire integers.
#ifndef MORVEX_NETWORK_SECURITY_NEGOTIATION_INTERNAL_H
#define MORVEX_NETWORK_SECURITY_NEGOTIATION_INTERNAL_H

#include <stdint.h>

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
int32_t nacomdp(nacomctx *cx, nacomsvc *blk, uint16_t type, const void *data, size_t len,
                uint8_t *owned);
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
