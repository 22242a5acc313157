// The native representation: built once per process over the host data
// table of the network global context, with the sizes and alignments of the
// C types this engine marshals on this machine, and its descriptor.
//
// The byte maps and the floating-point kind are the host table's own; the
// record and its descriptor hang off the table and go with it. Building is
// serialised by one lock, so that global contexts made by several threads
// share one record.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "core/os/os_alloc.h"
#include "network/common/hostdata/host_data.h"
#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/repr/representation.h"

namespace {

std::mutex native_lock;

// The alignment minus one of T inside a record.
template <typename T>
constexpr uint32_t align_in_record() {
  struct probe {
    char c;
    T t;
  };
  return static_cast<uint32_t>(offsetof(probe, t) - 1);
}

struct one_byte_record {
  char c;
};

// Words and big integers stay 32-bit: the records of the layer hold 32-bit
// words.
using word_t = uint32_t;
using bigzel_t = uint32_t;
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "the table's float maps");

bool odd(uint32_t align) { return (align & (align + 1)) != 0; }

void fill_native(const nliftab *t, ncrfid *f) {
  memset(f, 0, sizeof *f);
  f->bits_per_byte = t->bpb_nliftab;
  f->b2_size = sizeof(int16_t);
  f->b4_size = sizeof(int32_t);
  f->b8_size = sizeof(int64_t);
  f->word_size = sizeof(word_t);
  f->ptr_size = sizeof(void *);
  f->float_size = sizeof(float);
  f->double_size = sizeof(double);
  f->bigzel_size = sizeof(bigzel_t);
  f->b1_align = align_in_record<int8_t>();
  f->b2_align = align_in_record<int16_t>();
  f->b4_align = align_in_record<int32_t>();
  f->b8_align = align_in_record<int64_t>();
  f->word_align = align_in_record<word_t>();
  f->ptr_align = align_in_record<void *>();
  f->struct_align = static_cast<uint32_t>(alignof(one_byte_record) - 1);
  f->float_align = align_in_record<float>();
  f->double_align = align_in_record<double>();
  f->bigzel_align = align_in_record<bigzel_t>();
  for (int i = 0; i < 2; ++i) f->b2_order[i] = t->map2_nliftab[i];
  for (int i = 0; i < 4; ++i) f->b4_order[i] = t->map4_nliftab[i];
  for (int i = 0; i < 8; ++i) f->b8_order[i] = t->map8_nliftab[i];
  f->word_order = t->int4map_nliftab;
  f->bigzel_order = t->int4bmap_nliftab;
  f->float_order = t->fltmap_nliftab;
  f->double_order = t->dblmap_nliftab;
  f->flags = (t->flags_nliftab & NLIF_FLOAT_FORMAT) |
             (t->flags_nliftab & (NCRF_TAIL_1 | NCRF_NO_B8ORDER));
  const struct {
    uint32_t align, bit;
  } kinds[] = {{f->b1_align, NCRF_ODD_B1},         {f->b2_align, NCRF_ODD_B2},
               {f->b4_align, NCRF_ODD_B4},         {f->b8_align, NCRF_ODD_B8},
               {f->word_align, NCRF_ODD_WORD},     {f->ptr_align, NCRF_ODD_PTR},
               {f->struct_align, NCRF_ODD_STRUCT}, {f->float_align, NCRF_ODD_FLOAT},
               {f->double_align, NCRF_ODD_DOUBLE}, {f->bigzel_align, NCRF_ODD_BIGZEL}};
  for (const auto &k : kinds)
    if (odd(k.align)) f->flags |= NCRF_ODD_ALIGN | k.bit;
}

// The native record of a network global context, building the host table
// and the record when needed. Called under native_lock.
const ncrfglob *native_locked(nlstdgd *gd) {
  auto *t = static_cast<nliftab *>(gd->ncrf_nlstdgd);
  if (t == nullptr || t->int4map_nliftab == nullptr) {
    if (nlifigbl(gd) != 0) return nullptr;
    t = static_cast<nliftab *>(gd->ncrf_nlstdgd);
  }
  if (t->ncrf_nliftab == nullptr) {
    auto *g = static_cast<ncrfglob *>(slalloc(sizeof(ncrfglob)));
    if (g == nullptr) return nullptr;
    memset(g, 0, sizeof *g);
    fill_native(t, &g->fid);
    if (ncrf_encode(&g->fid, &g->nfid) == 0) {
      free(g);
      return nullptr;
    }
    t->ncrf_nliftab = g;
  }
  return static_cast<const ncrfglob *>(t->ncrf_nliftab);
}

const ncrfglob *native_of_netglobal(nlstdgd *gd) {
  if (gd == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(native_lock);
  return native_locked(gd);
}

const ncrfglob *native_of(ncrogcx *gcx) {
  return gcx != nullptr ? native_of_netglobal(ncro_netglobal(gcx)) : nullptr;
}

}  // namespace

extern "C" {

uint32_t ncrfigbl(ncrogcx *gcx) { return native_of(gcx) != nullptr ? 0 : NCRF_E_NOMEM; }

uint32_t ncrfglft(ncrogcx *gcx, const ncrfid **out) {
  const ncrfglob *g = native_of(gcx);
  if (g == nullptr) return NCRF_E_NOMEM;
  *out = &g->fid;
  return 0;
}

uint32_t ncrfglnf(ncrogcx *gcx, const ncrfidn **out) {
  const ncrfglob *g = native_of(gcx);
  if (g == nullptr) return NCRF_E_NOMEM;
  *out = &g->nfid;
  return 0;
}

uint32_t ncrf_encode(const ncrfid *f, ncrfidn *out) {
  const uint32_t nibbles[] = {f->bits_per_byte, f->b2_size,     f->b4_size,      f->b8_size,
                              f->word_size,     f->ptr_size,    f->float_size,   f->double_size,
                              f->bigzel_size,   f->b1_align,    f->b2_align,     f->b4_align,
                              f->b8_align,      f->word_align,  f->ptr_align,    f->struct_align,
                              f->float_align,   f->double_align, f->bigzel_align};
  for (size_t i = 1; i < sizeof nibbles / sizeof nibbles[0]; ++i)
    if (nibbles[i] > 15) return 0;
  // The host table's form: byte maps of at most 4, 4, 4 and 8 entries, two
  // to a byte.
  const struct {
    uint32_t size, bound;
    const uint8_t *map;
  } maps[] = {{f->word_size, 4, f->word_order},
              {f->bigzel_size, 4, f->bigzel_order},
              {f->float_size, 4, f->float_order},
              {f->double_size, 8, f->double_order}};
  for (const auto &m : maps)
    if (m.size > m.bound || (m.size & 1) != 0 || (m.size != 0 && m.map == nullptr)) return 0;

  nliftab t;
  memset(&t, 0, sizeof t);
  t.flags_nliftab = f->flags;
  t.bpb_nliftab = f->bits_per_byte;
  const uint32_t sizes[NLIF_SIZES] = {f->b2_size,    f->b4_size,    f->b8_size,
                                      f->word_size,  f->ptr_size,   f->float_size,
                                      f->double_size, f->bigzel_size};
  const uint32_t codes[NLIF_CODES] = {f->b1_align,   f->b2_align,    f->b4_align,
                                      f->b8_align,   f->word_align,  f->ptr_align,
                                      f->struct_align, f->float_align, f->double_align,
                                      f->bigzel_align};
  memcpy(t.size_nliftab, sizes, sizeof sizes);
  memcpy(t.code_nliftab, codes, sizeof codes);
  memcpy(t.map2_nliftab, f->b2_order, sizeof t.map2_nliftab);
  memcpy(t.map4_nliftab, f->b4_order, sizeof t.map4_nliftab);
  memcpy(t.map8_nliftab, f->b8_order, sizeof t.map8_nliftab);
  // The encoder only reads the maps.
  t.int4map_nliftab = const_cast<uint8_t *>(f->word_order);
  t.int4bmap_nliftab = const_cast<uint8_t *>(f->bigzel_order);
  t.fltmap_nliftab = const_cast<uint8_t *>(f->float_order);
  t.dblmap_nliftab = const_cast<uint8_t *>(f->double_order);
  uint8_t bytes[NLIF_DESC_SIZE];
  memset(bytes, 0, sizeof bytes);
  const size_t n = nlif_encode(&t, bytes);
  if (n == 0 || n > NCRF_IDN_MAX) return 0;
  memset(out, 0, sizeof *out);
  memcpy(out->data, bytes, n);
  return static_cast<uint32_t>(n);
}

const ncrfid *ncrf_native_record(nlstdgd *gd) {
  const ncrfglob *g = native_of_netglobal(gd);
  return g != nullptr ? &g->fid : nullptr;
}

const ncrfidn *ncrf_native_descriptor(nlstdgd *gd) {
  const ncrfglob *g = native_of_netglobal(gd);
  return g != nullptr ? &g->nfid : nullptr;
}

}  // extern "C"
