// Inside cursorsim: the simulated connection that a logon's host data area
// points to, its cursors with their binds and defines, and the status
// handling shared by the entry points.
#ifndef MORVEX_TESTBED_CURSORSIM_INTERNAL_H
#define MORVEX_TESTBED_CURSORSIM_INTERNAL_H

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cursorsim/cursorsim.h"

namespace cursorsim {

// External types the cursor interface's header does not name: text of
// the given length, and raw bytes after a 2-byte length.
constexpr int32_t kTypeVarchar2 = 1;
constexpr int32_t kTypeVarraw = 15;

// One bound placeholder of a cursor: the client's variables.
struct BindSlot {
  enum Kind { scalar, array, piecewise } kind = scalar;
  uint8_t *addr = nullptr;  // piecewise: the context handed back by ogetpi
  int32_t len = 0;
  int32_t type = 0;
  int16_t *ind = nullptr;
  uint16_t *alen = nullptr;
  uint16_t *rcode = nullptr;
  uint32_t maxsiz = 0;
  uint32_t *cursiz = nullptr;
};

// One defined output column of a cursor.
struct DefineSlot {
  uint8_t *buf = nullptr;  // a piecewise define: the context handed back by ogetpi
  int32_t len = 0;
  int32_t type = 0;
  int16_t *ind = nullptr;
  uint16_t *rlen = nullptr;
  uint16_t *rcode = nullptr;
  bool piecewise = false;
};

// What a cursor is doing between the calls of a piecewise operation.
enum class Pending { none, insert, fetch };

struct Cursor {
  std::unique_ptr<dbsim::Statement> statement;
  std::map<std::string, BindSlot> binds;  // upper-case name without ":"
  std::map<int32_t, DefineSlot> defines;  // by position
  Pending pending = Pending::none;
  // A piecewise insert: the pieces received and the type of the last one.
  std::string pieces;
  int pieces_received = 0;
  uint8_t last_piece = 0;
  void *piece_context = nullptr;
  // A piecewise fetch: the value being handed out and the client's buffer.
  std::string fetch_data;
  size_t fetch_pos = 0;
  bool fetch_started = false;
  uint8_t *fetch_buf = nullptr;
  uint32_t *fetch_len = nullptr;
  uint32_t fetched = 0;  // rows fetched since the execute
};

// The status record of a connection, copied into the areas after a call.
struct StatusRecord {
  int error = 0;
  std::string text;  // the server's text of error, when it sent one
  uint32_t rows = 0;
  int type = 0;
};

// The connection's two ends of a socket pair: the client's, which ognfd
// hands out, and the server's, closed when the server is lost.
struct Descriptors {
  int client = -1;
  int server = -1;
  Descriptors();
  ~Descriptors();
  Descriptors(const Descriptors &) = delete;
  Descriptors &operator=(const Descriptors &) = delete;
};

struct Connection {
  std::unique_ptr<dbsim::Session> session;
  std::map<int32_t, Cursor> cursors;
  int32_t next_cursor = 1;
  StatusRecord status;
  Descriptors descriptors;
  bool lost = false;            // the server ended: every call fails with 3113
  bool lose_at_commit = false;  // the next commit ends the server instead
};

// What the host data area holds.
struct HostArea {
  uint32_t magic;
  Connection *connection;
};
constexpr uint32_t kHostMagic = 0x53494d43;  // "SIMC"
static_assert(sizeof(HostArea) <= MORVEX_HDA_SIZE,
              "the host area fits the caller's host data area");

// The connection of a logged-on area, or null.
Connection *connection_of(const cda_def *area);
// The connection and cursor of an open cursor area, with the connection's
// status record cleared for the call; null after storing the error the area
// gets (*result).
Cursor *open_cursor(cda_def *cda, Connection **conn, int *result);
// Status of calls made without a connection (failed logons), per thread.
StatusRecord &default_status();

// The message of an error number from the client's message file, rendered
// "ZEL-nnnnn: text"; a fixed text naming the number when the file cannot be
// read.
std::string client_message(int code);

// The error number that a compatibility code, or a number negated or not,
// names.
int error_of_code(int code);

// Results of the cursor entry points: the error number goes to rc, the
// compatibility code is returned and kept in v2_rc.
int cursor_result(cda_def *cda, int error);
// The same for the logon-area entry points (always the negated number).
int logon_result(cda_def *lda, int error);
// Copies the connection's status record into a cursor area and returns its
// result.
int copy_status(cda_def *cda, const StatusRecord &status);
// Records a failure of the database in the status record.
void record(StatusRecord *status, const dbsim::Status &st);

// The database a connect string names (null when none); unreachable set
// when it is marked so.
dbsim::Database *resolve(const std::string &connect, bool *unreachable);

// The client's variables as the database's values, and back.
dbsim::Bind read_bind(const std::string &name, const BindSlot &slot);
void write_bind(const dbsim::Bind &bind, const BindSlot &slot);
// One column value into a define; the error number of a truncated or null
// value without indicator, else 0.
int write_column(const dbsim::Value &value, const DefineSlot &slot);

}  // namespace cursorsim

#endif  // MORVEX_TESTBED_CURSORSIM_INTERNAL_H
