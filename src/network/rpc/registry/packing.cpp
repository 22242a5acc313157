// Packed records: a value marshalled into a self-contained buffer that
// begins with the packer's representation descriptor (padded as the record
// stream pads it), then a 4-byte word (1 when the value carries its own
// descriptor), then the value as the interpreter writes it on a memory
// stream; and unpacked again under the packer's representation.
//
// The context handed back is the conversion context; its owner record (a
// packing state) holds the memory stream and its descriptor, so that
// ncropkf can release what unpacking allocated and free everything.
#include <string.h>

#include "network/rpc/interp/interpreter.h"
#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/registry/registry.h"

namespace {

// The owner of a packing's conversion context. Unpacking allocates
// through the owner's hooks, which pass everything on to the global
// context's but refuse a received block larger than the record could fill:
// sizes that arrive in a record (a value's own descriptor says how large
// the value is) never make a block up front.
struct ncropks {
  ncroscx *scx;          // the target service, or null
  ncrsmem *mem;          // the memory descriptor
  ncrsctx *strm;         // the memory stream
  const ncrmctx *base;   // the global context's hooks
  size_t cap;            // the largest received block (0: none)
  ncrmctx hooks;         // the hooks the context allocates through
};

ncropks *owner_of(void *ctx) { return static_cast<ncropks *>(ctx); }

bool refused(const ncropks *own, size_t size, uint16_t cls) {
  return cls == NCRM_CLASS_USER && own->cap != 0 && size > own->cap;
}

void *cap_alloc(void *ctx, size_t size, uint16_t cls) {
  const ncropks *own = owner_of(ctx);
  return refused(own, size, cls) ? nullptr : ncrmal(own->base, size, cls);
}
void *cap_calloc(void *ctx, size_t size, uint16_t cls) {
  const ncropks *own = owner_of(ctx);
  return refused(own, size, cls) ? nullptr : ncrmalc(own->base, size, cls);
}
void *cap_realloc(void *ctx, void *p, size_t size, uint16_t cls) {
  const ncropks *own = owner_of(ctx);
  return refused(own, size, cls) ? nullptr : ncrmrl(own->base, p, size, cls);
}
void cap_free(void *ctx, void *p, uint16_t cls) { ncrmfr(owner_of(ctx)->base, p, cls); }

// Received blocks up to this many times the record's bytes, and some
// more: a value laid out here may take more room than on the wire (wider
// pointers, alignment), never much more.
enum { NCROPK_GROWTH = 4, NCROPK_SLACK = 4096 };

// Owner memory flags of the packing flags.
enum { NCROPK_CONVERT = 0x1, NCROPK_TRACK = 0x2, NCROPK_OWNS = 0x4 };

// The built-in self-describing descriptor: the value's own descriptor
// travels ahead of it and the value is received into a new block.
const ncrftypc typc_s[] = {
    {NCRF_T_SELFDESC, 1, nullptr, nullptr, sizeof(void *)},
    {0, 0, nullptr, nullptr, 0},
};

uint32_t padding(const ncrfid *native, uint32_t n) {
  const uint32_t amask =
      native->b4_align > native->struct_align ? native->b4_align : native->struct_align;
  const uint32_t unit = amask + 1;
  return (unit - n % unit) % unit;
}

// Ends a packing: the interpreter releases what it allocated, then the
// stream, its memory descriptor, the owner and the context go. The
// context is freed without touching any service: marking the target
// service as being destroyed (the way a service's own context is let go)
// would disturb a live service.
void finish(ncrfctx *cx) {
  auto *own = static_cast<ncropks *>(cx->ncroup);
  if (own != nullptr && own->strm != nullptr) {
    own->strm->mode = NCRS_FREE;
    ncrfintn(cx, nullptr, 0, typc_s);
    ncrsctrm(&own->strm);
  }
  cx->ncroup = nullptr;
  // The context may allocate through the owner's hooks: it goes first.
  ncrf_free_context(&cx);
  if (own != nullptr) {
    ncrsmtmem(&own->mem);
    ncrmfr(own->base, own, NCRM_CLASS_OWN);
  }
}

uint32_t stream_code(uint32_t rc) {
  return rc == NCRS_E_EOF || rc == NCRS_E_WRITE ? NCRO_E_PACKSHORT : rc;
}

// The stream, its descriptor, the owner and the context over [ibuf, ilen)
// and [obuf, olen) in the given mode.
uint32_t open_packing(ncrogcx *gcx, ncroscx *scx, uint32_t mode, uint8_t *ibuf, uint32_t ilen,
                      uint8_t *obuf, uint32_t olen, ncrfid *peer, ncrfctx **out) {
  auto *own = static_cast<ncropks *>(ncrmalc(gcx->mctx, sizeof(ncropks), NCRM_CLASS_OWN));
  if (own == nullptr) return NCRO_E_NOMEM;
  own->scx = scx;
  own->base = gcx->mctx;
  own->hooks = {own, cap_alloc, cap_calloc, cap_realloc, cap_free};
  if (mode == NCRS_READ)
    own->cap = static_cast<size_t>(ilen) * NCROPK_GROWTH + NCROPK_SLACK;
  ncrfctx *cx = nullptr;
  uint32_t rc = ncrsmcmem(gcx, &own->mem, ibuf, ilen, obuf, olen);
  if (rc == 0) rc = ncrsmctx(gcx, &own->strm, own->mem, mode);
  if (rc == 0) rc = ncrfcctx(gcx, &cx, own->strm, peer);
  if (rc != 0) {
    if (cx != nullptr) {
      cx->ncroup = own;
      finish(cx);
    } else {
      if (own->strm != nullptr) ncrsctrm(&own->strm);
      ncrsmtmem(&own->mem);
      ncrmfr(gcx->mctx, own, NCRM_CLASS_OWN);
    }
    return rc == NCRS_E_NOMEM || rc == NCRF_E_NOMEM ? NCRO_E_NOMEM : rc;
  }
  cx->ncroup = own;
  cx->ncroupk = NCRF_OWNER_PACK;
  cx->mctx = &own->hooks;
  *out = cx;
  return 0;
}

void owner_flags(ncrfctx *cx, uint32_t flags) {
  uint16_t on = 0;
  if ((flags & NCROPK_TRACK) != 0) on |= NCRF_MFLG_TRACK;
  if ((flags & NCROPK_OWNS) != 0) on |= NCRF_MFLG_OWNS;
  cx->mflg_on = on;
}

uint32_t pack(ncrogcx *gcx, ncroscx *scx, const void *in, uint32_t inlen, const ncrftypc *desc,
              uint32_t flags, uint8_t *out, uint32_t outsize, uint32_t *outlen, ncrfctx **ctx) {
  ncrfid *target = nullptr;
  if ((flags & NCROPK_CONVERT) != 0) {
    if (scx == nullptr || scx->fmt == nullptr || scx->fmt->remote == nullptr) return NCRO_E_PACKREP;
    target = scx->fmt->remote;
  }
  const ncrfid *native = nullptr;
  const ncrfidn *nfid = nullptr;
  if (ncrfglft(gcx, &native) != 0 || ncrfglnf(gcx, &nfid) != 0) return NCRO_E_NOMEM;
  const uint32_t n = nfid->data[0];
  const uint32_t padded = n + padding(native, n);
  if (padded > 0xff || static_cast<uint64_t>(padded) + 4 > outsize) return NCRO_E_PACKSHORT;
  memcpy(out, nfid->data, n);
  memset(out + n, 0, padded - n);
  out[0] = static_cast<uint8_t>(padded);
  const uint32_t word = (desc[0].type & NCRF_T_SELFDESC) != 0 ? 1u : 0u;
  memcpy(out + padded, &word, 4);

  ncrfctx *cx = nullptr;
  uint8_t *body = out + padded + 4;
  uint32_t rc = open_packing(gcx, scx, NCRS_WRITE, static_cast<uint8_t *>(const_cast<void *>(in)),
                             inlen, body, outsize - padded - 4, nullptr, &cx);
  if (rc != 0) return rc;
  owner_flags(cx, flags);
  if (target != nullptr) {
    cx->smr = NCRF_SMR_SENDER_CONVERTS;
    rc = ncrflctx(cx, target);
  }
  if (rc == 0) rc = ncrfintn(cx, const_cast<void *>(in), inlen, desc);
  if (rc != 0) {
    finish(cx);
    return stream_code(rc);
  }
  const auto *own = static_cast<const ncropks *>(cx->ncroup);
  *outlen = padded + 4 + static_cast<uint32_t>(own->strm->outpos - body);
  *ctx = cx;
  return 0;
}

uint32_t unpack(ncrogcx *gcx, ncroscx *scx, const void *in, uint32_t inlen, const ncrftypc *desc,
                uint32_t flags, uint8_t *out, uint32_t outsize, uint32_t *outlen, ncrfctx **ctx) {
  const auto *bytes = static_cast<const uint8_t *>(in);
  if (inlen == 0) return NCRO_E_PACKSHORT;
  ncrfid peer;
  memset(&peer, 0, sizeof peer);
  const uint8_t *next = nullptr;
  uint32_t rest = 0;
  uint32_t rc = ncrfgnid(gcx, bytes, inlen, &peer, &next, &rest);
  if (rc != 0) {
    ncrf_free_tables(gcx->mctx, &peer);
    return rc;
  }
  // The descriptor's length byte counts its padding.
  const uint32_t padded = bytes[0];
  if (padded > inlen || inlen - padded < 4) {
    ncrf_free_tables(gcx->mctx, &peer);
    return NCRO_E_PACKSHORT;
  }
  uint32_t word = 0;
  memcpy(&word, bytes + padded, 4);
  const uint32_t left = inlen - padded - 4;
  auto *body = const_cast<uint8_t *>(bytes + padded + 4);
  if (word != 0 && (desc == nullptr || (desc[0].type & NCRF_T_SELFDESC) == 0)) desc = typc_s;
  if (desc == nullptr) {
    ncrf_free_tables(gcx->mctx, &peer);
    return NCRF_E_DESC;
  }
  ncrfctx *cx = nullptr;
  rc = open_packing(gcx, scx, NCRS_READ, body, left, out, left < outsize ? left : outsize, &peer,
                    &cx);
  // The context keeps a cached copy of the representation, not this one.
  ncrf_free_tables(gcx->mctx, &peer);
  if (rc != 0) return rc;
  owner_flags(cx, flags);
  if ((flags & NCROPK_CONVERT) != 0) cx->smr = NCRF_SMR_PEER_CONVERTS;
  rc = ncrfintn(cx, out, outsize, desc);
  if (rc != 0) {
    finish(cx);
    return stream_code(rc);
  }
  const auto *own = static_cast<const ncropks *>(cx->ncroup);
  *outlen = padded + 4 + static_cast<uint32_t>(own->strm->inpos - body);
  *ctx = cx;
  return 0;
}

}  // namespace

extern "C" {

uint32_t ncropkl(ncrogcx *gcx, ncroscx *scx, const void *in, uint32_t inlen, const void *desc,
                 uint32_t pack_flag, uint32_t flags, void *out, uint32_t outsize, uint32_t *outlen,
                 void **outctx) {
  if (gcx == nullptr || in == nullptr || out == nullptr || outlen == nullptr || outctx == nullptr)
    return NCRO_E_STATE;
  const auto *d = static_cast<const ncrftypc *>(desc);
  ncrfctx *cx = nullptr;
  uint32_t rc;
  if (pack_flag != 0) {
    if (d == nullptr) return NCRF_E_DESC;
    rc = pack(gcx, scx, in, inlen, d, flags, static_cast<uint8_t *>(out), outsize, outlen, &cx);
  } else {
    rc = unpack(gcx, scx, in, inlen, d, flags, static_cast<uint8_t *>(out), outsize, outlen, &cx);
  }
  if (rc == 0) *outctx = cx;
  return rc;
}

uint32_t ncropkf(void **ctx) {
  if (ctx == nullptr || *ctx == nullptr) return 0;
  finish(static_cast<ncrfctx *>(*ctx));
  *ctx = nullptr;
  return 0;
}

}  // extern "C"
