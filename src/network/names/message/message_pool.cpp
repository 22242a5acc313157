// The pool of names messages: chunks of message records handed out and
// given back. A message given back keeps its memory (object arrays, body,
// names) for the next message taken from the same slot; chunks live until
// the pool is freed.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/names/common/names_errors.h"
#include "network/names/message/names_message.h"

// The bodies overlay one another, the Update body being the largest; each
// is zeroed by its own size when it is freed.
static_assert(sizeof(nngtupd) >= sizeof(nngtqry) && sizeof(nngtupd) >= sizeof(nngtren),
              "the Update body is the largest");
// The record has no padding or field after its body, so everything from body_nngtms to the end of
// a slot belongs to the overlaid bodies.
static_assert(sizeof(nngtms) == offsetof(nngtms, body_nngtms) + sizeof(nngtupd),
              "the message record ends with its body");

namespace {

// Null until nngtini_init_msg has run, and again after nngtdei_deinit_msg.
nngtpool *pool_of(nncpctx *ctx) { return static_cast<nngtpool *>(ctx->msgpool_nncpctx); }

// Scan shares the Query body, so both types take the same path wherever the body is touched.
bool is_query(uint8_t type) { return type == NNGT_QUERY || type == NNGT_SCAN; }
// A range test: it holds only while NNGT_QUERY is the lowest type code and NNGT_SCAN the highest.
bool known_type(uint8_t type) { return type >= NNGT_QUERY && type <= NNGT_SCAN; }

}  // namespace

extern "C" {

// Null stands for a context without error reporting; nngtraise and nngtinternal then record
// nothing and return to their caller.
nlercx *nngtcx(nncpctx *ctx) {
  return ctx != nullptr && ctx->gbl_nncpctx != nullptr ? ctx->gbl_nncpctx->nlsgdnsc : nullptr;
}

void nngtraise(nncpctx *ctx, int32_t error) {
  nlercx *cx = nngtcx(ctx);
  if (cx != nullptr) nlersec(cx, NNC_FACILITY, error, 0);
}

void nngtinternal(nncpctx *ctx, int32_t code) {
  nlercx *cx = nngtcx(ctx);
  if (cx != nullptr) nlersic(cx, NNC_FACILITY, code, 0);
}

// A second call changes nothing, as the pool already present is kept with its start size. No chunk
// is allocated here; the first one comes with the first message. On a failed allocation the
// context's pool stays null, which nngtnms_new_msg tests for.
void nngtini_init_msg(nncpctx *ctx, uint32_t start) {
  if (ctx->msgpool_nncpctx != nullptr) return;
  auto *pool = static_cast<nngtpool *>(slalloc(sizeof(nngtpool)));
  if (pool == nullptr) {
    nngerasi(ctx->gbl_nncpctx, NNCI_NOMEM_POOL);
    return;
  }
  memset(pool, 0, sizeof *pool);
  pool->start_nngtpool = start > NNGT_MAXSTART ? static_cast<uint32_t>(NNGT_MAXSTART) : start;
  ctx->msgpool_nncpctx = pool;
}

nngtchunk *nngtnmc_new_msg_chunk(nncpctx *ctx, uint32_t size) {
  nngtpool *pool = pool_of(ctx);
  // The record array trails the chunk's header, hence offsetof. A size of 0 still allocates one
  // record's room but is stored as 0, so that chunk never offers a slot.
  size_t bytes = offsetof(nngtchunk, msgs_nngtchunk) + (size == 0 ? 1 : size) * sizeof(nngtms);
  auto *c = static_cast<nngtchunk *>(slalloc(bytes));
  if (c == nullptr) {
    nngerasi(ctx->gbl_nncpctx, NNCI_NOMEM_CHUNK);
    return nullptr;
  }
  memset(c, 0, bytes);
  c->size_nngtchunk = size;
  // Chunks are appended at the tail, so the search from first_nngtpool tries the oldest chunk
  // first.
  if (pool->last_nngtpool != nullptr)
    pool->last_nngtpool->next_nngtchunk = c;
  else
    pool->first_nngtpool = c;
  pool->last_nngtpool = c;
  pool->cap_nngtpool += static_cast<int32_t>(size);
  return c;
}

// Takes the first free slot of the first chunk with room, adding a chunk when there is none.
// Returns null when memory runs out. The chunk's used count and the pool's in-use count rise
// together here and fall together in nngtrms_release_msg.
nngtms *nngtnms_new_msg(nncpctx *ctx, uint16_t id, uint8_t type, uint8_t rc, uint16_t flags) {
  if (ctx->msgpool_nncpctx == nullptr) nngtini_init_msg(ctx, NNGT_CHUNK);
  nngtpool *pool = pool_of(ctx);
  if (pool == nullptr) return nullptr;
  nngtchunk *c = nullptr;
  nngtms *msg = nullptr;
  if (pool->cap_nngtpool == 0) {
    c = nngtnmc_new_msg_chunk(ctx, pool->start_nngtpool);
  } else if (pool->inuse_nngtpool < pool->cap_nngtpool) {
    for (c = pool->first_nngtpool; c != nullptr; c = c->next_nngtchunk)
      if (c->used_nngtchunk < c->size_nngtchunk) break;
  }
  // Reached with no chunk when the pool is full or the first allocation failed, and with an
  // unusable one when the start size was 0. With start 0, the first chunk has 0 of 0 used, so a
  // second of NNGT_CHUNK records is made at once.
  if (c == nullptr || c->used_nngtchunk >= c->size_nngtchunk) c = nngtnmc_new_msg_chunk(ctx, NNGT_CHUNK);
  if (c == nullptr) return nullptr;
  // Slots are given back in any order, so the flag decides, not the count: after slots 0, 1 and 2
  // are taken and 1 is released, the count is 2 but slot 1 is the free one.
  for (uint32_t i = 0; i < c->size_nngtchunk; i++)
    if (!(c->msgs_nngtchunk[i].pflags_nngtms & NNGTP_INUSE)) {
      msg = &c->msgs_nngtchunk[i];
      break;
    }
  if (msg == nullptr) return nullptr;  // the chunk's count said otherwise
  // This must come before the flags are set: it reads NNGTP_INITED as left by the slot's previous
  // use to tell whether there is a body to reuse or free.
  nngtims_init_msg(ctx, msg, type, id, rc, flags);
  msg->pflags_nngtms = NNGTP_INUSE | NNGTP_INITED;
  msg->chunk_nngtms = c;
  c->used_nngtchunk++;
  pool->inuse_nngtpool++;
  return msg;
}

void nngtims_init_msg(nncpctx *ctx, nngtms *msg, uint8_t type, uint16_t id, uint8_t rc, uint16_t flags) {
  // A slot last used for the same type keeps its body's memory; for a query only the counts are
  // reset. With another type, the old body has to be freed under its old type, before type_nngtms
  // is overwritten below.
  if ((msg->pflags_nngtms & NNGTP_INITED) && msg->type_nngtms == type) {
    if (is_query(type)) {
      msg->body_nngtms.qry_nngtms.types_nngtqry.count_nngtrta = 0;
      nngtioa_init_objarr(ctx, &msg->body_nngtms.qry_nngtms.ans_nngtqry);
    } else if (!known_type(type)) {
      nngtinternal(ctx, NNCI_BADTYPE_INIT);
      return;
    }
  } else {
    nngtfmt_free_msg_type(ctx, msg);
  }
  for (nngtoa &oa : msg->oa_nngtms) nngtioa_init_objarr(ctx, &oa);
  msg->type_nngtms = type;
  msg->id_nngtms = id;
  msg->rc_nngtms = rc;
  msg->flags_nngtms = flags;
}

void nngtfmt_free_msg_type(nncpctx *ctx, nngtms *msg) {
  if (!(msg->pflags_nngtms & NNGTP_INITED)) return;
  auto &body = msg->body_nngtms;
  switch (msg->type_nngtms) {
    case NNGT_QUERY:
    case NNGT_SCAN: {
      nngtrta &t = body.qry_nngtms.types_nngtqry;
      // Runs to the capacity, not the count, because entries past the count may still own names
      // from an earlier use of the slot.
      for (int32_t i = 0; i < t.cap_nngtrta; i++) free(t.types_nngtrta[i].name_nngrrtyp);
      free(t.types_nngtrta);
      nngtfoa_free_objarr(ctx, &body.qry_nngtms.ans_nngtqry);
      memset(&body.qry_nngtms, 0, sizeof body.qry_nngtms);
      break;
    }
    case NNGT_RENAME:
      free(body.ren_nngtms.newname_nngtren);
      memset(&body.ren_nngtms, 0, sizeof body.ren_nngtms);
      break;
    case NNGT_UPDATE:
      nngrfrc_free_rr_data(ctx, &body.upd_nngtms.rr_nngtupd);
      free(body.upd_nngtms.new_nngtupd);
      memset(&body.upd_nngtms, 0, sizeof body.upd_nngtms);
      break;
    case NNGT_DELETE:
    case NNGT_EMPTY:
      break;
    default:
      nngtinternal(ctx, NNCI_BADTYPE_FREE);
      return;
  }
}

// Empties the slot but leaves NNGTP_INUSE and the pool's counts alone, so the reader in
// message_rpc.cpp can clear a message it has just taken and fill it with decoded content.
void nngtfms_free_msg(nncpctx *ctx, nngtms *msg) {
  nngtfmt_free_msg_type(ctx, msg);
  free(msg->name_nngtms);
  msg->name_nngtms = nullptr;
  for (nngtoa &oa : msg->oa_nngtms) nngtfoa_free_objarr(ctx, &oa);
  msg->pflags_nngtms &= static_cast<uint16_t>(~NNGTP_INITED);
}

// The in-use test makes a second release of the same message do nothing, which keeps the counts
// from being lowered twice.
void nngtrms_release_msg(nncpctx *ctx, nngtms *msg) {
  if (msg == nullptr || !(msg->pflags_nngtms & NNGTP_INUSE)) return;
  // A message read in the remote-call form gives its content back to the
  // runtime with its call; a BER message keeps its memory for reuse.
  nngt_rpc_release(ctx, msg);
  msg->pflags_nngtms &= static_cast<uint16_t>(~NNGTP_INUSE);
  nngtpool *pool = pool_of(ctx);
  if (pool != nullptr) pool->inuse_nngtpool--;
  if (msg->chunk_nngtms != nullptr) msg->chunk_nngtms->used_nngtchunk--;
}

// The remote-call nodes go first: dropping them clears the runtime's pointers out of the messages,
// which the free calls below would otherwise receive. Slots not in use are visited too, since
// released messages keep their memory.
void nngtdei_deinit_msg(nncpctx *ctx) {
  nngtpool *pool = pool_of(ctx);
  if (pool == nullptr) return;
  // Messages still holding a call's decoding give it back with the call.
  nngt_rpc_drop_all(ctx);
  nngtchunk *c = pool->first_nngtpool;
  while (c != nullptr) {
    for (uint32_t i = 0; i < c->size_nngtchunk; i++) nngtfms_free_msg(ctx, &c->msgs_nngtchunk[i]);
    nngtchunk *next = c->next_nngtchunk;
    free(c);
    c = next;
  }
  free(pool);
  ctx->msgpool_nncpctx = nullptr;
}

}  // extern "C"
