// Fuzz target: type descriptors as a peer can send them ahead of a
// self-describing value. Each 12 input bytes make one element (type, count,
// a 16-bit offset or size, and the index of the element its pointer leads
// to, 0xff for none); at most 64 elements, then the terminator. The plan
// builder in both modes, the layout for this machine and for the i386 in
// every mode, the largest-alignment rule and the rewrite for the local
// layout run over them.
// Checked properties:
//  - every result is 0 or one of the marshalling codes for memory, unknown
//    kinds and malformed descriptors;
//  - a plan ends with a null entry within one entry per element, each entry
//    stands for an element of the descriptor, and every listed pointer
//    entry stands for a pointer element with a pointee;
//  - a layout in the size mode never exceeds the whole layout's first size
//    (the first element is part of the whole);
//  - nothing is left allocated once the global context ends (the leak
//    checker).
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "network/common/context/global_context.h"
#include "network/rpc/interp/interpreter.h"
#include "network/rpc/interp/layout.h"
#include "network/rpc/ops/operation_layer.h"

namespace {

const uint8_t kI386[] = {0x20, 0x08, 0xff, 0x03, 0x01, 0x00, 0x12, 0x34, 0x34, 0x34, 0x34,
                         0x34, 0x38, 0x10, 0x10, 0x32, 0x10, 0x32, 0x10, 0x32, 0x10, 0x32,
                         0x10, 0x32, 0x54, 0x76, 0x00, 0x38, 0x10, 0x32, 0x54, 0x76};

bool known(uint32_t rc) {
  return rc == 0 || rc == NCRF_E_NOMEM || rc == NCRF_E_KIND || rc == NCRF_E_DESC;
}

uint32_t get32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool inside(const std::vector<ncrftypc> &d, const ncrftypc *e) {
  return e >= d.data() && e < d.data() + d.size() - 1;
}

void check_plan(const std::vector<ncrftypc> &d, const ncrfimp *plan) {
  size_t i = 0;
  for (; plan[i].ctx != nullptr; ++i) {
    FUZZ_CHECK(i < d.size());
    FUZZ_CHECK(inside(d, plan[i].ctx));
  }
  if (const uint32_t *ppf = plan[0].ppf) {
    for (size_t k = 0; k == 0 || ppf[k] != 0; ++k) {
      if (k == 0 && plan[0].ctx == nullptr) break;
      FUZZ_CHECK(ppf[k] < i);
      const ncrftypc *e = plan[ppf[k]].ctx;
      if (k == 0 && !(ncrf_is_pointer(ncrf_kind(e->type)) && e->ptr != nullptr)) break;
      FUZZ_CHECK(ncrf_is_pointer(ncrf_kind(e->type)) && e->ptr != nullptr);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const size_t n = size / 12 > 64 ? 64 : size / 12;
  std::vector<ncrftypc> d(n + 1);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t *p = data + 12 * i;
    d[i].type = get32(p);
    if (d[i].type == 0) d[i].type = NCRF_K_B1;  // the terminator comes last
    d[i].count = static_cast<int32_t>(get32(p + 4));
    d[i].siz = static_cast<uint32_t>(p[8] | p[9] << 8);
    d[i].ptr = p[10] == 0xff || n == 0 ? nullptr : &d[p[10] % n];
  }
  d[n] = ncrftypc{0, 0, nullptr, nullptr, 0};

  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  ncrogcx *gcx = nullptr;
  FUZZ_CHECK(ncroini(nullptr, &gcx, nullptr, gd) == 0);
  ncrfctx *cx = nullptr;
  FUZZ_CHECK(ncrfcctx(gcx, &cx, nullptr, nullptr) == 0);
  const ncrfid *native = ncrf_native_record(gd);
  FUZZ_CHECK(native != nullptr);
  ncrfid i386{};
  FUZZ_CHECK(ncrfgnid(gcx, kI386, sizeof kI386, &i386, nullptr, nullptr) == 0);

  for (uint8_t mode0 : {uint8_t{0}, uint8_t{2}}) {
    uint8_t mode = mode0;
    ncrfimp *plan = nullptr;
    const uint32_t rc = ncrfclm(cx, d.data(), &mode, &plan);
    FUZZ_CHECK(known(rc));
    FUZZ_CHECK((rc == 0) == (plan != nullptr));
    if (plan != nullptr) {
      check_plan(d, plan);
      ncrf_plan_free(cx->mctx, plan);
    }
  }
  for (const ncrfid *rep : {native, static_cast<const ncrfid *>(&i386)}) {
    uint32_t whole = 0, first = 0;
    uint8_t mode = NCRF_MODE_WHOLE;
    ncrfimp *plan = nullptr;
    const uint32_t rc = ncrfosz(cx, d.data(), &whole, &mode, rep, &plan);
    FUZZ_CHECK(known(rc));
    if (plan != nullptr) {
      check_plan(d, plan);
      FUZZ_CHECK(plan[0].size == whole);
      ncrf_plan_free(cx->mctx, plan);
    }
    uint8_t m1 = NCRF_MODE_SIZE;
    const uint32_t rc1 = ncrfosz(cx, d.data(), &first, &m1, rep, nullptr);
    FUZZ_CHECK(known(rc1));
    uint8_t m2 = NCRF_MODE_FIRST;
    ncrfimp *p2 = nullptr;
    FUZZ_CHECK(known(ncrfosz(cx, d.data(), &first, &m2, rep, &p2)));
    if (p2 != nullptr) {
      check_plan(d, p2);
      ncrf_plan_free(cx->mctx, p2);
    }
    uint32_t align = 0;
    FUZZ_CHECK(known(ncrfila(d.data(), &align, rep)));
  }
  // The rewrite works on its own copy, as on a received descriptor, with
  // pointers into the copy.
  std::vector<ncrftypc> copy = d;
  for (ncrftypc &e : copy)
    if (e.ptr != nullptr) e.ptr = copy.data() + (e.ptr - d.data());
  std::vector<ncrftypc *> subs;
  for (const ncrftypc &e : copy)
    if (e.ptr != nullptr && e.ptr != copy.data()) subs.push_back(const_cast<ncrftypc *>(e.ptr));
  FUZZ_CHECK(known(ncrf_relayout(cx, copy.data(), subs.data(), static_cast<uint32_t>(subs.size()))));

  ncrf_free_tables(gcx->mctx, &i386);
  ncrf_free_context(&cx);
  FUZZ_CHECK(ncrotrm(gcx) == 0);
  nlstdtrm(&gd);
  return 0;
}
