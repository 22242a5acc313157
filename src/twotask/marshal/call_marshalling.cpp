// ttcpip: the argument record of a call, marshalled from its descriptor.
//
// Client side: the field walk checks each field by its role, collects every
// pointer field whose data travels into a parameter block, then the record
// goes out as one value of its type and the data of the blocks marked "in"
// follow. The driver reads the "out" blocks' data from message 8.
// Server side: the record is read, the walk runs again over what arrived,
// the input data is read into memory of the call, the dispatch function
// runs the call, and the output parameters go back as message 8.
#include <string.h>

#include "twotask/column/column_transfer.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/marshal/function_codes.h"

namespace {

struct pip_frame {
  int32_t state;
  int32_t cursor;          // the record's cursor number
  const oacdef *slb;       // descriptor of a short long bind
  uint32_t next;           // next block to send
  uint32_t type;           // element type of the record
  uint32_t size;           // its host size
  uint8_t slbseen;         // a short long bind was seen
  uint8_t lenchanged;      // lengths were changed for character conversion
};
static_assert(sizeof(pip_frame) <= TTC_FRAME_PIP, "the marshaller's frame fits its room");

enum { S_WALK = 0, S_RECORD = 1, S_BLOCKS = 2 };

// Codes whose server side keeps connection flag 0x400 for the call.
bool keeps_retparam(uint32_t code) {
  return code == 4 || code == 62 || code == 70 || code == 71 || code == 94;
}

int64_t get_int(const uint8_t *p, const pifdef &f) {
  switch (f.pifdty) {
    case TTC_T_BIN: return p[0];
    case TTC_T_UB2: { uint16_t v; memcpy(&v, p, 2); return v; }
    case TTC_T_UB4: case TTC_T_UWORD: { uint32_t v; memcpy(&v, p, 4); return v; }
    case TTC_T_B1: { int8_t v; memcpy(&v, p, 1); return v; }
    case TTC_T_B2: { int16_t v; memcpy(&v, p, 2); return v; }
    default: break;
  }
  if (f.pifsiz == 1) return p[0];
  if (f.pifsiz == 2) { int16_t v; memcpy(&v, p, 2); return v; }
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

void set_int(uint8_t *p, const pifdef &f, int64_t v) {
  if (f.pifsiz == 1) {
    p[0] = static_cast<uint8_t>(v);
  } else if (f.pifsiz == 2) {
    const uint16_t h = static_cast<uint16_t>(v);
    memcpy(p, &h, 2);
  } else {
    const uint32_t w = static_cast<uint32_t>(v);
    memcpy(p, &w, 4);
  }
}

void *get_ptr(const uint8_t *p) {
  void *v;
  memcpy(&v, p, sizeof v);
  return v;
}

void set_ptr(uint8_t *p, void *v) { memcpy(p, &v, sizeof v); }

bool in_use(const pibdef *b) {
  return (b->pibadr != nullptr && b->piblen != 0) || (b->pibflg & PIF_ALLOC) != 0;
}

bool converts(hstdef *hst, uint32_t type) {
  const ttclx *lx = hst_lx(hst);
  return ttcrtnum(hst, type) == 3 && lx != nullptr && (lx->ttcflags & TTCLX_CONVERT) != 0;
}

// The field walk. 0, or an argument error with oerpar naming the field.
int32_t walk(hstdef *hst, pip_frame *fr, const pirdef *pir, uint8_t *rec, int send,
             pibdef *blocks, uint32_t *nblocks) {
  uint32_t count = 0;
  pibdef *cur = &blocks[0];
  memset(cur, 0, sizeof *cur);
  for (uint32_t k = 1; k <= pir->pirflc; ++k) {
    const pifdef &f = pir->pirpif[k - 1];
    uint8_t *p = rec + f.pifoff;
    const uint32_t role = f.pifflg & 0xFFu;
    const uint32_t opts = f.pifflg & 0xFF00u;
    int32_t err = 0;
    switch (role) {
      case PIF_CURSOR: {
        const int64_t v = get_int(p, f);
        if (v < 1 && !(v == 0 && (opts & PIF_NULLOK) != 0)) err = TTC_ERR_CURSOR;
        else fr->cursor = static_cast<int32_t>(v);
        break;
      }
      case PIF_POINTER: {
        if (in_use(cur)) {
          if (count + 1 >= UCA_NPIB) {
            err = TTC_ERR_DESC;
            break;
          }
          cur = &blocks[++count];
          memset(cur, 0, sizeof *cur);
        }
        const piedef *pd = ttcpie[f.pifdty];
        if (pd == nullptr) {
          err = TTC_ERR_DESC;
          break;
        }
        cur->pibpnt = pd->piepnt;
        cur->piblen = f.pifrom != 0 ? f.pifrom : pd->piesiz;
        void *v = get_ptr(p);
        if (v == reinterpret_cast<void *>(~static_cast<uintptr_t>(0))) v = nullptr;
        cur->pibadr = v;
        if (v == nullptr && (opts & (PIF_NULLOK | PIF_ALLOC)) == 0) {
          err = TTC_ERR_NULLARG;
          break;
        }
        if ((opts & (PIF_IN | PIF_OUT)) == 0) cur->pibadr = nullptr;
        if (cur->pibadr != nullptr || (opts & PIF_ALLOC) != 0) {
          cur->pibpad = reinterpret_cast<void **>(p);
          cur->pibdty = f.pifdty;
          cur->pibflg = f.pifflg;
          cur->pibrln = nullptr;
          if (send && f.pifdty == TTC_T_OAC && cur->pibadr != nullptr) {
            const oacdef *oac = static_cast<const oacdef *>(cur->pibadr);
            if (ttcinlinebind(hst, oac)) {
              fr->slb = oac;
              fr->slbseen = 1;
            }
          }
        }
        break;
      }
      case PIF_COUNT: {
        if (cur->pibadr == nullptr) break;
        int64_t v = get_int(p, f);
        if (f.pifdty == TTC_T_UB4) {
          const uint64_t len = static_cast<uint64_t>(cur->piblen) * static_cast<uint64_t>(v);
          if (len > 0xFFFFFFFFu) {
            err = TTC_ERR_BOUND;
            break;
          }
          cur->piblen = static_cast<uint32_t>(len);
          if (send) {
            int32_t wire = 0;
            if (len > 0x7FFFFFFF || ttcdescl(hst, cur->pibdty, static_cast<int32_t>(len), &wire) != 0)
              wire = static_cast<int32_t>(v);
            set_int(p, f, wire);
          }
        } else if (fr->slbseen && (cur->pibflg & PIF_INLINE) != 0) {
          if (send) set_int(p, f, 0);
          cur->piblen = 0;
        } else if (v < 1) {
          cur->pibadr = nullptr;
        } else {
          const uint64_t len = static_cast<uint64_t>(cur->piblen) * static_cast<uint64_t>(v);
          if (len > 0x7FFFFFFF) {
            err = TTC_ERR_BOUND;
            break;
          }
          cur->piblen = static_cast<uint32_t>(len);
          if (send && !converts(hst, cur->pibdty)) {
            int32_t wire = 0;
            if (ttcdescl(hst, cur->pibdty, static_cast<int32_t>(len), &wire) == 0)
              set_int(p, f, wire);
          }
        }
        break;
      }
      case PIF_LENGTH: {
        if (cur->pibadr == nullptr) break;
        int64_t v = get_int(p, f);
        if (send && f.pifdty != TTC_T_UB4 && v == -1) {
          v = static_cast<int64_t>(strlen(static_cast<const char *>(cur->pibadr)));
          set_int(p, f, v);
        }
        if (v < 0 || v > 0x7FFFFFFF) {
          err = TTC_ERR_NULLARG;
          break;
        }
        cur->piblen = static_cast<uint32_t>(v);
        break;
      }
      case PIF_MAX127:
      case PIF_MAX32767:
      case PIF_MAX31:
      case PIF_MAX31B: {
        int64_t v = get_int(p, f);
        // A 32-bit word of all ones is -1, as a caller writes it (a
        // request's "current session", say): a number below 1, which
        // null-ok lets through, not one above the bound.
        if (f.pifsiz == 4 && v == 0xFFFFFFFFll) v = -1;
        const int64_t bound = role == PIF_MAX127 ? 127 : role == PIF_MAX32767 ? 32767 : 2147483647;
        if (v < 1 && (opts & PIF_NULLOK) == 0) err = TTC_ERR_NULLARG;
        else if (v > bound) err = TTC_ERR_BOUND;
        break;
      }
      case PIF_POS1007:
      case PIF_POS1006:
      case PIF_POS1030:
        if (get_int(p, f) < 1)
          err = role == PIF_POS1007 ? 1007 : role == PIF_POS1006 ? 1006 : 1030;
        break;
      case PIF_RETLEN: {
        cur->pibrdt = f.pifdty == TTC_T_UB4 ? TTC_T_UB4 : TTC_T_UB2;
        void *v = get_ptr(p);
        const bool ones = v == reinterpret_cast<void *>(~static_cast<uintptr_t>(0));
        if (in_use(cur)) {
          if (send) {
            if (ones) v = nullptr;
            cur->pibrln = v != nullptr ? v : &cur->piblen;
          } else {
            // The server form points the field at the block's own length,
            // never at an address from the wire.
            set_ptr(p, &cur->piblen);
            cur->pibrln = &cur->piblen;
          }
        } else if (!send) {
          set_ptr(p, nullptr);
          cur->pibrln = nullptr;
        } else if (cur->pibrdt == TTC_T_UB2) {
          if (v != nullptr && !ones) memset(v, 0, 2);
        } else {
          set_ptr(p, nullptr);
          cur->pibrln = nullptr;
        }
        break;
      }
      default:
        break;
    }
    if (err == 0 && send && (role == PIF_COUNT || role == PIF_LENGTH) && cur->pibadr != nullptr &&
        converts(hst, cur->pibdty)) {
      int32_t wire = 0;
      if (ttcdescl(hst, cur->pibdty, static_cast<int32_t>(cur->piblen), &wire) == 0) {
        set_int(p, f, wire);
        fr->lenchanged = 1;
      }
    }
    // The server form allocates each block's length before it reads or
    // answers it: the peer's count or length must stay within the room.
    if (err == 0 && !send && (role == PIF_COUNT || role == PIF_LENGTH) &&
        cur->pibadr != nullptr && cur->piblen > TTC_CALL_ROOM_MAX)
      err = TTC_ERR_BOUND;
    if (err != 0) {
      hst->hstoer.oerpar = static_cast<uint8_t>(k);
      return err;
    }
  }
  if (cur->pibadr != nullptr || (cur->pibflg & PIF_ALLOC) != 0) ++count;
  *nblocks = count;
  return 0;
}

// After sending: count and length fields that follow a converted pointer
// field get their block's host length back (a 0 field stops the restoring
// until the next pointer field).
void restore_lengths(hstdef *hst, const pirdef *pir, uint8_t *rec, const pibdef *blocks,
                     uint32_t nblocks) {
  const pibdef *b = nullptr;
  for (uint32_t i = 0; i < pir->pirflc; ++i) {
    const pifdef &f = pir->pirpif[i];
    uint8_t *p = rec + f.pifoff;
    const uint32_t role = f.pifflg & 0xFFu;
    if (role == PIF_POINTER) {
      b = nullptr;
      for (uint32_t j = 0; j < nblocks; ++j)
        if (blocks[j].pibpad == reinterpret_cast<void **>(p) && converts(hst, blocks[j].pibdty))
          b = &blocks[j];
    } else if (b != nullptr && (role == PIF_COUNT || role == PIF_LENGTH)) {
      if (get_int(p, f) == 0) b = nullptr;
      else set_int(p, f, b->piblen);
    }
  }
}

// After receiving a converted block: its length is what the conversion
// filled (the rest of its room is left over), and the count and length
// fields that follow its pointer field say so, as after a send.
void received_length(hstdef *hst, const pirdef *pir, uint8_t *rec, pibdef *b) {
  const ttclx *lx = hst_lx(hst);
  if (lx == nullptr || lx->ttcbl < 0 || static_cast<uint32_t>(lx->ttcbl) > b->piblen) return;
  b->piblen -= static_cast<uint32_t>(lx->ttcbl);
  restore_lengths(hst, pir, rec, b, 1);
}

int32_t client(hstdef *hst, const picdef *pic, const pirdef *pir, uint8_t *rec, pibdef *blocks,
               uint32_t *nblocks) {
  int32_t e = 0;
  pip_frame *fr = static_cast<pip_frame *>(ttcfrm_take(hst, sizeof(pip_frame), &e));
  if (fr == nullptr) return e;
  if (fr->state == S_WALK) {
    *nblocks = 0;
    fr->type = pic->picdty;
    fr->size = pir->pirpie.piesiz;
    if ((e = walk(hst, fr, pir, rec, 1, blocks, nblocks)) != 0) {
      ttcfrm_done(hst, fr, sizeof(pip_frame));
      return e;
    }
    fr->state = S_RECORD;
  }
  if (fr->state == S_RECORD) {
    if ((e = ttcmove(hst, rec, static_cast<int32_t>(fr->size), fr->type, TTC_SEND, nullptr)) != 0)
      return e;
    fr->state = S_BLOCKS;
    fr->next = 0;
  }
  if (fr->state != S_BLOCKS) return TTC_ERR_MODE;
  for (; fr->next < *nblocks; ++fr->next) {
    const pibdef &b = blocks[fr->next];
    if ((b.pibflg & PIF_IN) == 0) continue;
    if (b.piblen == 0) {
      if ((b.pibflg & PIF_INLINE) != 0 && fr->slbseen && fr->slb->oacmxl != 0 &&
          (e = ttcacs(hst, b.pibadr, nullptr, 0, 1, nullptr, 0)) != 0)
        return e;
      continue;
    }
    if ((b.pibflg & PIF_LAST) != 0) break;
    if ((e = ttcmove(hst, b.pibadr, static_cast<int32_t>(b.piblen), b.pibdty, TTC_SEND,
                     nullptr)) != 0)
      return e;
  }
  if (fr->lenchanged && *nblocks > 0) restore_lengths(hst, pir, rec, blocks, *nblocks);
  ttcfrm_done(hst, fr, sizeof(pip_frame));
  return 0;
}

// Memory for the data of a call on the server side: a local area while it
// lasts, then the connection's allocation callback.
struct call_memory {
  alignas(16) uint8_t area[1020];
  uint32_t used;
  void *heap[UCA_NPIB];
  uint32_t nheap;
};

void *call_alloc(hstdef *hst, call_memory *m, uint64_t bytes) {
  const uint64_t need = (bytes + 15) / 16 * 16;
  if (need <= sizeof m->area - m->used) {
    void *p = m->area + m->used;
    m->used += static_cast<uint32_t>(need);
    return p;
  }
  if (hst->hstmalc == nullptr || m->nheap >= UCA_NPIB || bytes > 0xFFFFFFFFu) return nullptr;
  void *p = hst->hstmalc(hst->hstmctx, static_cast<size_t>(bytes), "alloc call memory");
  if (p != nullptr) m->heap[m->nheap++] = p;
  return p;
}

void call_free(hstdef *hst, call_memory *m) {
  for (uint32_t i = 0; i < m->nheap; ++i)
    if (hst->hstmfre != nullptr) hst->hstmfre(hst->hstmctx, m->heap[i], "alloc call memory");
  m->nheap = 0;
}

int32_t server_outputs(hstdef *hst, pibdef *blocks, uint32_t nblocks, const uint32_t *room) {
  int32_t e = 0;
  bool first = true;
  for (uint32_t i = 0; i < nblocks; ++i) {
    pibdef &b = blocks[i];
    if ((b.pibflg & PIF_OUT) == 0 || (b.pibflg & 0x0200) != 0) continue;
    if (first) {
      hst->hstflg |= HST_RETPARAM;
      const uint8_t type = 8;
      if ((e = ttcsndb(hst, &type, 1)) != 0) return e;
      first = false;
    }
    if (b.pibrln != nullptr) {
      uint32_t len;
      if (b.pibrdt == TTC_T_UB4) {
        memcpy(&len, b.pibrln, 4);
      } else {
        uint16_t h;
        memcpy(&h, b.pibrln, 2);
        len = h;
      }
      int32_t host = static_cast<int32_t>(len);
      if (len > 0x7FFFFFFF) return TTC_ERR_WORD;
      if (!converts(hst, b.pibdty)) {
        int32_t answer = 0;
        if (ttcdescl(hst, b.pibdty, -static_cast<int32_t>(len), &answer) == 0) host = -answer;
      }
      // The handler cannot send more than the block holds.
      if (room[i] != 0 && static_cast<uint32_t>(host) > room[i]) return TTC_ERR_WORD;
      uint16_t h = static_cast<uint16_t>(len);
      e = b.pibrdt == TTC_T_UB4 ? ttcmovefix(hst, &len, 4, TTC_T_UB4, TTC_SEND)
                                : ttcmovefix(hst, &h, 2, TTC_T_UB2, TTC_SEND);
      if (e != 0) return e;
      b.piblen = static_cast<uint32_t>(host);
    }
    void *data = b.pibpad != nullptr ? *b.pibpad : nullptr;
    if (b.piblen > 0 && (data == nullptr || data == ttcx2yjunkp)) return TTC_ERR_WORD;
    if ((e = ttcmove(hst, data, static_cast<int32_t>(b.piblen), b.pibdty, TTC_SEND, nullptr)) != 0)
      return e;
  }
  return 0;
}

// The server form runs a call to its end: a failure of the transport ends
// the call, it is not resumed.
int32_t server(hstdef *hst, const picdef *pic, const pirdef *pir, uint8_t *rec, pibdef *blocks,
               uint32_t *nblocks, ttcdispf dispatch, uint32_t flags, void *dctx) {
  int32_t e = 0;
  pip_frame *fr = static_cast<pip_frame *>(ttcfrm_take(hst, sizeof(pip_frame), &e));
  if (fr == nullptr) return e;
  call_memory mem;
  mem.used = 0;
  mem.nheap = 0;
  uint32_t room[UCA_NPIB] = {};
  bool outputs = false;
  bool inline_long = false;
  bool callback_data = false;
  bool received[UCA_NPIB] = {};
  *nblocks = 0;
  memset(rec, 0, pir->pirpie.piesiz);
  if ((e = ttcmove(hst, rec, pir->pirpie.piesiz, pic->picdty, TTC_RECEIVE, nullptr)) != 0) goto out;
  if ((e = walk(hst, fr, pir, rec, 0, blocks, nblocks)) != 0) goto out;
  for (uint32_t i = 0; i < *nblocks; ++i) {
    pibdef &b = blocks[i];
    if ((b.pibflg & PIF_OUT) != 0) outputs = true;
    if (b.piblen == 0 && (b.pibflg & PIF_INLINE) != 0) {
      inline_long = true;
      continue;
    }
    if ((b.pibflg & PIF_ALLOC) != 0) {
      // The handler supplies an allocated output itself.
      b.pibadr = nullptr;
      if (b.pibpad != nullptr) *b.pibpad = nullptr;
      continue;
    }
    const uint64_t bytes = (static_cast<uint64_t>(b.piblen) / 4 + 1) * 4;
    void *p = call_alloc(hst, &mem, bytes);
    if (p == nullptr) {
      e = TTC_ERR_NOMEM;
      goto out;
    }
    memset(p, 0, static_cast<size_t>(bytes));
    room[i] = b.piblen;
    b.pibadr = p;
    if (b.pibpad != nullptr) *b.pibpad = p;
    // From the first input that the client's send callback carries on, the
    // call's data is the handler's to read (the client form stops there).
    if ((b.pibflg & (PIF_IN | PIF_LAST)) == (PIF_IN | PIF_LAST)) callback_data = true;
    if ((b.pibflg & PIF_IN) != 0 && !callback_data) {
      received[i] = true;
      if ((e = ttcmove(hst, p, static_cast<int32_t>(b.piblen), b.pibdty, TTC_RECEIVE, nullptr)) != 0)
        goto out;
      // A converted text's length field carried the room the client
      // reserved for it in this side's set, not the text's length: the
      // record gets the length that was converted into the block.
      if (converts(hst, b.pibdty)) received_length(hst, pir, rec, &b);
      if (b.pibdty == TTC_T_CHR) static_cast<uint8_t *>(p)[b.piblen] = 0;
      if (b.pibdty == TTC_T_OAC && b.piblen >= sizeof(oacdef)) {
        const oacdef *oac = static_cast<const oacdef *>(p);
        if ((oac->oacflg & 0x08) != 0 && oac->oacmxl < 256) inline_long = true;
      }
    }
  }
  if (!inline_long && !keeps_retparam(pic->pictyp)) hst->hstflg &= ~static_cast<uint32_t>(HST_RETPARAM);
  e = dispatch != nullptr ? dispatch(pic, pir->pirflc, rec, fr->cursor, dctx) : 0;
  if (e == 0 && outputs && (flags & 0x01) == 0) {
    e = server_outputs(hst, blocks, *nblocks, room);
    hst->hstflg &= ~static_cast<uint32_t>(HST_RETPARAM);
  }
out:
  // What receiving the call allocated through the connection was the
  // handler's for the call alone: the record's nested records and the
  // records of the input blocks give back their pairs' arrays, the
  // descriptors their type objects.
  ttcburfree(hst, rec, static_cast<int32_t>(pir->pirpie.piesiz), pic->picdty);
  for (uint32_t i = 0; i < *nblocks; ++i) {
    if (!received[i]) continue;
    if (blocks[i].pibdty == TTC_T_OAC) ttcoacfree(hst, blocks[i].pibadr, blocks[i].piblen);
    else ttcburfree(hst, blocks[i].pibadr, static_cast<int32_t>(blocks[i].piblen), blocks[i].pibdty);
  }
  call_free(hst, &mem);
  ttcfrm_done(hst, fr, sizeof(pip_frame));
  return e;
}

}  // namespace

extern "C" int ttcinlinebind(hstdef *hst, const oacdef *oac) {
  const bool level5 = hst->hstpro > 4 || (hst->hstflg & HST_LONG4000) != 0;
  int32_t wire = 0;
  return (oac->oacflg & 0x08) != 0 && oac->oacmxl != 0 && oac->oacmxl <= 0x7FFFFFFFu &&
         ttcdescl(hst, oac->oacdty, static_cast<int32_t>(oac->oacmxl), &wire) == 0 &&
         wire <= (level5 ? 4000 : 2000);
}

extern "C" int32_t ttcpip(hstdef *hst, uint32_t code, void *record, int send, pibdef *blocks,
                          uint32_t *nblocks, ttcdispf dispatch, uint32_t flags, void *dctx) {
  if (code < 1 || code >= TTC_NPIC) return TTC_ERR_CODE;
  const picdef *pic = &ttcpic[code];
  if (pic->pictyp != code) return TTC_ERR_DESC;
  if (pic->picdty == 0) {
    *nblocks = 0;
    if (send) return 0;
    return dispatch != nullptr ? dispatch(pic, 0, record, 0, dctx) : 0;
  }
  const piedef *d = ttcpie[pic->picdty];
  if (d == nullptr || d->piedty != pic->picdty) return TTC_ERR_DESC;
  const pirdef *pir = ttcpir(pic->picdty);
  if (pir == nullptr) return TTC_ERR_DESC;
  uint8_t *rec = static_cast<uint8_t *>(record);
  if (send && (d->pieflg & PIE_SCALARS) != 0) {
    *nblocks = 0;
    return ttcmove(hst, rec, d->piesiz, pic->picdty, TTC_SEND, nullptr);
  }
  if (send) return client(hst, pic, pir, rec, blocks, nblocks);
  return server(hst, pic, pir, rec, blocks, nblocks, dispatch, flags, dctx);
}
