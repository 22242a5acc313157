// Fuzz target: the receive walk over bytes from a peer that needs no
// conversion. The first byte chooses one of a fixed set of descriptors
// (texts, zero-terminated and counted arrays, duplicates, internal
// pointers, varying tails, arrays of pointers, repeated records, a
// discriminated union) and the second the call's memory flags, whether
// the peer stores integers the other way round and text in EBCDIC (the
// reordering walk, which converts what arrives in place), whether its
// pointers are 4 bytes, its words 8 and its 4-byte integers and doubles
// less aligned (the relayout walk, which reads every value at the peer's
// position and size), and whether the value arrives behind its own
// descriptor; the rest is the stream. Each value is
// received into a block the interpreter allocates, then into a caller's
// buffer, and released.
// Checked properties:
//  - every result is 0, out of memory, a malformed descriptor or count, a
//    buffer too short, or the stream's end of input (or, for a descriptor
//    that arrived, an unknown kind);
//  - no block is written past its end, whatever the counts say (the
//    address sanitizer of the replay);
//  - no received block is larger than about twice what arrived (four
//    times from the peer of another layout, whose 4-byte pointers take 8
//    bytes here): counts from the wire, and the sizes in a descriptor that
//    arrived, never size a block up front;
//  - the interpreter's own tables (addresses met, pending frames) hold no
//    more entries than pointer cells arrived: each entry is some 80 bytes
//    against the 4 or 8 of the cell that made it, so they are bounded by
//    the cells, not by the received blocks' factor;
//  - after the release nothing received is left when the call owns
//    received values, and nothing at all once the context ends.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <vector>

#include "fuzz_support.h"
#include "network/common/context/global_context.h"
#include "network/rpc/interp/interpreter.h"
#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream.h"
#include "rpc_hooks.h"

namespace {

using rpcfuzz::held;
using rpcfuzz::kHooks;
using rpcfuzz::user_blocks;

const ncrftypc kChars[] = {{NCRF_K_TEXT, 1, nullptr, nullptr, 1}, {0, 0, nullptr, nullptr, 0}};
const ncrftypc kInt[] = {{NCRF_K_B4, 1, nullptr, nullptr, 4}, {0, 0, nullptr, nullptr, 0}};

struct Labelled {
  uint32_t id;
  char *label;
};
const ncrftypc kLabelled[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 1, nullptr, nullptr, sizeof(Labelled)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(Labelled, id)},
    {NCRF_K_PTR, 0, kChars, nullptr, offsetof(Labelled, label)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},
};

struct Lists {
  uint32_t n;
  uint32_t *items;
  char **names;
  uint32_t *zero;
};
const ncrftypc kNames[] = {{NCRF_K_PTR | NCRF_T_POINTERS, 0, kChars, nullptr, sizeof(char *)},
                           {0, 0, nullptr, nullptr, 0}};
const ncrftypc kLists[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 1, nullptr, nullptr, sizeof(Lists)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(Lists, n)},
    {NCRF_K_PTR, -1, kInt, nullptr, offsetof(Lists, items)},
    {NCRF_K_PTR, 0, kNames, nullptr, offsetof(Lists, names)},
    {NCRF_K_PTR, 0, kInt, nullptr, offsetof(Lists, zero)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},
};

struct Inside {
  uint32_t values[4];
  uint32_t *at;
  uint32_t *a;
  uint32_t *b;
};
const ncrftypc kInside[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 1, nullptr, nullptr, sizeof(Inside)},
    {NCRF_K_B4, 4, nullptr, nullptr, offsetof(Inside, values)},
    {NCRF_K_PTR | NCRF_T_INTERNAL, 1, &kInside[1], nullptr, offsetof(Inside, at)},
    {NCRF_K_PTR, 1, kInt, nullptr, offsetof(Inside, a)},
    {NCRF_K_PTR, 1, kInt, nullptr, offsetof(Inside, b)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},
};

struct Tail {
  uint32_t n;
  uint16_t items[2];
};
struct Tails {
  Tail *a;
  Tail *b;
};
const ncrftypc kTail[] = {
    {NCRF_K_RECORD | NCRF_T_VARYING, 1, nullptr, nullptr, sizeof(Tail)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(Tail, n)},
    {NCRF_K_B2, -1, nullptr, nullptr, offsetof(Tail, items)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},
};
const ncrftypc kTails[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 1, nullptr, nullptr, sizeof(Tails)},
    {NCRF_K_PTR, 1, kTail, nullptr, offsetof(Tails, a)},
    {NCRF_K_PTR, 1, kTail, nullptr, offsetof(Tails, b)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},
};

struct Node {
  uint32_t v;
  Node *next;
};
extern const ncrftypc kNodes[];
const ncrftypc kNodes[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 2, nullptr, nullptr, 2 * sizeof(Node)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(Node, v)},
    {NCRF_K_PTR, 1, kNodes, nullptr, offsetof(Node, next)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},
};

struct Tagged {
  uint32_t d;
  uint16_t *counted;
  union {
    uint16_t two[2];
    uint32_t four;
    char text[4];
  } u;
  uint32_t n;
};
const ncrftypc kTagged[] = {
    {NCRF_K_RECORD | NCRF_T_POINTERS, 1, nullptr, nullptr, sizeof(Tagged)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(Tagged, d)},
    {NCRF_K_PTR | NCRF_T_COUNTAFTER, -6, kInt, nullptr, offsetof(Tagged, counted)},
    {NCRF_K_UNION, -2, nullptr, nullptr, offsetof(Tagged, u)},
    {NCRF_K_B2, 2, nullptr, nullptr, offsetof(Tagged, u)},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(Tagged, u)},
    {NCRF_K_TEXT, 4, nullptr, nullptr, offsetof(Tagged, u)},
    {NCRF_K_UNION_END, 1, nullptr, nullptr, 0},
    {NCRF_K_B4, 1, nullptr, nullptr, offsetof(Tagged, n)},
    {NCRF_K_RECORD_END, 1, nullptr, nullptr, 0},
    {0, 0, nullptr, nullptr, 0},
};

const ncrftypc *const kDescs[] = {kLabelled, kLists, kInside, kTails, kNodes, kTagged};

// The second byte's bit that makes the peer differ in byte orders and
// character code.
constexpr uint8_t kForeign = 0x01;
// The bit that gives the peer another layout.
constexpr uint8_t kOtherLayout = 0x02;
// The bit that sends the value with its own descriptor ahead of it: the
// descriptor comes off the wire too, the sizes of the top block and of
// every pointee included.
constexpr uint8_t kSelfDescribing = 0x04;
uint8_t kWordOrder[4] = {3, 2, 1, 0};
uint8_t kWideWord[8] = {0, 1, 2, 3, 4, 5, 6, 7};
uint8_t kWideWordSwapped[8] = {7, 6, 5, 4, 3, 2, 1, 0};

// A descriptor that arrived may also name a kind that does not exist.
bool known(uint32_t rc, bool self_describing) {
  return rc == 0 || rc == NCRF_E_NOMEM || rc == NCRF_E_DESC || rc == NCRF_E_SHORT ||
         rc == NCRS_E_EOF || (self_describing && rc == NCRF_E_KIND);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const ncrftypc *chosen = kDescs[data[0] % (sizeof kDescs / sizeof kDescs[0])];
  const ncrftypc self[] = {{NCRF_T_SELFDESC, 1, chosen, nullptr, sizeof(void *)}, {0, 0, nullptr, nullptr, 0}};
  const ncrftypc *desc = (data[1] & kSelfDescribing) != 0 ? self : chosen;
  const uint16_t mflg = static_cast<uint16_t>(data[1] & (NCRF_MFLG_TRACK | NCRF_MFLG_OWNS));
  std::vector<uint8_t> wire(data + 2, data + size);
  wire.push_back(0);  // a memory stream wants a buffer even when empty
  uint8_t out[16];

  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  ncrogpm gpm{};
  gpm.mctx = &kHooks;
  ncrogcx *gcx = nullptr;
  FUZZ_CHECK(ncroini(nullptr, &gcx, &gpm, gd) == 0);
  ncroccx call{};
  call.gcx = gcx;
  call.mflg = mflg;
  for (int into_buffer = 0; into_buffer < 2; ++into_buffer) {
    ncrsmem *mem = nullptr;
    ncrsctx *s = nullptr;
    FUZZ_CHECK(ncrsmcmem(gcx, &mem, wire.data(), static_cast<uint32_t>(wire.size() - 1), out,
                         sizeof out) == 0);
    FUZZ_CHECK(ncrsmctx(gcx, &s, mem, NCRS_READ) == 0);
    ncrfctx *cx = nullptr;
    FUZZ_CHECK(ncrfcctx(gcx, &cx, s, nullptr) == 0);
    cx->ncroup = &call;
    cx->ncroupk = NCRF_OWNER_CALL;
    ncrfid peer{};
    if ((data[1] & (kForeign | kOtherLayout)) != 0) {
      const ncrfid *native = ncrf_native_record(gd);
      FUZZ_CHECK(native != nullptr);
      peer = *native;
      if ((data[1] & kForeign) != 0) {
        peer.flags |= NCRF_EBCDIC;
        peer.b2_order[0] = 1;
        peer.b2_order[1] = 0;
        for (uint32_t i = 0; i < 4; ++i) peer.b4_order[i] = 3 - i;
        peer.word_order = kWordOrder;
      }
      if ((data[1] & kOtherLayout) != 0) {
        peer.ptr_size = 4;
        peer.ptr_align = 3;
        peer.word_size = 8;
        peer.word_align = 7;
        peer.word_order = (data[1] & kForeign) != 0 ? kWideWordSwapped : kWideWord;
        peer.b4_align = 1;
        peer.double_align = 3;
      }
      cx->remote = &peer;
      ncrf_compare(native, &peer, &cx->flags, &cx->secf);
    }
    held.largest[NCRM_CLASS_USER] = held.largest[NCRM_CLASS_OWN] = 0;
    alignas(16) uint8_t buffer[sizeof(Inside) * 2 + sizeof(Tagged)] = {};
    void *cell = nullptr;
    const uint32_t rc = into_buffer ? ncrfintn(cx, buffer, desc[0].siz, desc)
                                    : ncrfintn(cx, &cell, 0, desc);
    FUZZ_CHECK(known(rc, desc == self));
    const bool narrow = (data[1] & kOtherLayout) != 0;
    const size_t widening = narrow ? 4 : 2;
    FUZZ_CHECK(held.largest[NCRM_CLASS_USER] <= widening * size + 8192);
    // One address entry and one frame at most per pointer cell that
    // arrived, plus the top value; tables start at their first capacity
    // and double.
    const size_t cells = size / (narrow ? 4 : sizeof(void *)) + 1;
    const size_t entry = sizeof(ncrfpadr) > sizeof(ncrfobj) ? sizeof(ncrfpadr) : sizeof(ncrfobj);
    const size_t first = NCRF_ADDRS > NCRF_FRAMES ? NCRF_ADDRS : NCRF_FRAMES;
    FUZZ_CHECK(held.largest[NCRM_CLASS_OWN] <= entry * 2 * (cells > first ? cells : first) + 8192);
    s->mode = NCRS_FREE;
    FUZZ_CHECK(ncrfintn(cx, nullptr, 0, desc) == 0);
    // What the walk allocated without an owner's release is the caller's:
    // free it here through what the table no longer holds.
    if ((mflg & NCRF_MFLG_OWNS) != 0) FUZZ_CHECK(user_blocks() == 0);
    for (auto it = held.blocks.begin(); it != held.blocks.end();) {
      if (it->second == NCRM_CLASS_USER) {
        free(it->first);
        it = held.blocks.erase(it);
      } else {
        ++it;
      }
    }
    cx->remote = nullptr;
    cx->flags = 0;
    cx->secf = 0;
    ncrf_free_context(&cx);
    ncrsctrm(&s);
    ncrsmtmem(&mem);
  }
  FUZZ_CHECK(ncrotrm(gcx) == 0);
  nlstdtrm(&gd);
  return 0;
}
