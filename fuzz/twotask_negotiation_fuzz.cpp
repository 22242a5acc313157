// Negotiation and row data read from a peer: the client form reading the
// server's answers to messages 1 and 2 (byte 0 bit 0x01 clear), the server
// form reading the client's messages (set), then one row of three columns
// into access descriptors. Byte 0 also picks the local character set and
// whether the peer is this build's platform; byte 1 the row's types.
// Properties: the level is one the client speaks, every routine number is
// inside the routine table, the kept platform text never overruns, a row
// writes only into the memory the call registered (the sanitizers watch its
// ends) and its returned lengths stay within 16 bits, every allocation is
// released, and the reads end.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>

#include "fuzz_support.h"
#include "twotask_stream.h"
#include "twotask/column/column_transfer.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/negotiation/negotiation.h"

namespace {

using twotask_fuzz::Input;

void **nls_table() {
  static void **table = [] {
    uint32_t status = 0;
    return lxlinit(nullptr, 0, &status);
  }();
  return table;
}

const int16_t kSets[4] = {870, 832, 31, 9999};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  std::set<void *> allocations;
  twotask_fuzz::live = &allocations;
  Input in{data + 2, size - 2, 0};
  const int client = (data[0] & 0x01) == 0;
  hstdef hst;
  memset(&hst, 0, sizeof hst);
  hstex1 *ext = static_cast<hstex1 *>(calloc(1, sizeof(hstex1)));
  ttclx *lx = &ext->hx1osi.hxoclx;
  lxinitc(&lx->ttclxglo, nls_table(), nullptr, 0);
  lx->ttclcst = lx->ttcricst = lx->ttcrocst = kSets[(data[0] >> 1) & 0x03];
  hst.hsteun.hstext = ext;
  uint8_t tti[TTCNPI] = {};
  uint8_t dummy = 0;
  twotask_fuzz::attach(&hst, &in, &dummy);
  hst.hstflg = HST_CONNECTED;
  hst.hstttc = gytttc;
  hst.hsttti = tti;
  hst.hstmalc = twotask_fuzz::alloc;
  hst.hstmfre = twotask_fuzz::release;
  hst.hstpro = 5;
  alignas(16) static uint8_t stack[UCA_SAVE_ROOM];
  memset(stack, 0, sizeof stack);
  hst.hsttts = reinterpret_cast<ttsdef *>(stack);
  hst.hsttte = reinterpret_cast<ttsdef *>(stack + sizeof stack);

  int32_t e = ttcpro(&hst, 0, client);
  FUZZ_CHECK(e != 0 || (hst.hstpro >= 1 && hst.hstpro <= 5));
  if (e == 0) {
    if ((data[0] & 0x10) != 0) hst.hstflg |= HST_SAMEPLAT;
    memset(stack, 0, sizeof stack);
    hst.hsttts = reinterpret_cast<ttsdef *>(stack);
    e = ttcdty(&hst, 0, client);
    for (uint32_t t = 0; t < TTCNPI; ++t) FUZZ_CHECK(tti[t] < GYTTTC_COUNT);
  }
  if (e == 0) {
    // One row: a character column with every slot, an array of raw
    // values, a fixed character column; the types from byte 1.
    uint8_t v0[8], v1[12], v2[6];
    int16_t ind[1];
    uint16_t aln[1], rc[1];
    uint32_t cal[1] = {0};
    const ucatok toks[] = {{v0, sizeof v0}, {ind, 2}, {aln, 2}, {rc, 2},
                           {v1, sizeof v1}, {cal, 4}, {v2, sizeof v2}};
    hst.hsttok = toks;
    hst.hsttokc = 7;
    uint8_t list[32 + 32 + 12] = {};
    uint8_t *u = list;
    uacput16(u, UAC_OFF_FLG, UAC_IND | UAC_ALN | UAC_RCP);
    u[UAC_OFF_DTY] = (data[1] & 0x01) ? 1 : 23;
    uacput32(u, UAC_OFF_BFL, 8);
    uacput32(u, UAC_OFF_BFP, 1);
    uacput32(u, UAC_OFF_IND, 2);
    uacput32(u, UAC_OFF_ALN, 3);
    uacput32(u, UAC_OFF_RCP, 4);
    u += 24;
    uacput16(u, UAC_OFF_FLG, UAC_ARRAY);
    u[UAC_OFF_DTY] = (data[1] & 0x02) ? 23 : 26;
    uacput32(u, UAC_OFF_BFL, 4);
    uacput32(u, UAC_OFF_BFP, 5);
    uacput32(u, UAC_OFF_CAL, 6);
    uacput32(u, UAC_OFF_MAL, 3);
    u += 32;
    uacput16(u, UAC_OFF_FLG, UAC_FIXCHR);
    u[UAC_OFF_DTY] = 1;
    uacput32(u, UAC_OFF_BFL, 6);
    uacput32(u, UAC_OFF_BFP, 7);
    memset(stack, 0, sizeof stack);
    hst.hsttts = reinterpret_cast<ttsdef *>(stack);
    e = ttcacr(&hst, list, nullptr, 0, 3, nullptr, 0);
    FUZZ_CHECK(cal[0] <= 3);
  }
  for (void *p : allocations) free(p);
  free(ext);
  twotask_fuzz::live = nullptr;
  return 0;
}
