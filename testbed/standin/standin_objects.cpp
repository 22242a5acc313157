// The stand-in server's objects (see standin_objects.h).
#include "standin/standin_objects.h"

#include <sqlite3.h>
#include <ctype.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/interface/connection/ni_connection.h"
#include "network/interface/transfer/ni_transfer.h"
#include "network/session/data/data_engine.h"
#include "network/session/listen/connection_info.h"
#include "objects/refs/object_refs.h"
#include "standin/standin_cursors.h"
#include "twotask/callbacks/image_transfer.h"
#include "twotask/callbacks/object_transfer.h"
#include "twotask/conversion/byte_moves.h"

namespace {

constexpr uint8_t kLockType = 137;   // kokolh
constexpr uint8_t kChildType = 141;  // kokoch
constexpr uint8_t kNameType = 149;   // kokonp

// The operations of the call record.
enum { OP_NEWIDS = 2, OP_NAMES = 3, OP_LOAD = 4, OP_FLUSH = 5, OP_GETREF = 6, OP_FORMAT = 9 };
// What the client's second callback reads first.
enum { MSG_OBJECT = 1, MSG_NAME = 2, MSG_LOCK = 3 };
// Entry flags of the load and name lists.
constexpr uint32_t kLoadLock = 0x01, kLoadLast = 0x02, kLoadDescribed = 0x04;
constexpr uint8_t kNameLast = 0x01;
// Header flags of a flushed object.
constexpr uint16_t kNew = 16, kUpdated = 32, kDeleted = 64;
// The ids one request of new ids hands out.
constexpr uint32_t kIdBatch = 50;
// Errors of the calls.
constexpr int32_t kNoSuchObject = 21700;
constexpr int32_t kNoData = 1403;
constexpr int32_t kNoSuchName = 4043;
// The describe by name, and its object type of a type.
constexpr uint8_t kDescribeByName = 119;
constexpr uint8_t kTypeObject = 6;

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS standin_objects(oid BLOB PRIMARY KEY, ref BLOB NOT NULL, "
    "toid BLOB, image BLOB);"
    "CREATE TABLE IF NOT EXISTS standin_object_names(nsp INTEGER NOT NULL, schema TEXT NOT NULL, "
    "name TEXT NOT NULL, ref BLOB NOT NULL, PRIMARY KEY(nsp, schema, name));";

using Bytes = std::vector<uint8_t>;

Bytes bytes(const void *p, size_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  return b != nullptr ? Bytes(b, b + n) : Bytes();
}

// The object id a REF body names; empty when it names none or does not fit
// the bytes that came. A key REF carries its key's length in the body: the
// key must lie within the REF's own length, not run past it.
Bytes object_id(const uint8_t *ref, uint32_t n) {
  if (ref == nullptr || n < KORFP_HEADER + 2u || korfplen(ref) > n) return {};
  const uint8_t *id = nullptr;
  const uint16_t len = korfpoid(ref, &id);
  if (id == nullptr || len == 0 || static_cast<uint32_t>(id - ref) + len > korfplen(ref)) return {};
  return bytes(id, len);
}

struct Statement {
  sqlite3_stmt *st = nullptr;
  Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
  ~Statement() { sqlite3_finalize(st); }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  void blob(int i, const Bytes &b) {
    if (b.empty()) sqlite3_bind_zeroblob(st, i, 0);
    else sqlite3_bind_blob(st, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
  }
  Bytes column(int i) { return bytes(sqlite3_column_blob(st, i), static_cast<size_t>(sqlite3_column_bytes(st, i))); }
};

int32_t sqlite_failure(standin_session *s, ttcpeer_call *call) {
  s->text = std::string("stand-in object store: ") + sqlite3_errmsg(s->data->db);
  call->text = s->text.c_str();
  call->textlen = static_cast<uint32_t>(s->text.size());
  return STANDIN_E_SQL;
}

int32_t failure(standin_session *s, ttcpeer_call *call, int32_t number, const char *text) {
  s->text = text;
  call->text = s->text.c_str();
  call->textlen = static_cast<uint32_t>(s->text.size());
  return number;
}

// The session's writes go into its transaction, which commit and rollback
// end; in autocommit mode each write stands by itself.
bool begin_writing(standin_data *d) {
  if (d->autocommit || !sqlite3_get_autocommit(d->db)) return true;
  return sqlite3_exec(d->db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

int32_t lead(ttcpeer_call *call, uint8_t what) {
  const uint8_t head[2] = {TTC_MSG_CB1, what};
  return ttcsndb(call->hst, head, sizeof head);
}

// ---------------------------------------------------------------------------
// Where a list without an end mark ends.
//
// The lists of operations 3, 4 and 5 run to the end of the call's message,
// and nothing on the wire marks that end: the client's network interface
// sends each full send buffer as one DATA packet as soon as it fills, and
// the rest of the message as one more packet when it turns to receive the
// answer; on a full-duplex connection no packet carries a flag that says
// whether more follow. So the receive buffer running empty right after an
// entry does not end the list: the packet may have ended exactly at the
// entry's end with more packets of the same message behind it.
//
// The rule, once the buffer is empty after an entry:
// 1. Bytes already waiting (in the session layer's buffers, or readable on
//    the transport) are more of the list: the client sends nothing else
//    before it has read the answer (a break it sends instead ends the read
//    of the next entry with the break).
// 2. Otherwise a packet that carried less than a full packet's data was the
//    last of the message: a client only sends a short packet when it turns
//    to receive. A full packet is as much as the negotiated session data
//    unit carries after its 10-byte header (the client's buffer is never
//    larger: a larger packet would fail its own send).
// 3. Otherwise (a full packet, nothing waiting) the message either ended
//    exactly there or goes on in a packet on its way: the rest is waited
//    for a bounded time. The client writes the next packet as soon as it
//    has filled it, so only a message that ends exactly at a packet's end
//    pays the wait.
// A transport other than the network interface (the in-process link of
// the tests) hands over whatever it holds: an empty buffer ends the list.
constexpr int kRestWaitMs = 2000;
constexpr int kRestStepMs = 2;

bool message_goes_on(hstdef *hst) {
  if (ttcrcvready(hst) != 0) return true;
  const ifcvdf *v = hst->hstifv;
  if (v == nullptr || v->ifcvrcvf != nioqrc || hst->hstifc.ifccptr == nullptr) return false;
  nictx *c = static_cast<nictx *>(hst->hstifc.ifccptr);
  nscxd *cd = &c->nictxcd;
  if (nsmore2recv(cd, 0) > 0) return true;
  nsinf info;
  memset(&info, 0, sizeof info);
  nsgetcinfo(cd, &info);
  // The data of the packet just read: the cursor's receive span.
  const uintptr_t from = reinterpret_cast<uintptr_t>(hst->hstifc.ifccsdl);
  const uintptr_t to = reinterpret_cast<uintptr_t>(hst->hstifc.ifccrcl);
  const uintptr_t got = to > from ? to - from : 0;
  if (info.nsinfadu == 0 || got < info.nsinfadu) return false;
  for (int waited = 0; waited < kRestWaitMs; waited += kRestStepMs) {
    const struct timespec step = {0, kRestStepMs * 1000000L};
    nanosleep(&step, nullptr);
    if (nsmore2recv(cd, 0) > 0) return true;
  }
  return false;
}

// One list entry. An entry cut short has fields that arrived before the
// fault, which are let go here: the callers free only an entry that came
// whole.
template <class Record>
int32_t receive(hstdef *hst, Record *r, uint8_t type) {
  memset(r, 0, sizeof *r);
  const int32_t e = ttcmove(hst, r, sizeof *r, type, TTC_RECEIVE, nullptr);
  if (e != 0) ttcburfree(hst, r, sizeof *r, type);
  return e;
}

// ---------------------------------------------------------------------------
// Operation 2: a batch of ids. The client makes each object's id of the
// low 8 bytes and counts up from the first: a session draws its first id
// at random and goes on from where its last batch ended. Nothing is kept
// in the file, so a batch handed out in a transaction that rolls back is
// never handed out again.
int32_t new_ids(standin_session *s, ttcpeer_call *call, okodef *rec) {
  if (s->next_object_id == 0) {
    uint64_t r = 0;
    if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
      return failure(s, call, STANDIN_E_TYPE, "no new object ids: the system gave no random bytes");
    // Room below the top for a session's batches.
    s->next_object_id = (r >> 1) | 1;
  }
  const uint64_t next = s->next_object_id;
  s->next_object_id += kIdBatch;
  s->object_reply.assign(KOIDF_SIZE, 0);
  memcpy(s->object_reply.data(), "TUMBIXID", 8);
  for (int i = 0; i < 8; ++i) s->object_reply[15 - i] = static_cast<uint8_t>(next >> (8 * i));
  if (rec->okocnt != nullptr) *rec->okocnt = kIdBatch;
  if (rec->okorfp != nullptr) rec->okorfp = s->object_reply.data();
  return 0;
}

// Operation 6: the id of a system table, one per kind.
int32_t system_ref(standin_session *s, ttcpeer_call *call, okodef *rec) {
  if (rec->okoety > 5) return failure(s, call, STANDIN_E_TYPE, "no system table of that kind");
  s->object_reply.assign(KOIDF_SIZE, 0);
  memcpy(s->object_reply.data(), "TUMBIXSYSTABLE", 14);
  s->object_reply[15] = static_cast<uint8_t>(rec->okoety);
  if (rec->okorfp != nullptr) rec->okorfp = s->object_reply.data();
  return 0;
}

// ---------------------------------------------------------------------------
// Operation 3: names to REFs.
int32_t look_up_names(standin_session *s, ttcpeer_call *call) {
  hstdef *hst = call->hst;
  struct Found {
    kokonp r;
    std::string schema, text;
    Bytes scope, ref;
  };
  std::vector<Found> found;
  for (;;) {
    kokonp r;
    int32_t e = receive(hst, &r, kNameType);
    if (e != 0) return e;
    const bool empty = (r.flag_kokonp & KPCOK_NP_EMPTY) != 0;
    const bool last = empty || (r.flag_kokonp & kNameLast) != 0 || !message_goes_on(hst);
    Found f{};
    if (!empty) {
      f.r = r;
      if (r.sch_kokonp != nullptr) f.schema.assign(r.sch_kokonp, r.scl_kokonp);
      if (r.txt_kokonp != nullptr) f.text.assign(r.txt_kokonp, r.txtl_kokonp);
      f.scope = bytes(r.scp_kokonp, r.scpl_kokonp);
    }
    ttcburfree(hst, &r, sizeof r, kNameType);
    if (!empty) {
      Statement q(s->data->db, "SELECT ref FROM standin_object_names WHERE nsp = ? AND schema = ? AND name = ?");
      if (q.st == nullptr) return sqlite_failure(s, call);
      sqlite3_bind_int(q.st, 1, f.r.nsp_kokonp);
      sqlite3_bind_text(q.st, 2, f.schema.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(q.st, 3, f.text.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(q.st) == SQLITE_ROW) {
        f.ref = q.column(0);
        found.push_back(std::move(f));
      }
    }
    if (last) break;
  }
  for (Found &f : found) {
    kokonp r = {};
    r.nsp_kokonp = f.r.nsp_kokonp;
    r.sch_kokonp = f.schema.data();
    r.scl_kokonp = static_cast<uint8_t>(f.schema.size());
    r.scp_kokonp = f.scope.empty() ? nullptr : f.scope.data();
    r.scpl_kokonp = static_cast<uint16_t>(f.scope.size());
    r.txt_kokonp = f.text.data();
    r.txtl_kokonp = static_cast<uint8_t>(f.text.size());
    r.nmfl_kokonp = f.r.nmfl_kokonp;
    r.rfp_kokonp = f.ref.data();
    r.rfpl_kokonp = static_cast<uint16_t>(f.ref.size());
    r.flag_kokonp = f.r.flag_kokonp;
    int32_t e = lead(call, MSG_NAME);
    if (e == 0) e = ttcmove(hst, &r, sizeof r, kNameType, TTC_SEND, nullptr);
    if (e != 0) return e;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Operation 4: loads, and locks.
struct Load {
  Bytes ref;
  uint32_t flags = 0, level = 0;
};

int32_t read_loads(hstdef *hst, std::vector<Load> *out) {
  for (;;) {
    kokolh r;
    int32_t e = receive(hst, &r, kLockType);
    if (e != 0) return e;
    const uint32_t flags = r.flag_kokolh;
    Load l;
    l.ref = bytes(r.oid_kokolh, r.oidl_kokolh);
    l.flags = flags;
    l.level = r.lvl_kokolh;
    ttcburfree(hst, &r, sizeof r, kLockType);
    if ((flags & KPCOK_LH_EMPTY) != 0) return 0;
    out->push_back(std::move(l));
    // A retrieval handle's type references follow their lock, the last
    // flagged; the server loads no objects beyond the ones named.
    if ((flags & kLoadDescribed) != 0 && message_goes_on(hst)) {
      for (;;) {
        kokoch c;
        e = receive(hst, &c, kChildType);
        if (e != 0) return e;
        const bool last = (c.flag_kokoch & KPCOK_CH_LAST) != 0;
        ttcburfree(hst, &c, sizeof c, kChildType);
        if (last || !message_goes_on(hst)) break;
      }
    }
    if ((flags & kLoadLast) != 0 || !message_goes_on(hst)) return 0;
    if (out->size() > STANDIN_MAX_ELEMENTS) return TTC_ERR_PROTOCOL;
  }
}

// A lock on objects is the lock a change takes: the session's write lock
// of the file, taken with its transaction (waiting, as the lock wait says,
// for another session's transaction to end, then failing with 54 having
// done nothing) and kept until its commit or rollback, so that no other
// session locks or changes anything meanwhile. In autocommit mode each
// call is its own transaction: the lock is had, and ends with the call.
int32_t lock_objects(standin_session *s, ttcpeer_call *call) {
  standin_data *d = s->data;
  sqlite3 *db = d->db;
  if (sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE) return 0;
  // The transaction reads the file as it is now, not as an open query of
  // the session began to read it.
  standin_hold_open_queries(s, nullptr);
  // A transaction that has only read takes the lock with a change that
  // changes nothing.
  const char *take = sqlite3_get_autocommit(db) ? "BEGIN IMMEDIATE" : "DELETE FROM standin_objects WHERE 0";
  if (sqlite3_exec(db, take, nullptr, nullptr, nullptr) != SQLITE_OK) return standin_fail_sqlite(s, call);
  if (d->autocommit && sqlite3_get_autocommit(db) == 0 &&
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return standin_fail_sqlite(s, call);
  return 0;
}

int32_t load(standin_session *s, ttcpeer_call *call) {
  hstdef *hst = call->hst;
  std::vector<Load> loads;
  if (const int32_t e = read_loads(hst, &loads)) return e;
  // The locks asked for are had before anything goes back.
  for (const Load &l : loads)
    if ((l.flags & kLoadLock) != 0) {
      if (const int32_t e = lock_objects(s, call)) return e;
      break;
    }
  for (Load &l : loads) {
    const Bytes id = object_id(l.ref.data(), static_cast<uint32_t>(l.ref.size()));
    Statement q(s->data->db, "SELECT ref, toid, image FROM standin_objects WHERE oid = ?");
    if (q.st == nullptr) return sqlite_failure(s, call);
    q.blob(1, id);
    if (id.empty() || sqlite3_step(q.st) != SQLITE_ROW)
      return failure(s, call, kNoSuchObject, "JQV-21700: the object does not exist or is marked for delete");
    Bytes ref = q.column(0), toid = q.column(1), image = q.column(2);
    kpctoh h = {};
    h.oid_kpctoh = ref.data();
    h.oidl_kpctoh = static_cast<uint16_t>(ref.size());
    if (!toid.empty()) {
      h.toid_kpctoh = toid.data();
      h.toidl_kpctoh = static_cast<uint16_t>(toid.size());
    }
    h.len_kpctoh = static_cast<uint32_t>(image.size());
    h.flgs_kpctoh = 9;
    int32_t e = lead(call, MSG_OBJECT);
    if (e == 0) e = kpctos(hst, &h, image.empty() ? nullptr : image.data(), &kpctobufcb);
    if (e != 0) return e;
    if ((l.flags & kLoadLock) != 0) {
      // The lock is granted: the client files the object's (empty) snapshot.
      kokolh r = {};
      r.oid_kokolh = ref.data();
      r.oidl_kokolh = static_cast<uint16_t>(ref.size());
      r.lvl_kokolh = l.level;
      e = lead(call, MSG_LOCK);
      if (e == 0) e = ttcmove(hst, &r, sizeof r, kLockType, TTC_SEND, nullptr);
      if (e != 0) return e;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Operation 5: the flush.
struct Flushed {
  Bytes ref, toid, image;
  uint16_t flags = 0;
};

int32_t keep_image(void *stream, kpctoh *h, uint8_t **buf, uint32_t *len) {
  auto *image = static_cast<Bytes *>(stream);
  // The header's length is the client's: bounded before anything is made.
  if (h->len_kpctoh > STANDIN_MAX_LONG) return TTC_ERR_NOMEM;
  image->assign(h->len_kpctoh, 0);
  *buf = image->data();
  *len = h->len_kpctoh;
  return KPCTO_LAST;
}
const kpctocbk keep_cb = {keep_image, nullptr, nullptr};

int32_t read_flush(hstdef *hst, std::vector<Flushed> *out) {
  uint64_t total = 0;
  for (;;) {
    kpctoh h = {};
    Flushed f;
    int32_t e = 0;
    // The header's length sizes the image: bounded before it is taken.
    e = kpctor(hst, &h, &f.image, &keep_cb);
    if (e == 0) {
      f.ref = bytes(h.oid_kpctoh, h.oidl_kpctoh);
      f.toid = bytes(h.toid_kpctoh, h.toidl_kpctoh);
      f.flags = h.flgs_kpctoh;
      total += h.len_kpctoh;
    }
    kpctohfree(hst, &h);
    if (e != 0) return e;
    if (total > STANDIN_MAX_LONG) return TTC_ERR_NOMEM;
    if ((f.flags & KPCOK_OH_FINAL) != 0) return 0;
    out->push_back(std::move(f));
    if (!message_goes_on(hst)) return 0;
  }
}

int32_t flush(standin_session *s, ttcpeer_call *call) {
  std::vector<Flushed> objects;
  if (const int32_t e = read_flush(call->hst, &objects)) return e;
  sqlite3 *db = s->data->db;
  if (!objects.empty() && !begin_writing(s->data)) return sqlite_failure(s, call);
  for (Flushed &f : objects) {
    const Bytes id = object_id(f.ref.data(), static_cast<uint32_t>(f.ref.size()));
    if (id.empty()) return TTC_ERR_PROTOCOL;
    if ((f.flags & kDeleted) != 0) {
      Statement d(db, "DELETE FROM standin_objects WHERE oid = ?");
      if (d.st == nullptr) return sqlite_failure(s, call);
      d.blob(1, id);
      if (sqlite3_step(d.st) != SQLITE_DONE) return sqlite_failure(s, call);
      continue;
    }
    if ((f.flags & (kNew | kUpdated)) == 0) continue;
    if ((f.flags & kUpdated) != 0) {
      Statement x(db, "SELECT 1 FROM standin_objects WHERE oid = ?");
      if (x.st == nullptr) return sqlite_failure(s, call);
      x.blob(1, id);
      if (sqlite3_step(x.st) != SQLITE_ROW) return failure(s, call, kNoData, "ZEL-01403: no data found");
    }
    Statement w(db, "INSERT OR REPLACE INTO standin_objects(oid, ref, toid, image) VALUES(?, ?, ?, ?)");
    if (w.st == nullptr) return sqlite_failure(s, call);
    w.blob(1, id);
    w.blob(2, f.ref);
    w.blob(3, f.toid);
    w.blob(4, f.image);
    if (sqlite3_step(w.st) != SQLITE_DONE) return sqlite_failure(s, call);
  }
  return 0;
}

}  // namespace

bool standin_describes_type(const ttcpeer_call *call) {
  const auto *r = static_cast<const dsydef *>(call->record);
  return call->fcn == kDescribeByName && r != nullptr && r->dsytyp == kTypeObject;
}

int32_t standin_describe_type(standin_session *s, ttcpeer_call *call) {
  auto *r = static_cast<dsydef *>(call->record);
  if (s->data == nullptr || s->data->db == nullptr)
    return failure(s, call, STANDIN_E_TYPE, "the stand-in keeps no objects without its database");
  if (sqlite3_exec(s->data->db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_failure(s, call);
  std::string name(r->dsyonam != nullptr ? r->dsyonam : "", r->dsyonam != nullptr ? static_cast<size_t>(r->dsyolen) : 0);
  std::string schema = s->logon.user;
  for (char &c : schema) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    schema = name.substr(0, dot);
    name = name.substr(dot + 1);
  }
  Statement q(s->data->db, "SELECT ref FROM standin_object_names WHERE nsp = 1 AND schema = ? AND name = ?");
  if (q.st == nullptr) return sqlite_failure(s, call);
  sqlite3_bind_text(q.st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(q.st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(q.st) != SQLITE_ROW)
    return failure(s, call, kNoSuchName, "ZEL-04043: object does not exist");
  if (!s->type_describe) s->type_describe = std::make_shared<ttcpeer_describe>();
  std::lock_guard<std::mutex> l(s->type_describe->mu);
  s->type_describe->type_ref = q.column(0);
  const int32_t e = ttcpeer_describe_type(r, s->type_describe.get());
  return e == 0 ? 0 : failure(s, call, e, "ZEL-04043: object does not exist");
}

int32_t standin_objects_answer(standin_session *s, ttcpeer_call *call) {
  auto *rec = static_cast<okodef *>(call->record);
  if (rec == nullptr) return TTC_ERR_PROTOCOL;
  if (s->data == nullptr || s->data->db == nullptr)
    return failure(s, call, STANDIN_E_TYPE, "the stand-in keeps no objects without its database");
  if (sqlite3_exec(s->data->db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_failure(s, call);
  switch (rec->okooper) {
    case OP_NEWIDS:
      return new_ids(s, call, rec);
    case OP_NAMES:
      return look_up_names(s, call);
    case OP_LOAD:
      return load(s, call);
    case OP_FLUSH:
      return flush(s, call);
    case OP_GETREF:
      return system_ref(s, call, rec);
    case OP_FORMAT:
      if (rec->okofdo != nullptr) rec->okofdo = const_cast<uint8_t *>(ttcpeer_fdo);
      return 0;
    default:
      return failure(s, call, STANDIN_E_TYPE, "object operation not served by the stand-in");
  }
}
