// Execute, fetch and the piecewise calls of the simulated cursor interface.
#include <string.h>

#include "cursorsim/cursorsim_internal.h"

using namespace cursorsim;

namespace {

// Statements are run and rows fetched here, with values moved between the simulated database and
// the client's variables. The state in Cursor::pending links the calls: a piecewise insert or
// column makes execute or fetch answer that it needs a piece or buffer, the client calls ogetpi
// and osetpi, and then repeats the execute or fetch. The entry points find the cursor first, and
// errors travel in the connection's status, which is copied to the caller's area at the end.
constexpr int kFetchOutOfSequence = 1002;

// The result points into the cursor's binds, so it holds only until they are changed; null means
// that no bind is piecewise.
const BindSlot *piecewise_bind(const Cursor &cur) {
  for (const auto &b : cur.binds) {
    if (b.second.kind == BindSlot::piecewise) return &b.second;
  }
  return nullptr;
}

// Runs the statement with the client's binds and writes back what it
// assigned.
void run(Connection *c, Cursor *cur) {
  dbsim::Binds binds;
  for (const auto &b : cur->binds) {
    if (b.second.kind == BindSlot::piecewise) {
      dbsim::Bind bind;
      bind.name = b.first;
      // The pieces collected by osetpi make up one raw value.
      bind.values.push_back(dbsim::Value::of_raw(cur->pieces));
      binds[b.first] = bind;
    } else {
      binds[b.first] = read_bind(b.first, b.second);
    }
  }
  uint32_t rows = 0;
  dbsim::Status st = c->session->execute(*cur->statement, binds, &rows);
  // The pending state is cleared even when the statement fails, so the next execute of a piecewise
  // insert starts with a first piece again.
  cur->pending = Pending::none;
  cur->fetched = 0;
  if (!st.ok()) {
    record(&c->status, st);
    return;
  }
  // Only a successful run writes to the client's variables. A piecewise bind is input only and has
  // no variable to write to.
  for (const auto &b : cur->binds) {
    if (b.second.kind != BindSlot::piecewise) write_bind(binds[b.first], b.second);
  }
  c->status.rows = rows;
}

void execute(Connection *c, Cursor *cur) {
  if (cur->statement == nullptr) {
    c->status.error = kNoStatement;
    return;
  }
  // This test has to come before the search for a piecewise bind, or every repeated execute would
  // drop the pieces and start over.
  if (cur->pending == Pending::insert) {
    // A piecewise insert goes on: it runs once the last piece has come.
    if (cur->last_piece == CDA_PIECE_ONE || cur->last_piece == CDA_PIECE_LAST)
      run(c, cur);
    else
      c->status.error = CDA_ERR_NEED_PIECE;
    return;
  }
  if (piecewise_bind(*cur) != nullptr) {
    cur->pending = Pending::insert;
    cur->pieces.clear();
    cur->pieces_received = 0;
    cur->last_piece = 0;
    c->status.error = CDA_ERR_NEED_PIECE;
    return;
  }
  run(c, cur);
}

// The next row into the defines, or the next piece of a piecewise column.
void fetch(Connection *c, Cursor *cur) {
  if (cur->statement == nullptr || !cur->statement->is_query()) {
    c->status.error = kFetchOutOfSequence;
    return;
  }
  // A column is still being handed out, so the call continues with it instead of moving to the
  // next row.
  if (cur->pending == Pending::fetch) {
    if (cur->fetch_buf == nullptr || cur->fetch_len == nullptr) {
      c->status.error = CDA_ERR_NEED_BUFFER;
      return;
    }
    size_t left = cur->fetch_data.size() - cur->fetch_pos;
    // A 10-byte column read with 4-byte buffers gives 4, 4 and 2 bytes. The first two calls end
    // with CDA_ERR_NEED_BUFFER, and the third stores 2 in the length and completes the row.
    size_t n = *cur->fetch_len < left ? *cur->fetch_len : left;
    memcpy(cur->fetch_buf, cur->fetch_data.data() + cur->fetch_pos, n);
    *cur->fetch_len = static_cast<uint32_t>(n);
    cur->fetch_pos += n;
    // Each piece needs a new osetpi; without this the next fetch would overwrite the buffer just
    // filled.
    cur->fetch_buf = nullptr;
    cur->fetch_started = true;
    if (cur->fetch_pos < cur->fetch_data.size()) {
      c->status.error = CDA_ERR_NEED_BUFFER;
      return;
    }
    cur->pending = Pending::none;
    c->status.rows = cur->fetched;
    return;
  }
  std::vector<dbsim::Value> row;
  dbsim::Status st = c->session->fetch(*cur->statement, &row);
  if (!st.ok()) {
    record(&c->status, st);
    // The count of rows fetched so far is reported even when the fetch ends or fails.
    c->status.rows = cur->fetched;
    return;
  }
  ++cur->fetched;
  c->status.rows = cur->fetched;
  for (const auto &d : cur->defines) {
    size_t column = static_cast<size_t>(d.first - 1);
    dbsim::Value value = column < row.size() ? row[column] : dbsim::Value{};
    if (d.second.piecewise) {
      // Nothing is copied yet. The value is kept in the cursor and the client is asked for a
      // buffer, while the other defines of the row are still written in this call.
      cur->pending = Pending::fetch;
      cur->fetch_data = value.bytes;
      cur->fetch_pos = 0;
      cur->fetch_started = false;
      cur->fetch_buf = nullptr;
      cur->fetch_len = nullptr;
      c->status.error = CDA_ERR_NEED_BUFFER;
      continue;
    }
    int error = write_column(value, d.second);
    // The first error is kept and the remaining columns are still written.
    if (error != 0 && c->status.error == 0) c->status.error = error;
  }
}

}  // namespace

extern "C" int oexec(Cda_Def *cursor) {
  int result = 0;
  Connection *c = nullptr;
  Cursor *cur = open_cursor(cursor, &c, &result);
  if (cur == nullptr) return result;
  // The row count is cleared before the statement runs.
  cursor->rpc = 0;
  try {
    execute(c, cur);
  } catch (...) {
    c->status.error = kInternal;
  }
  // A server that ended while it ran the call sends no answer.
  if (c->lost) return cursor_result(cursor, kConnectionLost);
  return copy_status(cursor, c->status);
}

extern "C" int oexfet(Cda_Def *cursor, uint32_t nrows, int32_t, int32_t exact) {
  int result = 0;
  Connection *c = nullptr;
  Cursor *cur = open_cursor(cursor, &c, &result);
  if (cur == nullptr) return result;
  try {
    execute(c, cur);
    // Any error stops the loop, so a statement that waits for a piece is not fetched from.
    for (uint32_t i = 0; i < nrows && c->status.error == 0; ++i) fetch(c, cur);
    if (c->status.error == 0 && exact && cur->statement->is_query()) {
      // An exact fetch fails when more rows are left.
      std::vector<dbsim::Value> more;
      // With nrows 1 and two matching rows, the loop takes the first and this extra fetch succeeds
      // on the second, which gives kExactFetch. The extra row does not reach the defines.
      if (c->session->fetch(*cur->statement, &more).ok()) c->status.error = dbsim::kExactFetch;
    }
  } catch (...) {
    c->status.error = kInternal;
  }
  return copy_status(cursor, c->status);
}

extern "C" int ofetch(Cda_Def *cursor) {
  int result = 0;
  Connection *c = nullptr;
  Cursor *cur = open_cursor(cursor, &c, &result);
  if (cur == nullptr) return result;
  try {
    fetch(c, cur);
  } catch (...) {
    c->status.error = kInternal;
  }
  return copy_status(cursor, c->status);
}

// Tells the client which piece is due and, through the context pointer, for which variable. The
// pending state is not changed, so asking twice gives the same answer.
extern "C" int ogetpi(Cda_Def *cursor, uint8_t *piecep, void **ctxpp, uint32_t *iterp,
                      uint32_t *indexp) {
  int result = 0;
  Connection *c = nullptr;
  Cursor *cur = open_cursor(cursor, &c, &result);
  if (cur == nullptr) return result;
  if (iterp != nullptr) *iterp = 0;
  if (indexp != nullptr) *indexp = 0;
  if (cur->pending == Pending::insert) {
    *piecep = cur->pieces_received == 0 ? CDA_PIECE_FIRST : CDA_PIECE_NEXT;
    if (ctxpp != nullptr) *ctxpp = piecewise_bind(*cur)->addr;
  } else if (cur->pending == Pending::fetch) {
    *piecep = cur->fetch_started ? CDA_PIECE_NEXT : CDA_PIECE_FIRST;
    for (const auto &d : cur->defines) {
      if (d.second.piecewise && ctxpp != nullptr) *ctxpp = d.second.buf;
    }
  } else {
    // Without a pending insert or fetch there is no piece to describe, and piecep is left as it
    // was.
    c->status.error = kNoPiece;
  }
  return copy_status(cursor, c->status);
}

extern "C" int osetpi(Cda_Def *cursor, uint8_t piece, void *bufp, uint32_t *lenp) {
  int result = 0;
  Connection *c = nullptr;
  Cursor *cur = open_cursor(cursor, &c, &result);
  if (cur == nullptr) return result;
  if (cur->pending == Pending::insert) {
    // As the client library's interface: only the last piece may be empty.
    if (piece != CDA_PIECE_LAST && (bufp == nullptr || lenp == nullptr || *lenp == 0)) {
      c->status.error = kEmptyPiece;
      return copy_status(cursor, c->status);
    }
    // An inserted piece is copied at once, so the client may reuse its buffer for the next one.
    if (bufp != nullptr && lenp != nullptr)
      cur->pieces.append(static_cast<const char *>(bufp), *lenp);
    // The next execute looks at this mark to decide whether to run the statement or ask for more.
    cur->last_piece = piece;
    ++cur->pieces_received;
  } else if (cur->pending == Pending::fetch) {
    // For a fetch only the addresses are kept. The next fetch writes the data and the actual
    // length through them, so both must stay valid until then.
    cur->fetch_buf = static_cast<uint8_t *>(bufp);
    cur->fetch_len = lenp;
  } else {
    c->status.error = kNoPiece;
  }
  return copy_status(cursor, c->status);
}
