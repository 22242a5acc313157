// The security server's connection over the cursor calls: log-on with the
// connect descriptor made to say what the toolkit context's connection mode
// asks for, log-off, blocks run with typed binds, and the failure reports
// with the database's pending output lines.
#include "network/toolkit/database/server_connection.h"

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include <atomic>

#include "network/common/nvtree/nvtree.h"
#include "network/names/switch/naming_switch.h"
#include "network/toolkit/common/toolkit_trace.h"

namespace {

// Function numbers of the trace lines.
enum : int32_t {
  kFnCreateBuffer = 9046,
  kFnConnect = 9047,
  kFnDisconnect = 9048,
  kFnError = 9049,
  kFnBlock = 9090,
  kFnOutput = 9162,
  kFnDump = 9163,
  kFnInitAll = 9057,
  kFnTerminateAll = 9098,
};

// Never null: it starts at the library's own table, and the setter turns a null into that same
// table. Callers load it once per operation, so a swap in mid-connection would close cursors
// through a table other than the one that opened them.
std::atomic<const nzdocalls *> g_nzdo_calls{&nzdo_cursor_interface};

// The bind names, taken in order.
const char *const kNzdobvar[] = {":one", ":two",   ":three", ":four",   ":five",  ":six",
                                 ":seven", ":eight", ":nine", ":ten", ":eleven", ":twelve"};
// Twelve, one more than the binds a block may use. The spare entry lets nzdovxdtk bind a twelfth
// variable before it refuses the block, so each per-bind array is sized with this count and not
// with NZDO_MAX_BINDS.
constexpr uint32_t kNzdobvarCount = sizeof kNzdobvar / sizeof kNzdobvar[0];

void nzdo_trace_text(nzctx *ctx, int32_t fn, const char *what, const char *text) {
  if (nzutraced(ctx)) nzutrace(ctx, NZ_TRL_ERROR, fn, NZ_TRWORDS, NZMSG_PARAMTEXT, what, text);
}

// The zeroing matters to the connection: a null area pointer is how nzdocon knows what is left to
// allocate and nzdofree what there is to free. On a null result the reason is in *st.
template <typename T>
T *nzdo_zalloc(nzctx *ctx, size_t size, nzerror *st) {
  auto *p = static_cast<T *>(nzumalloc(ctx, size, st));
  if (p != nullptr) memset(p, 0, size);
  return p;
}

// The connect text of a mode other than 0 into text (NZDO_DESC_SIZE
// bytes): the resolved descriptor, with the mode's security clause added
// when it says nothing of it.
nzerror nzdo_connect_text(nzctx *ctx, const nzstring *address, char *text) {
  char name[NZDO_DESC_SIZE];
  char qname[NZDO_DESC_SIZE];
  // The limit leaves a byte for the terminator: 511 bytes of address still fit, 512 do not.
  if (address->len_nzstring >= sizeof name) return NZERROR_DATA_SOURCE_INIT_FAILED;
  memcpy(name, address->text_nzstring, address->len_nzstring);
  name[address->len_nzstring] = '\0';
  size_t namelen = address->len_nzstring, desclen = 0, qlen = 0;
  const int32_t resolved = nnfsn2a(ctx->gd_nzctx, name, sizeof name, &namelen, text,
                                   NZDO_DESC_SIZE - 1, &desclen, qname, sizeof qname, &qlen);
  // The names layer is started for this one resolution and ended again.
  nnfsdei(ctx->gd_nzctx);
  // Tested only after the names layer has been ended, so that a failed resolution does not leave
  // it started.
  if (resolved != 0) return NZERROR_DATA_SOURCE_INIT_FAILED;
  text[desclen] = '\0';
  const uint32_t mode = ctx->connmode_nzctx;
  if (mode != NZDO_MODE_NO_SERVICE && mode != NZDO_MODE_AUTH_REQUIRED) return NZERROR_OK;
  static const char kServicePath[] = "DESCRIPTION/SECURITY/AUTHENTICATION_SERVICE";
  static const char kRequiredPath[] = "DESCRIPTION/SECURITY/AUTHENTICATION_REQUIRED";
  static const char kServiceClause[] = "(SECURITY=(AUTHENTICATION_SERVICE=NONE))";
  static const char kRequiredClause[] = "(SECURITY=(AUTHENTICATION_REQUIRED=TRUE))";
  const bool service = mode == NZDO_MODE_NO_SERVICE;
  const char *path = service ? kServicePath : kRequiredPath;
  const char *clause = service ? kServiceClause : kRequiredClause;
  nlnvb *tree = nullptr;
  nlnvb *found = nullptr;
  nlnvb *added = nullptr;
  nlnvse se{};
  // Failure is the starting value, and just two paths change it: the descriptor already names the
  // setting, or the clause was added and the tree written back to text.
  nzerror st = NZERROR_DATA_SOURCE_INIT_FAILED;
  if (nlnvcrb(text, static_cast<uint32_t>(desclen), &tree, &se) == 0) {
    const uint32_t rc = nlnvfbp(tree, path, static_cast<uint32_t>(strlen(path)), &found, &se);
    // Only the presence of the setting counts, not its value. A descriptor that already names an
    // authentication service keeps it under mode 1, and text stays as it was resolved.
    if (rc == 0) {
      st = NZERROR_OK;
    } else if (rc == NLNVE_NOPATH &&
               nlnvcrb(clause, static_cast<uint32_t>(strlen(clause)), &added, &se) == 0 &&
               nlnvibb(added, tree) == 0) {
      added = nullptr;  // the tree holds it now
      uint32_t len = 0;
      if (nlnvcrs(tree, text, NZDO_DESC_SIZE, &len) == 0) st = NZERROR_OK;
    }
  }
  // Still set here only if the clause did not get into the tree. After an insertion it goes with
  // the tree, and deleting it here as well would free it twice.
  if (added != nullptr) nlnvdeb(added);
  if (tree != nullptr) nlnvdeb(tree);
  return st;
}

// The bytes of a long buffer made with room bytes of room: the length word,
// the room and one byte more, so that a value longer than the room shows
// as such in the word (and the cursor calls take no buffer that holds only
// the word).
size_t nzdo_long_size(uint32_t room) { return sizeof(uint32_t) + size_t{room} + 1u; }

// Binds one descriptor's variable on C1; false for an unknown kind.
bool nzdo_bind(const nzdocalls *calls, cda_def *c1, const char *name, uint32_t kind, va_list *ap,
               int16_t *ind, uint16_t *alen, uint16_t *arcode, nzdobind *rec, int *rc) {
  uint8_t *progv = nullptr;
  int32_t progvl = -1;
  int32_t ftype = 0;
  // Stays null for the kinds other than text, which hand over no separate length variable.
  uint16_t *lenloc = nullptr;
  switch (kind) {
    case NZDO_BIND_TEXT_IN: {
      progv = reinterpret_cast<uint8_t *>(const_cast<char *>(va_arg(*ap, const char *)));
      const uint32_t len = va_arg(*ap, uint32_t);
      progvl = static_cast<int32_t>(len);
      *alen = static_cast<uint16_t>(len);
      lenloc = alen;
      ftype = 1;
      break;
    }
    case NZDO_BIND_TEXT_OUT:
      // One va_arg to a statement: as arguments of a single call they could be evaluated in any
      // order and mix up buffer, capacity and length.
      progv = reinterpret_cast<uint8_t *>(va_arg(*ap, char *));
      progvl = static_cast<int32_t>(va_arg(*ap, uint32_t));
      lenloc = va_arg(*ap, uint16_t *);
      ftype = 1;
      break;
    case NZDO_BIND_INTEGER: {
      int32_t *value = va_arg(*ap, int32_t *);
      progv = reinterpret_cast<uint8_t *>(value);
      progvl = sizeof(int32_t);
      // The address is kept, not the number, so a report after a failed execute shows what the
      // variable holds at that moment.
      rec->number_nzdobind = value;
      ftype = 3;
      break;
    }
    case NZDO_BIND_VARRAW:
      progv = va_arg(*ap, uint8_t *);
      progvl = static_cast<int32_t>(va_arg(*ap, uint32_t));
      ftype = 15;
      break;
    case NZDO_BIND_LONG: {
      // The buffer's own length word (its room, or the length of a value
      // going in, never more than the room) sizes the bind: at most the
      // buffer's whole size, so that what the database returns can never
      // run past it, as an unbounded length would let it.
      progv = va_arg(*ap, uint8_t *);
      uint32_t room = 0;
      // Copied because a byte buffer need not be aligned for a 32-bit read. With a room of 100 the
      // bind is 4 + 100 + 1 = 105 bytes; a null buffer counts as room 0 and gives 5.
      if (progv != nullptr) memcpy(&room, progv, sizeof room);
      const size_t whole = nzdo_long_size(room);
      // The bind length is a signed 32-bit number, and a larger size would turn negative in the
      // conversion.
      progvl = whole > INT32_MAX ? INT32_MAX : static_cast<int32_t>(whole);
      ftype = 95;
      break;
    }
    case NZDO_BIND_ADDRESS:
      progv = static_cast<uint8_t *>(va_arg(*ap, void *));
      ftype = 102;
      break;
    default:
      return false;
  }
  *ind = 0;
  *arcode = 0;
  *rc = calls->obndra(c1, name, -1, progv, progvl, ftype, -1, ind, lenloc, arcode, 0, nullptr,
                      nullptr, -1, -1);
  // True says only that the kind was known. Whether the bind itself worked is in *rc, which lets
  // the caller tell NZDO_BIND_FAILED from NZDO_BAD_BINDS.
  return true;
}

// Null for an address or an unknown kind, where the report prints the kind's number instead. An
// integer gets its name from here only when it has no value pointer.
const char *nzdo_kind_name(uint32_t kind) {
  switch (kind) {
    case NZDO_BIND_TEXT_IN:
    case NZDO_BIND_TEXT_OUT:
      return "string";
    case NZDO_BIND_INTEGER:
      return "number";
    case NZDO_BIND_VARRAW:
      return "varraw";
    case NZDO_BIND_LONG:
      return "long";
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" {

const nzdocalls *nzdogcc_get_cursor_calls(void) { return g_nzdo_calls.load(); }

void nzdoscc_set_cursor_calls(const nzdocalls *calls) {
  g_nzdo_calls.store(calls != nullptr ? calls : &nzdo_cursor_interface);
}

// The length word must hold the room before the buffer is bound, since nzdo_bind sizes the bind
// from it. When memory runs out, *out is null and the allocation status is returned.
nzerror nzdoclb_create_long_buffer(nzctx *ctx, uint8_t **out, uint32_t room) {
  nzutr_entry(ctx, kFnCreateBuffer);
  if (out == nullptr) return nzutr_exit(ctx, kFnCreateBuffer, NZERROR_INVALID_INPUT);
  nzerror st = NZERROR_OK;
  // A long value's buffer is bound with its whole size (nzdo_long_size).
  *out = nzdo_zalloc<uint8_t>(ctx, nzdo_long_size(room), &st);
  if (*out != nullptr) memcpy(*out, &room, sizeof room);
  return nzutr_exit(ctx, kFnCreateBuffer, st);
}

// The leading length has 16 bits, hence the limit of 65535 on room. That length is left at zero; a
// room of 2000 makes a block of 2002 bytes.
nzerror nzdocvb_create_varraw_buffer(nzctx *ctx, uint8_t **out, uint32_t room) {
  nzutr_entry(ctx, kFnCreateBuffer);
  if (out == nullptr || room > UINT16_MAX)
    return nzutr_exit(ctx, kFnCreateBuffer, NZERROR_INVALID_INPUT);
  nzerror st = NZERROR_OK;
  *out = nzdo_zalloc<uint8_t>(ctx, size_t{room} + sizeof(uint16_t), &st);
  return nzutr_exit(ctx, kFnCreateBuffer, st);
}

nzerror nzdoiall_init_all(nzctx *ctx, nzdpmctx **out, const nzstring *keys) {
  nzutr_entry(ctx, kFnInitAll);
  if (out == nullptr || keys == nullptr) return nzutr_exit(ctx, kFnInitAll, NZERROR_INVALID_INPUT);
  nzerror st = nzdpgmc_get_method_ctx(ctx, NZ_METHOD_DATABASE, keys, out);
  if (st != NZERROR_OK) return nzutr_exit(ctx, kFnInitAll, st);
  // A context no other handle uses has no live connection yet.
  if ((*out)->usecnt_nzdpmctx == 1) {
    st = nzdocon(ctx, *out);
    // Without this block the session would collect no output, and nzdoevxdtk would find no lines
    // to trace after a failure.
    if (st == NZERROR_OK) {
      int32_t rc = 0;
      (void)nzdovxdtk(ctx, static_cast<nzdoconn *>((*out)->mctx_nzdpmctx), &rc,
                      "begin dbms_output.enable(10000); end;", NZDO_BIND_END);
    }
  }
  return nzutr_exit(ctx, kFnInitAll, st);
}

nzerror nzdotall_terminate_all(nzctx *ctx, nzdpmctx *mctx) {
  nzutr_entry(ctx, kFnTerminateAll);
  if (mctx == nullptr) return nzutr_exit(ctx, kFnTerminateAll, NZERROR_NOT_INITIALIZED);
  nzerror st = NZERROR_OK;
  // The test comes before the count is lowered: 1 means that the caller is the last user. The use
  // is given up even when the log-off fails, and the method context itself is not freed here.
  if (mctx->usecnt_nzdpmctx == 1) st = nzdodis(ctx, mctx);
  if (mctx->usecnt_nzdpmctx != 0) --mctx->usecnt_nzdpmctx;
  return nzutr_exit(ctx, kFnTerminateAll, st);
}

// Releases memory only. It closes no cursor and ends no session, so a live connection has to go
// through nzdodis, which does both first.
void nzdofree(nzctx *ctx, nzdoconn **conn) {
  if (conn == nullptr || *conn == nullptr) return;
  nzdoconn *c = *conn;
  for (cda_def **area : {&c->c1_nzdoconn, &c->c2_nzdoconn, &c->ce_nzdoconn, &c->lda_nzdoconn})
    if (*area != nullptr) nzumfree(ctx, reinterpret_cast<void **>(area));
  if (c->hda_nzdoconn != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&c->hda_nzdoconn));
  nzumfree(ctx, reinterpret_cast<void **>(conn));
}

nzerror nzdocon(nzctx *ctx, nzdpmctx *mctx) {
  nzutr_entry(ctx, kFnConnect);
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (mctx == nullptr) return nzutr_exit(ctx, kFnConnect, NZERROR_DATA_SOURCE_INIT_FAILED);
  // The keys are taken by position: user, password, address, the order in which nzdoiall_init_all
  // receives them.
  const nzstring &user = mctx->keys_nzdpmctx[0];
  const nzstring &password = mctx->keys_nzdpmctx[1];
  const nzstring &address = mctx->keys_nzdpmctx[2];
  char desc[NZDO_DESC_SIZE];
  const char *conntext = address.text_nzstring;
  int32_t connlen = static_cast<int32_t>(address.len_nzstring);
  if (ctx->connmode_nzctx != NZDO_MODE_AS_GIVEN) {
    const nzerror st = nzdo_connect_text(ctx, &address, desc);
    if (st != NZERROR_OK) return nzutr_exit(ctx, kFnConnect, st);
    conntext = desc;
    connlen = static_cast<int32_t>(strlen(desc));
  }
  nzerror st = NZERROR_OK;
  // A connection left by an earlier failed attempt is used again, and only the areas it lacks are
  // allocated.
  auto *conn = static_cast<nzdoconn *>(mctx->mctx_nzdpmctx);
  if (conn == nullptr) {
    conn = nzdo_zalloc<nzdoconn>(ctx, sizeof(nzdoconn), &st);
    if (conn == nullptr) return nzutr_exit(ctx, kFnConnect, st);
    // Hung in the method context before its areas exist, so that a return from any later step
    // leaves them where nzdodis can find and free them.
    mctx->mctx_nzdpmctx = conn;
  }
  for (cda_def **area : {&conn->lda_nzdoconn, &conn->c1_nzdoconn, &conn->c2_nzdoconn,
                         &conn->ce_nzdoconn}) {
    if (*area == nullptr) *area = nzdo_zalloc<cda_def>(ctx, sizeof(cda_def), &st);
    if (*area == nullptr) return nzutr_exit(ctx, kFnConnect, st);
  }
  if (conn->hda_nzdoconn == nullptr)
    conn->hda_nzdoconn = nzdo_zalloc<uint8_t>(ctx, NZDO_HDA_SIZE, &st);
  if (conn->hda_nzdoconn == nullptr) return nzutr_exit(ctx, kFnConnect, st);
  const nzdocalls *calls = nzdogcc_get_cursor_calls();
  bool ok = calls->olog(conn->lda_nzdoconn, conn->hda_nzdoconn, user.text_nzstring,
                        static_cast<int32_t>(user.len_nzstring), password.text_nzstring,
                        static_cast<int32_t>(password.len_nzstring), conntext, connlen, 0) == 0;
  // Once a step has failed, the later calls are skipped: no cursor is opened on a failed log-on,
  // and none after the first that would not open.
  for (cda_def *c : {conn->c1_nzdoconn, conn->c2_nzdoconn, conn->ce_nzdoconn})
    ok = ok && calls->oopen(c, conn->lda_nzdoconn, nullptr, -1, -1, nullptr, -1) == 0;
  if (!ok) {
    nzdoerror(ctx, conn);
    return nzutr_exit(ctx, kFnConnect, NZERROR_DATA_SOURCE_INIT_FAILED);
  }
  return nzutr_exit(ctx, kFnConnect, NZERROR_OK);
}

nzerror nzdodis(nzctx *ctx, nzdpmctx *mctx) {
  nzutr_entry(ctx, kFnDisconnect);
  if (mctx == nullptr) return nzutr_exit(ctx, kFnDisconnect, NZERROR_NOT_INITIALIZED);
  auto *conn = static_cast<nzdoconn *>(mctx->mctx_nzdpmctx);
  if (conn == nullptr) return nzutr_exit(ctx, kFnDisconnect, NZERROR_OK);
  const nzdocalls *calls = nzdogcc_get_cursor_calls();
  nzerror st = NZERROR_OK;
  static const char *const kNames[] = {"C1", "C2", "CE"};
  cda_def *const cursors[] = {conn->c1_nzdoconn, conn->c2_nzdoconn, conn->ce_nzdoconn};
  // Every close and the log-off run whatever failed before them: the
  // logon area goes below, and a session not logged off then would stay
  // open with nothing left to end it.
  for (uint32_t i = 0; i < 3; ++i) {
    if (cursors[i] == nullptr || calls->oclose(cursors[i]) == 0) continue;
    nzdo_trace_text(ctx, kFnDisconnect, "oclose failed", kNames[i]);
    st = NZERROR_DATA_SOURCE_TERM_FAILED;
  }
  if (conn->lda_nzdoconn != nullptr && calls->ologof(conn->lda_nzdoconn) != 0)
    st = NZERROR_DATA_SOURCE_TERM_FAILED;
  // Has to come before the areas are freed, because the report reads the return codes in them and
  // fetches the message text through the logon area.
  if (st != NZERROR_OK) nzdoerror(ctx, conn);
  nzdofree(ctx, &conn);
  // nzdofree was given a local copy of the pointer. The context's own must be cleared too, or the
  // next nzdocon would take the freed connection for one to use again.
  mctx->mctx_nzdpmctx = nullptr;
  return nzutr_exit(ctx, kFnDisconnect, st);
}

int32_t nzdovxdtk(nzctx *ctx, nzdoconn *conn, int32_t *rc, const char *block, ...) {
  // Stays 0 for success, for bad binds, and for the missing connection or block text that the next
  // line answers with NZDO_PARSE_FAILED without calling the database.
  if (rc != nullptr) *rc = 0;
  if (conn == nullptr || conn->c1_nzdoconn == nullptr || block == nullptr) return NZDO_PARSE_FAILED;
  nzdo_trace_text(ctx, kFnBlock, "block", block);
  const nzdocalls *calls = nzdogcc_get_cursor_calls();
  cda_def *c1 = conn->c1_nzdoconn;
  // Zeroed so that number_nzdobind is null for each kind but the integer; nzdodump_info tests it
  // before reading through it.
  nzdobind recs[kNzdobvarCount] = {};
  // These slots are bound by address and live in this frame, which is why binding and executing
  // happen within one call.
  int16_t ind[kNzdobvarCount];
  uint16_t alen[kNzdobvarCount];
  uint16_t arcode[kNzdobvarCount];
  uint32_t nbound = 0;
  int32_t outcome = NZDO_OK;
  if (calls->oparse(c1, block, -1, 1, 2) != 0) outcome = NZDO_PARSE_FAILED;
  va_list ap;
  va_start(ap, block);
  while (outcome == NZDO_OK) {
    // Callers pass the enumerators as int. Reading them as uint32_t is allowed because the values
    // fit both types.
    const uint32_t kind = va_arg(ap, uint32_t);
    if (kind == NZDO_BIND_END) break;
    nzdobind *rec = &recs[nbound];
    rec->name_nzdobind = kNzdobvar[nbound];
    rec->kind_nzdobind = kind;
    int brc = 0;
    if (!nzdo_bind(calls, c1, kNzdobvar[nbound], kind, &ap, &ind[nbound], &alen[nbound],
                   &arcode[nbound], rec, &brc)) {
      outcome = NZDO_BAD_BINDS;
      break;
    }
    // Counted before the result is looked at, so a variable that failed is the last one recorded.
    // If the third bind fails, nbound is 3 and the report names binds[2], ":three".
    ++nbound;
    if (brc != 0) outcome = NZDO_BIND_FAILED;
    // The twelfth variable is one too many for a block.
    else if (nbound == kNzdobvarCount) outcome = NZDO_BAD_BINDS;
  }
  va_end(ap);
  if (outcome == NZDO_OK && calls->oexec(c1) != 0) outcome = NZDO_EXEC_FAILED;
  // The range takes in the parse, bind and execute failures. NZDO_BAD_BINDS lies outside it: the
  // descriptors were at fault, so there is no database code to hand back or report.
  if (outcome >= NZDO_PARSE_FAILED && outcome <= NZDO_EXEC_FAILED) {
    if (rc != nullptr) *rc = c1->rc;
    nzdodump_info(ctx, conn, block, outcome, recs, nbound);
  }
  return outcome;
}

void nzdodump_info(nzctx *ctx, nzdoconn *conn, const char *block, int32_t outcome,
                   const nzdobind *binds, uint32_t nbound) {
  if (nzutraced(ctx)) {
    nzdo_trace_text(ctx, kFnDump, "block", block);
    if (outcome == NZDO_PARSE_FAILED) {
      nzdo_trace_text(ctx, kFnDump, "failed", "parse");
    } else if (outcome == NZDO_BIND_FAILED && nbound != 0) {
      nzdo_trace_text(ctx, kFnDump, "failed bind", binds[nbound - 1].name_nzdobind);
    } else if (outcome == NZDO_EXEC_FAILED) {
      nzdo_trace_text(ctx, kFnDump, "failed", "execute");
    }
    for (uint32_t i = 0; i < nbound; ++i) {
      const nzdobind &b = binds[i];
      const char *kind = nzdo_kind_name(b.kind_nzdobind);
      if (b.kind_nzdobind == NZDO_BIND_INTEGER && b.number_nzdobind != nullptr)
        nzutr_textval(ctx, kFnDump, b.name_nzdobind, *b.number_nzdobind);
      else if (kind != nullptr)
        nzdo_trace_text(ctx, kFnDump, b.name_nzdobind, kind);
      else
        nzutr_textval(ctx, kFnDump, b.name_nzdobind, static_cast<int32_t>(b.kind_nzdobind));
    }
  }
  // Outside the trace test on purpose of order: the pending lines are fetched even with tracing
  // off, which empties them so that they cannot turn up in the report of a later failure.
  if (outcome == NZDO_BIND_FAILED || outcome == NZDO_EXEC_FAILED) {
    nzdoerror(ctx, conn);
    nzdoevxdtk(ctx, conn);
  }
}

// Runs on CE so that C1 keeps the return code of the block that failed.
void nzdoevxdtk(nzctx *ctx, nzdoconn *conn) {
  if (conn == nullptr || conn->ce_nzdoconn == nullptr) return;
  constexpr uint32_t kLines = 10;
  constexpr uint32_t kLineSize = 255;
  nzerror st = NZERROR_OK;
  // One block of 10 * 255 = 2550 bytes. The distance between lines must equal the element size
  // given to the :lines bind, since the array is filled at that spacing.
  auto *lines = nzdo_zalloc<char>(ctx, kLines * kLineSize, &st);
  if (lines == nullptr) return;
  const nzdocalls *calls = nzdogcc_get_cursor_calls();
  cda_def *ce = conn->ce_nzdoconn;
  int16_t ind[kLines] = {};
  uint16_t alen[kLines] = {};
  uint16_t arcode[kLines] = {};
  uint32_t cursiz = kLines;
  int32_t count = kLines;
  int16_t countind = 0;
  // The array's maximum is the ten lines the buffer holds: a database that
  // answered with more lines than asked for cannot write past it.
  bool ok = calls->oparse(ce, "begin  dbms_output.get_lines(:lines, :status); end;", -1, 1, 2) == 0 &&
            calls->obndra(ce, ":lines", -1, reinterpret_cast<uint8_t *>(lines), kLineSize, 1, -1,
                          ind, alen, arcode, kLines, &cursiz, nullptr, -1, -1) == 0 &&
            calls->obndra(ce, ":status", -1, reinterpret_cast<uint8_t *>(&count), sizeof count, 3,
                          -1, &countind, nullptr, nullptr, 0, nullptr, nullptr, -1, -1) == 0;
  if (!ok) nzutr_textval(ctx, kFnOutput, "dbms_output.get_lines", ce->rc);
  while (ok) {
    // Set again for each round, because the call replaces the number of lines wanted with the
    // number it returned.
    count = kLines;
    if (calls->oexec(ce) != 0) {
      nzutr_textval(ctx, kFnOutput, "dbms_output.get_lines", ce->rc);
      break;
    }
    // The database says how many lines came back; never more than the
    // buffer holds.
    const uint32_t n = count < 0 ? 0 : count > static_cast<int32_t>(kLines) ? kLines : count;
    for (uint32_t i = 0; i < n; ++i) {
      char *line = lines + i * kLineSize;
      // A line that fills all 255 bytes loses its last character to the terminator, which would
      // otherwise land in the next line's first byte.
      const uint32_t len = alen[i] < kLineSize ? alen[i] : kLineSize - 1;
      line[len] = '\0';
      nzdo_trace_text(ctx, kFnOutput, "line", line);
    }
    // A full batch means that more may be waiting. With 23 lines the rounds bring 10, 10 and 3 and
    // then stop; with 20 a third round brings none.
    ok = count > 9;
  }
  nzumfree(ctx, reinterpret_cast<void **>(&lines));
}

void nzdoerror(nzctx *ctx, nzdoconn *conn) {
  if (conn == nullptr) return;
  if (conn->lda_nzdoconn != nullptr && conn->lda_nzdoconn->rc != 0)
    nzdoegp_get_print(ctx, conn, kFnError, conn->lda_nzdoconn->rc);
  // C1's code is looked up through the logon area as well, so without that area nzdoegp_get_print
  // traces nothing for either.
  if (conn->c1_nzdoconn != nullptr && conn->c1_nzdoconn->rc != 0)
    nzdoegp_get_print(ctx, conn, kFnError, conn->c1_nzdoconn->rc);
}

void nzdoegp_get_print(nzctx *ctx, nzdoconn *conn, int32_t fn, int32_t code) {
  if (!nzutraced(ctx) || conn == nullptr || conn->lda_nzdoconn == nullptr) return;
  nzutr_textval(ctx, fn, "error", code);
  char text[NZDO_MESSAGE_SIZE] = {};
  const int got = nzdogcc_get_cursor_calls()->oerhms(conn->lda_nzdoconn, static_cast<int16_t>(code),
                                                     text, NZDO_MESSAGE_SIZE);
  size_t len = got < 0 ? 0 : static_cast<size_t>(got);
  // The returned length is held between 0 and 999, the last index of the zeroed buffer, and
  // strnlen then cuts it at the first zero byte.
  if (len > NZDO_MESSAGE_SIZE - 1) len = NZDO_MESSAGE_SIZE - 1;
  len = strnlen(text, len);
  // Pieces of at most 70 characters, a line end starting a new piece.
  char piece[NZDO_TRACE_PIECE + 1];
  size_t at = 0;
  // A message of 150 characters without a line end gives pieces of 70, 70 and 10. "AB", two line
  // ends and "CD" give just "AB" and "CD", as an empty piece is not traced.
  while (at < len) {
    size_t n = 0;
    while (at + n < len && n < NZDO_TRACE_PIECE && text[at + n] != '\n') ++n;
    memcpy(piece, text + at, n);
    piece[n] = '\0';
    if (n != 0) nzdo_trace_text(ctx, fn, "message", piece);
    at += n;
    // Stepping over the line end keeps the loop moving: a piece is empty only when it starts at
    // one. It also takes the line end right after a full piece of 70.
    if (at < len && text[at] == '\n') ++at;
  }
}

}  // extern "C"
