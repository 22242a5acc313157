// The interpreter's entry: the stream's mode chooses sending, receiving or
// releasing; the descriptor's flags and the conversion context choose the
// walk. Values without pointers, chunks or descriptors of their own travel
// as their bytes when neither side converts.
#include "network/rpc/interp/interpreter.h"

#include <string.h>

#include "network/rpc/format/formatters.h"
#include "network/rpc/interp/layout.h"
#include "network/rpc/stream/stream.h"

namespace {

// The differences of sizes and alignments between the peer and this side.
constexpr uint32_t kLayoutDiffers = 0xffff8;
// The peer's pointers have another size.
constexpr uint32_t kPointerSize = 0x80;

// Every distinct descriptor that a received descriptor leads to through
// pointers that are not internal, in the order found (the descriptor itself
// left out).
struct gathered {
  ncrftypc **list;
  uint32_t n;
  uint32_t cap;
};

bool listed(const gathered &g, const ncrftypc *d) {
  for (uint32_t i = 0; i < g.n; ++i)
    if (g.list[i] == d) return true;
  return false;
}

uint32_t gather(ncrfctx *cx, ncrftypc *desc, gathered *g) {
  const ncrmctx *m = cx->mctx;
  g->cap = 10;
  g->list = static_cast<ncrftypc **>(ncrmalc(m, g->cap * sizeof(ncrftypc *), NCRM_CLASS_OWN));
  if (g->list == nullptr) return NCRF_E_NOMEM;
  for (uint32_t at = 0;; ++at) {
    const ncrftypc *d = at == 0 ? desc : g->list[at - 1];
    for (const ncrftypc *e = d; e->type != 0; ++e) {
      if (!ncrf_is_pointer(ncrf_kind(e->type)) || (e->type & NCRF_T_INTERNAL) != 0) continue;
      if (e->ptr == nullptr || e->ptr == desc || listed(*g, e->ptr)) continue;
      if (g->n == g->cap && !ncrf_grow(m, &g->list, &g->cap, 10)) return NCRF_E_NOMEM;
      // Received descriptors are the interpreter's own memory.
      g->list[g->n++] = const_cast<ncrftypc *>(e->ptr);
    }
    if (at == g->n) break;
  }
  return 0;
}

// Releases the address-table entries from index first on: their values
// when owned (the owner's flag, or forced), their peer-pointer buffers.
void release_from(ncrfctx *cx, uint32_t first, bool owned) {
  const bool owns = owned || (ncrf_owner_mflg(cx) & NCRF_MFLG_OWNS) != 0;
  for (uint32_t i = first; i < cx->aindx; ++i) {
    ncrfpadr *a = &cx->addrs[i];
    if (owns && a->moa != nullptr &&
        (a->flg & (NCRF_ADDR_INTERNAL | NCRF_ADDR_INPLACE | NCRF_ADDR_ALIAS)) == 0) {
      ncrmfr(cx->mctx, a->moa, NCRM_CLASS_USER);
      a->moa = nullptr;
    }
    if ((cx->flags & kPointerSize) != 0 && a->roa != nullptr) ncrmfr(cx->mctx, a->roa, NCRM_CLASS_OWN);
    a->roa = nullptr;
    a->map = nullptr;
    a->dlen = 0;
    a->flg = 0;
  }
  if (first < cx->aindx) cx->aindx = first;
}

// Frees a received descriptor: every block its receive allocated, which it
// recorded in entries first to end (the cell it came in, the descriptor,
// and whatever the peer's pointer fields led to, whether or not the value's
// walk follows them). The entries stay for the duplicates but no longer
// own a block, so a release that frees what this receive made passes them
// over.
void free_received(ncrfctx *cx, uint32_t first, uint32_t end) {
  for (uint32_t i = first; i < end && i < cx->aindx; ++i) {
    ncrfpadr *a = &cx->addrs[i];
    if (a->moa != nullptr && (a->flg & (NCRF_ADDR_INTERNAL | NCRF_ADDR_INPLACE | NCRF_ADDR_ALIAS)) == 0)
      ncrmfr(cx->mctx, a->moa, NCRM_CLASS_USER);
    a->moa = nullptr;
  }
}

uint32_t receive(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc) {
  const bool self_describing = ncrf_kind(desc[0].type) == NCRF_T_SELFDESC;
  const bool allocating = length == 0 || self_describing;
  const bool converts = cx->flags != 0 && (cx->smr & NCRF_SMR_PEER_CONVERTS) == 0;
  void *cell = nullptr;
  ncrftypc *received = nullptr;
  gathered g{};
  uint32_t rc = 0;
  ncrfimp *plan = nullptr;
  // The address-table entries of the received descriptor's own memory.
  const uint32_t first = cx->aindx;
  uint32_t desc_end = first;
  if (self_describing) {
    const uint16_t old_on = cx->mflg_on;
    cx->mflg_on = static_cast<uint16_t>(cx->mflg_on | NCRF_MFLG_TRACK | NCRF_MFLG_OWNS);
    rc = ncrfintn(cx, &cell, 0, table_ctx);
    cx->mflg_on = old_on;
    if (rc != 0) {
      // What the failed receive of the descriptor allocated belongs to the
      // interpreter; unless the owner leaves received values to the
      // release, nothing else would free it.
      if ((ncrf_owner_mflg(cx) & NCRF_MFLG_OWNS) == 0) release_from(cx, first, true);
      return rc;
    }
    desc_end = cx->aindx;
    memcpy(&received, cell, sizeof received);
    if (received == nullptr) return NCRF_E_DESC;
    if ((received[0].type & NCRF_T_POINTERS) != 0) rc = gather(cx, received, &g);
    if (rc == 0) {
      ncrf_plan_neutralise(cx->gcx, received);
      for (uint32_t i = 0; i < g.n; ++i) ncrf_plan_neutralise(cx->gcx, g.list[i]);
      desc = received;
    }
  }
  if (rc == 0 && allocating) {
    if (received != nullptr && converts && (cx->flags & kLayoutDiffers) != 0) {
      rc = ncrf_relayout(cx, received, g.list, g.n);
      if (rc == 0) plan = ncrf_plan_find(cx->gcx, received);
    } else if (received != nullptr) {
      uint8_t mode = NCRF_MODE_WHOLE;
      rc = ncrfclm(cx, received, &mode, &plan);
      // Under its own address, which no descriptor can have.
      if (rc == 0 && (rc = ncrf_plan_enter(cx->gcx, plan, plan)) != 0) {
        ncrf_plan_free(cx->mctx, plan);
        plan = nullptr;
      }
    } else {
      rc = ncrf_plan_get(cx, desc, NCRF_MODE_WHOLE, &plan);
    }
    uint32_t idx = 0;
    if (rc == 0) rc = ncrf_addr_take(cx, &idx);
    if (rc == 0) {
      // A received descriptor's size is the peer's word: the block starts
      // as large as the bytes that arrived can back and the walk grows it
      // as more arrive.
      length = desc[0].siz;
      void *block = ncrmalc(cx->mctx, ncrf_first_block(cx, length), NCRM_CLASS_USER);
      void *peer_ptr = nullptr;
      if (block != nullptr && (cx->flags & kPointerSize) != 0) {
        peer_ptr = ncrmalc(cx->mctx, cx->remote != nullptr ? cx->remote->ptr_size : sizeof(void *),
                           NCRM_CLASS_OWN);
        if (peer_ptr == nullptr) {
          ncrmfr(cx->mctx, block, NCRM_CLASS_USER);
          block = nullptr;
        }
      }
      if (block == nullptr) {
        --cx->aindx;
        rc = NCRF_E_NOMEM;
      } else {
        memcpy(value, &block, sizeof block);
        ncrfpadr *a = &cx->addrs[idx];
        memset(a, 0, sizeof *a);
        a->moa = block;
        a->map = plan;
        a->ctx = desc;
        a->roa = peer_ptr;
      }
    }
  }
  if (rc == 0) {
    const uint32_t first = desc[0].type;
    const bool walk = converts || (first & (NCRF_T_POINTERS | NCRF_T_CHUNKED)) != 0 ||
                      (allocating && ((first & NCRF_T_VARYING) != 0 || ncrf_first_block(cx, length) < length));
    if (walk) {
      const int alloc = allocating ? 1 : 0;
      if (!converts) rc = ncrfipm(cx, value, length, desc, alloc, plan);
      else if ((cx->flags & kLayoutDiffers) == 0) rc = ncrfidr(cx, value, length, desc, alloc, plan);
      else rc = ncrfidsa(cx, value, length, desc, alloc, plan);
    } else {
      void *into = value;
      if (allocating) memcpy(&into, value, sizeof into);
      rc = ncrf_move(cx, into, length);
    }
  }
  if (received != nullptr && (ncrf_owner_mflg(cx) & NCRF_MFLG_OWNS) == 0) {
    free_received(cx, first, desc_end);
  }
  ncrmfr(cx->mctx, g.list, NCRM_CLASS_OWN);
  return rc;
}

}  // namespace

extern "C" {

uint32_t ncrf_addr_take(ncrfctx *cx, uint32_t *idx) {
  if (cx->aindx >= cx->asz && !ncrf_grow(cx->mctx, &cx->addrs, &cx->asz, NCRF_ADDRS))
    return NCRF_E_NOMEM;
  *idx = cx->aindx++;
  return 0;
}

void ncrf_addr_reset(ncrfctx *cx, uint32_t from) {
  for (uint32_t i = from; i < cx->aindx; ++i) memset(&cx->addrs[i], 0, sizeof cx->addrs[i]);
  if (from < cx->aindx) cx->aindx = from;
}

void ncrf_addr_release(ncrfctx *cx, uint32_t from) { release_from(cx, from, true); }

uint32_t ncrf_frame_room(ncrfctx *cx, uint32_t i) {
  if (i < cx->frsz || ncrf_grow(cx->mctx, &cx->frame, &cx->frsz, NCRF_FRAMES)) return 0;
  return NCRF_E_NOMEM;
}

uint32_t ncrfintn(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc) {
  if (cx->ncroup == nullptr) return NCRF_E_NOCALL;
  switch (cx->channel->mode) {
    case NCRS_WRITE: return ncrf_send(cx, value, length, desc);
    case NCRS_READ: return receive(cx, value, length, desc);
    case NCRS_FREE:
      release_from(cx, 0, false);
      cx->aindx = 0;
      return 0;
    default: return NCRF_E_MODE;
  }
}

}  // extern "C"
