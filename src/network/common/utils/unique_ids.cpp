// Unique and connection identifiers. The first unique identifier of the
// process reads the clock; every later one counts on from the last, so a
// process never issues the same identifier twice however fast it asks.
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include "core/timers/timers.h"
#include "network/common/utils/network_utils.h"
#include "network/common/utils/unique_ids_internal.h"
#include "network/common/utils/utils_trace.h"

// Starts as zeros, so byte 8 differs from 0xE0 until snlui builds the first identifier. It then
// holds the last one issued, and the next is counted from it.
nluid_t nluilast;

namespace {

// Shifting gives big-endian order on any host: 0x01020304 is stored as 01 02 03 04.
void put_be32(uint8_t *out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

void first_uuid(nlstdgd *gd, uint8_t *b) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Seconds are widened before the multiplication, because microseconds since 1970 do not fit in
  // 32 bits.
  const uint64_t us = static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
  // With us = 0x0006123456789ABC, bytes 0 to 5 become 12 34 56 78 9A BC and byte 9 becomes 60.
  b[0] = static_cast<uint8_t>(us >> 40);
  b[1] = static_cast<uint8_t>(us >> 32);
  put_be32(b + 2, static_cast<uint32_t>(us));
  uint16_t r = 0;
  nlrngr(gd, &r);
  b[6] = static_cast<uint8_t>(r >> 8);
  b[7] = static_cast<uint8_t>(r);
  // Also the mark by which snlui knows that an identifier exists; without it every call would
  // start afresh.
  b[8] = 0xE0;
  b[9] = static_cast<uint8_t>(((us >> 48) & 0x0Fu) << 4);
  put_be32(b + 10, static_cast<uint32_t>(gethostid()));
  const uint32_t pid = static_cast<uint32_t>(getpid());
  b[14] = static_cast<uint8_t>(pid >> 8);
  b[15] = static_cast<uint8_t>(pid);
}

// The 48-bit time field plus one; past all ones it carries into the high
// nibble of byte 9, which wraps on its own.
void next_uuid(uint8_t *b) {
  // Counts from the lowest byte up and stops at the first that does not wrap to 0: a field ending
  // in 01 FF ends in 02 00 afterwards.
  for (int i = 5; i >= 0; --i)
    if (++b[i] != 0) return;
  // Reached only when all six bytes wrapped. 60 becomes 70, F0 becomes 00, and the low nibble is
  // kept.
  b[9] = static_cast<uint8_t>((((b[9] >> 4) + 1) & 0x0Fu) << 4 | (b[9] & 0x0Fu));
}

}  // namespace

extern "C" {

int32_t snlui(nlstdgd *gd, nluid_t *out) {
  if (nluilast.nluidbytes[8] != 0xE0)
    first_uuid(gd, nluilast.nluidbytes);
  else
    next_uuid(nluilast.nluidbytes);
  *out = nluilast;
  return 0;
}

int32_t nluicrt(nlstdgd *gd, nluid_t *out) { return snlui(gd, out); }

void nluits(const nluid_t *id, char *buffer) {
  const uint8_t *b = id->nluidbytes;
  // 32 digits, three dashes and the NUL fill the 36 bytes exactly.
  snprintf(buffer, NLUID_TEXT_SIZE,
           "%02X%02X%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
           b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

uint32_t nluifs(const char *text, nluid_t *out) {
  // Looking at 36 characters at most is enough to tell a longer text from one of exactly 35.
  if (text == nullptr || strnlen(text, NLUID_TEXT_SIZE) != NLUID_TEXT_SIZE - 1) return NLUI_BADTEXT;
  unsigned v[NLUID_SIZE];
  const int n = sscanf(text, "%2x%2x%2x%2x%2x%2x-%2x%2x-%2x%2x-%2x%2x%2x%2x%2x%2x", &v[0], &v[1],
                       &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11],
                       &v[12], &v[13], &v[14], &v[15]);
  // Values are parsed into v first, so a rejected text leaves *out untouched.
  if (n != NLUID_SIZE) return NLUI_BADTEXT;
  for (int i = 0; i < NLUID_SIZE; ++i) out->nluidbytes[i] = static_cast<uint8_t>(v[i]);
  return 0;
}

// Adds bytes eight apart and weights each sum by a power of two. Byte 5, the fastest-counting one,
// has weight 1, so a step from 10 to 11 there raises the hash by 1.
uint32_t nluihash(const nluid_t *id) {
  const uint8_t *b = id->nluidbytes;
  auto pair = [b](int i) { return static_cast<uint32_t>(b[i]) + b[i + 8]; };
  return pair(0) * 32 + pair(1) * 16 + pair(2) * 8 + pair(3) * 4 + pair(4) * 2 + pair(5) +
         pair(6) * 128 + pair(7) * 64;
}

uint32_t nluihkey(const void *id, size_t) { return nluihash(static_cast<const nluid_t *>(id)); }

// The sense is the reverse of memcmp: 1 means equal.
int nluiheql(const void *id1, size_t, const void *id2, size_t) {
  return memcmp(id1, id2, NLUID_SIZE) == 0 ? 1 : 0;
}

int32_t nlidg8(nlstdgd *gd, uint8_t out[8]) {
  nlu_trace(gd, NLU_FN_IDG8, __LINE__, NLDT_LEVEL_ADMIN, NLDT_MSG_ENTRY);
  // The process id takes bytes 0 to 3 and the clock bytes 4 to 7, so out must have room for eight;
  // the array size in the parameter is not enforced.
  put_be32(out, static_cast<uint32_t>(getpid()));
  put_be32(out + 4, sltmgcs(nullptr));
  nlu_trace(gd, NLU_FN_IDG8, __LINE__, NLDT_LEVEL_ADMIN, NLDT_MSG_EXIT);
  return 0;
}

}  // extern "C"
