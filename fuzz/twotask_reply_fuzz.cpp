// The two-task layer reading a peer's bytes: the driver reading the reply to
// a call (first byte even), and the marshaller's server form reading a call
// (first byte odd). Properties: nothing is written outside the buffers the
// call offered (the sanitizers watch), the returned text length never
// exceeds its buffer, every allocation is released, and the reads end.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <vector>

#include "fuzz_support.h"
#include "twotask_stream.h"
#include "twotask/column/cursor_context.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/driver/two_task_driver.h"
#include "twotask/marshal/function_codes.h"

namespace {

using twotask_fuzz::Input;

int32_t fz_dispatch(const picdef *, uint32_t, void *, int32_t, void *) { return 0; }

// Messages 13, 14 and 16 reach the second callback; a describe block's
// arrays stay in the allocation set, which is released at the end.
int32_t fz_callback2(hstdef *, ucadef *, void *) { return 0; }

void set_routines(uint8_t *tti, int raw) {
  for (uint32_t t = 0; t < TTCNPI; ++t) {
    uint8_t n = 0;
    if (ttcpie[t] == nullptr) n = 0;
    else if (raw && ttcrawok(t)) n = 1;
    else if ((t >= 25 && t <= 31) || t == TTC_T_CUR) n = 4;
    else if (t == TTC_T_PB || t == TTC_T_PW) n = 5;
    else if (ttcpir(t) != nullptr) n = 2;
    else if (ttcrawok(t)) n = 1;
    tti[t] = n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  std::set<void *> allocations;
  twotask_fuzz::live = &allocations;
  Input in{data + 2, size - 2, 0};
  hstdef hst;
  memset(&hst, 0, sizeof hst);
  uint8_t tti[TTCNPI];
  set_routines(tti, data[0] & 0x02);
  uint8_t dummy = 0;
  twotask_fuzz::attach(&hst, &in, &dummy);
  hst.hstflg = HST_CONNECTED | HST_PRONEG | HST_DTYNEG;
  hst.hstpro = 1 + (data[0] >> 2) % 5;
  hst.hstttc = gytttc;
  hst.hsttti = tti;
  hst.hstmalc = twotask_fuzz::alloc;
  hst.hstmfre = twotask_fuzz::release;
  char ebuf[32];
  hst.hstebuf = reinterpret_cast<uint8_t *>(ebuf);
  hst.hstebfs = sizeof ebuf;
  ucadef *uca = static_cast<ucadef *>(calloc(1, sizeof(ucadef)));
  if ((data[0] & 0x01) == 0) {
    char text[40];
    uint16_t textlen = 0;
    uint32_t num = 0;
    verdef ver{text, sizeof text, &textlen, &num};
    // Zeros, so that a run does not depend on what the stack held before.
    char area[16] = {};
    // Slots of addresses, as a pointer column offers them: the peer's
    // descriptors may name them with the pointer flag, and the values go
    // to or come from the buffers they point at, never further.
    uint8_t pointed[2][32] = {};
    void *slots[2] = {pointed[0], pointed[1]};
    const ucatok toks[] = {{area, sizeof area}, ucatokof(slots, sizeof slots, UAC_POINTER, sizeof pointed[0])};
    uint8_t access[64];
    uca->ucahst = &hst;
    uca->ucafcn = 59;
    uca->ucapis = &ver;
    uca->ucatok = toks;
    uca->ucatokc = 2;
    uca->ucauac = access;
    uca->ucauacl = sizeof access;
    uca->ucacal2p = fz_callback2;
    for (int runs = 0; runs < 64; ++runs) {
      const int r = ttcdrv(uca, 0);
      if (r == 0 && hst.hstoer.oerrcd != TTC_ERR_WOULDBLOCK) break;
    }
    FUZZ_CHECK(textlen <= sizeof text);
    FUZZ_CHECK(hst.hstebfl <= sizeof ebuf);
    if (hst.hstwmsg != nullptr) twotask_fuzz::release(nullptr, hst.hstwmsg, "");
  } else {
    alignas(16) static uint8_t stack[UCA_SAVE_ROOM];
    memset(stack, 0, sizeof stack);
    hst.hsttts = reinterpret_cast<ttsdef *>(stack);
    hst.hsttte = reinterpret_cast<ttsdef *>(stack + sizeof stack);
    pisdef record;
    pibdef blocks[UCA_NPIB];
    uint32_t n = 0;
    ttcpip(&hst, data[1], &record, 0, blocks, &n, fz_dispatch, 0x01, nullptr);
    FUZZ_CHECK(n <= UCA_NPIB);
  }
  // Arrays of records received field by field are the caller's to free.
  for (void *p : allocations) free(p);
  free(uca);
  twotask_fuzz::live = nullptr;
  return 0;
}
