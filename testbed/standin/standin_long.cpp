// The stand-in server's long column pieces (standin_long.h): codes 72 and
// 26 over the current row of a cursor's SQLite statement.
#include "standin/standin_long.h"

#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "standin/standin_cursors.h"
#include "standin/standin_lobs.h"
#include "twotask/column/cursor_context.h"
#include "twotask/conversion/byte_moves.h"

namespace {

int32_t fail(standin_session *s, ttcpeer_call *call, int number, const char *text) {
  char head[16];
  snprintf(head, sizeof head, "ZEL-%05d: ", number);
  s->text = std::string(head) + text;
  call->text = s->text.c_str();
  call->textlen = static_cast<uint32_t>(s->text.size());
  return number;
}

// What a piece call asks for, from either record.
struct piece_request {
  int32_t cursor;
  int32_t position;        // of the column in the select list, from 1
  int64_t offset;          // bytes of the value before the piece
  const oacdef *oac;       // the define's description (may be absent)
  const uint8_t *access;   // the define's access descriptor image
  int64_t accessl;         // its bytes as the call counted them
};

// The external types a piece may be asked in: character data comes as the
// value's text, raw data as its bytes.
enum class piece_kind { text, raw, none };

piece_kind kind_of(uint8_t type) {
  switch (type) {
    case 1: case 5: case 8: case 9: case 96: return piece_kind::text;
    case 23: case 24: return piece_kind::raw;
    default: return piece_kind::none;
  }
}

// The flags of an access descriptor a piece may carry: where its length,
// indicator and return code go, the same element, blank padding. A table
// of values or a value that is itself given piecewise is no single piece.
constexpr uint16_t kPieceFlags = UAC_IND | UAC_ALN | UAC_RCP | UAC_SAME | UAC_FIXCHR;

int32_t answer_piece(standin_session *s, ttcpeer_call *call, const piece_request &r) {
  // The request itself first: a descriptor that names nothing the client's
  // row receive could fill is refused before any cursor is looked at.
  if (r.access == nullptr || r.accessl < static_cast<int64_t>(uacsiz(0)) ||
      r.accessl > static_cast<int64_t>(STANDIN_MAX_ACCESS))
    return fail(s, call, STANDIN_E_COUNT, "counts or lengths do not fit the call");
  const uint16_t flags = uacget16(r.access, UAC_OFF_FLG);
  if ((flags & ~kPieceFlags) != 0 || ttcuacfits(r.access, 1, static_cast<uint64_t>(r.accessl)) == 0)
    return fail(s, call, STANDIN_E_COUNT, "counts or lengths do not fit the call");
  const uint8_t type = r.access[UAC_OFF_DTY];
  const piece_kind kind = kind_of(type);
  if (kind == piece_kind::none || (r.oac != nullptr && kind_of(r.oac->oacdty) != kind))
    return fail(s, call, STANDIN_E_TYPE, "unsupported network datatype or representation");
  if (r.offset < 0) return fail(s, call, STANDIN_E_COUNT, "counts or lengths do not fit the call");
  if (s->data == nullptr) return fail(s, call, STANDIN_E_TYPE, "unsupported network datatype or representation");
  auto it = s->data->cursors.find(r.cursor);
  if (it == s->data->cursors.end()) return fail(s, call, STANDIN_E_CURSOR, "invalid cursor");
  standin_cursor &c = it->second;
  if (c.stmt == nullptr && !c.block) return fail(s, call, STANDIN_E_NOTPARSED, "no statement parsed");
  // The row the cursor stands on: fetched, and not yet stepped past.
  if (c.stmt == nullptr || !c.executed || c.pending || c.done)
    return fail(s, call, STANDIN_E_SEQUENCE, "fetch out of sequence");
  if (r.position < 1 || r.position > standin_items(c.stmt))
    return fail(s, call, STANDIN_E_DESCRIBE, "variable not in select list");
  // In the statement, or among the rows the query holds.
  const standin_cell cell = standin_cell_of(c.stmt, c.held.get(), r.position - 1);
  const bool null = cell.type() == SQLITE_NULL;
  const uint8_t *bytes = nullptr;
  int64_t size = 0;
  if (!null) {
    // One form only: SQLite converts a value in place when asked for another.
    bytes = kind == piece_kind::raw ? static_cast<const uint8_t *>(cell.blob()) : cell.text();
    size = cell.bytes();
  }
  const int64_t room = uacget32(r.access, UAC_OFF_BFL);
  const int64_t from = r.offset < size ? r.offset : size;
  const int64_t n = size - from < room ? size - from : room;
  static const uint8_t kEmpty[1] = {0};
  uint8_t *piece = const_cast<uint8_t *>(bytes != nullptr ? bytes + from : kEmpty);

  // Message 6: one column, its access list the client's own descriptor;
  // message 7: the piece, then its indicator and return code when the
  // descriptor has places for them.
  hstdef *h = call->hst;
  uint8_t image[STANDIN_MAX_ACCESS];
  memcpy(image, r.access, static_cast<size_t>(r.accessl));
  rxhdef rxh{0x02, 1, 0, 0, static_cast<uint16_t>(r.accessl)};
  uint8_t m = TTC_MSG_RXH;
  int32_t e = ttcsndb(h, &m, 1);
  if (e == 0) e = ttcmove(h, &rxh, sizeof rxh, TTC_T_RXH, TTC_SEND, nullptr);
  if (e == 0) e = ttcmove(h, image, static_cast<int32_t>(r.accessl), TTC_T_BIN, TTC_SEND, nullptr);
  m = TTC_MSG_RXD;
  if (e == 0) e = ttcsndb(h, &m, 1);
  int32_t word = null ? -4 : 0;
  if (e == 0) e = ttcmove(h, piece, static_cast<int32_t>(null ? 0 : n), type, TTC_SEND, &word);
  if (e == 0 && (flags & UAC_IND) != 0) {
    int16_t ind = null ? -1 : 0;
    e = ttcmove(h, &ind, 2, TTC_T_B2, TTC_SEND, nullptr);
  }
  if (e == 0 && (flags & UAC_RCP) != 0) {
    uint16_t rc = 0;
    e = ttcmove(h, &rc, 2, TTC_T_UB2, TTC_SEND, nullptr);
  }
  if (e == 0) call->oer.oercnt = c.rows;
  return e;
}

}  // namespace

bool standin_long_handles(int fcn) { return fcn == 72 || fcn == 26; }

int32_t standin_long_answer(standin_session *s, ttcpeer_call *call) {
  if (!s->logged_on) return fail(s, call, 1012, "not logged on");
  piece_request r{};
  if (call->fcn == 72) {
    const alldef *a = static_cast<const alldef *>(call->record);
    // The long fetch is the one use of the record with option 64 and one
    // define; other uses of it are not this call's.
    if (a->allopt != 64 || a->alldfn > 1)
      return fail(s, call, STANDIN_E_COUNT, "counts or lengths do not fit the call");
    r = {a->allcsr, static_cast<int32_t>(a->allnit), a->allitn, a->alldfo, a->alldfu, a->alldfl};
  } else {
    const lngdef *l = static_cast<const lngdef *>(call->record);
    r = {l->lngcid, l->lngpos, l->lngoff, l->lngoac, l->lngacp, l->lngacl};
  }
  return answer_piece(s, call, r);
}
