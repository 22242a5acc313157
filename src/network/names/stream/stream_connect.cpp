// Getting a stream: the cache lookup, and for a server without a ready
// stream the connect through routing on the pool's session global. The
// connect finishes in two phases so that a connect still in progress can
// be completed later; the exchange always asks for one that finishes now.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/os/os_alloc.h"
#include "network/common/nvtree/nvtree.h"
#include "network/names/common/names_params.h"
#include "network/names/stream/stream_internal.h"
#include "network/routing/connect/routing_connect.h"
#include "network/session/events/session_events.h"
#include "network/session/open/session_open.h"

namespace {

const char kConnectTimeout[] = "names.connect_timeout";
enum { kConnectTimeoutDefault = 3, kConnectTimeoutMax = 600 };
// The form names messages travel in: "ber" (the default) or "rpc".
const char kMessageForm[] = "names.message_form";

// A description asking for the remote-call form connects to its address
// alone: the caller's text becomes the text of DESCRIPTION/ADDRESS, which
// is never longer than the description it was part of. True when the
// description asked for the remote-call form.
bool trim_rpc_description(nngsaddr *address) {
  static const char kRpc[] = "DESCRIPTION/CONNECT_DATA/RPC";
  static const char kAddress[] = "DESCRIPTION/ADDRESS";
  if (address->text_nngsaddr == nullptr || address->len_nngsaddr == 0) return false;
  nlnvb *tree = nullptr;
  nlnvse se{};
  if (nlnvcrb(address->text_nngsaddr, address->len_nngsaddr, &tree, &se) != 0 || tree == nullptr) return false;
  nlnvb *rpc = nullptr;
  nlnvb *addr = nullptr;
  uint32_t len = 0;
  bool asked = false;
  if (nlnvfbp(tree, kRpc, sizeof kRpc - 1, &rpc, &se) == 0 &&
      nlnvfbp(tree, kAddress, sizeof kAddress - 1, &addr, &se) == 0 && nlnvszs(addr, &len) == 0 &&
      len <= address->len_nngsaddr) {
    uint32_t written = 0;
    if (nlnvcrs(addr, address->text_nngsaddr, address->len_nngsaddr + 1, &written) == 0) {
      address->len_nngsaddr = written;
      address->len2_nngsaddr = written;
      asked = true;
    }
  }
  nlnvdeb(tree);
  return asked;
}

// Whether the client's parameters choose the remote-call form for every
// server: names.message_form = rpc (case aside).
bool rpc_chosen(nncpctx *ctx) {
  const char *text = nullptr;
  const size_t n = nngmpgs_get_string(nngs_gbl(ctx), kMessageForm, sizeof kMessageForm - 1, &text);
  return text != nullptr && n == 3 && strncasecmp(text, "rpc", 3) == 0;
}

// The session global of the pool, made now when it could not be made with
// the pool.
nsgbu *session_global(nncpctx *ctx, nngsgbl *pool) {
  if (pool->sginit_nngsgbl == 0 && nsgblini(nngs_gbl(ctx), &pool->sg_nngsgbl, nullptr) != nullptr)
    pool->sginit_nngsgbl = 1;
  return pool->sginit_nngsgbl != 0 ? pool->sg_nngsgbl : nullptr;
}

// The peer's names version from the connect reply: its leading decimal
// digits, or the default when it sent none.
uint8_t reply_version(const nngsrpl *reply) {
  if (reply->data_nngsrpl == nullptr || reply->len_nngsrpl == 0) return NNGS_DEFAULT_VERSION;
  uint32_t v = 0;
  uint32_t i = 0;
  const uint32_t n = reply->len_nngsrpl < reply->cap_nngsrpl ? reply->len_nngsrpl : reply->cap_nngsrpl;
  for (; i < n && reply->data_nngsrpl[i] >= '0' && reply->data_nngsrpl[i] <= '9'; i++) {
    v = v * 10 + static_cast<uint32_t>(reply->data_nngsrpl[i] - '0');
    if (v > 255) v = 255;
  }
  return i == 0 ? static_cast<uint8_t>(NNGS_DEFAULT_VERSION) : static_cast<uint8_t>(v);
}

void free_reply(nngsstrm *s) {
  free(s->reply_nngsstrm.data_nngsrpl);
  s->reply_nngsstrm.data_nngsrpl = nullptr;
  s->reply_nngsstrm.len_nngsrpl = 0;
}

void clear_stack(nncpctx *ctx) {
  nlercx *cx = nngs_cx(ctx);
  if (cx == nullptr) return;
  cx->nlercxcd = 0;
  cx->nlercxsl = 0;
}

// Raises NNC 3 naming the server.
void raise_connect_failed(nncpctx *ctx, const nngsaddr *address) {
  nlercx *cx = nngs_cx(ctx);
  if (cx == nullptr) return;
  const char *text = address->text_nngsaddr != nullptr ? address->text_nngsaddr : "";
  nlersec(cx, NNC_FACILITY, NNCE_CONNECT, 1, 1, static_cast<unsigned int>(address->len_nngsaddr), text);
}

// Gives up a stream whose connect failed: the session error goes to the
// trace, the stream and what it held are freed.
void connect_failed(nncpctx *ctx, nngsstrm *s, int32_t error) {
  nngs_trace(ctx, NNTR_SGET, __LINE__, NNTR_SCONNF, "%s %d", nngs_text(&s->addr_nngsstrm),
             static_cast<int>(error));
  nngscls_close_stream(ctx, s, NNGS_CLOSE_FAILED);
  // A stream that never connected is not closed above: its slot is freed here.
  nngsfad_free_stream_addr(ctx, &s->addr_nngsstrm);
  free_reply(s);
  memset(s, 0, sizeof *s);
  clear_stack(ctx);
}

}  // namespace

extern "C" {

void nngsget_get_stream(nncpctx *ctx, nngsaddr *address, nngsstrm **stream, uint32_t options) {
  *stream = nullptr;
  nngs_trace(ctx, NNTR_SGET, __LINE__, NNTR_SADDR, "%s", nngs_text(address));
  if (address == nullptr || address->kind_nngsaddr != NNGS_ADDR_KIND) {
    nngs_internal(ctx, NNCI_STREAM_KIND_GET);
    return;
  }
  nngsstrm *s = nullptr;
  nngsgts_get_stream_cache(ctx, address, &s);
  if (s == nullptr) {
    nlercx *cx = nngs_cx(ctx);
    if (cx != nullptr) nlersec(cx, NNC_FACILITY, NNCE_NOSTREAM, 0);
    return;
  }
  if ((s->flags_nngsstrm & NNGS_READY) != 0) {
    nngs_trace(ctx, NNTR_SGET, __LINE__, NNTR_SOPEN, "%u %s", s->serial_nngsstrm,
               nngs_text(&s->addr_nngsstrm));
    *stream = s;
    return;
  }
  // Read before anything is held: a failed lookup raises.
  const uint32_t timeout = nngmpgu_get_unsigned(ctx, kConnectTimeout, sizeof kConnectTimeout - 1,
                                                kConnectTimeoutDefault, 1, kConnectTimeoutMax, 0, 0);
  // The stream keeps the text it connects to, so that the next request
  // with the same (possibly trimmed) server text finds it again.
  const bool rpc = rpc_chosen(ctx);
  const bool described = trim_rpc_description(address);
  nngsnad_new_stream_addr(ctx, address->text_nngsaddr, address->len_nngsaddr, &s->addr_nngsstrm);
  s->reply_nngsstrm.cap_nngsrpl = NNGS_REPLY_CAP;
  s->reply_nngsstrm.data_nngsrpl = static_cast<uint8_t *>(slalloc(NNGS_REPLY_CAP));
  if (s->reply_nngsstrm.data_nngsrpl == nullptr) {
    nngsfad_free_stream_addr(ctx, &s->addr_nngsstrm);
    memset(s, 0, sizeof *s);
    nngerasi(nngs_gbl(ctx), NNCI_STREAM_NOMEM_ADDR);
    return;
  }
  // The stream speaks the remote-call form from its first message on.
  if (rpc || described) s->flags_nngsstrm |= NNGS_RPC;
  memset(&s->inf_nngsstrm, 0, sizeof s->inf_nngsstrm);
  if ((options & NNGS_OPT_LATER) != 0) s->inf_nngsstrm.nsinflcl[1] = 3;
  s->inf_nngsstrm.nsinfcto = static_cast<int32_t>(timeout);

  // Routing may rewrite the descriptor (a failover list travels in it), so
  // it works on a copy of its own size.
  char text[NRI_CALLBUF];
  if (address->len_nngsaddr >= sizeof text) {
    connect_failed(ctx, s, NSE_BUFSIZE);
    raise_connect_failed(ctx, address);
    return;
  }
  memcpy(text, address->text_nngsaddr, address->len_nngsaddr);
  nscnd descriptor{address->len_nngsaddr, static_cast<uint32_t>(sizeof text), reinterpret_cast<uint8_t *>(text)};
  nscnd reply{0, NNGS_REPLY_CAP, s->reply_nngsstrm.data_nngsrpl};
  nngsgbl *pool = nngs_pool(ctx);
  nsgbu *sg = session_global(ctx, pool);
  nscxd *cxd = &s->cxd_nngsstrm;
  int32_t error = 0;
  if (sg == nullptr) {
    error = NSE_BADGLOBAL;
  } else if (nricall(sg, cxd, &descriptor, &reply, &s->inf_nngsstrm, nullptr) != 0) {
    // A failed routing connect leaves its result in the handle's own record.
    error = nngsxne_xlate_ns_err(ctx, &cxd->nscxdres, 0);
    if (error == 0) error = NSE_UNKNOWN;
  } else {
    s->reply_nngsstrm.len_nngsrpl = reply.nscndlen;
    // Only a connect that asked to finish later can still be in progress;
    // the session layer says so in the handle's call stage.
    if ((options & NNGS_OPT_LATER) != 0 && (s->inf_nngsstrm.nsinflcl[1] & NSLCL_ASYNC) != 0 &&
        cxd->nscxdwrd == 1) {
      s->flags_nngsstrm |= NNGS_PENDING;
      cxd->nscxdevt = NSEV_CALL_COMPLETE;
    } else {
      s->flags_nngsstrm |= NNGS_CONNECTED;
      cxd->nscxdevt = NSEV_INCOMING_SEND;
    }
    if (nsevrgs(sg, cxd) != 0) {
      error = nngsxne_xlate_ns_err(ctx, nngs_result(cxd), 0);
      if (error == 0) error = NSE_NOREG;
    }
  }
  if (error != 0) {
    connect_failed(ctx, s, error);
    raise_connect_failed(ctx, address);
    return;
  }
  if ((s->flags_nngsstrm & NNGS_CONNECTED) != 0) {
    nngsget2_get_stream_phase2(ctx, s);
    // A connection that could not be made ready is closed: the server is
    // as unreachable as one that refused the connect.
    if ((s->flags_nngsstrm & NNGS_READY) == 0) {
      raise_connect_failed(ctx, address);
      return;
    }
  }
  *stream = s;
}

void nngsget2_get_stream_phase2(nncpctx *ctx, nngsstrm *s) {
  nngsgbl *pool = nngs_pool(ctx);
  nscxd *cxd = &s->cxd_nngsstrm;
  bool ok = true;
  if ((s->flags_nngsstrm & NNGS_PENDING) != 0) {
    nsgbu *sg = pool != nullptr ? pool->sg_nngsgbl : nullptr;
    if (nngs_result(cxd)->nsresns != 0 || sg == nullptr) {
      ok = false;
    } else {
      cxd->nscxdevt = NSEV_INCOMING_SEND;
      if (nsevrgs(sg, cxd) != 0) {
        ok = false;
      } else {
        s->flags_nngsstrm = (s->flags_nngsstrm & ~static_cast<uint32_t>(NNGS_PENDING)) | NNGS_CONNECTED;
      }
    }
  }
  if (ok && npliini_initpc(nngs_gbl(ctx), nngsrd_read_stream, nngswrt_write_stream, nngsfls_flush_stream, s,
                           &s->ber_nngsstrm) != 0)
    ok = false;
  void *cookie = cxd->nscxdapl[1];
  if (!ok) {
    clear_stack(ctx);
    if (cookie != nullptr && pool != nullptr && pool->fail_nngsgbl != nullptr) pool->fail_nngsgbl(ctx, s, cookie);
    free_reply(s);
    nngscls_close_stream(ctx, s, NNGS_CLOSE_FAILED);
    return;
  }
  s->peerver_nngsstrm = reply_version(&s->reply_nngsstrm);
  free_reply(s);
  s->flags_nngsstrm |= NNGS_READY;
  nngs_trace(ctx, NNTR_SGET2, __LINE__, NNTR_SREADY, "%u %u", s->serial_nngsstrm,
             static_cast<unsigned int>(s->peerver_nngsstrm));
  if (cookie != nullptr && pool != nullptr && pool->done_nngsgbl != nullptr) pool->done_nngsgbl(ctx, s, cookie);
}

}  // extern "C"
