// Status handling of the simulated cursor interface and the registry of the
// databases that connect strings name.
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "cursorsim/cursorsim_internal.h"
#include "dbsim/dbsim_sql.h"

namespace cursorsim {

namespace {

// Error numbers with a compatibility code of their own; the others return
// their negated number.
struct CodeMap {
  int error;
  int code;
};
// Searched in both directions, by compatibility_code and error_of_code, so numbers and codes must
// each stay unique.
const CodeMap kCodeMap[] = {{1, -9}, {1006, -605}, {1007, -303}, {1403, 4}, {1405, 2}, {1406, 3}};

// Server statement types as the area's function type.
const uint8_t kFunctionTypes[57] = {0,  1,  3,  4,  18, 0,  5,  9,  22, 20, 21, 41, 8,  13, 14,
                                    26, 16, 28, 29, 30, 31, 10, 7,  0,  24, 25, 35, 36, 37, 38,
                                    39, 40, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54,
                                    55, 56, 34, 33, 32, 27, 19, 12, 11, 6,  2,  17};

// The databases are not owned. The marks have a map of their own, so a name can be marked before a
// database is attached to it, and detaching leaves the mark alone.
struct Registry {
  std::mutex mutex;
  std::map<std::string, dbsim::Database *> databases;
  std::map<std::string, bool> unreachable;
};

Registry &registry() {
  static Registry r;
  return r;
}

}  // namespace

// Names are compared in upper case, and a second attach under the same name replaces the first.
// The database must outlive its entry and the sessions opened through it.
void attach(const std::string &connect, dbsim::Database *db) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().databases[dbsim::upper(connect)] = db;
}

void detach(const std::string &connect) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().databases.erase(dbsim::upper(connect));
}

void set_unreachable(const std::string &connect, bool unreachable) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().unreachable[dbsim::upper(connect)] = unreachable;
}

void reset() {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().databases.clear();
  registry().unreachable.clear();
}

dbsim::Database *resolve(const std::string &connect, bool *unreachable) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  // The mark and the database are looked up independently: a name can be both attached and
  // unreachable, and olog lets the mark win.
  std::string key = dbsim::upper(connect);
  auto mark = registry().unreachable.find(key);
  *unreachable = mark != registry().unreachable.end() && mark->second;
  auto it = registry().databases.find(key);
  // The pointer is used after the lock is released, so the lock protects the maps and not the
  // database's lifetime.
  return it == registry().databases.end() ? nullptr : it->second;
}

Descriptors::Descriptors() {
  int pair[2];
  // On failure both ends stay -1, which olog checks and the destructor skips.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  client = pair[0];
  server = pair[1];
}

Descriptors::~Descriptors() {
  if (client >= 0) close(client);
  if (server >= 0) close(server);
}

bool lose_connection(const cda_def *lda) {
  Connection *c = connection_of(lda);
  if (c == nullptr) return false;
  // Only the flag and the socket change; the session and cursors remain until log-off, and the
  // entry points refuse work by testing the flag.
  c->lost = true;
  if (c->descriptors.server >= 0) close(c->descriptors.server);
  // Keeps the destructor from closing the same number again, when it might already belong to
  // another open file.
  c->descriptors.server = -1;
  return true;
}

bool lose_connection_at_commit(const cda_def *lda) {
  Connection *c = connection_of(lda);
  if (c == nullptr) return false;
  // Takes effect in transaction(), at the next commit; a rollback does not trigger it.
  c->lose_at_commit = true;
  return true;
}

Connection *connection_of(const cda_def *area) {
  const HostArea *host = static_cast<const HostArea *>(area->rcsp);
  // The mark is what tells a live host area from one that ologof has wiped.
  if (host == nullptr || host->magic != kHostMagic) return nullptr;
  return host->connection;
}

Cursor *open_cursor(cda_def *cda, Connection **conn, int *result) {
  // Either sign of an open cursor is enough: the check value or bit 0x08 of rcs2.
  if (cda->chk != CDA_CHK_CURSOR && (cda->rcs2 & 0x08) == 0) {
    *result = cursor_result(cda, kInvalidCursor);
    return nullptr;
  }
  Connection *c = connection_of(cda);
  // The empty iterator is never compared, since the next line tests c first.
  auto it = c != nullptr ? c->cursors.find(cda->rcs3) : std::map<int32_t, Cursor>::iterator{};
  if (c == nullptr || it == c->cursors.end()) {
    *result = cursor_result(cda, kInvalidCursor);
    return nullptr;
  }
  if (c->lost) {
    *result = cursor_result(cda, kConnectionLost);
    return nullptr;
  }
  // Cleared only once the checks have passed, so a refused call leaves the previous error text in
  // place for oerhms.
  c->status = StatusRecord{};
  // The clearing also reset the type, which copy_status needs to report the function type.
  if (it->second.statement != nullptr) c->status.type = it->second.statement->type();
  *conn = c;
  return &it->second;
}

StatusRecord &default_status() {
  thread_local StatusRecord status;
  return status;
}

// The compatibility code of an error number: its own, else the negation.
static int compatibility_code(int error) {
  for (const CodeMap &m : kCodeMap) {
    if (m.error == error) return m.code;
  }
  return -error;
}

int error_of_code(int code) {
  // The table goes before the sign: 4 gives 1403 and -9 gives 1, while -942, which is not in it,
  // gives 942.
  for (const CodeMap &m : kCodeMap) {
    if (m.code == code) return m.error;
  }
  return code < 0 ? -code : code;
}

int cursor_result(cda_def *cda, int error) {
  cda->ose = 0;
  // rc holds the plain number while v2_rc and the return value hold the code: error 1403 leaves
  // 1403 in rc and returns 4.
  cda->rc = static_cast<uint16_t>(error);
  int result = compatibility_code(error);
  cda->v2_rc = static_cast<int16_t>(result);
  return result;
}

int logon_result(cda_def *lda, int error) {
  lda->rc = static_cast<uint16_t>(error);
  // The table is not consulted here: error 1 returns -1, where cursor_result returns -9.
  lda->v2_rc = static_cast<int16_t>(-error);
  return -error;
}

int copy_status(cda_def *cda, const StatusRecord &status) {
  // The table covers types 0 to 56, so type 3 becomes 4; a type outside that range is passed on as
  // it is.
  cda->ft = status.type >= 0 && status.type <= 56 ? kFunctionTypes[status.type]
                                                  : static_cast<uint16_t>(status.type);
  cda->rpc = status.rows;
  cda->peo = 0;
  // Bit 0x08 has to survive, because open_cursor accepts it as the sign of an open cursor.
  cda->rcs2 = static_cast<uint8_t>(cda->rcs2 & (0x08 | 0x10));
  cda->wrn = 0;
  memset(&cda->rid, 0, sizeof cda->rid);
  // The fields above are filled in before this test, so a failed call still reports its row count
  // and function type.
  if (status.error != 0) return cursor_result(cda, status.error);
  cda->ose = 0;
  cda->rc = 0;
  cda->v2_rc = 0;
  return 0;
}

void record(StatusRecord *status, const dbsim::Status &st) {
  // Only the error and its text are replaced; rows and type keep what the call has set so far.
  status->error = st.code;
  status->text = st.text;
}

}  // namespace cursorsim
