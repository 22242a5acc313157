// The server side of a query's rows: a table of character columns that
// the all-in-one call describes, executes and fetches from, and that the
// version-7 fetch and the cancels work on. Each call is recorded as it
// arrived.
#include <stdio.h>
#include <string.h>

#include "ttcpeer/ttcpeer.h"

namespace {

constexpr uint16_t NODATA = 1403;

// Sends up to n rows from the cursor's position: message 6 once, then a
// message 7 a row. *sent the rows sent; 1403 when the table ran out with
// them, else 0 or the transport's error.
int32_t send_rows(ttcpeer_call *call, ttcpeer_rows *q, uint32_t n, uint32_t *sent) {
  hstdef *h = call->hst;
  *sent = 0;
  int32_t e = 0;
  for (uint32_t r = 0; r < n && q->next < q->table.size(); ++r) {
    // The header goes out only once a row is certain, so a fetch that finds the table used up
    // sends no message at all.
    if (*sent == 0) {
      rxhdef rxh{0x02, static_cast<uint16_t>(q->widths.size()), 0, 0, 0};
      if ((e = ttcpeer_send_byte(call, TTC_MSG_RXH)) != 0) return e;
      if ((e = ttcmove(h, &rxh, sizeof rxh, TTC_T_RXH, TTC_SEND, nullptr)) != 0) return e;
    }
    if ((e = ttcpeer_send_byte(call, TTC_MSG_RXD)) != 0) return e;
    const std::vector<ttcpeer_cell> &row = q->table[q->next];
    for (size_t k = 0; k < q->widths.size(); ++k) {
      // A row with fewer cells than there are columns is filled up with nulls.
      const ttcpeer_cell cell = k < row.size() ? row[k] : ttcpeer_cell{true, {}};
      int32_t word = cell.null ? -4 : 0;
      e = ttcmoveshort(h, const_cast<char *>(cell.text.data()), static_cast<int32_t>(cell.text.size()), TTC_T_CHR,
                       TTC_SEND, &word);
      // Indicator and code follow each value: 0 and 0 when it fits, -1 and 1405 for null, the full
      // length and 1406 when it is too long. "row01" in a column of width 4 gives 5 and 1406,
      // though the text itself is sent whole.
      int16_t ind = 0;
      uint16_t code = 0;
      if (cell.null) {
        ind = -1;
        code = 1405;
      } else if (cell.text.size() > q->widths[k]) {
        ind = static_cast<int16_t>(cell.text.size());
        code = 1406;
      }
      if (e == 0) e = ttcmovefix(h, &ind, 2, TTC_T_B2, TTC_SEND);
      if (e == 0) e = ttcmovefix(h, &code, 2, TTC_T_UB2, TTC_SEND);
      if (e != 0) return e;
    }
    ++q->next;
    ++q->count;
    ++*sent;
  }
  call->oer.oercnt = q->count;
  // The end is reported together with the last rows. From a table of 5, asking for 3 gives 3 rows
  // and 0; asking for 3 again gives 2 rows and 1403.
  return q->next >= q->table.size() && n != 0 ? NODATA : 0;
}

int32_t describe(ttcpeer_call *call, ttcpeer_rows *q) {
  // The column records live in q because dcb points at them during the send.
  q->uds.assign(q->widths.size(), udsdef{});
  dcbdef dcb{};
  for (size_t k = 0; k < q->widths.size(); ++k) {
    q->uds[k].udsoac.oacdty = 1;
    q->uds[k].udsoac.oacmxl = q->widths[k];
    dcb.dcbmrsz += q->widths[k];
  }
  dcb.dcbuds = q->uds.data();
  dcb.dcbnuds = static_cast<uint16_t>(q->uds.size());
  int32_t e = ttcpeer_send_byte(call, TTC_MSG_DCB);
  if (e == 0) e = ttcmove(call->hst, &dcb, sizeof dcb, TTC_T_DCB, TTC_SEND, nullptr);
  return e;
}

int32_t answer_v8(ttcpeer_call *call, ttcpeer_rows *q, ttcpeer_rows_seen *s) {
  auto *a = static_cast<al8def *>(call->record);
  s->opt = a->al8opt;
  s->cursor = a->al8csr;
  // A word that the call did not bring reads as 0.
  auto word = [a](int32_t i) { return a->al8i4 != nullptr && a->al8i4l > i ? a->al8i4[i] : 0u; };
  // The outputs are kept in q, since al8o4 still points at them after this function returns.
  q->out[0] = q->out[1] = q->out[3] = 0;
  q->out[2] = static_cast<uint32_t>(q->cursor);
  a->al8o4 = q->out;
  if (a->al8o4l != nullptr) *a->al8o4l = 4;
  if (a->al8txl != nullptr) *a->al8txl = 0;
  if (a->al8kvl != nullptr) *a->al8kvl = 0;
  int32_t e = 0;
  if ((a->al8opt & 0x01u) != 0 && (e = describe(call, q)) != 0) return e;
  // An execute rewinds the table and the running count before the fetch part below uses them.
  if ((a->al8opt & 0x20u) != 0) {
    q->next = 0;
    q->count = 0;
  }
  if ((a->al8opt & 0x40u) == 0 || (a->al8opt & 0x20000u) != 0) return 0;
  const uint32_t from = word(2), to = word(1);
  // The row count is the difference of two words: al8i4[1] == 10 and al8i4[2] == 4 ask for 6 rows.
  // The comparison keeps the unsigned difference from wrapping.
  s->asked = to > from ? to - from : 0;
  return s->asked == 0 ? 0 : send_rows(call, q, s->asked, &s->sent);
}

}  // namespace

// Three rows become row01, row02 and row03. A width below 5 makes every cell too long for its
// column. The cursor position is not touched.
void ttcpeer_rows_numbered(ttcpeer_rows *q, uint32_t rows, uint32_t width) {
  q->widths.assign(1, width);
  q->table.clear();
  for (uint32_t i = 1; i <= rows; ++i) {
    char text[16];
    snprintf(text, sizeof text, "row%02u", i);
    q->table.push_back({ttcpeer_cell{false, text}});
  }
}

int32_t ttcpeer_rows_serve(ttcpeer_call *call, ttcpeer_rows *q) {
  std::lock_guard<std::mutex> l(q->mu);
  ttcpeer_rows_seen s;
  s.fcn = call->fcn;
  s.msg = call->msg;
  int32_t e = 0;
  switch (call->fcn) {
    case 94:
      e = answer_v8(call, q, &s);
      break;
    case 5: {
      const auto *f = static_cast<const fchdef *>(call->record);
      s.cursor = f->fchcid;
      s.asked = f->fchnro > 0 ? static_cast<uint32_t>(f->fchnro) : 1u;
      e = send_rows(call, q, s.asked, &s.sent);
      break;
    }
    case 20:
      s.cursor = static_cast<const clsdef *>(call->record)->clscid;
      q->cancelled.push_back(s.cursor);
      // Moving to the end of the table makes a later fetch send no rows and answer 1403. This call
      // does so for whatever cursor it names, while 120 compares the number first.
      q->next = q->table.size();
      break;
    case 120: {
      const auto *c = static_cast<const kpdcca *>(call->record);
      for (uint32_t i = 0; i < c->ccacnl && c->ccacsn != nullptr; ++i) {
        q->cancelled.push_back(static_cast<int32_t>(c->ccacsn[i]));
        if (static_cast<int32_t>(c->ccacsn[i]) == q->cursor) q->next = q->table.size();
      }
      break;
    }
    default:
      return 0;
  }
  // Recorded even when sending failed, with the count of rows that went out before the error.
  q->seen.push_back(s);
  return e;
}
