// Marshalling of the distributed-transaction operations.
//
// Every operation of distributed transactions (log in to a remote branch,
// begin, end, recover, status, execute under a branch, start and detach
// under an external transaction manager, the status of a branch) travels in
// one generic argument record, k2rpc: three input arrays (32-bit integers,
// bytes, text) and three output arrays with their returned lengths. For
// each operation a request routine (k2m...i) fills the record for the
// client and a reply routine (k2u...o) checks and reads what came back; the
// server's halves read a request (k2u...i) and fill a reply (k2m...o).
//
// A request is built in one work area that begins with the record; the
// arrays follow it, each at the next 4-byte boundary, and an array that
// would pass the end of the area is left unplaced (its pointer null). The
// output arrays reuse the area after the record: the inputs have gone to
// the server by the time the outputs come back.
//
// Text arrays hold a sequence of items, each a quoted literal: an opening
// double quote, then the encoder's form of the bytes (kpgenc), which ends
// with the closing quote. A reply or request whose counts or items do not
// fit its operation gives 2072, the family's only error.
#ifndef MORVEX_TWOTASK_DISTRIBUTED_DISTRIBUTED_CALLS_H
#define MORVEX_TWOTASK_DISTRIBUTED_DISTRIBUTED_CALLS_H

#include <stddef.h>
#include <stdint.h>

#include "twotask/records/record_layouts.h"

#ifdef __cplusplus
extern "C" {
#endif

// The family's error.
#define K2_E_FIT 2072

// Function codes that carry the record: the transaction operations and the
// execute under a branch.
#define K2_FC_TRANSACTION 67
#define K2_FC_EXECUTE 70

// Operations (k2rpctyp).
enum {
  K2_OP_EXECUTE = 0,   // also start and detach under a manager
  K2_OP_LOGIN = 1,
  K2_OP_BEGIN = 2,
  K2_OP_END = 3,
  K2_OP_RECOVER = 4,
  K2_OP_STATUS = 5,
};

// Room for the arrays after the record: what the 32-bit area of 4068 bytes
// (52320 for the describe operation) left after its 68-byte record, and
// 8 bytes more for the debug request's base and word, which travel in its
// text array beside its 800 integers and 800 bytes.
#define K2_ROOM 4008u
#define K2_DESCRIBE_ROOM 52252u

// The work area of a request.
typedef struct k2rwa {
  k2rpc k2rwarpc;
  uint8_t k2rwaarr[K2_ROOM];
} k2rwa;

// The work area of the describe operation.
typedef struct k2rwd {
  k2rpc k2rwdrpc;
  uint8_t k2rwdarr[K2_DESCRIBE_ROOM];
} k2rwd;

// Outputs of a describe of operation 0: its bytes and integers.
#define K2_DESCRIBE_BYTES 46042
#define K2_DESCRIBE_INTS 1528
// Integers and bytes of a debug request, and its output text.
#define K2_DEBUG_MAX 800
#define K2_DEBUG_TEXT 3988

// Room of the output text of log in, start and detach.
#define K2_TEXT_OUT 292
// The first integer of a begin reply that carries a stamp.
#define K2_BEGIN_STAMPED 0x3271967
// The format id of an identifier of the database's own kind.
#define K2_XID_OWN 306206u
// Bytes of an identifier's global and branch parts.
#define K2_XID_PART 64
#define K2_XID_DATA 128

// A two-word stamp (a commit number in two halves).
typedef struct k2scn {
  uint32_t k2scnbas;
  uint32_t k2scnwrp;
} k2scn;

// A branch identifier of X/Open form: the global part, then the branch
// part, in k2xiddat.
typedef struct k2xid {
  uint32_t k2xidfmt;    // format id
  int32_t k2xidgln;     // length of the global part (0 to 64)
  int32_t k2xidbln;     // length of the branch part (0 to 64)
  uint8_t k2xiddat[K2_XID_DATA];
} k2xid;

// A pair of names (a name record): pointers into the caller's memory, or,
// once a reply or request has been read, into the work area.
typedef struct k2nam {
  const char *k2nam1;
  uint32_t k2nam1l;
  const char *k2nam2;
  uint32_t k2nam2l;
} k2nam;

// ---- Requests (client) and their replies. A request returns the bytes
// written to the text array; a reply 0 or 2072. A stamp given as null goes
// as zeros.

int32_t k2mlgi(k2rwa *area, const k2scn *stamp1, int32_t word, const k2scn *stamp2,
               const k2nam *names, const char *text, uint32_t textl, const char *opt,
               uint32_t optl);
int32_t k2ulgo(k2rwa *area, k2nam *names, uint8_t *byte, k2scn *stamp, int32_t *third);

int32_t k2mbgi(k2rwa *area, const k2xid *xid, const k2scn *stamp, int32_t word);
// The stamp is set only when the reply carries one.
int32_t k2ubgo(k2rwa *area, k2scn *stamp);

// The 1-byte value and the text are optional (null); with either, both
// items go.
int32_t k2meni(k2rwa *area, int32_t word, const k2scn *stamp, const uint8_t *byte,
               const char *text, uint32_t textl);
int32_t k2ueno(k2rwa *area, int32_t *word, k2scn *stamp);

int32_t k2mrei(k2rwa *area, const k2xid *xid, int32_t word, const k2scn *stamp);
int32_t k2ureo(k2rwa *area, int32_t *word, k2scn *stamp);

int32_t k2mgsi(k2rwa *area, const k2xid *xid);
int32_t k2ugso(k2rwa *area, k2scn *stamp);

// words: the cursor, then the two words that travel.
int32_t k2mexi(k2rwa *area, const int32_t words[3], const k2scn *stamp1, const k2scn *stamp2);
int32_t k2uexo(k2rwa *area, k2scn *stamp);

// extra: whether the extra word goes (and comes back).
int32_t k2mxasi(k2rwa *area, int32_t word1, int32_t word2, const k2scn *stamp, const k2xid *xid,
                int32_t extra, int32_t xword, const k2nam *names, const char *text,
                uint32_t textl);
int32_t k2uxaso(k2rwa *area, k2nam *names, uint8_t *byte, k2scn *stamp, int32_t *word1,
                int32_t *word2, int32_t extra, int32_t *xword);

int32_t k2mxadi(k2rwa *area, int32_t word1, int32_t word2, const k2scn *stamp, int32_t extra,
                int32_t xword, const uint8_t *byte, const char *text, uint32_t textl,
                const char *buffer, uint32_t bufferl);

int32_t k2udcso(k2rwa *area, int32_t *word1, int32_t *word2);

// Describe of a remote object: the operation (0 for the full describe)
// and the caller's 16-bit value, which goes as the cursor.
int32_t k2mdii(k2rwd *area, uint32_t op, uint16_t value);

// What a describe reply gives: four figures (the first and third as
// floating values) and a flag; a reply to an operation other than 0 gives
// only its two integers, as the first two figures.
typedef struct k2dfig {
  double k2dfig1;
  int32_t k2dfig2;
  double k2dfig3;
  int32_t k2dfig4;
  uint8_t k2dfigflg;
} k2dfig;
// One entry of a describe reply's lists: an integer, a byte and two
// numbers (travelling in the database's number format).
typedef struct k2dent {
  int32_t k2dentval;
  uint8_t k2dentbyt;
  double k2dentn1;
  double k2dentn2;
} k2dent;
// Receives the entries of one list one by one; a missing entry is null.
typedef void (*k2dentf)(void *ctx, const k2dent *entry);
// Reads a describe reply (level: the protocol level, below 5 the lists
// count in a byte, else in an integer). The whole reply is checked before
// the first callback: 2072 when its first byte is not 1 or its figures or
// lists run past the integers and bytes that came back.
int32_t k2udio(k2rwd *area, int32_t level, k2dfig *fig, k2dentf first, k2dentf second,
               void *ctx);

// Debug: with the flag set, the caller's operation and no inputs; else
// operation 0 with up to 800 integers (each less the base) and as many
// bytes (each value clipped to 255), and the base and the word, which
// travel as the text's two integers.
int32_t k2mdbgi(k2rwa *area, int32_t flag, uint32_t op, const int32_t *values, int32_t count,
                int32_t base, int32_t word);
// The reply's text (a pointer into the area) and its length, and the byte.
int32_t k2udbgo(k2rwa *area, const char **text, uint32_t *textl, uint8_t *byte);

// ---- The server's halves: what a request carried, read from the record
// as it arrived, and the reply written into its prepared outputs.

// A request as the server reads it; fields an operation does not carry
// stay zero. Names and texts point into the record's text array.
typedef struct k2req {
  int32_t k2reqcur;     // cursor (execute)
  int32_t k2reqwrd[3];  // the operation's words, in request order
  k2scn k2reqscn[2];    // its stamps
  k2xid k2reqxid;       // identifier
  int32_t k2reqext;     // 1 when the extra word came (start, detach)
  int32_t k2reqxwd;     // the extra word
  k2nam k2reqnam;       // names
  const char *k2reqtxt; // the given text and its length
  uint32_t k2reqtxl;
  const char *k2reqopt; // the optional text (log in) or buffer (detach)
  uint32_t k2reqopl;
  int32_t k2reqhbt;     // 1 when the 1-byte item came (end, detach)
  uint8_t k2reqbyt;
} k2req;

int32_t k2ulgi(k2rpc *rec, k2req *req);
int32_t k2ubgi(k2rpc *rec, k2req *req);
int32_t k2ueni(k2rpc *rec, k2req *req);
int32_t k2urei(k2rpc *rec, k2req *req);
int32_t k2ugsi(k2rpc *rec, k2req *req);
int32_t k2uexi(k2rpc *rec, k2req *req);
int32_t k2uxasi(k2rpc *rec, k2req *req);
int32_t k2uxadi(k2rpc *rec, k2req *req);

// Describe: the request's cursor value and operation (its byte must be 1).
int32_t k2udii(k2rpc *rec, k2req *req);
// Debug: the values (base added back), their count, the base and the word
// into the request's words and the caller's array of K2_DEBUG_MAX.
int32_t k2udbgi(k2rpc *rec, k2req *req, int32_t *values, int32_t *count);

int32_t k2mlgo(k2rpc *rec, const k2nam *names, uint8_t byte, const k2scn *stamp, int32_t third);
int32_t k2mbgo(k2rpc *rec, const k2scn *stamp);
int32_t k2meno(k2rpc *rec, int32_t word, const k2scn *stamp);
int32_t k2mreo(k2rpc *rec, int32_t word, const k2scn *stamp);
int32_t k2mgso(k2rpc *rec, const k2scn *stamp);
int32_t k2mexo(k2rpc *rec, const k2scn *stamp);
int32_t k2mxaso(k2rpc *rec, const k2nam *names, uint8_t byte, const k2scn *stamp, int32_t word1,
                int32_t word2, int32_t extra, int32_t xword);
int32_t k2mdcso(k2rpc *rec, int32_t word1, int32_t word2);
// A describe reply of operation 0: the four figures, the flag and the two
// lists (present[i] 0 for a missing entry); 2072 when it passes the rooms.
int32_t k2mdio(k2rpc *rec, int32_t level, const int32_t figures[4], uint8_t flag,
               const k2dent *first, const uint8_t *present1, int32_t n1, const k2dent *second,
               const uint8_t *present2, int32_t n2);
int32_t k2mdbgo(k2rpc *rec, const char *text, uint32_t textl, uint8_t byte);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_DISTRIBUTED_DISTRIBUTED_CALLS_H
