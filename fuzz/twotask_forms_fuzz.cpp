// The two-task host forms reading a peer's bytes: one value of a host
// numeric, string or character type received into a host buffer, call after
// call while its word says it goes on. The first byte picks the type, the
// second the host length, the third the protocol level, the character sets
// (UTF8 on the wire into WE8ISO8859P1, or no conversion), whether the
// conversion of sets of different widths is in force and whether a word is
// given. Properties: nothing is written outside the host buffer (it ends a
// heap block; the sanitizers watch), a word never claims more bytes than
// the buffer holds, a routine that gives its answer leaves the state stack
// where it found it, and the reads end.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <vector>

#include "fuzz_support.h"
#include "twotask_stream.h"
#include "ttcpeer/ttcpeer.h"
#include "twotask/conversion/byte_moves.h"

namespace {

using twotask_fuzz::Input;

// Host forms and the routine of each (the character types by the character
// routine, the raw and number wire types as byte strings).
constexpr uint8_t kTypes[] = {1,  3,  4,  5,   6,   7,   8,   9,   15,  68,  91,  94,  95,
                              96, 97, 100, 101, 106, 146, 152, 153, 154, 155, 172};

void set_routines(uint8_t *tti) {
  memset(tti, 0, TTCNPI);
  tti[TTC_T_NUM] = tti[TTC_T_BIN] = tti[TTC_T_UB2] = 1;
  for (int t : {1, 8, 96, 146}) tti[t] = 3;
  for (int t : {3, 68}) tti[t] = 11;
  tti[4] = 13;
  for (int t : {5, 97}) tti[t] = 8;
  tti[6] = 10;
  for (int t : {7, 152, 153, 154, 172}) tti[t] = 14;
  for (int t : {9, 15}) tti[t] = 9;
  tti[91] = 12;
  for (int t : {94, 95}) tti[t] = 16;
  for (int t : {100, 101}) tti[t] = 18;
  tti[106] = 17;
  tti[155] = 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const uint8_t type = kTypes[data[0] % sizeof kTypes];
  const int32_t length = data[1] % 64;
  const uint8_t opts = data[2];
  Input in{data + 3, size - 3, 0};
  hstdef hst;
  memset(&hst, 0, sizeof hst);
  uint8_t tti[TTCNPI];
  set_routines(tti);
  uint8_t dummy = 0;
  twotask_fuzz::attach(&hst, &in, &dummy);
  hst.hstflg = HST_CONNECTED | HST_PRONEG | HST_DTYNEG;
  hst.hstpro = 1 + opts % 5;
  hst.hstttc = gytttc;
  hst.hsttti = tti;
  // The peer's host extension: UTF8 on the wire.
  ttcpeer_extension(&hst, 870);
  ttclx *lx = hst_lx(&hst);
  if ((opts & 0x08) != 0) lx->ttclcst = 31;
  lx->ttcflags = (opts & 0x10) != 0 ? TTCLX_CONVERT : 0;
  alignas(16) static uint8_t stack[UCA_SAVE_ROOM];
  memset(stack, 0, sizeof stack);
  hst.hsttts = reinterpret_cast<ttsdef *>(stack);
  hst.hsttte = reinterpret_cast<ttsdef *>(stack + sizeof stack);
  // The host buffer ends its heap block.
  uint8_t *host = static_cast<uint8_t *>(malloc(length > 0 ? static_cast<size_t>(length) : 1));
  const bool with_word = (opts & 0x20) == 0;
  int32_t word = 0;
  for (int calls = 0; calls < 64; ++calls) {
    const int32_t e = ttcmove(&hst, host, length, type, TTC_RECEIVE, with_word ? &word : nullptr);
    FUZZ_CHECK(!with_word || word <= (length > 0 ? length : 0) || (type == 97 && word == length));
    if (ttcfinal(e)) FUZZ_CHECK(hst.hsttts == reinterpret_cast<ttsdef *>(stack));
    if (e != 0 || !with_word || word >= 0) break;
  }
  free(host);
  ttcpeer_extension_free(&hst);
  return 0;
}
