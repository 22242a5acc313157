// ttcdrv: one call, from its piggy-backs and call message to the status or
// end-of-call message that closes it, as a state machine over the per-call
// record. Every step that moves bytes may stop because the transport would
// block; the step is then run again, with the same arguments, by the next
// run, and the routines below continue from their frames.
#include <string.h>

#include "twotask/column/column_transfer.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/driver/two_task_driver.h"
#include "twotask/marshal/function_codes.h"
#include "twotask/negotiation/negotiation.h"

namespace {

// Driver states.
enum {
  D_START = 0,
  D_NEGOTIATE = 1,
  D_FUNREC = 2,
  D_CALLBACK = TTCDRV_S_CALLBACK,
  D_RECEIVE = TTCDRV_S_RECEIVE,
  D_STATUS = 5,
  D_ADDR_HEAD = 6,
  D_ADDR_DATA = 7,
  D_ROW_HEAD = 8,
  D_ROW_ACCESS = 9,
  D_ROW_IOV = 10,
  D_ROWS_TYPE = TTCDRV_S_ROWS_TYPE,
  D_ROWS_SEND = 12,
  D_ROW_RECV = TTCDRV_S_ROW_RECV,
  D_RETPAR_LEN = 14,
  D_RETPAR_DATA = 15,
  D_PRO_REPLY = 16,
  D_DTY_REPLY = 17,
  D_ERRTEXT = 18,
  D_ERRTEXT_DRAIN = 19,
  D_STALE_DRAIN = 20,
  D_UNKEPT_DRAIN = 21,
  D_BIND_IOV = TTCDRV_S_BIND_IOV,
  D_BIND_IOV_BYTES = TTCDRV_S_BIND_IOV_BYTES,
  D_LONG_BIND = TTCDRV_S_LONG_BIND,
  D_LONG_TYPE = TTCDRV_S_LONG_TYPE,
  D_LONG_SEND = TTCDRV_S_LONG_SEND,
  D_MARSHAL = 27,
  D_ROW_CALLBACK = TTCDRV_S_ROW_CALLBACK,
  D_CALLBACK2 = 29,
  D_DESCRIBE = 30,
  D_ECHO = 31,
  D_PIGGY_SENT = 32,   // a piggy-back call went out: tell its function
  D_DROP = 33,         // read and drop the bytes of a refused value
  D_TYPE = 34,
  D_WARNING = 50,
  D_WARNING_TEXT = 51,
};

// Outcome of a step: go on with the machine, or end the run with e.
constexpr int32_t GO_ON = -1;

struct run {
  ucadef *uca;
  hstdef *hst;
  savdef *sav;
};

uint8_t *stack_begin(savdef *sav) { return sav->savcsv; }
uint8_t *stack_end(savdef *sav) { return sav->savcsv + sizeof sav->savcsv; }

// Drops the frames of the call before (a new call starts, or the reset
// after a failure ends the old one): what a frame still holds goes back.
void stack_clear(run &r) {
  ttcfrm_clear(r.hst, r.sav->savcsv, sizeof r.sav->savcsv);
  r.hst->hsttts = reinterpret_cast<ttsdef *>(stack_begin(r.sav));
}

int32_t send_type(hstdef *hst, uint8_t type) { return ttcsndb(hst, &type, 1); }

// Piggy-back scan from the current entry: stops on an entry whose function
// has a call to send, or clears savpft when none has.
void piggy_scan(run &r) {
  while (r.sav->savpft != nullptr && r.sav->savpft->ttcpftfn != nullptr && r.hst->hstpro >= 5) {
    if (r.sav->savpft->ttcpftfn(r.hst, r.uca->ucafcn, &r.uca->ucapbkpis, 1) != 0) return;
    ++r.sav->savpft;
  }
  r.sav->savpft = nullptr;
}

// A new sequence number for the next message 3 or 17.
void next_sequence(run &r) {
  r.uca->ucatry = 1;
  r.hst->hstoer.oercseq = static_cast<uint8_t>(r.hst->hstoer.oercseq + 1);
  r.uca->ucasqn = r.hst->hstoer.oercseq;
  r.sav->savcnt = 0;
  r.sav->savvcp = nullptr;
  r.sav->saviovs = 0;
  r.sav->savdrop = 0;
  r.sav->savdrpe = 0;
  stack_clear(r);
}

// Prepares the call (or the piggy-back call) for sending.
void prepare(run &r) {
  r.hst->hstoer.oerrcd = 0;
  if (ttclx *lx = hst_lx(r.hst)) lx->ttcunrep = 0;
  r.hst->hstoer.oerape = 0;
  r.hst->hstoer.oeraer = 0;
  fundef &fun = r.uca->ucatti.ttifun;
  fun.funfcn = r.sav->savpft != nullptr ? static_cast<uint8_t>(r.sav->savpft->ttcpftfc & 0xFF)
                                        : r.uca->ucafcn;
  fun.funseq = r.uca->ucasqn;
  r.uca->ucasta = D_NEGOTIATE;
}

uint16_t option_word(uint8_t code) {
  const picdef *pic = ttcpicget(code);
  return pic != nullptr ? pic->picopt : 0;
}

// An error the client records for the call while the stream stays in step:
// it is kept over the server's status.
void record_error(hstdef *hst, int32_t e) {
  if (hst->hstoer.oerrcd == 0 || hst->hstoer.oerrcd == TTC_ERR_INTERRUPTED)
    hst->hstoer.oerrcd = static_cast<uint16_t>(e);
}

// Starts dropping n bytes of the element type, after which the call's error
// is e and the machine continues (message 5: with the next message;
// message 8: with the next parameter block).
int32_t drop(run &r, uint32_t n, uint8_t type, int32_t e) {
  r.sav->savdrop = n;
  r.sav->savdrpe = static_cast<uint32_t>(e);
  r.sav->savbuf = type;
  r.uca->ucasta = D_DROP;
  return GO_ON;
}

int32_t step_drop(run &r) {
  uint8_t scratch[512];
  const piedef *pd = ttcpie[r.sav->savbuf];
  const uint32_t unit = pd != nullptr && pd->piesiz > 0 && pd->piesiz <= 512 ? pd->piesiz : 1;
  while (r.sav->savdrop > 0) {
    uint32_t n = r.sav->savdrop < 512 ? r.sav->savdrop : 512 - 512 % unit;
    n -= n % unit;
    if (n == 0) return TTC_ERR_PROTOCOL;
    const int32_t e = ttcmove(r.hst, scratch, static_cast<int32_t>(n), r.sav->savbuf, TTC_RECEIVE,
                              nullptr);
    if (e != 0) return e;
    r.sav->savdrop -= n;
  }
  record_error(r.hst, static_cast<int32_t>(r.sav->savdrpe));
  if (r.uca->ucamsg == TTC_MSG_RPA) {
    ++r.uca->ucai;
    r.uca->ucasta = D_RETPAR_LEN;
  } else {
    r.uca->ucasta = D_RECEIVE;
  }
  return GO_ON;
}

// Message 4: the status that ends the call.
int32_t step_status(run &r) {
  oerdef &got = r.uca->ucatti.ttioer;
  int32_t e = ttcmove(r.hst, &got, sizeof got, TTC_T_OER, TTC_RECEIVE, nullptr);
  if (e != 0) return e;
  r.uca->ucastat = 0;
  const bool text = r.hst->hstpro > 1 && got.oerrcd != 0;
  const bool stale = got.oercseq != r.uca->ucasqn && got.oerrcd == TTC_ERR_INTERRUPTED &&
                     (option_word(r.uca->ucafcn) & PIC_STALE_OK) == 0 && r.uca->ucatry != 0;
  if (stale) {
    // A status of an earlier call that a break interrupted: dropped, and the
    // call goes out again, once.
    --r.uca->ucatry;
    if (text) {
      r.uca->ucasta = D_STALE_DRAIN;
      return GO_ON;
    }
    prepare(r);
    return GO_ON;
  }
  const bool kept = r.hst->hstoer.oerrcd == 0 || r.hst->hstoer.oerrcd == TTC_ERR_INTERRUPTED;
  if (kept) r.hst->hstoer = got;
  else r.hst->hstoer.oercnt = r.sav->savcnt;
  // A value of the rows the client cut as it converted it, which the
  // server found whole and no slot told the program of: the call ends in
  // 1406, as it does when the server cuts one.
  if (ttclx *lx = hst_lx(r.hst); lx != nullptr && lx->ttcunrep != 0) {
    if (kept && (got.oerrcd == 0 || got.oerrcd == 1403)) r.hst->hstoer.oerrcd = lx->ttcunrep;
    lx->ttcunrep = 0;
  }
  if (!text) return 0;
  if (kept && r.hst->hstebuf != nullptr) {
    r.uca->ucasta = D_ERRTEXT;
  } else {
    r.hst->hstebfl = 0;
    r.uca->ucasta = D_UNKEPT_DRAIN;
  }
  return GO_ON;
}

// Reads and throws away the rest of a character value.
int32_t drain_text(run &r) {
  uint8_t scratch[512];
  do {
    const int32_t e = ttcmove(r.hst, scratch, sizeof scratch, TTC_T_CHR, TTC_RECEIVE,
                              &r.uca->ucastat);
    if (e != 0) return e;
  } while (r.uca->ucastat < 0);
  return 0;
}

// Whether a text of the type is converted between the character sets as
// it is received.
bool converted_text(hstdef *hst, uint32_t type) {
  const ttclx *lx = hst_lx(hst);
  return ttcrtnum(hst, type) == 3 && lx != nullptr && (lx->ttcflags & TTCLX_CONVERT) != 0;
}

// Message 8, one parameter block: its returned length.
int32_t step_retpar_len(run &r) {
  ucadef *uca = r.uca;
  while (static_cast<uint32_t>(uca->ucai) < uca->ucapibc &&
         (uca->ucapib[uca->ucai].pibflg & PIF_OUT) == 0)
    ++uca->ucai;
  if (static_cast<uint32_t>(uca->ucai) >= uca->ucapibc) {
    uca->ucasta = D_RECEIVE;
    return GO_ON;
  }
  pibdef &b = uca->ucapib[uca->ucai];
  r.sav->savdrop = 0;
  const uint32_t room = b.piblen;
  const bool allocate = b.pibadr == nullptr && (b.pibflg & PIF_ALLOC) != 0;
  if (b.pibrln != nullptr) {
    // The length lands in the call's scratch word first: the returned-length
    // place may be the block's own length, which bounds the value.
    uint32_t wire;
    int32_t e;
    uint8_t *land = reinterpret_cast<uint8_t *>(&uca->ucastat);
    if (b.pibrdt == TTC_T_UB4) {
      e = ttcmove(r.hst, land, 4, TTC_T_UB4, TTC_RECEIVE, nullptr);
      if (e != 0) return e;
      memcpy(&wire, land, 4);
    } else {
      e = ttcmove(r.hst, land, 2, TTC_T_UB2, TTC_RECEIVE, nullptr);
      if (e != 0) return e;
      uint16_t h;
      memcpy(&h, land, 2);
      wire = h;
    }
    // The caller's length is written only once the value is known to be
    // sound and bounded: a refused reply leaves it as it was.
    if (wire > 0x7FFFFFFF) return TTC_ERR_PROTOCOL;
    int32_t answer = 0;
    if ((e = ttcdescl(r.hst, b.pibdty, -static_cast<int32_t>(wire), &answer)) != 0) return e;
    const int64_t host = -static_cast<int64_t>(answer);
    if (host < 0 || host > 0x7FFFFFFF) return TTC_ERR_PROTOCOL;
    uint32_t len = static_cast<uint32_t>(host);
    uint32_t shown = wire;
    // The value never runs past the buffer the call gave for it: what does
    // not fit is read and dropped, and the call ends with an error. The
    // caller's returned length never exceeds what its buffer holds.
    if (!allocate && len > room) {
      // A converted text is read whole by its own receive, which keeps what
      // converts into the buffer: the client gave the server the room the
      // text may need in the server's set, so more than fits is no fault and
      // nothing is left to drop.
      r.sav->savdrop = converted_text(r.hst, b.pibdty) ? 0 : len - room;
      len = room;
      int32_t kept = 0;
      shown = ttcdescl(r.hst, b.pibdty, static_cast<int32_t>(len), &kept) == 0 && kept >= 0 &&
                      static_cast<uint32_t>(kept) <= wire
                  ? static_cast<uint32_t>(kept)
                  : room;
    }
    if (b.pibrdt == TTC_T_UB4) {
      memcpy(b.pibrln, &shown, 4);
    } else {
      const uint16_t k = static_cast<uint16_t>(shown);
      memcpy(b.pibrln, &k, 2);
    }
    b.piblen = len;
  }
  if (allocate && b.piblen > 0) {
    void *mem = nullptr;
    if (r.hst->hstmalc != nullptr)
      mem = r.hst->hstmalc(r.hst->hstmctx, b.piblen,
                           b.pibpnt == TTC_T_PB ? "DALC DTYPB alloc" : "DALC alloc");
    if (mem == nullptr) return drop(r, b.piblen, b.pibdty, TTC_ERR_NOMEM);
    b.pibadr = mem;
    if (b.pibpad != nullptr) *b.pibpad = mem;
  }
  if (b.pibadr == nullptr && b.piblen > 0) return drop(r, b.piblen, b.pibdty, TTC_ERR_PROTOCOL);
  uca->ucasta = D_RETPAR_DATA;
  return GO_ON;
}

// Message 8, one parameter block: its data.
int32_t step_retpar_data(run &r) {
  ucadef *uca = r.uca;
  pibdef &b = uca->ucapib[uca->ucai];
  const int32_t e = ttcmove(r.hst, b.pibadr, static_cast<int32_t>(b.piblen), b.pibdty,
                            TTC_RECEIVE, nullptr);
  if (e != 0) return e;
  // A converted text's length is what its conversion filled. The wire
  // length counted the text's bytes in the server's set, and scaled by the
  // widest expansion it only bounds what the text may need: cut at the
  // buffer's room it claimed the whole buffer (a session key's 16 digits
  // came back as 17 bytes under a Japanese set, and the logon failed).
  if (b.pibrln != nullptr && r.hst->hstpro > 2 && converted_text(r.hst, b.pibdty)) {
    const ttclx *lx = hst_lx(r.hst);
    if (lx->ttcbl >= 0 && static_cast<uint32_t>(lx->ttcbl) <= b.piblen) {
      const uint32_t filled = b.piblen - static_cast<uint32_t>(lx->ttcbl);
      b.piblen = filled;
      if (b.pibrdt == TTC_T_UB4) {
        memcpy(b.pibrln, &filled, 4);
      } else {
        const uint16_t k = static_cast<uint16_t>(filled);
        memcpy(b.pibrln, &k, 2);
      }
    }
  }
  if (r.sav->savdrop > 0) return drop(r, r.sav->savdrop, b.pibdty, TTC_ERR_PROTOCOL);
  ++uca->ucai;
  uca->ucasta = D_RETPAR_LEN;
  return GO_ON;
}

// Message 5: the memory the data goes to is named by a token the call
// registered as plain bytes (raw bytes never land on addresses or an object
// record the client follows); anything else is read and dropped, and the
// call fails.
int32_t step_addr_head(run &r) {
  auadef &aua = r.uca->ucatti.ttiaua;
  const int32_t e = ttcmove(r.hst, &aua, sizeof aua, TTC_T_AUA, TTC_RECEIVE, nullptr);
  if (e != 0) return e;
  if (aua.aualen < 0) return TTC_ERR_PROTOCOL;
  const uint32_t len = static_cast<uint32_t>(aua.aualen);
  const uint32_t t = aua.auaadr;
  if (t == 0 || t > r.uca->ucatokc || r.uca->ucatok == nullptr ||
      len > r.uca->ucatok[t - 1].ucatoklen || r.uca->ucatok[t - 1].ucatokadr == nullptr ||
      r.uca->ucatok[t - 1].ucatokknd != 0)
    return drop(r, len, TTC_T_BIN, TTC_ERR_PROTOCOL);
  r.uca->ucasta = D_ADDR_DATA;
  return GO_ON;
}

int32_t step_addr_data(run &r) {
  const auadef &aua = r.uca->ucatti.ttiaua;
  const int32_t e = ttcmove(r.hst, r.uca->ucatok[aua.auaadr - 1].ucatokadr, aua.aualen,
                            TTC_T_BIN, TTC_RECEIVE, nullptr);
  if (e != 0) return e;
  r.uca->ucasta = D_RECEIVE;
  return GO_ON;
}

// Message 6: row header, access descriptors and I/O vector, then the rows.
int32_t step_row_head(run &r) {
  rxhdef &rxh = r.uca->ucatti.ttirxh;
  const int32_t e = ttcmove(r.hst, &rxh, sizeof rxh, TTC_T_RXH, TTC_RECEIVE, nullptr);
  if (e != 0) return e;
  const uint32_t iov = (rxh.rxhflg & 0x04) != 0 && rxh.rxhacl != 0 ? rxh.rxhcnt : 0;
  // The access area holds what the server announces, or the call fails.
  if (rxh.rxhacl + iov > 0 && (r.uca->ucauac == nullptr || rxh.rxhacl + iov > r.uca->ucauacl))
    return TTC_ERR_PROTOCOL;
  r.uca->ucaiov = (rxh.rxhflg & 0x04) != 0 ? r.uca->ucauac + rxh.rxhacl : nullptr;
  r.uca->ucasta = D_ROW_ACCESS;
  return GO_ON;
}

// The access list of a row in cursor mode lies within the call's access
// area: every descriptor the row walks was sent, and none runs past it.
bool access_list_fits(run &r) {
  if ((r.uca->ucactyp & TTC_CTX_HANDLE) != 0 && r.uca->ucacctx != nullptr) return true;
  const uint32_t cols = r.uca->ucatti.ttirxh.rxhcnt;
  if (cols == 0) return true;
  return r.uca->ucauac != nullptr && ttcuacfits(r.uca->ucauac, cols, r.uca->ucauacl) != 0;
}

}  // namespace

extern "C" int ttcdrv(void *context, int opts) {
  run r;
  r.uca = static_cast<ucadef *>(context);
  r.hst = r.uca->ucahst;
  r.sav = &r.uca->ucacsv;
  ucadef *uca = r.uca;
  hstdef *hst = r.hst;
  savdef *sav = r.sav;

  if ((opts & TTCDRV_NOBLOCK) != 0) hst->hstflg |= HST_NOBLOCK_RUN;
  else hst->hstflg &= ~static_cast<uint32_t>(HST_NOBLOCK_RUN);
  ttsdef *const saved_top = hst->hsttts;
  ttsdef *const saved_end = hst->hsttte;
  // The stack runs from the first frame to the end of the save area's room.
  hst->hsttts = reinterpret_cast<ttsdef *>(stack_begin(sav));
  hst->hsttte = reinterpret_cast<ttsdef *>(stack_end(sav));
  hst->hstflg |= HST_INCALL;
  hst->hsttok = uca->ucatok;
  hst->hsttokc = uca->ucatokc;
  // A run that continues a stopped call: the stop's code no longer holds
  // (it would keep the server's status out of the status record).
  const uint16_t stop = hst->hstoer.oerrcd;
  if (uca->ucasta != D_START &&
      (stop == TTC_ERR_WOULDBLOCK || stop == TTC_ERR_PIECE_IN || stop == TTC_ERR_PIECE_OUT))
    hst->hstoer.oerrcd = 0;

  int32_t e = GO_ON;
  // A call that waited for a piece and that the program broke off (a break
  // is on its way to the server): the rest of its answer is not read into
  // the pieces; the reset drops it and the server's status ends the call.
  // The program's break spends the call's recovery: the server may notice
  // the break before it has read the call (the break overtakes the call's
  // data, which the reset then drops) and answer with the status of the
  // call before; that status ends this call too, which must not go out
  // again (it would ask the program for its pieces once more).
  if ((hst->hstflg & HST_ABANDON) != 0) {
    hst->hstflg &= ~static_cast<uint32_t>(HST_ABANDON);
    if (uca->ucasta != D_START) {
      e = TTC_ERR_BREAK;
      uca->ucatry = 0;
    }
  }
  for (;;) {
    while (e == GO_ON) {
      switch (uca->ucasta) {
        case D_START:
          sav->savpft = hst->hstpft;
          piggy_scan(r);
          next_sequence(r);
          prepare(r);
          break;
        case D_NEGOTIATE:
          if ((hst->hstflg & HST_DTYNEG) == 0) {
            const int32_t n = (hst->hstflg & HST_PRONEG) == 0 ? ttcpro(hst, 1, 1)
                                                              : ttcdty(hst, 1, 1);
            if (n != 0) {
              e = n;
              break;
            }
            uca->ucasta = D_RECEIVE;
          } else {
            uca->ucasta = D_TYPE;
          }
          break;
        case D_TYPE:
          if ((e = send_type(hst, sav->savpft != nullptr ? TTC_MSG_PFN : TTC_MSG_FUN)) != 0) break;
          e = GO_ON;
          uca->ucasta = D_FUNREC;
          break;
        case D_FUNREC: {
          fundef &fun = uca->ucatti.ttifun;
          if ((e = ttcmove(hst, &fun, sizeof fun, TTC_T_FUN, TTC_SEND, nullptr)) != 0) break;
          e = GO_ON;
          uca->ucasta = D_MARSHAL;
          break;
        }
        case D_MARSHAL: {
          const bool piggy = sav->savpft != nullptr;
          const uint32_t code = piggy ? sav->savpft->ttcpftfc : uca->ucafcn;
          void *record = piggy ? static_cast<void *>(&uca->ucapbkpis) : uca->ucapis;
          if ((e = ttcpip(hst, code, record, 1, uca->ucapib, &uca->ucapibc, nullptr, 0,
                          nullptr)) != 0)
            break;
          e = GO_ON;
          uca->ucasta = piggy ? D_PIGGY_SENT : D_CALLBACK;
          break;
        }
        case D_PIGGY_SENT: {
          const int32_t n = sav->savpft->ttcpftfn(hst, uca->ucafcn, &uca->ucapbkpis, 2);
          if (n != 0) {
            e = n;
            break;
          }
          ++sav->savpft;
          piggy_scan(r);
          next_sequence(r);
          prepare(r);
          break;
        }
        case D_CALLBACK:
          if (uca->ucacallp != nullptr && uca->ucafcn != 5) {
            const int32_t n = uca->ucacallp(hst, uca->ucacallc);
            if (n != 0) {
              e = n;
              break;
            }
            if (uca->ucasta != D_CALLBACK) break;
          }
          uca->ucasta = D_RECEIVE;
          break;
        case D_RECEIVE: {
          if ((e = ttcrcvb(hst, &uca->ucamsg, 1)) != 0) break;
          e = GO_ON;
          const uint8_t m = uca->ucamsg;
          if ((hst->hstflg & HST_DTYNEG) == 0) {
            if (m == TTC_MSG_PRO) uca->ucasta = D_PRO_REPLY;
            else if (m == TTC_MSG_DTY && (hst->hstflg & HST_PRONEG) != 0) uca->ucasta = D_DTY_REPLY;
            else e = TTC_ERR_PROTOCOL;
            break;
          }
          switch (m) {
            case TTC_MSG_PRO: uca->ucasta = D_PRO_REPLY; break;
            case TTC_MSG_DTY: uca->ucasta = D_DTY_REPLY; break;
            case TTC_MSG_OER: uca->ucasta = D_STATUS; break;
            case TTC_MSG_EOC: e = hst->hstpro > 1 ? 0 : TTC_ERR_PROTOCOL; break;
            case TTC_MSG_AUA: uca->ucasta = D_ADDR_HEAD; break;
            case TTC_MSG_RXH: uca->ucasta = D_ROW_HEAD; break;
            case TTC_MSG_RXD: uca->ucasta = uca->ucacallp != nullptr ? D_ROW_CALLBACK : D_ROW_RECV; break;
            case TTC_MSG_RPA:
              uca->ucai = 0;
              uca->ucasta = D_RETPAR_LEN;
              break;
            case TTC_MSG_IOV: uca->ucasta = D_BIND_IOV; break;
            case TTC_MSG_LNG: uca->ucasta = D_LONG_BIND; break;
            case TTC_MSG_CB1:
            case TTC_MSG_CB2:
              if (uca->ucacal2p == nullptr) e = TTC_ERR_PROTOCOL;
              else uca->ucasta = D_CALLBACK2;
              break;
            case TTC_MSG_WRN: uca->ucasta = D_WARNING; break;
            case TTC_MSG_DCB: uca->ucasta = D_DESCRIBE; break;
            case TTC_MSG_ECHO: uca->ucasta = D_ECHO; break;
            case TTC_MSG_NOREC:
              uca->ucatry = 0;
              e = TTC_ERR_NORECOVER;
              break;
            default: e = TTC_ERR_PROTOCOL; break;
          }
          break;
        }
        case D_PRO_REPLY:
        case D_DTY_REPLY: {
          const int32_t n = uca->ucasta == D_PRO_REPLY ? ttcpro(hst, 0, 1) : ttcdty(hst, 0, 1);
          if (n != 0) {
            e = n;
            break;
          }
          prepare(r);
          break;
        }
        case D_STATUS:
          e = step_status(r);
          break;
        case D_ERRTEXT: {
          const int32_t n = ttcmove(hst, hst->hstebuf, static_cast<int32_t>(hst->hstebfs),
                                    TTC_T_CHR, TTC_RECEIVE, &uca->ucastat);
          if (n != 0) {
            e = n;
            break;
          }
          if (uca->ucastat >= 0) {
            hst->hstebfl = static_cast<uint32_t>(uca->ucastat);
            e = 0;
            break;
          }
          // Longer than the buffer: the buffer holds its start, the rest is dropped.
          hst->hstebfl = hst->hstebfs;
          uca->ucasta = D_ERRTEXT_DRAIN;
          break;
        }
        case D_ERRTEXT_DRAIN:
        case D_UNKEPT_DRAIN:
          e = drain_text(r);
          break;
        case D_STALE_DRAIN: {
          const int32_t n = drain_text(r);
          if (n != 0) {
            e = n;
            break;
          }
          prepare(r);
          break;
        }
        case D_ADDR_HEAD:
          e = step_addr_head(r);
          break;
        case D_ADDR_DATA:
          e = step_addr_data(r);
          break;
        case D_DROP:
          e = step_drop(r);
          break;
        case D_ROW_HEAD:
          e = step_row_head(r);
          break;
        case D_ROW_ACCESS: {
          const rxhdef &rxh = uca->ucatti.ttirxh;
          if ((e = ttcmove(hst, uca->ucauac, rxh.rxhacl, TTC_T_BIN, TTC_RECEIVE, nullptr)) != 0)
            break;
          e = GO_ON;
          uca->ucasta = D_ROW_IOV;
          break;
        }
        case D_ROW_IOV: {
          const rxhdef &rxh = uca->ucatti.ttirxh;
          if ((rxh.rxhflg & 0x04) != 0 && rxh.rxhacl != 0 &&
              (e = ttcmove(hst, uca->ucaiov, rxh.rxhcnt, TTC_T_BIN, TTC_RECEIVE, nullptr)) != 0)
            break;
          e = GO_ON;
          uca->ucasta = (rxh.rxhflg & 0x01) != 0 ? D_ROWS_TYPE : D_RECEIVE;
          break;
        }
        case D_ROWS_TYPE:
          if (uca->ucatti.ttirxh.rxhnit == 0) {
            uca->ucasta = D_RECEIVE;
            break;
          }
          if ((e = send_type(hst, TTC_MSG_RXD)) != 0) break;
          e = GO_ON;
          uca->ucasta = D_ROWS_SEND;
          break;
        case D_ROWS_SEND: {
          rxhdef &rxh = uca->ucatti.ttirxh;
          if (!access_list_fits(r)) {
            e = TTC_ERR_PROTOCOL;
            break;
          }
          if ((e = ttcacs(hst, uca->ucauac, uca->ucaiov, rxh.rxhitn, rxh.rxhcnt, uca->ucacctx,
                          uca->ucactyp)) != 0)
            break;
          e = GO_ON;
          ++rxh.rxhitn;
          --rxh.rxhnit;
          uca->ucasta = D_ROWS_TYPE;
          break;
        }
        case D_ROW_CALLBACK: {
          const int32_t n = uca->ucacallp(hst, uca->ucacallc);
          if (n != 0) {
            e = n;
            break;
          }
          if (uca->ucasta == D_ROW_CALLBACK) uca->ucasta = D_ROW_RECV;
          break;
        }
        case D_ROW_RECV: {
          rxhdef &rxh = uca->ucatti.ttirxh;
          if (uca->ucacctx != nullptr) {
            if ((e = ttcdrv_cursor_row(uca)) != 0) break;
          } else if (!access_list_fits(r)) {
            e = TTC_ERR_PROTOCOL;
            break;
          } else if ((e = ttcacr(hst, uca->ucauac, uca->ucaiov, rxh.rxhitn, rxh.rxhcnt, nullptr,
                                 uca->ucactyp)) != 0) {
            break;
          }
          e = GO_ON;
          ++rxh.rxhitn;
          if ((rxh.rxhflg & 0x02) != 0) {
            ++sav->savcnt;
            hst->hstoer.oerape = 0;
          } else {
            hst->hstoer.oerape = static_cast<uint16_t>(hst->hstoer.oerape + rxh.rxhcnt);
          }
          uca->ucasta = D_RECEIVE;
          break;
        }
        case D_RETPAR_LEN:
          e = step_retpar_len(r);
          break;
        case D_RETPAR_DATA:
          e = step_retpar_data(r);
          break;
        case D_BIND_IOV:
        case D_BIND_IOV_BYTES:
          if ((e = ttcdrv_bind_vector(uca)) != 0) break;
          e = GO_ON;
          break;
        case D_LONG_BIND:
        case D_LONG_TYPE:
        case D_LONG_SEND:
          if (uca->ucacctx == nullptr) {
            e = TTC_ERR_NOCOLCTX;
            break;
          }
          if ((e = ttcdrv_long_bind(uca)) != 0) break;
          e = GO_ON;
          break;
        case D_CALLBACK2: {
          if (uca->ucacal2p == nullptr) {
            e = TTC_ERR_PROTOCOL;
            break;
          }
          const int32_t n = uca->ucacal2p(hst, uca, uca->ucacal2c);
          if (n != 0) {
            e = n;
            break;
          }
          if (uca->ucasta == D_CALLBACK2) uca->ucasta = D_RECEIVE;
          break;
        }
        case D_DESCRIBE: {
          dcbdef &dcb = uca->ucatti.ttidcb;
          if ((e = ttcmove(hst, &dcb, sizeof dcb, TTC_T_DCB, TTC_RECEIVE, nullptr)) != 0) break;
          e = GO_ON;
          uca->ucasta = D_CALLBACK2;
          break;
        }
        case D_ECHO:
          if ((e = send_type(hst, TTC_MSG_ECHO)) != 0) break;
          e = GO_ON;
          uca->ucasta = D_RECEIVE;
          break;
        case D_WARNING: {
          if ((e = ttcmove(hst, &hst->hstwrn, sizeof hst->hstwrn, TTC_T_WRN, TTC_RECEIVE,
                           nullptr)) != 0)
            break;
          if (hst->hstmalc == nullptr) {
            e = TTC_ERR_NOMEM;
            break;
          }
          if (hst->hstwmsg != nullptr && hst->hstmfre != nullptr)
            hst->hstmfre(hst->hstmctx, hst->hstwmsg, "warning message alloc");
          hst->hstwmsg = static_cast<uint8_t *>(
              hst->hstmalc(hst->hstmctx, static_cast<size_t>(hst->hstwrn.wrnlen) + 1,
                           "warning message alloc"));
          if (hst->hstwmsg == nullptr) {
            e = TTC_ERR_NOMEM;
            break;
          }
          e = GO_ON;
          uca->ucasta = D_WARNING_TEXT;
          break;
        }
        case D_WARNING_TEXT:
          if ((e = ttcmove(hst, hst->hstwmsg, hst->hstwrn.wrnlen, TTC_T_CHR, TTC_RECEIVE,
                           nullptr)) != 0)
            break;
          e = GO_ON;
          hst->hstwmsg[hst->hstwrn.wrnlen] = 0;
          hst->hstflg |= HST_WARNING;
          uca->ucasta = D_RECEIVE;
          break;
        default:
          e = TTC_ERR_MODE;
          break;
      }
    }

    // End of the run with e.
    if (e == NIE_WOULDBLOCK) e = TTC_ERR_WOULDBLOCK;
    if (e == TTC_ERR_WOULDBLOCK || e == TTC_ERR_PIECE_IN || e == TTC_ERR_PIECE_OUT) {
      hst->hstoer.oerrcd = static_cast<uint16_t>(e);
      break;
    }
    if (e == 0 || e == 3107 || e == 3109) {
      if (e == 0) hst->hstflg &= ~static_cast<uint32_t>(HST_INCALL);
      hst->hsttts = saved_top;
      hst->hsttte = saved_end;
      return e == 0 ? 0 : 1;
    }
    if (e != TTC_ERR_BREAK) {
      // The first failure of a call is answered with a break; the reset
      // that follows brings the server's status for the interrupted call.
      hst->hstoer.oerrcd = static_cast<uint16_t>(e);
      if (hst->hstoer.oerape != 0) hst->hstoer.oeraer = static_cast<uint16_t>(e);
      if (uca->ucatry == 0) {
        hst->hstflg |= HST_GAVEUP;
        hst->hstflg &= ~static_cast<uint32_t>(HST_INCALL);
        break;
      }
      --uca->ucatry;
      const int32_t b = hst->hstifv != nullptr && hst->hstifv->ifcvbrkf != nullptr
                            ? hst->hstifv->ifcvbrkf(&hst->hstifc, hst->hstifv->ifcvbrkw)
                            : TTC_ERR_NOTCONN;
      if (b != 0) {
        e = b;
        continue;
      }
    }
    // The transport saw a break (the peer's, or after ours): reset.
    if (hst->hstoer.oerrcd == 0) hst->hstoer.oerrcd = TTC_ERR_INTERRUPTED;
    const int32_t rs = hst->hstifv != nullptr && hst->hstifv->ifcvrstf != nullptr
                           ? hst->hstifv->ifcvrstf(&hst->hstifc, hst->hstifv->ifcvrstw)
                           : TTC_ERR_NOTCONN;
    if (rs != 0) {
      e = rs == TTC_ERR_BREAK ? TTC_ERR_LOST : rs;
      continue;
    }
    stack_clear(r);
    if ((hst->hstflg & HST_CANCEL) != 0) {
      hst->hstflg &= ~static_cast<uint32_t>(HST_CANCEL);
      break;
    }
    uca->ucasta = D_RECEIVE;
    e = GO_ON;
  }
  hst->hsttts = saved_top;
  hst->hsttte = saved_end;
  return 0;
}
