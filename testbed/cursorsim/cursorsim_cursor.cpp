// Cursors of the simulated cursor interface: open, close, parse, binds and
// defines.
#include <string.h>

#include "cursorsim/cursorsim_internal.h"
#include "dbsim/dbsim_sql.h"

using namespace cursorsim;

namespace {

// A placeholder name as the statement knows it: upper case, no colon.
std::string placeholder_name(const char *name, int32_t len) {
  // A negative length means that the name ends at its null byte. Both ":id" and "id" become "ID",
  // so a client may bind with or without the colon.
  std::string n = len < 0 ? std::string(name) : std::string(name, static_cast<size_t>(len));
  if (!n.empty() && n[0] == ':') n.erase(0, 1);
  return dbsim::upper(n);
}

// Adds a bind after the checks every bind call makes.
int add_bind(Cda_Def *cda, const char *name, int32_t namel, BindSlot slot) {
  int result = 0;
  Connection *c = nullptr;
  Cursor *cur = open_cursor(cda, &c, &result);
  if (cur == nullptr) return result;
  // Placeholders are known only from a parsed statement, so the parse has to come before any bind.
  if (cur->statement == nullptr) {
    c->status.error = kNoStatement;
    return copy_status(cda, c->status);
  }
  // The long raw type is accepted only for a piecewise bind, whose value is put together from
  // pieces at execute time.
  bool known_type = slot.type == CDA_TYPE_INTEGER || slot.type == CDA_TYPE_STRING ||
                    slot.type == CDA_TYPE_COUNTED_RAW || slot.type == kTypeVarchar2 ||
                    slot.type == kTypeVarraw ||
                    (slot.kind == BindSlot::piecewise && slot.type == CDA_TYPE_LONG_RAW);
  if (!known_type) {
    c->status.error = kInconsistentTypes;
    return copy_status(cda, c->status);
  }
  std::string key = placeholder_name(name, namel);
  if (!cur->statement->has_placeholder(key)) {
    c->status.error = dbsim::kIllegalVariable;
    return copy_status(cda, c->status);
  }
  // Binding the same name again replaces the earlier slot. The slot holds the caller's addresses,
  // and they are used when the statement runs, so the variables must stay valid until then.
  cur->binds[key] = slot;
  return copy_status(cda, c->status);
}

// Gathers what the three bind calls have in common into one slot for add_bind. The pointers are
// stored as given and not followed here.
BindSlot bind_slot(BindSlot::Kind kind, uint8_t *addr, int32_t len, int32_t type, int16_t *ind,
                   uint16_t *alen, uint16_t *rcode, uint32_t maxsiz, uint32_t *cursiz) {
  BindSlot slot;
  slot.kind = kind;
  slot.addr = addr;
  slot.len = len;
  slot.type = type;
  slot.ind = ind;
  slot.alen = alen;
  slot.rcode = rcode;
  slot.maxsiz = maxsiz;
  slot.cursiz = cursiz;
  return slot;
}

}  // namespace

// Opening adds an empty entry to the connection's cursors and fills the caller's area so that
// later calls find that entry again. The logon area must pass the checks first, because the
// connection is looked up through it.
extern "C" int oopen(Cda_Def *cursor, Lda_Def *lda, const char *, int32_t, int32_t, const char *,
                     int32_t) {
  if (lda->rcs1 != 1 && lda->rcs1 != 2) return cursor_result(cursor, kNotLoggedOn);
  if (lda->chk != CDA_CHK_LOGON) return logon_result(lda, kInvalidCursor);
  Connection *c = connection_of(lda);
  if (c == nullptr) return cursor_result(cursor, kNotLoggedOn);
  memset(cursor, 0, sizeof *cursor);
  int32_t number = c->next_cursor++;
  // The subscript alone creates the entry. It has no statement yet, so binds, defines and executes
  // are refused until oparse succeeds.
  c->cursors[number];
  cursor->rcs1 = 2;
  cursor->rcsp = lda->rcsp;
  // The number is the key into the connection's cursors, by which oclose erases the entry.
  cursor->rcs3 = number;
  cursor->chk = CDA_CHK_CURSOR;
  // An error left by an earlier call on this connection must not be copied into the new cursor.
  c->status = StatusRecord{};
  return copy_status(cursor, c->status);
}

// Erases the connection's entry and clears the caller's area. When open_cursor refuses, only a
// cursor whose connection is marked lost is still cleaned up, and the refusal is returned even
// then.
extern "C" int oclose(Cda_Def *cursor) {
  int result = 0;
  Connection *c = nullptr;
  if (open_cursor(cursor, &c, &result) == nullptr) {
    // The cursor of a connection that lost its server closes on this side.
    Connection *gone = cursor->chk == CDA_CHK_CURSOR ? connection_of(cursor) : nullptr;
    if (gone == nullptr || !gone->lost) return result;
    gone->cursors.erase(cursor->rcs3);
    memset(cursor, 0, sizeof *cursor);
    return result;
  }
  c->cursors.erase(cursor->rcs3);
  // Clearing the area removes the number and the check value, which would otherwise still name an
  // erased entry.
  memset(cursor, 0, sizeof *cursor);
  return 0;
}

// Parsing replaces the whole cursor state, so earlier binds, defines and unfinished pieces are
// gone and have to be set up again. A negative length means null-terminated text.
extern "C" int oparse(Cda_Def *cursor, const char *sqlstm, int32_t sqllen, int32_t, uint32_t) {
  int result = 0;
  Connection *c = nullptr;
  Cursor *cur = open_cursor(cursor, &c, &result);
  if (cur == nullptr) return result;
  try {
    cursor->rcs2 = static_cast<uint8_t>(cursor->rcs2 & ~0x10);
    std::string text =
        sqllen < 0 ? std::string(sqlstm) : std::string(sqlstm, static_cast<size_t>(sqllen));
    *cur = Cursor{};
    dbsim::Status st;
    // On failure the statement stays null, and later calls that need one answer kNoStatement.
    cur->statement = c->session->parse(text, &st);
    if (cur->statement == nullptr)
      record(&c->status, st);
    else
      c->status.type = cur->statement->type();
  } catch (...) {
    // No exception may leave through the C interface, so each becomes an error code in the status.
    c->status.error = kInternal;
  }
  return copy_status(cursor, c->status);
}

// This call has no places for a returned length or return code, so the slot gets null for both and
// describes a single value.
extern "C" int obndrv(Cda_Def *cursor, const char *sqlvar, int32_t sqlvl, uint8_t *progv,
                      int32_t progvl, int32_t ftype, int32_t, int16_t *indp, const char *, int32_t,
                      int32_t) {
  return add_bind(
      cursor, sqlvar, sqlvl,
      bind_slot(BindSlot::scalar, progv, progvl, ftype, indp, nullptr, nullptr, 0, nullptr));
}

extern "C" int obndra(Cda_Def *cursor, const char *sqlvar, int32_t sqlvl, uint8_t *progv,
                      int32_t progvl, int32_t ftype, int32_t, int16_t *indp, uint16_t *alen,
                      uint16_t *arcode, uint32_t maxsiz, uint32_t *cursiz, const char *, int32_t,
                      int32_t) {
  // No array size and no current-size location bind one value, with its
  // length and return code locations; an array may be empty.
  const bool scalar = maxsiz == 0 && cursiz == nullptr;
  // A maxsiz of 0 with a cursiz location is therefore an array bind, while 0 with a null cursiz is
  // a single value.
  return add_bind(cursor, sqlvar, sqlvl,
                  bind_slot(scalar ? BindSlot::scalar : BindSlot::array, progv, progvl, ftype,
                            indp, alen, arcode, maxsiz, cursiz));
}

// For operation 0, pvctx is not read as the value: ogetpi hands it back as the context pointer, by
// which the client can tell which variable wants a piece.
extern "C" int obindps(Cda_Def *cursor, uint8_t opcode, const char *sqlvar, int32_t sqlvl,
                       uint8_t *pvctx, int32_t progvl, int32_t ftype, int32_t, int16_t *indp,
                       uint16_t *alen, uint16_t *arcode, int32_t, int32_t, int32_t, int32_t,
                       uint32_t maxsiz, uint32_t *cursiz, const char *, int32_t, int32_t) {
  if (opcode > 1) return cursor_result(cursor, kBadOperation);
  // Operation 0 supplies the value in pieces after the execute; operation 1
  // binds the variable at once, as the array bind does.
  BindSlot::Kind kind = opcode == 0  ? BindSlot::piecewise
                        : maxsiz > 0 ? BindSlot::array
                                     : BindSlot::scalar;
  return add_bind(cursor, sqlvar, sqlvl,
                  bind_slot(kind, pvctx, progvl, ftype, indp, alen, arcode, maxsiz, cursiz));
}

namespace {

// Records where a column goes; nothing is written until a fetch. Like a bind, it needs a parsed
// statement, and the buffers must stay valid as long as rows are fetched.
int add_define(Cda_Def *cda, int32_t pos, DefineSlot slot) {
  int result = 0;
  Connection *c = nullptr;
  Cursor *cur = open_cursor(cda, &c, &result);
  if (cur == nullptr) return result;
  if (cur->statement == nullptr) return cursor_result(cda, kNoStatement);
  // As with binds, long raw is taken only when the column is fetched in pieces.
  bool known_type = slot.type == CDA_TYPE_INTEGER || slot.type == CDA_TYPE_STRING ||
                    slot.type == kTypeVarchar2 ||
                    (slot.piecewise && slot.type == CDA_TYPE_LONG_RAW);
  if (!known_type) return cursor_result(cda, kInconsistentTypes);
  // Positions count from 1, and fetch subtracts 1 to index the row. The position is not compared
  // with the number of columns here; fetch gives an empty default value to one past the end.
  cur->defines[pos] = slot;
  return cursor_result(cda, 0);
}

DefineSlot define_slot(bool piecewise, uint8_t *buf, int32_t len, int32_t type, int16_t *ind,
                       uint16_t *rlen, uint16_t *rcode) {
  DefineSlot slot;
  slot.piecewise = piecewise;
  slot.buf = buf;
  slot.len = len;
  slot.type = type;
  slot.ind = ind;
  slot.rlen = rlen;
  slot.rcode = rcode;
  return slot;
}

}  // namespace

// A define made here is not piecewise, so each fetch writes the whole column straight to buf.
extern "C" int odefin(Cda_Def *cursor, int32_t pos, uint8_t *buf, int32_t bufl, int32_t ftype,
                      int32_t, int16_t *indp, const char *, int32_t, int32_t, uint16_t *rlen,
                      uint16_t *rcode) {
  return add_define(cursor, pos, define_slot(false, buf, bufl, ftype, indp, rlen, rcode));
}

extern "C" int odefinps(Cda_Def *cursor, uint8_t opcode, int32_t pos, uint8_t *bufctx, int32_t bufl,
                        int32_t ftype, int32_t, int16_t *indp, const char *, int32_t, int32_t,
                        uint16_t *rlen, uint16_t *rcode, int32_t, int32_t, int32_t, int32_t) {
  if (opcode > 1) return cursor_result(cursor, kBadOperation);
  // Operation 0 makes the column piecewise, and bufctx is then the context that ogetpi returns,
  // while the data goes to the buffers given to osetpi. With operation 1, bufctx is the column
  // buffer itself.
  return add_define(cursor, pos, define_slot(opcode == 0, bufctx, bufl, ftype, indp, rlen, rcode));
}
