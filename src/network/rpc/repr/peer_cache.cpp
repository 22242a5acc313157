// Installing a peer representation in a conversion context: the comparison
// with the native record that yields the conversion flags, and the global
// context's cache of the peers met so far, so that each different peer is
// compared once.
//
// Records are compared field by field and their byte tables over the
// peer's own sizes; a cached entry is a copy of the peer record with its own
// copy of the tables (one allocation, in the decoder's order), freed with
// the global context. Entries are never evicted: a global context meets
// few peers, and the 21st different one is refused.
#include <string.h>

#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/repr/representation.h"

namespace {

// One property of a record and the conversion flag set when it differs.
struct scalar_flag {
  uint32_t ncrfid::*field;
  uint32_t flag;
};

constexpr scalar_flag kSizeAndAlign[] = {
    {&ncrfid::bits_per_byte, NCRF_CV_BPB},
    {&ncrfid::b2_size, 0x10},        {&ncrfid::b4_size, 0x20},
    {&ncrfid::word_size, 0x40},      {&ncrfid::ptr_size, 0x80},
    {&ncrfid::bigzel_size, 0x100},   {&ncrfid::float_size, 0x200},
    {&ncrfid::double_size, 0x400},   {&ncrfid::b1_align, 0x800},
    {&ncrfid::b2_align, 0x1000},     {&ncrfid::b4_align, 0x2000},
    {&ncrfid::word_align, 0x4000},   {&ncrfid::ptr_align, 0x8000},
    {&ncrfid::struct_align, 0x10000}, {&ncrfid::bigzel_align, 0x20000},
    {&ncrfid::float_align, 0x40000}, {&ncrfid::double_align, 0x80000},
};

// Bits of ncrfid.flags whose difference sets a conversion flag.
constexpr struct {
  uint32_t bit, flag;
} kFlagBits[] = {
    {NCRF_EBCDIC, NCRF_CV_CHARS},
    {NCRF_ONES, NCRF_CV_COMPLEMENT},
    {NCRF_TAIL_1, 0x10000},
    {NCRF_DBL_ALIGN, 0x80000},
    {NCRF_FLOAT_KIND, NCRF_CV_FLOATKIND},
};

bool same_table(const uint8_t *a, uint32_t asize, const uint8_t *b, uint32_t bsize) {
  if (asize != bsize) return false;
  if (asize == 0) return true;
  if (a == nullptr || b == nullptr) return a == b;
  return memcmp(a, b, asize) == 0;
}

template <size_t N>
bool same_order(const uint32_t (&a)[N], const uint32_t (&b)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The conversion flags and secondary flags of a peer against the native
// record.
void compare(const ncrfid *native, const ncrfid *peer, uint32_t *flags, uint32_t *secf) {
  uint32_t f = 0;
  for (const auto &s : kSizeAndAlign)
    if (native->*s.field != peer->*s.field) f |= s.flag;
  for (const auto &b : kFlagBits)
    if ((native->flags & b.bit) != (peer->flags & b.bit)) f |= b.flag;
  if (!same_order(native->b2_order, peer->b2_order)) f |= NCRF_CV_B2ORDER;
  if (!same_order(native->b4_order, peer->b4_order)) f |= NCRF_CV_B4ORDER;
  const struct {
    const uint8_t *mine;
    uint32_t msize;
    const uint8_t *theirs;
    uint32_t tsize;
    uint32_t flag;
  } tables[] = {
      {native->word_order, native->word_size, peer->word_order, peer->word_size, 0x400000},
      {native->bigzel_order, native->bigzel_size, peer->bigzel_order, peer->bigzel_size, 0x800000},
      {native->float_order, native->float_size, peer->float_order, peer->float_size, 0x1000000},
      {native->double_order, native->double_size, peer->double_order, peer->double_size,
       0x2000000},
  };
  for (const auto &t : tables)
    if (!same_table(t.mine, t.msize, t.theirs, t.tsize)) f |= t.flag;

  uint32_t s = 0;
  const bool native_pair = (native->flags & NCRF_NO_B8ORDER) != 0;
  const bool peer_pair = (peer->flags & NCRF_NO_B8ORDER) != 0;
  if (native_pair != peer_pair) s |= NCRF_SC_NOB8;
  if (native->b8_size != peer->b8_size) s |= NCRF_SC_B8SIZE;
  if (native->b8_align != peer->b8_align) s |= NCRF_SC_B8ALIGN;
  if (!native_pair && !peer_pair && !same_order(native->b8_order, peer->b8_order))
    s |= NCRF_SC_B8ORDER;
  *flags = f;
  *secf = s;
}

// Whether a cached record describes the same representation as the peer:
// every field, and the byte tables over the peer's sizes.
bool same_peer(const ncrfid *cached, const ncrfid *peer) {
  if (ncrf_same_fields(cached, peer) == 0) return false;
  return same_table(cached->word_order, cached->word_size, peer->word_order, peer->word_size) &&
         same_table(cached->bigzel_order, cached->bigzel_size, peer->bigzel_order,
                    peer->bigzel_size) &&
         same_table(cached->float_order, cached->float_size, peer->float_order,
                    peer->float_size) &&
         same_table(cached->double_order, cached->double_size, peer->double_order,
                    peer->double_size);
}

// A copy of the peer record with its own byte tables (class 2): null when
// memory runs out.
ncrfid *copy_peer(const ncrmctx *m, const ncrfid *peer) {
  auto *copy = static_cast<ncrfid *>(ncrmal(m, sizeof(ncrfid), NCRM_CLASS_OWN));
  if (copy == nullptr) return nullptr;
  *copy = *peer;
  copy->word_order = copy->bigzel_order = copy->float_order = copy->double_order = nullptr;
  const struct {
    const uint8_t *from;
    uint32_t size;
    uint8_t **to;
  } tables[] = {{peer->word_order, peer->word_size, &copy->word_order},
                {peer->bigzel_order, peer->bigzel_size, &copy->bigzel_order},
                {peer->float_order, peer->float_size, &copy->float_order},
                {peer->double_order, peer->double_size, &copy->double_order}};
  uint32_t total = 0;
  for (const auto &t : tables)
    if (t.from != nullptr) total += t.size;
  if (total == 0) return copy;
  auto *block = static_cast<uint8_t *>(ncrmal(m, total, NCRM_CLASS_OWN));
  if (block == nullptr) {
    ncrmfr(m, copy, NCRM_CLASS_OWN);
    return nullptr;
  }
  uint32_t off = 0;
  for (const auto &t : tables) {
    if (t.from == nullptr || t.size == 0) continue;
    memcpy(block + off, t.from, t.size);
    *t.to = block + off;
    off += t.size;
  }
  return copy;
}

}  // namespace

extern "C" {

void ncrf_compare(const ncrfid *native, const ncrfid *peer, uint32_t *flags, uint32_t *secf) {
  compare(native, peer, flags, secf);
}

uint32_t ncrf_install(ncrogcx *gcx, ncrfctx *cx, ncrfid *peer) {
  if (peer == nullptr || peer->bits_per_byte == 0) {
    cx->flags = 0;
    cx->secf = 0;
    cx->remote = peer;
    return 0;
  }
  const ncrfid *native = ncrf_native_record(cx->npd_global);
  if (native == nullptr) return NCRF_E_NOMEM;
  if (ncrf_is_native(native, peer)) {
    cx->flags = 0;
    cx->secf = 0;
    cx->remote = const_cast<ncrfid *>(native);
    return 0;
  }
  if (gcx == nullptr) return NCRF_E_NOCALL;
  uint32_t free_slot = NCRO_RFSZ;
  for (uint32_t i = 0; i < NCRO_RFSZ; ++i) {
    ncrorfcx &e = gcx->rfid[i];
    if (e.remote == nullptr) {
      if (free_slot == NCRO_RFSZ) free_slot = i;
      continue;
    }
    if (e.remote == peer || same_peer(e.remote, peer)) {
      cx->flags = e.flags;
      cx->secf = e.secf;
      cx->remote = e.remote;
      return 0;
    }
  }
  if (free_slot == NCRO_RFSZ) return NCRF_E_CACHEFULL;
  ncrfid *copy = copy_peer(gcx->mctx, peer);
  if (copy == nullptr) return NCRF_E_NOMEM;
  ncrorfcx &e = gcx->rfid[free_slot];
  compare(native, copy, &e.flags, &e.secf);
  e.remote = copy;
  cx->flags = e.flags;
  cx->secf = e.secf;
  cx->remote = copy;
  return 0;
}

uint32_t ncrflctx(ncrfctx *cx, ncrfid *peer) { return ncrf_install(cx->gcx, cx, peer); }

}  // extern "C"
