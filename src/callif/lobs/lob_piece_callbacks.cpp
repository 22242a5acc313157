// The two-task callbacks of a LOB read and write: the data of the transfer
// travel after the call as one value of the protocol's byte-string form,
// cut into the user's pieces. Each callback keeps its progress in a frame
// on the connection's state stack, so that a transport that would block
// and a polled transfer waiting for its next piece both resume where they
// stopped.
#include <string.h>

#include "callif/lobs/lob_internal.h"
#include "callif/lobs/lob_transfer.h"
#include "twotask/conversion/byte_moves.h"

using namespace kpul;

namespace {

// The message type that carries the data of a transfer.
constexpr uint8_t LOB_DATA_MSG = 14;

// Bit of hstncflg: the character set of the data is the LOB's own
// (hstucsfrm, hstucsid), not the connection's.
constexpr uint16_t LOB_CS_OVERRIDE = 0x01;

enum { PHASE_NEW = 0, PHASE_RUNNING = 1, PHASE_RESUMED = 2 };

struct receive_frame {
  int32_t phase;
  int32_t received;  // bytes of the last step; negative: the value goes on
  uint32_t room;     // room of the user's buffer
  int32_t piece;     // piece indicator of the step
};

struct send_frame {
  int32_t phase;
  int32_t piece;    // piece indicator of the step
  uint32_t length;  // bytes of the step
};

// The deepest chain under a callback: its frame, the character routine's
// and the byte-string routine's beneath it.
static_assert(TTC_FRAME_ROOM(sizeof(receive_frame)) + TTC_FRAME_ROOM(TTC_FRAME_C2U) + TTC_FRAME_ROOM(TTC_FRAME_CLR) <=
                  sizeof(((savdef *)nullptr)->savcsv),
              "the state stack holds a LOB transfer's frames");
static_assert(sizeof(send_frame) <= sizeof(receive_frame), "the send frame is the smaller");

uint32_t representation(const kplobctx *st) { return st->lobtype_kplobctx == KPUL_DTY_CLOB ? TTC_T_CHR : TTC_T_BIN; }

// A fresh frame starts the routines after it at their beginning.
void clear_next(hstdef *hst) {
  if (hst->hsttts != nullptr && hst->hsttts < hst->hsttte) hst->hsttts->s_ttssta = 0;
}

// The data of a CLOB convert between the caller's set and the server's
// set of the LOB's form. A connection learns the server's sets only with
// the format descriptor (protocol level 5); before that its negotiated
// conversion stands.
void set_override(hstdef *hst, const kplobctx *st) {
  if (st->lobtype_kplobctx != KPUL_DTY_CLOB) return;
  const ttclx *lx = hst_lx(hst);
  if (lx == nullptr || (st->csfrm_kplobctx == 2 ? lx->ttc8sncst : lx->ttc8scst) == 0) return;
  hst->hstucsfrm = st->csfrm_kplobctx;
  hst->hstucsid = st->csid_kplobctx;
  hst->hstncflg = static_cast<uint16_t>(hst->hstncflg | LOB_CS_OVERRIDE);
}

// Results after which the driver runs the callback again at the same place.
bool resumable(int32_t e) { return e == 3107 || e == 3109 || e == TTC_ERR_WOULDBLOCK || e == 12161; }

// A piece after the first goes on with the value: next or last.
bool continues(int32_t piece) { return piece == KPUL_NEXT_PIECE || piece == KPUL_LAST_PIECE; }

template <typename Frame>
int32_t finish(hstdef *hst, Frame *fr, int32_t e) {
  if (resumable(e)) return e;
  hst->hstncflg = static_cast<uint16_t>(hst->hstncflg & ~LOB_CS_OVERRIDE);
  ttcfrm_done(hst, fr, sizeof *fr);
  return e;
}

}  // namespace

extern "C" int32_t kpulbcr(hstdef *hst, ucadef *, void *state) {
  auto *st = static_cast<kplobctx *>(state);
  int32_t e = 0;
  auto *fr = static_cast<receive_frame *>(ttcfrm_take(hst, sizeof(receive_frame), &e));
  if (fr == nullptr) return e;
  switch (fr->phase) {
    case PHASE_NEW:
      clear_next(hst);
      fr->received = 0;
      fr->room = st->bufl_kplobctx;
      fr->piece = st->pieceinfo_kplobctx;
      set_override(hst, st);
      fr->phase = PHASE_RUNNING;
      break;
    case PHASE_RESUMED:
      // The caller's next buffer.
      fr->room = st->bufl_kplobctx;
      fr->phase = PHASE_RUNNING;
      break;
    case PHASE_RUNNING:
      break;
    default:
      return finish(hst, fr, TTC_ERR_MODE);
  }
  const uint32_t rep = representation(st);
  for (;;) {
    int32_t lind = fr->received < 0 ? fr->received : 0;
    e = ttcmove(hst, st->bufp_kplobctx, static_cast<int32_t>(fr->room), rep, TTC_RECEIVE, &lind);
    if (e != 0) return finish(hst, fr, e);
    fr->received = lind;
    st->bufl_kplobctx = lind < 0 ? fr->room : static_cast<uint32_t>(lind);
    if (st->rcbfp_kplobctx == nullptr) {
      if (lind >= 0) return finish(hst, fr, 0);
      // Polling: the caller takes this piece and calls again.
      fr->phase = PHASE_RESUMED;
      return TTC_ERR_PIECE_OUT;
    }
    if (lind >= 0) {
      fr->piece = KPUL_LAST_PIECE;
      fr->room = static_cast<uint32_t>(lind);
    }
    const uint32_t len = lind < 0 ? fr->room : static_cast<uint32_t>(lind);
    if (st->rcbfp_kplobctx(st->usrctx_kplobctx, st->bufp_kplobctx, len, static_cast<uint8_t>(fr->piece)) !=
        KPUL_CONTINUE)
      return finish(hst, fr, KPUL_E_ARGUMENT);
    if (fr->piece == KPUL_LAST_PIECE) return finish(hst, fr, 0);
    fr->piece = KPUL_NEXT_PIECE;
  }
}

extern "C" int32_t kpulbcs(hstdef *hst, void *state) {
  auto *st = static_cast<kplobctx *>(state);
  int32_t e = 0;
  auto *fr = static_cast<send_frame *>(ttcfrm_take(hst, sizeof(send_frame), &e));
  if (fr == nullptr) return e;
  switch (fr->phase) {
    case PHASE_NEW: {
      clear_next(hst);
      const uint8_t type = LOB_DATA_MSG;
      if ((e = ttcsndb(hst, &type, 1)) != 0) return finish(hst, fr, e);
      fr->length = st->bufl_kplobctx;
      fr->piece = st->pieceinfo_kplobctx;
      set_override(hst, st);
      fr->phase = PHASE_RUNNING;
      break;
    }
    case PHASE_RESUMED:
      // The caller's next piece, which goes on with the value begun.
      fr->length = st->bufl_kplobctx;
      fr->piece = st->pieceinfo_kplobctx;
      fr->phase = PHASE_RUNNING;
      if (!continues(fr->piece)) return finish(hst, fr, KPUL_E_ARGUMENT);
      break;
    case PHASE_RUNNING:
      break;
    default:
      return finish(hst, fr, TTC_ERR_MODE);
  }
  const uint32_t rep = representation(st);
  const bool tracking = st->amt_kplobctx != 0;
  for (;;) {
    const int32_t more = kpu2ttcpce[fr->piece & 3];
    if (tracking && st->curamt_kplobctx < fr->length) return finish(hst, fr, KPUL_E_MORE);
    // An empty last piece still ends the value that its first piece began.
    if (fr->length != 0 || more == kpu2ttcpce[KPUL_LAST_PIECE]) {
      int32_t code = more;
      e = ttcmove(hst, st->bufp_kplobctx, static_cast<int32_t>(fr->length), rep, TTC_SEND, &code);
      if (e != 0) return finish(hst, fr, e);
    }
    if (tracking) st->curamt_kplobctx -= fr->length;
    if (more == kpu2ttcpce[KPUL_FIRST_PIECE] || more == kpu2ttcpce[KPUL_NEXT_PIECE]) {
      if (st->wcbfp_kplobctx == nullptr) {
        // Polling: the caller supplies the next piece.
        fr->phase = PHASE_RESUMED;
        return TTC_ERR_PIECE_IN;
      }
      uint32_t len = st->bufl_kplobctx;
      uint8_t piece = KPUL_NEXT_PIECE;
      if (st->wcbfp_kplobctx(st->usrctx_kplobctx, st->bufp_kplobctx, &len, &piece) != KPUL_CONTINUE)
        return finish(hst, fr, KPUL_E_WCALLBACK);
      // The callback fills the caller's buffer: it cannot give more.
      if (len > st->bufl_kplobctx || !continues(piece)) return finish(hst, fr, KPUL_E_ARGUMENT);
      fr->length = len;
      fr->piece = piece;
      continue;
    }
    return finish(hst, fr, tracking && st->curamt_kplobctx != 0 ? KPUL_E_LESS : 0);
  }
}
