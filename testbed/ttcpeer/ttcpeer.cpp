// The in-memory transport pair and the two-task server over it.
#include "ttcpeer/ttcpeer.h"

#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "twotask/negotiation/negotiation.h"

namespace {

constexpr uint16_t RESET_MARK = 0x100;  // a reset marker among the data bytes

}  // namespace

struct ttcpeer_end {
  ttcpeer_link *link;
  int side;
  std::vector<uint8_t> sbuf;
  std::vector<uint8_t> rbuf;
  uint32_t progress = 0;       // bytes of a request cut short already done
  int64_t block_after = -1;    // injector (client end)
  int block_code = 0;
  int fail_code = 0;
  std::vector<uint8_t> sent;   // every byte handed to the other end
  int breaks = 0;
  int resets = 0;
};

struct ttcpeer_link {
  std::mutex m;
  std::condition_variable cv;
  std::deque<uint16_t> toward[2];  // bytes (and reset markers) toward each side
  std::deque<std::vector<uint8_t>> turns;  // scripted client turns toward the server
  bool brk[2] = {false, false};    // a break is pending at each side
  bool closed = false;
  int timeout_ms = 5000;
  ttcpeer_end end[2];
};

namespace {

ttcpeer_end *end_of(ifccdf *cur) { return static_cast<ttcpeer_end *>(cur->ifccptr); }

bool sending(const ifccdf *cur, const ttcpeer_end *e) { return cur->ifccrcl == e->sbuf.data(); }

void send_mode(ifccdf *cur, ttcpeer_end *e) {
  cur->ifccrcl = e->sbuf.data();
  cur->ifcccur = e->sbuf.data();
  cur->ifccsdl = e->sbuf.data() + e->sbuf.size();
}

void recv_mode(ifccdf *cur, ttcpeer_end *e, uint32_t len) {
  cur->ifccsdl = e->rbuf.data();
  cur->ifcccur = e->rbuf.data();
  cur->ifccrcl = e->rbuf.data() + len;
}

// Hands the send buffer's bytes to the other end.
void hand_over(ifccdf *cur, ttcpeer_end *e) {
  const uint8_t *start = e->sbuf.data();
  const size_t n = static_cast<size_t>(cur->ifcccur - start);
  if (n == 0) return;
  ttcpeer_link *l = e->link;
  {
    std::lock_guard<std::mutex> g(l->m);
    for (size_t i = 0; i < n; ++i) l->toward[1 - e->side].push_back(start[i]);
    e->sent.insert(e->sent.end(), start, start + n);
  }
  l->cv.notify_all();
  cur->ifcccur = e->sbuf.data();
}

// An injected stop before the next byte: the progress is kept. Like the
// real transport, an end stops only where it would wait: before sending
// into a full buffer, or before receiving from an empty one (a request cut
// short never leaves bytes ready in the buffer that its repetition would
// take first). Once the count is reached the stop waits for such a point.
bool injected(ttcpeer_end *e, uint32_t done, bool waits, int *code) {
  if (e->block_after < 0) return false;
  if (e->block_after > 0) {
    --e->block_after;
    return false;
  }
  if (!waits) return false;
  e->block_after = -1;
  e->progress = done;
  *code = e->block_code;
  return true;
}

int pending_break(ttcpeer_end *e) {
  std::lock_guard<std::mutex> g(e->link->m);
  return e->link->brk[e->side] ? TTC_ERR_BREAK : 0;
}

int take_fail(ttcpeer_end *e) {
  const int f = e->fail_code;
  e->fail_code = 0;
  return f;
}

int link_send(ifccdf *cur, uint32_t, const uint8_t *data, uint32_t n) {
  ttcpeer_end *e = end_of(cur);
  if (const int f = take_fail(e)) return f;
  if (const int b = pending_break(e)) return b;
  if (!sending(cur, e)) send_mode(cur, e);  // unread received bytes are dropped
  if (n < e->progress) return TTC_ERR_LOST;
  for (uint32_t i = e->progress; i < n; ++i) {
    int code = 0;
    if (injected(e, i, cur->ifcccur == cur->ifccsdl, &code)) return code;
    if (cur->ifcccur == cur->ifccsdl) hand_over(cur, e);
    *cur->ifcccur++ = data[i];
  }
  e->progress = 0;
  return 0;
}

// Fills the receive buffer from the other end: 0, 3111 at a break or a
// reset marker, 3113 when the link is closed or the wait times out.
int fill(ifccdf *cur, ttcpeer_end *e) {
  ttcpeer_link *l = e->link;
  std::unique_lock<std::mutex> g(l->m);
  std::deque<uint16_t> &q = l->toward[e->side];
  if (q.empty() && e->side == TTCPEER_SERVER && !l->turns.empty()) {
    q.insert(q.end(), l->turns.front().begin(), l->turns.front().end());
    l->turns.pop_front();
  }
  const bool ready = l->cv.wait_for(g, std::chrono::milliseconds(l->timeout_ms), [&] {
    return !q.empty() || l->brk[e->side] || l->closed;
  });
  if (l->brk[e->side]) return TTC_ERR_BREAK;
  if (!ready || q.empty()) return TTC_ERR_LOST;
  if (q.front() == RESET_MARK) return TTC_ERR_BREAK;
  uint32_t k = 0;
  while (k < e->rbuf.size() && !q.empty() && q.front() != RESET_MARK) {
    e->rbuf[k++] = static_cast<uint8_t>(q.front());
    q.pop_front();
  }
  recv_mode(cur, e, k);
  return 0;
}

int link_recv(ifccdf *cur, uint32_t, uint8_t *buffer, uint32_t n) {
  ttcpeer_end *e = end_of(cur);
  if (const int f = take_fail(e)) return f;
  if (const int b = pending_break(e)) return b;
  if (sending(cur, e)) {
    hand_over(cur, e);
    recv_mode(cur, e, 0);
  }
  if (n < e->progress) return TTC_ERR_LOST;
  for (uint32_t i = e->progress; i < n; ++i) {
    int code = 0;
    if (injected(e, i, cur->ifcccur == cur->ifccrcl, &code)) return code;
    if (cur->ifcccur == cur->ifccrcl) {
      if (const int r = fill(cur, e)) {
        e->progress = 0;
        return r;
      }
    }
    buffer[i] = *cur->ifcccur++;
  }
  e->progress = 0;
  return 0;
}

int link_break(ifccdf *cur, uint32_t) {
  ttcpeer_end *e = end_of(cur);
  if (const int f = take_fail(e)) return f;
  ttcpeer_link *l = e->link;
  {
    std::lock_guard<std::mutex> g(l->m);
    l->brk[1 - e->side] = true;
    ++e->breaks;
  }
  l->cv.notify_all();
  return 0;
}

// Sends a reset marker and drops everything up to the other end's.
int link_reset(ifccdf *cur, uint32_t) {
  ttcpeer_end *e = end_of(cur);
  if (const int f = take_fail(e)) return f;
  ttcpeer_link *l = e->link;
  std::unique_lock<std::mutex> g(l->m);
  l->brk[e->side] = false;
  l->toward[1 - e->side].push_back(RESET_MARK);
  ++e->resets;
  l->cv.notify_all();
  std::deque<uint16_t> &q = l->toward[e->side];
  for (;;) {
    while (!q.empty()) {
      const uint16_t v = q.front();
      q.pop_front();
      if (v == RESET_MARK) {
        // A break the other end raised before it saw ours is over too.
        l->brk[e->side] = false;
        e->progress = 0;
        send_mode(cur, e);
        return 0;
      }
    }
    if (!l->cv.wait_for(g, std::chrono::milliseconds(l->timeout_ms),
                        [&] { return !q.empty() || l->closed; }) ||
        (q.empty() && l->closed))
      return TTC_ERR_LOST;
  }
}

int link_test(ifccdf *cur, uint32_t) { return pending_break(end_of(cur)); }
int link_disconnect(ifccdf *, uint32_t) { return 0; }

const ifcvdf link_vector = {
    link_send, 0, link_recv, 0, nullptr, 0, link_break, 0,
    link_test, 0, link_reset, 0, link_disconnect, 0, nullptr, 0,
};

}  // namespace

ttcpeer_link *ttcpeer_link_new(uint32_t client_buffer, uint32_t server_buffer) {
  ttcpeer_link *l = new ttcpeer_link;
  for (int s = 0; s < 2; ++s) {
    const uint32_t size = s == TTCPEER_CLIENT ? client_buffer : server_buffer;
    l->end[s].link = l;
    l->end[s].side = s;
    l->end[s].sbuf.assign(size > 0 ? size : 1, 0);
    l->end[s].rbuf.assign(size > 0 ? size : 1, 0);
  }
  return l;
}

void ttcpeer_link_free(ttcpeer_link *link) { delete link; }

void ttcpeer_attach(ttcpeer_link *link, int side, hstdef *hst) {
  ttcpeer_end *e = &link->end[side];
  hst->hstifv = &link_vector;
  hst->hstifc.ifccptr = e;
  send_mode(&hst->hstifc, e);
  hst->hstflg |= HST_CONNECTED;
}

void ttcpeer_timeout(ttcpeer_link *link, int ms) { link->timeout_ms = ms; }

void ttcpeer_feed(ttcpeer_link *link, const uint8_t *bytes, size_t n) {
  {
    std::lock_guard<std::mutex> g(link->m);
    link->turns.emplace_back(bytes, bytes + n);
  }
  link->cv.notify_all();
}

void ttcpeer_link_close(ttcpeer_link *link) {
  {
    std::lock_guard<std::mutex> g(link->m);
    link->closed = true;
  }
  link->cv.notify_all();
}

void ttcpeer_block_after(ttcpeer_link *link, int64_t bytes, int code) {
  link->end[TTCPEER_CLIENT].block_after = bytes;
  link->end[TTCPEER_CLIENT].block_code = code;
}

void ttcpeer_fail_next(ttcpeer_link *link, int code) { link->end[TTCPEER_CLIENT].fail_code = code; }

std::vector<uint8_t> ttcpeer_sent(ttcpeer_link *link, int side) {
  std::lock_guard<std::mutex> g(link->m);
  return link->end[side].sent;
}

void ttcpeer_clear_sent(ttcpeer_link *link) {
  std::lock_guard<std::mutex> g(link->m);
  link->end[0].sent.clear();
  link->end[1].sent.clear();
}

int ttcpeer_breaks(ttcpeer_link *link, int side) {
  std::lock_guard<std::mutex> g(link->m);
  return link->end[side].breaks;
}

int ttcpeer_resets(ttcpeer_link *link, int side) {
  std::lock_guard<std::mutex> g(link->m);
  return link->end[side].resets;
}

namespace {

// The routine of a host form that converts to another wire type: numbers,
// host strings, labels; 0 for the others.
uint8_t form_routine(uint32_t t) {
  switch (t) {
    case 3: case 68: return 11;                               // ttci2n
    case 4: return 13;                                        // ttcf2n
    case 5: case 97: return 8;                                // ttcs2c
    case 6: return 10;                                        // ttcv2n
    case 7: case 152: case 153: case 154: case 172: return 14;  // ttcp2n
    case 9: case 15: return 9;                                // ttcv2c
    case 91: return 12;                                       // ttcd2n
    case 94: case 95: return 16;                              // ttcl2c
    case 100: case 101: return 18;                            // ttca2c
    case 155: return 24;                                      // ttcov2c
    default: return 0;
  }
}

}  // namespace

void ttcpeer_routines(uint8_t tti[TTCNPI], int raw) {
  for (uint32_t t = 0; t < TTCNPI; ++t) {
    const piedef *d = ttcpie[t];
    uint8_t n = 0;
    if (d == nullptr) n = 0;
    else if (t == TTC_T_OAC) n = 6;  // descriptors as full records (ttcoac)
    else if (form_routine(t) != 0) n = form_routine(t);
    else if (raw && ttcrawok(t) && (d->pieflg & (PIE_PAIRS | PIE_OWN)) == 0) n = 1;
    else if ((t >= 25 && t <= 31) || t == TTC_T_CUR) n = 4;
    else if (t == TTC_T_PB || t == TTC_T_PW) n = 5;
    else if (ttcpir(t) != nullptr) n = 2;
    else if (ttcrawok(t) && (d->pieflg & (PIE_PAIRS | PIE_OWN)) == 0) n = 1;
    tti[t] = n;
  }
}

void ttcpeer_preset(hstdef *hst, uint8_t tti[TTCNPI], int level) {
  hst->hstpro = level;
  hst->hstflg |= HST_PRONEG | HST_DTYNEG;
  hst->hstttc = gytttc;
  hst->hsttti = tti;
}

namespace {

// The installation's language data, loaded once for every connection of the
// process (a table of its own, never the process-wide shared one).
void **nls_table() {
  static void **table = [] {
    uint32_t status = 0;
    return lxlinit(nullptr, 0, &status);
  }();
  return table;
}

}  // namespace

void ttcpeer_extension(hstdef *hst, int16_t charset) {
  hstex1 *ext = static_cast<hstex1 *>(calloc(1, sizeof(hstex1)));
  ttclx *lx = &ext->hx1osi.hxoclx;
  lxinitc(&lx->ttclxglo, nls_table(), nullptr, 0);
  lx->ttclcst = charset;
  lx->ttcricst = charset;
  lx->ttcrocst = charset;
  hst->hsteun.hstext = ext;
  hst->hstlxglop = &lx->ttclxglo;
}

void ttcpeer_extension_free(hstdef *hst) {
  free(hst->hsteun.hstext);
  hst->hsteun.hstext = nullptr;
  hst->hstlxglop = nullptr;
}

// Laid out field by field: length 96, version 1, 31 type codes, 15 map
// codes; the map code of each type code; the size and alignment byte of
// each map code (x86_64: 4-byte floats and integers aligned to 4, 8-byte
// doubles and pointers aligned to 8, 2-byte integers aligned to 2, the date
// record 8 bytes aligned to 2, the row id 16 bytes aligned to 4); the
// character sets 870 and 2000 most significant byte first; flags 3.
extern const uint8_t ttcpeer_fdo[100] = {
    0x00, 0x00, 0x00, 0x60, 0x01, 0x1F, 0x0F,
    // type codes 1-31
    0x05, 0x0B, 0x0C, 0x03, 0x0C, 0x0C, 0x05, 0x04, 0x05, 0x0D, 0x06, 0x09, 0x07, 0x08, 0x05,
    0x0E, 0x05, 0x06, 0x05, 0x0F, 0x02, 0xEC, 0xEB, 0xED, 0x05, 0x0A, 0x05, 0x05, 0x05, 0x05,
    0x05,
    // map codes 1-15
    0x08, 0x23, 0x47, 0x23, 0x47, 0x08, 0x11, 0x23, 0x08, 0x11, 0x41, 0xB0, 0x47, 0x00, 0x83,
    // character sets and flags
    0x03, 0x66, 0x07, 0xD0, 0x03,
    // zero to the end
};

void *ttcpeer_malloc(void *, size_t size, const char *) { return malloc(size); }
void ttcpeer_free(void *, void *mem, const char *) { free(mem); }

// ---------------------------------------------------------------------------

struct ttcpeer {
  ttcpeer_link *link;
  hstdef hst;
  uint8_t tti[TTCNPI];
  alignas(TTC_FRAME_ALIGN) uint8_t stack[UCA_SAVE_ROOM];
  ttcpeer_handler handler;
  void *ctx;
  std::thread thread;
  int calls = 0;
  uint8_t last_seq = 0;
  int level = 5;
  int32_t negotiation_error = 0;
  uint8_t fdo[100];
  const char *platform = nullptr;
  bool strict = false;  // calls need both negotiation messages first
  size_t memory_limit = 0;  // largest allocation of the connection, 0: none
};

namespace {

void stack_empty(ttcpeer *p) {
  p->hst.hsttts = reinterpret_cast<ttsdef *>(p->stack);
  p->hst.hsttte = reinterpret_cast<ttsdef *>(p->stack + sizeof p->stack);
}

// A new connection's stack: zeroed, never read (its bytes are not frames yet).
void stack_init(ttcpeer *p) {
  memset(p->stack, 0, sizeof p->stack);
  stack_empty(p);
}

// Drops the frames of the call before (its end, a break, a failure the
// next call follows, the connection's end): what a frame still holds goes
// back. The clear itself looks through and zeroes only the part of the
// stack that frames touched.
void stack_reset(ttcpeer *p) {
  ttcfrm_clear(&p->hst, p->stack, sizeof p->stack);
  stack_empty(p);
}

int32_t dispatch(const picdef *pic, uint32_t, void *record, int32_t cursor, void *ctx) {
  ttcpeer_call *call = static_cast<ttcpeer_call *>(ctx);
  call->pic = pic;
  call->record = record;
  call->cursor = cursor;
  return call->peer->handler != nullptr ? call->peer->handler(call, call->peer->ctx) : 0;
}

// After a break: both ends reset, and the interrupted call's status follows.
int32_t interrupted(ttcpeer *p) {
  hstdef *h = &p->hst;
  const int32_t r = h->hstifv->ifcvrstf(&h->hstifc, 0);
  if (r != 0) return r;
  stack_reset(p);
  ttcpeer_call call{};
  call.peer = p;
  call.hst = h;
  oerdef oer{};
  oer.oercseq = p->last_seq;
  oer.oerrcd = TTC_ERR_INTERRUPTED;
  static const char text[] = "call interrupted";
  return ttcpeer_send_status(&call, &oer, text, sizeof text - 1);
}

// The server's answer to message 1 as a server of another platform sends
// it: the text is the peer's, the block and descriptor the library's.
int32_t foreign_protocol_answer(ttcpeer *p) {
  hstdef *h = &p->hst;
  h->hstflg &= ~static_cast<uint32_t>(HST_SAMEPLAT);
  std::vector<uint8_t> head = {TTC_MSG_PRO, static_cast<uint8_t>(h->hstpro), 0};
  head.insert(head.end(), p->platform, p->platform + strlen(p->platform) + 1);
  int32_t e = ttcsndb(h, head.data(), static_cast<uint32_t>(head.size()));
  if (e == 0 && h->hstpro > 2) e = ttclxs(h);
  if (e == 0 && h->hstpro > 4) e = ttcfdos(h);
  if (e == 0) h->hstflg |= HST_PRONEG;
  return e;
}

void serve(ttcpeer *p) {
  hstdef *h = &p->hst;
  for (;;) {
    stack_reset(p);
    uint8_t m = 0;
    int32_t e = ttcrcvb(h, &m, 1);
    if (e == TTC_ERR_BREAK) {
      if (interrupted(p) != 0) return;
      continue;
    }
    if (e != 0) return;
    if (m == TTC_MSG_PRO || m == TTC_MSG_DTY) {
      // The server forms of the negotiation: read the client's message,
      // then answer, at a level no higher than the peer's own.
      if (m == TTC_MSG_PRO) {
        e = ttcpro(h, 0, 0);
        if (e == 0 && h->hstpro > p->level) h->hstpro = p->level;
        if (e == 0) e = p->platform != nullptr ? foreign_protocol_answer(p) : ttcpro(h, 1, 0);
      } else {
        e = ttcdty(h, 0, 0);
        if (e == 0) e = ttcdty(h, 1, 0);
      }
      if (e == TTC_ERR_BREAK) {
        if (interrupted(p) != 0) return;
        continue;
      }
      if (e != 0) {
        p->negotiation_error = e;
        return;
      }
      continue;
    }
    if (m != TTC_MSG_FUN && m != TTC_MSG_PFN) {
      if (m == TTC_MSG_ECHO) continue;  // a late answer to an echo
      return;
    }
    // Nothing can be read of a call whose representations were never
    // agreed: the connection is closed.
    if (p->strict && (h->hstflg & (HST_PRONEG | HST_DTYNEG)) != (HST_PRONEG | HST_DTYNEG)) return;
    fundef fun{};
    if ((e = ttcmove(h, &fun, sizeof fun, TTC_T_FUN, TTC_RECEIVE, nullptr)) != 0) {
      if (e == TTC_ERR_BREAK && interrupted(p) == 0) continue;
      return;
    }
    p->last_seq = fun.funseq;
    ttcpeer_call call{};
    call.peer = p;
    call.hst = h;
    call.msg = m;
    call.fcn = fun.funfcn;
    call.seq = fun.funseq;
    call.status = 1;
    pisdef record;
    memset(&record, 0, sizeof record);
    pibdef blocks[UCA_NPIB];
    uint32_t n = 0;
    e = ttcpip(h, fun.funfcn, &record, 0, blocks, &n, dispatch, 0, &call);
    ++p->calls;
    if (e == TTC_ERR_BREAK) {
      if (interrupted(p) != 0) return;
      continue;
    }
    if (e == TTC_ERR_LOST) return;
    // A failed call leaves the frames of the routines it stopped in, kept
    // for a run that would go on; none does, and what is sent next (the
    // status) must start from a clear stack, not resume them.
    if (e != 0) stack_reset(p);
    if (m != TTC_MSG_FUN || !call.status) continue;
    oerdef oer = call.oer;
    oer.oercseq = call.seq;
    if (e != 0) oer.oerrcd = static_cast<uint16_t>(e);
    e = ttcpeer_send_status(&call, &oer, call.text, call.textlen);
    if (e == TTC_ERR_BREAK) {
      if (interrupted(p) != 0) return;
      continue;
    }
    if (e != 0) return;
  }
}

}  // namespace

namespace {

// The server connection's allocations, within the peer's bound.
void *peer_malloc(void *ctx, size_t size, const char *comment) {
  const ttcpeer *p = static_cast<const ttcpeer *>(ctx);
  if (p->memory_limit != 0 && size > p->memory_limit) return nullptr;
  return ttcpeer_malloc(nullptr, size, comment);
}

}  // namespace

ttcpeer *ttcpeer_new(int level, int raw, ttcpeer_handler handler, void *ctx) {
  ttcpeer *p = new ttcpeer;
  memset(&p->hst, 0, sizeof p->hst);
  p->link = nullptr;
  p->handler = handler;
  p->ctx = ctx;
  p->level = level;
  ttcpeer_routines(p->tti, raw);
  ttcpeer_preset(&p->hst, p->tti, level);
  p->hst.hstmalc = peer_malloc;
  p->hst.hstmfre = ttcpeer_free;
  p->hst.hstmctx = p;
  ttcpeer_extension(&p->hst, 870);
  // The server's national set: its format descriptor, which the server form
  // builds from its local sets, is then ttcpeer_fdo byte for byte.
  hst_lx(&p->hst)->ttclncst = 2000;
  memcpy(p->fdo, ttcpeer_fdo, sizeof p->fdo);
  p->hst.hstfdo = p->fdo;
  stack_init(p);
  return p;
}

int ttcpeer_serve(ttcpeer *peer) {
  serve(peer);
  return peer->calls;
}

void ttcpeer_require_negotiation(ttcpeer *peer) {
  peer->strict = true;
  peer->hst.hstflg &= ~static_cast<uint32_t>(HST_PRONEG | HST_DTYNEG);
}

void ttcpeer_memory_limit(ttcpeer *peer, size_t bytes) { peer->memory_limit = bytes; }

void ttcpeer_release(ttcpeer *peer) {
  // A call the transport ended in the middle of a value leaves its frames.
  stack_reset(peer);
  ttcpeer_extension_free(&peer->hst);
  delete peer;
}

ttcpeer *ttcpeer_start(ttcpeer_link *link, int level, int raw, ttcpeer_handler handler,
                       void *ctx) {
  ttcpeer *p = ttcpeer_new(level, raw, handler, ctx);
  p->link = link;
  ttcpeer_attach(link, TTCPEER_SERVER, &p->hst);
  p->thread = std::thread(serve, p);
  return p;
}

int ttcpeer_stop(ttcpeer *peer) {
  ttcpeer_link_close(peer->link);
  peer->thread.join();
  const int calls = peer->calls;
  ttcpeer_release(peer);
  return calls;
}

hstdef *ttcpeer_host(ttcpeer *peer) { return &peer->hst; }

void ttcpeer_platform(ttcpeer *peer, const char *text) { peer->platform = text; }

int32_t ttcpeer_negotiation_error(ttcpeer *peer) { return peer->negotiation_error; }

int32_t ttcpeer_send_byte(ttcpeer_call *call, uint8_t b) { return ttcsndb(call->hst, &b, 1); }

int32_t ttcpeer_send_status(ttcpeer_call *call, const oerdef *oer, const char *text,
                            uint32_t textlen) {
  hstdef *h = call->hst;
  int32_t e = ttcpeer_send_byte(call, TTC_MSG_OER);
  if (e != 0) return e;
  oerdef copy = *oer;
  if ((e = ttcmove(h, &copy, sizeof copy, TTC_T_OER, TTC_SEND, nullptr)) != 0) return e;
  if (oer->oerrcd == 0 || h->hstpro <= 1) return 0;
  int32_t word = 0;
  return ttcmove(h, const_cast<char *>(text != nullptr ? text : ""),
                 static_cast<int32_t>(text != nullptr ? textlen : 0), TTC_T_CHR, TTC_SEND, &word);
}

int32_t ttcpeer_send_warning(ttcpeer_call *call, uint16_t num, const char *text) {
  hstdef *h = call->hst;
  int32_t e = ttcpeer_send_byte(call, TTC_MSG_WRN);
  if (e != 0) return e;
  kpuwrn w{num, static_cast<uint16_t>(strlen(text)), 0};
  if ((e = ttcmove(h, &w, sizeof w, TTC_T_WRN, TTC_SEND, nullptr)) != 0) return e;
  return ttcmove(h, const_cast<char *>(text), w.wrnlen, TTC_T_CHR, TTC_SEND, nullptr);
}

int32_t ttcpeer_echo(ttcpeer_call *call) {
  int32_t e = ttcpeer_send_byte(call, TTC_MSG_ECHO);
  if (e != 0) return e;
  uint8_t b = 0;
  if ((e = ttcrcvb(call->hst, &b, 1)) != 0) return e;
  return b == TTC_MSG_ECHO ? 0 : TTC_ERR_PROTOCOL;
}

// ---------------------------------------------------------------------------

void ttcpeer_side_init(ttcpeer_side *s, ttcpeer_link *link, int side, int level, int raw) {
  memset(&s->hst, 0, sizeof s->hst);
  ttcpeer_attach(link, side, &s->hst);
  ttcpeer_routines(s->tti, raw);
  ttcpeer_preset(&s->hst, s->tti, level);
  s->hst.hstmalc = ttcpeer_malloc;
  s->hst.hstmfre = ttcpeer_free;
  ttcpeer_extension(&s->hst, 870);
  // A new side's stack is zeroed, never read: its bytes are not frames yet.
  memset(s->stack, 0, sizeof s->stack);
  ttcpeer_side_reset(s);
}

void ttcpeer_side_fini(ttcpeer_side *s) {
  ttcpeer_side_reset(s);
  if (s->hst.hstfdo != nullptr && s->hst.hstfdo != ttcpeer_fdo) free(s->hst.hstfdo);
  s->hst.hstfdo = nullptr;
  ttcpeer_extension_free(&s->hst);
}

void ttcpeer_side_reset(ttcpeer_side *s) {
  ttcfrm_clear(&s->hst, s->stack, sizeof s->stack);
  s->hst.hsttts = reinterpret_cast<ttsdef *>(s->stack);
  s->hst.hsttte = reinterpret_cast<ttsdef *>(s->stack + sizeof s->stack);
}

void ttcpeer_flush(hstdef *hst) {
  ttcpeer_end *e = end_of(&hst->hstifc);
  if (sending(&hst->hstifc, e)) hand_over(&hst->hstifc, e);
}

// ---------------------------------------------------------------------------

void ttcpeer_client_init(ttcpeer_client *c, ttcpeer_link *link, int level, int raw) {
  memset(&c->hst, 0, sizeof c->hst);
  ttcpeer_attach(link, TTCPEER_CLIENT, &c->hst);
  ttcpeer_routines(c->tti, raw);
  ttcpeer_preset(&c->hst, c->tti, level);
  c->hst.hstebuf = reinterpret_cast<uint8_t *>(c->ebuf);
  c->hst.hstebfs = sizeof c->ebuf;
  c->hst.hstmalc = ttcpeer_malloc;
  c->hst.hstmfre = ttcpeer_free;
  c->uca = static_cast<ucadef *>(calloc(1, sizeof(ucadef)));
  ttcpeer_extension(&c->hst, 870);
}

void ttcpeer_client_fresh(ttcpeer_client *c, ttcpeer_link *link, int16_t charset) {
  memset(&c->hst, 0, sizeof c->hst);
  ttcpeer_attach(link, TTCPEER_CLIENT, &c->hst);
  ttcpeer_client_unnegotiated(c, charset);
}

void ttcpeer_client_unnegotiated(ttcpeer_client *c, int16_t charset) {
  memset(c->tti, 0, sizeof c->tti);
  c->hst.hstttc = gytttc;
  c->hst.hsttti = c->tti;
  c->hst.hstebuf = reinterpret_cast<uint8_t *>(c->ebuf);
  c->hst.hstebfs = sizeof c->ebuf;
  c->hst.hstmalc = ttcpeer_malloc;
  c->hst.hstmfre = ttcpeer_free;
  c->uca = static_cast<ucadef *>(calloc(1, sizeof(ucadef)));
  ttcpeer_extension(&c->hst, charset);
}

void ttcpeer_client_fini(ttcpeer_client *c) {
  // A call left stopped keeps its frames in the call record's stack.
  if (c->uca != nullptr) ttcfrm_clear(&c->hst, c->uca->ucacsv.savcsv, sizeof c->uca->ucacsv.savcsv);
  if (c->hst.hstwmsg != nullptr) free(c->hst.hstwmsg);
  c->hst.hstwmsg = nullptr;
  free(c->hst.hstfdo);
  c->hst.hstfdo = nullptr;
  ttcpeer_extension_free(&c->hst);
  free(c->uca);
  c->uca = nullptr;
}

void ttcpeer_client_prepare(ttcpeer_client *c, uint8_t fcn, void *record) {
  ucadef *u = c->uca;
  u->ucasta = 0;
  u->ucahst = &c->hst;
  u->ucapis = record;
  u->ucafcn = fcn;
  u->ucacallp = nullptr;
  u->ucacallc = nullptr;
  u->ucacal2p = nullptr;
  u->ucacal2c = nullptr;
  u->ucacctx = nullptr;
  u->ucatok = nullptr;
  u->ucatokc = 0;
  c->hst.hstebfl = 0;
}

int32_t ttcpeer_client_run(ttcpeer_client *c, int *blocked) {
  for (int runs = 0; runs < 100000; ++runs) {
    const int r = ttcdrv(c->uca, 0);
    if (r != 0) continue;
    const uint16_t e = c->hst.hstoer.oerrcd;
    if (e == TTC_ERR_WOULDBLOCK) {
      if (blocked != nullptr) ++*blocked;
      continue;
    }
    return e;
  }
  return TTC_ERR_LOST;
}

int32_t ttcpeer_client_call(ttcpeer_client *c, uint8_t fcn, void *record, int *blocked) {
  ttcpeer_client_prepare(c, fcn, record);
  return ttcpeer_client_run(c, blocked);
}
