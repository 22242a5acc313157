// The per-kind rules by which one received scalar becomes a local value.
// A byte-order table maps significance to position: entry i is where, in
// the representation's bytes of one value, the byte of significance i lies.
#include "network/rpc/interp/scalar_rules.h"

#include <string.h>

#include "network/rpc/format/formatters.h"
#include "network/rpc/interp/character_code.h"
#include "network/rpc/interp/type_descriptor.h"

namespace {

// Conversion flags the rules test: where the peer differs from this side.
enum : uint32_t {
  CV_CHARS = 0x2,
  CV_COMPLEMENT = 0x4,
  CV_B2_SIZE = 0x10,
  CV_B4_SIZE = 0x20,
  CV_WORD_SIZE = 0x40,
  CV_PTR_SIZE = 0x80,
  CV_BIGZEL_SIZE = 0x100,
  CV_FLOAT_SIZE = 0x200,
  CV_DOUBLE_SIZE = 0x400,
  CV_B2_ORDER = 0x100000,
  CV_B4_ORDER = 0x200000,
  CV_WORD_ORDER = 0x400000,
  CV_BIGZEL_ORDER = 0x800000,
  CV_FLOAT_ORDER = 0x1000000,
  CV_DOUBLE_ORDER = 0x2000000,
  CV_FLOAT_KIND = 0x4000000,
  SC_B8_ANY = 0xf,
};

const ncrfid *local_of(const ncrfctx *cx) { return ncrf_native_record(cx->npd_global); }
const ncrfid *peer_of(const ncrfctx *cx) {
  return cx->remote != nullptr ? cx->remote : local_of(cx);
}

// How a representation stores one integer kind: its size (at most the
// scratch area less one) and the positions of its bytes by significance.
struct stored {
  uint32_t size;
  uint32_t n;  // positions known
  uint8_t order[NCRF_BUFSIZE];
};

stored stored_of(const ncrfid *r, uint32_t kind) {
  stored s{};
  const uint8_t *table = nullptr;
  switch (kind) {
    case NCRF_K_B2:
      s.size = r->b2_size;
      s.n = 2;
      for (uint32_t i = 0; i < 2; ++i) s.order[i] = static_cast<uint8_t>(r->b2_order[i]);
      break;
    case NCRF_K_B4:
      s.size = r->b4_size;
      s.n = 4;
      for (uint32_t i = 0; i < 4; ++i) s.order[i] = static_cast<uint8_t>(r->b4_order[i]);
      break;
    case NCRF_K_B8:
      s.size = r->b8_size;
      s.n = 8;
      for (uint32_t i = 0; i < 8; ++i) s.order[i] = static_cast<uint8_t>(r->b8_order[i]);
      break;
    case NCRF_K_WORD:
    case NCRF_K_BIGZEL:
      s.size = kind == NCRF_K_WORD ? r->word_size : r->bigzel_size;
      table = kind == NCRF_K_WORD ? r->word_order : r->bigzel_order;
      s.n = table == nullptr ? 0 : s.size;
      if (s.n > NCRF_BUFSIZE - 1) s.n = NCRF_BUFSIZE - 1;
      for (uint32_t i = 0; i < s.n; ++i) s.order[i] = table[i];
      break;
    default: break;
  }
  if (s.size > NCRF_BUFSIZE - 1) s.size = NCRF_BUFSIZE - 1;
  // A position outside the value reads as a zero byte.
  for (uint32_t i = 0; i < s.n; ++i)
    if (s.order[i] >= s.size) s.order[i] = NCRF_BUFSIZE - 1;
  return s;
}

int64_t load_local(const uint8_t *p, uint32_t width, bool sgn) {
  switch (width) {
    case 2: {
      uint16_t u = 0;
      memcpy(&u, p, 2);
      return sgn ? static_cast<int16_t>(u) : static_cast<int64_t>(u);
    }
    case 4: {
      uint32_t u = 0;
      memcpy(&u, p, 4);
      return sgn ? static_cast<int32_t>(u) : static_cast<int64_t>(u);
    }
    default: {
      int64_t v = 0;
      memcpy(&v, p, 8);
      return v;
    }
  }
}

void store_local(uint8_t *p, uint32_t width, int64_t v) {
  if (width == 2) {
    const auto u = static_cast<uint16_t>(v);
    memcpy(p, &u, 2);
  } else if (width == 4) {
    const auto u = static_cast<uint32_t>(v);
    memcpy(p, &u, 4);
  } else {
    memcpy(p, &v, 8);
  }
}

int64_t extend(uint64_t u, uint32_t width) {
  if (width == 2) return static_cast<int16_t>(static_cast<uint16_t>(u));
  if (width == 4) return static_cast<int32_t>(static_cast<uint32_t>(u));
  return static_cast<int64_t>(u);
}

// Reads size bytes of the peer's into the scratch area, zeroing the rest.
uint32_t take(ncrfctx *cx, uint32_t size) {
  memset(cx->buf, 0, NCRF_BUFSIZE);
  return ncrf_move(cx, cx->buf, size);
}

// 2-byte and 4-byte integers.
int64_t settle(const ncrfctx *cx, int64_t v, uint32_t width, bool sgn) {
  if (!sgn) return v;
  return ncrf_complement_fix(cx, ncrf_sign_normalise(v, width));
}

uint32_t fixed_ints(ncrfctx *cx, uint32_t kind, bool sgn, uint8_t *p, uint32_t n, bool stream) {
  const uint32_t width = kind == NCRF_K_B2 ? 2 : 4;
  const uint32_t order_flag = kind == NCRF_K_B2 ? CV_B2_ORDER : CV_B4_ORDER;
  const uint32_t size_flag = kind == NCRF_K_B2 ? CV_B2_SIZE : CV_B4_SIZE;
  const stored s = stored_of(peer_of(cx), kind);
  for (uint32_t i = 0; i < n; ++i, p += width) {
    int64_t v = 0;
    if ((cx->flags & order_flag) == 0 && (!stream || (cx->flags & size_flag) == 0)) {
      if (stream) {
        if (uint32_t rc = ncrf_move(cx, p, width)) return rc;
      }
      v = load_local(p, width, sgn);
    } else {
      uint8_t local[NCRF_BUFSIZE] = {};
      const uint8_t *from = local;
      if (stream) {
        if (uint32_t rc = take(cx, s.size)) return rc;
        from = cx->buf;
      } else {
        memcpy(local, p, width);
      }
      const uint64_t u = ncrf_assemble(from, s.order, width, 8);
      v = sgn ? extend(u, width) : static_cast<int64_t>(u);
    }
    store_local(p, width, settle(cx, v, width, sgn));
  }
  return 0;
}

// Machine words and big integers: 4 bytes here, any size on the peer.
uint32_t wide_ints(ncrfctx *cx, uint32_t kind, bool sgn, uint8_t *p, uint32_t n, bool stream) {
  const bool word = kind == NCRF_K_WORD;
  const uint32_t order_flag = word ? CV_WORD_ORDER : CV_BIGZEL_ORDER;
  const uint32_t size_flag = word ? CV_WORD_SIZE : CV_BIGZEL_SIZE;
  const ncrfid *peer = peer_of(cx);
  const ncrfid *local = local_of(cx);
  const uint32_t local_bpb = local != nullptr ? local->bits_per_byte : 8;
  const stored s = stored_of(peer, kind);
  const uint32_t bpb = peer->bits_per_byte >= 1 && peer->bits_per_byte <= 8 ? peer->bits_per_byte : 8;
  for (uint32_t i = 0; i < n; ++i, p += 4) {
    uint32_t u = 0;
    if ((cx->flags & order_flag) == 0 && (!stream || (cx->flags & size_flag) == 0)) {
      if (stream) {
        if (uint32_t rc = ncrf_move(cx, p, 4)) return rc;
      }
      memcpy(&u, p, 4);
    } else if (!stream) {
      uint8_t local4[NCRF_BUFSIZE] = {};
      memcpy(local4, p, 4);
      u = static_cast<uint32_t>(ncrf_assemble(local4, s.order, s.n < 4 ? s.n : 4, 8));
    } else {
      if (uint32_t rc = take(cx, s.size)) return rc;
      const uint32_t k = s.n < 4 ? s.n : 4;
      u = static_cast<uint32_t>(ncrf_assemble(cx->buf, s.order, k, bpb));
      if (sgn && (cx->flags & size_flag) != 0 && s.n > 0 &&
          ((cx->buf[s.order[s.n - 1]] >> (bpb - 1)) & 1) != 0) {
        const uint32_t bits = s.size * local_bpb;
        if (s.size < 4)
          u |= bits < 32 ? ~0u << bits : 0u;
        else
          u |= 0x80000000u;
      }
    }
    int64_t v = sgn ? static_cast<int32_t>(u) : static_cast<int64_t>(u);
    if (sgn) v = ncrf_complement_fix(cx, v);
    store_local(p, 4, v);
  }
  return 0;
}

// 8-byte integers.
uint32_t eight_byte(ncrfctx *cx, bool sgn, uint8_t *p, uint32_t n, bool stream) {
  const ncrfid *peer = peer_of(cx);
  const ncrfid *local = local_of(cx);
  const bool local_ones = local != nullptr && (local->flags & NCRF_ONES) != 0;
  for (uint32_t i = 0; i < n; ++i, p += 8) {
    uint64_t u = 0;
    if ((peer->flags & NCRF_NO_B8ORDER) != 0) {
      // The pair form: the high half first, then the low half, each a
      // 4-byte integer of the peer's.
      uint8_t halves[8];
      const uint8_t *from = p;
      if (stream) {
        for (uint32_t h = 0; h < 2; ++h) {
          if (uint32_t rc = fixed_ints(cx, NCRF_K_B4, false, halves + 4 * h, 1, true)) return rc;
        }
        from = halves;
      } else if ((cx->flags & CV_B4_ORDER) != 0) {
        const stored s = stored_of(peer, NCRF_K_B4);
        for (uint32_t h = 0; h < 2; ++h) {
          uint8_t half[NCRF_BUFSIZE] = {};
          memcpy(half, p + 4 * h, 4);
          const auto w = static_cast<uint32_t>(ncrf_assemble(half, s.order, 4, 8));
          memcpy(halves + 4 * h, &w, 4);
        }
        from = halves;
      }
      uint32_t hi = 0, lo = 0;
      memcpy(&hi, from, 4);
      memcpy(&lo, from + 4, 4);
      if (sgn) hi += 0x80000000u;
      u = static_cast<uint64_t>(hi) << 32 | lo;
      int64_t v = static_cast<int64_t>(u);
      if (sgn && v < 0 && local_ones) --v;
      if (sgn && stream) v = ncrf_sign_normalise(v, 8);
      store_local(p, 8, v);
      continue;
    }
    const bool differs = (cx->secf & SC_B8_ANY) != 0;
    if (!differs || (!stream && (cx->secf & NCRF_SC_B8ORDER) == 0)) {
      if (stream) {
        if (uint32_t rc = ncrf_move(cx, p, 8)) return rc;
      }
      memcpy(&u, p, 8);
    } else {
      const stored s = stored_of(peer, NCRF_K_B8);
      uint8_t local8[NCRF_BUFSIZE] = {};
      const uint8_t *from = local8;
      if (stream) {
        if (uint32_t rc = take(cx, s.size)) return rc;
        from = cx->buf;
      } else {
        memcpy(local8, p, 8);
      }
      u = ncrf_assemble(from, s.order, 8, 8);
    }
    store_local(p, 8, settle(cx, static_cast<int64_t>(u), 8, sgn));
  }
  return 0;
}

// Floats and doubles: the kind conversion of the representations, or a
// move of the bytes from the peer's order to this side's.
uint32_t floating(ncrfctx *cx, bool dbl, uint8_t *p, uint32_t n, bool stream) {
  const ncrfid *peer = peer_of(cx);
  const ncrfid *local = local_of(cx);
  if (local == nullptr) return NCRF_E_NOMEM;
  const uint32_t width = dbl ? 8 : 4;
  const uint32_t size_flag = dbl ? CV_DOUBLE_SIZE : CV_FLOAT_SIZE;
  const uint32_t order_flag = dbl ? CV_DOUBLE_ORDER : CV_FLOAT_ORDER;
  uint32_t psize = dbl ? peer->double_size : peer->float_size;
  if (psize > NCRF_BUFSIZE - 1) psize = NCRF_BUFSIZE - 1;
  for (uint32_t i = 0; i < n; ++i, p += width) {
    uint8_t out[NCRF_BUFSIZE] = {};
    if (stream) {
      if ((cx->flags & (size_flag | order_flag | CV_FLOAT_KIND)) == 0) {
        if (uint32_t rc = ncrf_move(cx, p, width)) return rc;
        continue;
      }
      if (uint32_t rc = take(cx, psize)) return rc;
      if (uint32_t rc = ncrf_convert_float(peer, local, dbl ? 1 : 0, cx->buf, out)) return rc;
      memcpy(p, out, width);
      continue;
    }
    if ((cx->flags & CV_FLOAT_KIND) != 0) {
      uint8_t in[NCRF_BUFSIZE] = {};
      memcpy(in, p, width);
      if (uint32_t rc = ncrf_convert_float(peer, local, dbl ? 1 : 0, in, out)) return rc;
      memcpy(p, out, width);
    } else if ((cx->flags & order_flag) != 0) {
      const uint8_t *from = dbl ? peer->double_order : peer->float_order;
      const uint8_t *to = dbl ? local->double_order : local->float_order;
      if (from == nullptr || to == nullptr) continue;
      for (uint32_t b = 0; b < width; ++b)
        if (from[b] < width && to[b] < width) out[to[b]] = p[from[b]];
      memcpy(p, out, width);
    }
  }
  return 0;
}

void translate(const ncrfctx *cx, uint8_t *p, uint32_t n) {
  if ((cx->flags & CV_CHARS) == 0 || n == 0) return;
  if ((peer_of(cx)->flags & NCRF_EBCDIC) != 0)
    ncrfea(p, p, n);
  else
    ncrfae(p, p, n);
}

uint32_t scalar(ncrfctx *cx, uint32_t type, uint8_t *p, uint32_t n, bool stream) {
  const bool sgn = (type & NCRF_K_SIGNED) != 0;
  const uint32_t kind = type & 0xffffu & ~static_cast<uint32_t>(NCRF_K_SIGNED);
  switch (kind) {
    case NCRF_K_B1: return stream ? ncrf_move(cx, p, n) : 0;
    case NCRF_K_TEXT:
      if (stream) {
        if (uint32_t rc = ncrf_move(cx, p, n)) return rc;
      }
      translate(cx, p, n);
      return 0;
    case NCRF_K_B2:
    case NCRF_K_B4: return fixed_ints(cx, kind, sgn, p, n, stream);
    case NCRF_K_WORD:
    case NCRF_K_BIGZEL: return wide_ints(cx, kind, sgn, p, n, stream);
    case NCRF_K_B8: return eight_byte(cx, sgn, p, n, stream);
    case NCRF_K_FLOAT: return floating(cx, false, p, n, stream);
    case NCRF_K_DOUBLE: return floating(cx, true, p, n, stream);
    default: return NCRF_E_KIND;
  }
}

// The sending side: one local value written in the peer's representation.
// An integer of local width bytes placed in a zeroed buffer of the peer's
// size by the peer's order table; a negative signed value gets 0xFF in
// every byte the placed ones leave, so that a wider peer sees it extended.
uint32_t put_int(ncrfctx *cx, uint64_t u, uint32_t width, bool negative, const stored &s) {
  uint8_t out[NCRF_BUFSIZE] = {};
  const uint32_t size = s.size;
  const uint32_t placed = width < s.n ? width : s.n;
  if (negative) memset(out, 0xff, size);
  for (uint32_t i = 0; i < placed; ++i) {
    const uint8_t at = s.order[i];
    if (at < size) out[at] = static_cast<uint8_t>(u >> (8 * i));
  }
  return ncrf_move(cx, out, size);
}

// The complement fix on the way out: with the complements differing, a
// negative value moves one down for a ones'-complement peer, else one up.
int64_t complement_out(const ncrfctx *cx, int64_t v) {
  if ((cx->flags & CV_COMPLEMENT) == 0 || v >= 0) return v;
  return (peer_of(cx)->flags & NCRF_ONES) != 0 ? v - 1 : v + 1;
}

uint32_t ints_out(ncrfctx *cx, uint32_t kind, bool sgn, const uint8_t *p, uint32_t n) {
  uint32_t width = 4, diff = 0;
  switch (kind) {
    case NCRF_K_B2: width = 2; diff = CV_B2_SIZE | CV_B2_ORDER; break;
    case NCRF_K_B4: diff = CV_B4_SIZE | CV_B4_ORDER; break;
    case NCRF_K_WORD: diff = CV_WORD_SIZE | CV_WORD_ORDER; break;
    default: diff = CV_BIGZEL_SIZE | CV_BIGZEL_ORDER; break;
  }
  const stored s = stored_of(peer_of(cx), kind);
  for (uint32_t i = 0; i < n; ++i, p += width) {
    int64_t v = load_local(p, width, sgn);
    if (sgn) v = complement_out(cx, v);
    if ((cx->flags & diff) == 0) {
      uint8_t local[8];
      store_local(local, width, v);
      if (uint32_t rc = ncrf_move(cx, local, width)) return rc;
      continue;
    }
    if (s.n == 0 || s.size == 0) return NCRF_E_BADREP;
    if (uint32_t rc = put_int(cx, static_cast<uint64_t>(v), width, sgn && v < 0, s)) return rc;
  }
  return 0;
}

uint32_t eight_out(ncrfctx *cx, bool sgn, const uint8_t *p, uint32_t n) {
  const ncrfid *peer = peer_of(cx);
  for (uint32_t i = 0; i < n; ++i, p += 8) {
    int64_t v = load_local(p, 8, true);
    if (sgn) v = complement_out(cx, v);
    if ((cx->secf & SC_B8_ANY) == 0) {
      if (uint32_t rc = ncrf_move(cx, &v, 8)) return rc;
      continue;
    }
    const auto u = static_cast<uint64_t>(v);
    if ((peer->flags & NCRF_NO_B8ORDER) != 0) {
      // The pair form: {high half, low half}, each a 4-byte integer of the
      // peer's; a signed value's high half is offset by 0x80000000.
      uint32_t hi = static_cast<uint32_t>(u >> 32);
      if (sgn) hi -= 0x80000000u;
      const uint32_t halves[2] = {hi, static_cast<uint32_t>(u)};
      for (uint32_t half : halves) {
        uint8_t local[4];
        memcpy(local, &half, 4);
        if (uint32_t rc = ints_out(cx, NCRF_K_B4, false, local, 1)) return rc;
      }
      continue;
    }
    const stored s = stored_of(peer, NCRF_K_B8);
    if (s.size == 0) return NCRF_E_BADREP;
    if ((cx->secf & (NCRF_SC_B8SIZE | NCRF_SC_B8ORDER)) == 0) {
      if (uint32_t rc = ncrf_move(cx, &v, 8)) return rc;
      continue;
    }
    if (uint32_t rc = put_int(cx, u, 8, sgn && v < 0, s)) return rc;
  }
  return 0;
}

uint32_t floating_out(ncrfctx *cx, bool dbl, const uint8_t *p, uint32_t n) {
  const ncrfid *peer = peer_of(cx);
  const ncrfid *local = local_of(cx);
  if (local == nullptr) return NCRF_E_NOMEM;
  const uint32_t width = dbl ? 8 : 4;
  const uint32_t diff = dbl ? CV_DOUBLE_SIZE | CV_DOUBLE_ORDER | CV_FLOAT_KIND
                            : CV_FLOAT_SIZE | CV_FLOAT_ORDER | CV_FLOAT_KIND;
  uint32_t psize = dbl ? peer->double_size : peer->float_size;
  if (psize > NCRF_BUFSIZE - 1) psize = NCRF_BUFSIZE - 1;
  for (uint32_t i = 0; i < n; ++i, p += width) {
    if ((cx->flags & diff) == 0) {
      if (uint32_t rc = ncrf_move(cx, const_cast<uint8_t *>(p), width)) return rc;
      continue;
    }
    uint8_t in[NCRF_BUFSIZE] = {}, out[NCRF_BUFSIZE] = {};
    memcpy(in, p, width);
    if (uint32_t rc = ncrf_convert_float(local, peer, dbl ? 1 : 0, in, out)) return rc;
    if (uint32_t rc = ncrf_move(cx, out, psize)) return rc;
  }
  return 0;
}

uint32_t text_out(ncrfctx *cx, const uint8_t *p, uint32_t n) {
  if ((cx->flags & CV_CHARS) == 0) return ncrf_move(cx, const_cast<uint8_t *>(p), n);
  // The caller's text stays in its own code: a copy is translated.
  uint8_t chunk[256];
  while (n > 0) {
    const uint32_t k = n < sizeof chunk ? n : static_cast<uint32_t>(sizeof chunk);
    if ((peer_of(cx)->flags & NCRF_EBCDIC) != 0)
      ncrfae(chunk, p, k);
    else
      ncrfea(chunk, p, k);
    if (uint32_t rc = ncrf_move(cx, chunk, k)) return rc;
    p += k;
    n -= k;
  }
  return 0;
}

}  // namespace

extern "C" {

uint64_t ncrf_assemble(const uint8_t *bytes, const uint8_t *order, uint32_t n, uint32_t shift) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < n && shift * i < 64; ++i)
    v |= static_cast<uint64_t>(bytes[order[i]]) << (shift * i);
  return v;
}

int64_t ncrf_sign_normalise(int64_t v, uint32_t width) {
  if (v >= 0) return v;
  const uint64_t m = width == 2 ? 0x7fffu : width == 4 ? 0x7fffffffu : 0x7fffffffffffffffu;
  const uint64_t neg = 0u - static_cast<uint64_t>(v);
  return -static_cast<int64_t>(neg & m);
}

int64_t ncrf_complement_fix(const ncrfctx *cx, int64_t v) {
  if ((cx->flags & CV_COMPLEMENT) == 0 || v >= 0) return v;
  return (peer_of(cx)->flags & NCRF_ONES) != 0 ? v + 1 : v - 1;
}

uint32_t ncrf_scalar_in_place(ncrfctx *cx, uint32_t type, uint8_t *p, uint32_t n) {
  return scalar(cx, type, p, n, false);
}

uint32_t ncrf_scalar_from_stream(ncrfctx *cx, uint32_t type, uint8_t *p, uint32_t n) {
  return scalar(cx, type, p, n, true);
}

uint32_t ncrf_peer_pointer(ncrfctx *cx, int *null, void **key, uint32_t *keylen) {
  const ncrfid *peer = peer_of(cx);
  uint32_t size = peer->ptr_size;
  if (size > NCRF_BUFSIZE - 1) size = NCRF_BUFSIZE - 1;
  *key = nullptr;
  *keylen = 0;
  if ((cx->flags & CV_PTR_SIZE) == 0) {
    void *v = nullptr;
    if (uint32_t rc = ncrf_move(cx, &v, sizeof v)) return rc;
    *null = v == nullptr;
    *key = v;
    return 0;
  }
  if (uint32_t rc = take(cx, size)) return rc;
  uint32_t b = 0;
  while (b < size && cx->buf[b] == 0) ++b;
  *null = b == size;
  if (*null) return 0;
  void *copy = ncrmal(cx->mctx, size, NCRM_CLASS_OWN);
  if (copy == nullptr) return NCRF_E_NOMEM;
  memcpy(copy, cx->buf, size);
  *key = copy;
  *keylen = size;
  return 0;
}

uint32_t ncrf_scalar_to_stream(ncrfctx *cx, uint32_t type, const uint8_t *p, uint32_t n) {
  const bool sgn = (type & NCRF_K_SIGNED) != 0;
  const uint32_t kind = type & 0xffffu & ~static_cast<uint32_t>(NCRF_K_SIGNED);
  switch (kind) {
    case NCRF_K_B1: return ncrf_move(cx, const_cast<uint8_t *>(p), n);
    case NCRF_K_TEXT: return text_out(cx, p, n);
    case NCRF_K_B2:
    case NCRF_K_B4:
    case NCRF_K_WORD:
    case NCRF_K_BIGZEL: return ints_out(cx, kind, sgn, p, n);
    case NCRF_K_B8: return eight_out(cx, sgn, p, n);
    case NCRF_K_FLOAT: return floating_out(cx, false, p, n);
    case NCRF_K_DOUBLE: return floating_out(cx, true, p, n);
    default: return NCRF_E_KIND;
  }
}

}  // extern "C"
