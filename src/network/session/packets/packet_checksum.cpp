// The packet header and its two checksums. Both checksums use one sum:
// the bytes as little-endian 16-bit words added with end-around carry,
// complemented; the results are stored big-endian like every other header
// number.
#include <string.h>

#include "network/session/packets/packet_layout.h"

extern "C" uint16_t nsck16(uint8_t *buffer, size_t length) {
  // An odd length counts a zero byte as the high half of its last word;
  // storing it keeps the loop to whole words.
  if ((length & 1) != 0) buffer[length] = 0;
  uint32_t sum = 0;
  for (size_t i = 0; i < length; i += 2) {
    sum += static_cast<uint32_t>(buffer[i]) | (static_cast<uint32_t>(buffer[i + 1]) << 8);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

extern "C" void nsphdwr(uint8_t *packet, uint16_t length, uint8_t type, uint8_t flags,
                        uint16_t checks, size_t span) {
  nspput16(packet + NSPHDLN, length);
  nspput16(packet + NSPHDPSM, 0);
  packet[NSPHDTYP] = type;
  packet[NSPHDFLG] = flags;
  nspput16(packet + NSPHDHSM, 0);
  // The packet checksum first: the header checksum then covers it.
  if ((checks & NSPCKPKT) != 0) nspput16(packet + NSPHDPSM, nsck16(packet, span));
  if ((checks & NSPCKHDR) != 0) nspput16(packet + NSPHDHSM, nsck16(packet, NSPHDLEN));
}

extern "C" int nsphdck(uint8_t *header, uint16_t checks) {
  const uint16_t got = nspget16(header + NSPHDHSM);
  // A peer that sends a header checksum is held to it even when none was
  // negotiated.
  if ((checks & NSPCKHDR) == 0 && got == 0) return 0;
  // The field is zeroed for the sum and put back: a packet read ahead is
  // checked again when it is taken.
  nspput16(header + NSPHDHSM, 0);
  const uint16_t sum = nsck16(header, NSPHDLEN);
  nspput16(header + NSPHDHSM, got);
  return sum == got ? 0 : -1;
}

extern "C" int nsppkck(uint8_t *packet, size_t span) {
  const uint16_t got = nspget16(packet + NSPHDPSM);
  const uint16_t header = nspget16(packet + NSPHDHSM);
  nspput16(packet + NSPHDPSM, 0);
  nspput16(packet + NSPHDHSM, 0);
  // The sum of an odd span stores a zero just past it, where a received
  // packet may hold its session identifier: keep that byte.
  const uint8_t kept = packet[span];
  const uint16_t sum = nsck16(packet, span);
  packet[span] = kept;
  nspput16(packet + NSPHDPSM, got);
  nspput16(packet + NSPHDHSM, header);
  return sum == got ? 0 : -1;
}

namespace {

struct nsptname {
  uint8_t type;
  const char *name;
};

const nsptname nsptnames[] = {
    {NSPTCN, "NSPTCN"}, {NSPTAC, "NSPTAC"}, {NSPTRF, "NSPTRF"}, {NSPTRD, "NSPTRD"},
    {NSPTDA, "NSPTDA"}, {NSPTRS, "NSPTRS"}, {NSPTMK, "NSPTMK"}, {NSPTCNL, "NSPTCNL"},
};

}  // namespace

extern "C" const char *nsptnam(uint8_t type) {
  for (const nsptname &row : nsptnames)
    if (row.type == type) return row.name;
  return nullptr;
}
