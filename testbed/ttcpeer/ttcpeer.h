// The two-task peer: the library's own server forms over an in-memory
// transport pair, for tests of the client side (and, later, behind the
// stand-in database server's listener).
//
// The link is a pair of ends with the network interface's cursor contract:
// each end has a send buffer and a receive buffer of its own size; send
// fills the buffer and hands full buffers to the other end, receive first
// hands over what is buffered as one message and then delivers exactly the
// bytes asked for. A break raises the other end's break flag (both entries
// answer 3111 until it resets); a reset sends a reset marker and drops
// incoming data up to the other end's marker. On the client end an injector
// cuts a request short after a number of bytes, keeping its progress as the
// real transport does, and every byte each end hands over is recorded.
//
// The peer runs the server side in a thread of its own: it answers the
// negotiation messages 1 and 2 with their server forms (speaking at most
// the level it was started with), reads each call (message 3 or a
// piggy-back 17), runs ttcpip's server form with the test's handler as the
// dispatch function, and answers message 3 with a status. Every wait has a
// timeout, after which the waiting end sees 3113.
//
// Every connection of the peer has a host extension whose character
// conversion record works on a globalization context of its own.
#ifndef MORVEX_TESTBED_TTCPEER_TTCPEER_H
#define MORVEX_TESTBED_TTCPEER_TTCPEER_H

#include <stdint.h>

#include <chrono>
#include <deque>
#include <mutex>

#include <string>
#include <utility>
#include <vector>

#include "twotask/callbacks/callbacks.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/driver/two_task_driver.h"
#include "twotask/marshal/function_codes.h"

struct ttcpeer_link;

enum { TTCPEER_CLIENT = 0, TTCPEER_SERVER = 1 };

// A link with the given buffer sizes (at least 1 byte each).
ttcpeer_link *ttcpeer_link_new(uint32_t client_buffer, uint32_t server_buffer);
void ttcpeer_link_free(ttcpeer_link *link);
// Installs an end's transport vector and cursor in a host context.
void ttcpeer_attach(ttcpeer_link *link, int side, hstdef *hst);
// Wait limit of the ends (default 5000 ms).
void ttcpeer_timeout(ttcpeer_link *link, int ms);
// Client end: after `bytes` more bytes moved by its transport calls, the
// call in progress stops with `code` (12161 or 3123) at the next point where
// the transport would wait (a full send buffer, an empty receive buffer);
// -1 switches it off.
void ttcpeer_block_after(ttcpeer_link *link, int64_t bytes, int code);
// Client end: its next transport call (of any entry) fails with code.
void ttcpeer_fail_next(ttcpeer_link *link, int code);
// Every byte an end has handed to the other, in order.
std::vector<uint8_t> ttcpeer_sent(ttcpeer_link *link, int side);
void ttcpeer_clear_sent(ttcpeer_link *link);
// Breaks and resets each end has made.
int ttcpeer_breaks(ttcpeer_link *link, int side);
int ttcpeer_resets(ttcpeer_link *link, int side);

// Scripts one turn of a client that speaks no protocol: the bytes reach
// the server end, as if the client end had sent them, when the server next
// waits for input with nothing left to read (as a client sends its next
// message once the server has answered). Turns are taken in order.
void ttcpeer_feed(ttcpeer_link *link, const uint8_t *bytes, size_t n);
// Closes the link: once what was handed over is read, both ends see 3113.
void ttcpeer_link_close(ttcpeer_link *link);

// Routine numbers as negotiation leaves them: each type by its own
// routine (integers self-sized, pointers as presence bytes, records field
// by field, host numbers and strings by their converting routines, column
// descriptors as full records, byte types raw); with `raw`, every type a raw copy can carry takes routine 1
// instead. Character types go raw: a test of conversion gives them the
// character routine (3).
void ttcpeer_routines(uint8_t tti[TTCNPI], int raw);
// Presets a host context as a negotiated connection at a protocol level.
void ttcpeer_preset(hstdef *hst, uint8_t tti[TTCNPI], int level);

// Gives a host context a host extension (calloc) whose character
// conversion record has the character set `charset` on both sides and a
// globalization context over the installation's language data; freed by
// ttcpeer_extension_free (with a format descriptor the connection holds).
void ttcpeer_extension(hstdef *hst, int16_t charset);
void ttcpeer_extension_free(hstdef *hst);

// The 100 bytes of a format descriptor as the object pickler lays it out for
// an x86_64 server with the character sets 870 and 2000.
extern const uint8_t ttcpeer_fdo[100];

// Allocation callbacks over the C allocator (the comment is recorded).
void *ttcpeer_malloc(void *ctx, size_t size, const char *comment);
void ttcpeer_free(void *ctx, void *mem, const char *comment);

// ---------------------------------------------------------------------------
// The server.

struct ttcpeer;

// One call the server read, handed to the test's handler.
struct ttcpeer_call {
  ttcpeer *peer;
  hstdef *hst;             // the server's connection: send through it
  uint8_t msg;             // 3, or 17 for a piggy-back call
  uint8_t fcn;             // function code
  uint8_t seq;             // sequence number
  const picdef *pic;
  void *record;            // the argument record as read
  int32_t cursor;
  int status;              // 1 (default): the server sends the status after the call
  oerdef oer;              // the status to send (oercseq and oerrcd are filled in)
  const char *text;        // error text to send with a non-zero error
  uint32_t textlen;
};

// Runs the call: 0 or the error the status reports.
typedef int32_t (*ttcpeer_handler)(ttcpeer_call *call, void *ctx);

ttcpeer *ttcpeer_start(ttcpeer_link *link, int level, int raw, ttcpeer_handler handler,
                       void *ctx);
// A server that is not started: its connection has no transport until the
// caller installs one in ttcpeer_host (hstifv, hstifc and HST_CONNECTED),
// and ttcpeer_serve then runs it in the calling thread until the client
// leaves or the transport fails; the number of calls it served. Released
// with ttcpeer_release (the caller closes its transport).
ttcpeer *ttcpeer_new(int level, int raw, ttcpeer_handler handler, void *ctx);
int ttcpeer_serve(ttcpeer *peer);
void ttcpeer_release(ttcpeer *peer);
// Makes the server start unnegotiated, as a real server does: a call that
// arrives before both negotiation messages closes the connection.
void ttcpeer_require_negotiation(ttcpeer *peer);
// Bounds each allocation the server's connection makes (0: no bound): a
// call whose client asks for more memory than that fails (1019) instead
// of making the server allocate whatever a length on the wire says.
void ttcpeer_memory_limit(ttcpeer *peer, size_t bytes);
// The server's connection (its character set, flags and format descriptor
// may be changed before the client's first message).
hstdef *ttcpeer_host(ttcpeer *peer);
// Makes the server present another platform text in message 1 (null: this
// build's own, through the library's server form); with another text both
// sides negotiate as different platforms.
void ttcpeer_platform(ttcpeer *peer, const char *text);
// The first error of the server's negotiation, 0 when none.
int32_t ttcpeer_negotiation_error(ttcpeer *peer);
// Waits for the server thread to end (the link is closed first); the
// number of calls it served.
int ttcpeer_stop(ttcpeer *peer);

// Helpers for handlers, on the server's connection.
int32_t ttcpeer_send_byte(ttcpeer_call *call, uint8_t b);
int32_t ttcpeer_send_status(ttcpeer_call *call, const oerdef *oer, const char *text,
                            uint32_t textlen);
int32_t ttcpeer_send_warning(ttcpeer_call *call, uint16_t num, const char *text);
// Sends message 19 and reads the client's answer; 0 when it was one byte 19.
int32_t ttcpeer_echo(ttcpeer_call *call);

// ---------------------------------------------------------------------------
// One end as a bare connection with a state stack of its own, for tests that
// drive the routines directly: what one side sends is handed to the other by
// ttcpeer_flush, so both sides can run in one thread.
struct ttcpeer_side {
  hstdef hst;
  uint8_t tti[TTCNPI];
  alignas(TTC_FRAME_ALIGN) uint8_t stack[UCA_SAVE_ROOM];
};

void ttcpeer_side_init(ttcpeer_side *s, ttcpeer_link *link, int side, int level, int raw);
// Releases what ttcpeer_side_init gave the side (its host extension, and a
// format descriptor it read).
void ttcpeer_side_fini(ttcpeer_side *s);
// Clears the state stack (as the driver does at the start of a call).
void ttcpeer_side_reset(ttcpeer_side *s);
// Hands what the side has buffered for sending to the other end.
void ttcpeer_flush(hstdef *hst);

// ---------------------------------------------------------------------------
// A client connection over the client end, ready for calls.
struct ttcpeer_client {
  hstdef hst;
  uint8_t tti[TTCNPI];
  ucadef *uca;               // the per-call record (its save area is large)
  char ebuf[256];            // error text buffer
};

void ttcpeer_client_init(ttcpeer_client *c, ttcpeer_link *link, int level, int raw);
// A client connection that has not negotiated: its first call runs messages
// 1 and 2. Its local character set is `charset`.
void ttcpeer_client_fresh(ttcpeer_client *c, ttcpeer_link *link, int16_t charset);
// The same over a transport the caller installed in c->hst (hstifv, hstifc
// and HST_CONNECTED; the rest of c->hst cleared).
void ttcpeer_client_unnegotiated(ttcpeer_client *c, int16_t charset);
void ttcpeer_client_fini(ttcpeer_client *c);
// Prepares a call (state 0) without running it.
void ttcpeer_client_prepare(ttcpeer_client *c, uint8_t fcn, void *record);
// Runs the driver over the prepared call until it finishes; the number of
// runs that stopped with a would-block is added to *blocked when given. The
// call's error (oerrcd).
int32_t ttcpeer_client_run(ttcpeer_client *c, int *blocked);
// Prepares and runs a call.
int32_t ttcpeer_client_call(ttcpeer_client *c, uint8_t fcn, void *record, int *blocked);
// The template of a logon record with the identity items filled in
// (terminal "pts/1", machine "box", user "ann", process "4242", program
// "prog@box").
struct ttcpeer_identity {
  char trm[8] = "pts/1", mnm[8] = "box", sid[8] = "ann", pid[8] = "4242", pnm[16] = "prog@box";
  lon2df rec{};
  ttcpeer_identity();
  ttcpeer_identity(const ttcpeer_identity &) = delete;
  ttcpeer_identity &operator=(const ttcpeer_identity &) = delete;
};
// The encrypted two-phase logon (82 with the user, then 81 with the
// password encrypted under the session key the server sent) with fixed
// identity items: 0 or the error of the phase that failed.
int32_t ttcpeer_client_logon(ttcpeer_client *c, const char *user, const char *password);
// The plain logon (58): user and password in clear.
int32_t ttcpeer_client_plain_logon(ttcpeer_client *c, const char *user, const char *password);


// ---------------------------------------------------------------------------
// The server side of the logons: the encrypted exchange (code 82 then 81)
// and the key/value exchange (118 then 115). Phase one looks the user up,
// encrypts the server's session key under the user's password verifier and
// sends it as 16 hexadecimal digits; phase two decrypts the password text
// under the session key and compares it with the account's password.

// An account: the user name as the server keeps it (upper case unless it
// was created quoted) and either its password or, when password is null,
// only its password verifier (16 hexadecimal digits), as a server that
// keeps no passwords has it.
struct ttcpeer_account {
  const char *user;
  const char *password;
  const char *verifier = nullptr;
};

struct ttcpeer_logon {
  const ttcpeer_account *accounts = nullptr;
  size_t naccounts = 0;
  uint8_t session_key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  int key_digits = 16;       // digits sent for the key: a test may send another count
  // What the calls brought.
  const ttcpeer_account *pending = nullptr;  // the user of the last key request
  std::string user;          // user text of the last logon call
  std::string key_text;      // the key text sent
  std::string password;      // the last password decrypted (or sent in clear)
  std::string new_password;  // a new password of a change
  std::string identity[5];   // terminal, machine, OS user, process id, program name of code 82/81
  std::vector<std::pair<std::string, std::string>> keys;  // the list of the last 118 or 115
  uint32_t auth_flags = 0;   // the record flags of the last 118 or 115
  int logged_on = 0;         // authentications that succeeded
  // The reply list of 118 and 115 (kept until it has been sent).
  kvaldf reply[3];
  std::string reply_text[3][2];
};

// Serves one logon call (the two encrypted exchanges, or the plain logon 58
// with the password in clear): 0 when it succeeded, 1017 when refused; 1022
// for a function code that is none of the five.
int32_t ttcpeer_logon_serve(ttcpeer_call *call, ttcpeer_logon *logon);


// ---------------------------------------------------------------------------
// The server side of the transaction calls (103, 104, 117, and the cursor
// layer's commit 14 and rollback 15).

// One answer: the outcome a call of 104 returns, or an error for the call.
struct ttcpeer_txn_answer {
  uint32_t outcome = 0;
  int32_t error = 0;
};
// What the server saw of one transaction call.
struct ttcpeer_txn_seen {
  uint8_t fcn = 0;
  int32_t opc = 0;   // xidopc or txnopc
  uint32_t flg = 0;  // xidflg
  uint32_t ins = 0;  // txnins
  std::chrono::steady_clock::time_point at;
  // Of a site list: action, sites, the id words, the names, their lengths,
  // the open strings and the comment.
  int32_t act = 0, ndb = 0;
  std::vector<uint32_t> xid;
  std::string names, opens, comment;
  std::vector<uint32_t> namel;
};
// The script and the record; a start or detach returns appval and a
// 4-byte context 9 8 7 6. When the script runs out its last answer repeats.
struct ttcpeer_txn {
  std::mutex mu;
  std::deque<ttcpeer_txn_answer> script;
  ttcpeer_txn_answer last;
  uint32_t appval = 42;
  std::vector<ttcpeer_txn_seen> seen;
};
// Serves a call: the scripted error for a transaction call (0 for any other
// call, which it leaves alone).
int32_t ttcpeer_txn_serve(ttcpeer_call *call, ttcpeer_txn *txn);

// ---------------------------------------------------------------------------
// The server side of the describe calls: the select-list describe of a
// parsed cursor (43, and the parse with the first batch, 62 with option 3)
// and the describe by name (119), all answered from one object the test
// gives: its columns (or, for a procedure or function, its arguments; a
// function's first is its return value).

struct ttcpeer_column {
  std::string name;
  uint8_t dty = 1;
  uint32_t size = 0;
  uint8_t precision = 0;
  int8_t scale = 0;
  uint8_t nullok = 1;
};
struct ttcpeer_describe {
  std::mutex mu;
  std::vector<ttcpeer_column> columns;
  // What the calls brought: each describe call's function code and first
  // position (43) and the name, type and flag of the last describe by name.
  std::vector<std::pair<uint8_t, int32_t>> seen;
  std::string name;
  uint8_t type = 0;
  uint32_t flag = 0;
  // The tree the last describe by name sent: its nodes, records and names.
  std::deque<std::vector<uint8_t>> blocks;
  // A type described by name (type 6) is known by its descriptor's REF
  // bytes (none: no such type).
  std::vector<uint8_t> type_ref;
};
// Serves a describe call (0, or the error for it); any other call is left
// alone (0, nothing recorded).
int32_t ttcpeer_describe_serve(ttcpeer_call *call, ttcpeer_describe *d);
// The reply of a describe by name of a type: a type root holding the
// type's REF bytes, whose lists the client reads from its object cache.
// 0, or 4043 when the peer knows no type. Called with d->mu held.
int32_t ttcpeer_describe_type(dsydef *r, ttcpeer_describe *d);
// The server side of a query's rows: one table of character columns
// (type 1) that a cursor hands out row by row. The all-in-one call (94)
// describes the table when it parses, starts over when it executes and,
// in fetch mode, sends the rows asked for (input word 1 less word 2); the
// version-7 fetch (5) sends the rows its record asks for; the cancel (20)
// and the cancel list carried with a call (120) end the cursor's rows.
// Each row goes as message 7, each value followed by its indicator and
// return code (-1 and 1405 for a null). The status counts the rows the
// cursor has sent; when the table runs out with a call's rows it says
// 1403.

struct ttcpeer_cell {
  bool null = false;
  std::string text;
};
// What the server saw of one call.
struct ttcpeer_rows_seen {
  uint8_t fcn = 0;
  uint8_t msg = 0;
  uint32_t opt = 0;          // options of an all-in-one call
  int32_t cursor = 0;
  uint32_t asked = 0;        // rows asked for
  uint32_t sent = 0;         // rows sent
};
struct ttcpeer_rows {
  std::mutex mu;
  std::vector<uint32_t> widths;                      // the columns' maximum lengths
  std::vector<std::vector<ttcpeer_cell>> table;      // the rows
  int32_t cursor = 17;                               // the cursor a parse opens
  size_t next = 0;                                   // the next row to send
  uint32_t count = 0;                                // rows sent since the execute
  std::vector<ttcpeer_rows_seen> seen;
  std::vector<int32_t> cancelled;                    // cursors cancelled, in order
  // The describe block's storage while it goes out.
  std::vector<udsdef> uds;
  uint32_t out[4] = {};
};
// A table of `rows` rows of one column of width `width`, row i (from 1)
// holding "row" and i in two digits.
void ttcpeer_rows_numbered(ttcpeer_rows *q, uint32_t rows, uint32_t width);
// Serves a call of the codes above (0 for any other call, which it leaves
// alone).
int32_t ttcpeer_rows_serve(ttcpeer_call *call, ttcpeer_rows *q);

// ---------------------------------------------------------------------------
// The server side of the object data transfer (function code 92): the
// lists the client's send callback appends after the call record, and the
// server's call-specific messages 13 and 14. A list that is not empty ends
// with no marker, so the test says how long each list it expects is.

struct ttcpeer_okod_name {
  int32_t nsp = 0;
  std::string schema, text;
  std::vector<uint8_t> scp, ref;
  uint8_t nmfl = 0, flag = 0;
};
struct ttcpeer_okod_child {
  std::vector<uint8_t> tref;
  uint32_t level = 0, flag = 0;
};
struct ttcpeer_okod_lock {
  std::vector<uint8_t> oid, snp;
  uint32_t level = 0, flag = 0;
  std::vector<ttcpeer_okod_child> children;
};
struct ttcpeer_okod_object {
  std::vector<uint8_t> toid, oid, snp;
  uint16_t vsn = 0, flgs = 0;
  uint32_t len = 0;
  std::vector<uint8_t> image;
};

struct ttcpeer_okod {
  // The script: the number of names, each lock's number of type
  // references, and the number of objects the client sends; a list scripted
  // empty is its one empty record (or, for objects, the final header).
  uint32_t names = 0;
  std::vector<uint32_t> lock_children;
  uint32_t objects = 0;
  // What arrived.
  int32_t oper = 0;           // okooper of the call record
  bool empty = false;         // the list came as its empty record
  std::vector<ttcpeer_okod_name> got_names;
  std::vector<ttcpeer_okod_lock> got_locks;
  std::vector<ttcpeer_okod_object> got_objects;
};

// Reads what the client appended to a code-92 call, by the call record's
// operation (3 names, 4 locks, 5 objects; any other: nothing). 0, the
// transport's error, or TTC_ERR_PROTOCOL where the lists differ from the
// script (a record flagged empty among others, a lock whose last type
// reference is not flagged last, or an empty record where items were
// scripted).
int32_t ttcpeer_okod_read(ttcpeer_call *call, ttcpeer_okod *o);
// One call-specific message (`msg` 13 or 14): byte 2 and a name record;
// byte 3 and a lock record; byte 1 and an object header followed by its
// image (len_kpctoh bytes); or a lone byte that asks for nothing.
int32_t ttcpeer_okod_send_name(ttcpeer_call *call, uint8_t msg, const kokonp *r);
int32_t ttcpeer_okod_send_lock(ttcpeer_call *call, uint8_t msg, const kokolh *r);
int32_t ttcpeer_okod_send_object(ttcpeer_call *call, uint8_t msg, const kpctoh *h,
                                 const uint8_t *image);
int32_t ttcpeer_okod_send_nothing(ttcpeer_call *call, uint8_t msg, uint8_t what);

// ---------------------------------------------------------------------------
// The server side of the queue calls: enqueue (121) and dequeue (122).
// Each call is recorded as it arrived; a dequeue is answered with the
// message the test scripts (its properties, recipients, payload image and
// message id).

struct ttcpeer_aq_pair {
  uint16_t key = 0;
  bool text_null = true;
  std::string text;
  std::vector<uint8_t> bin;
};
struct ttcpeer_aq_seen {
  uint8_t fcn = 0;
  std::string queue;
  // Enqueue: the properties, options and payload sent.
  int32_t pri = 0, del = 0, exp = 0;
  std::string correlation, exceptionq;
  int32_t vis = 0, seq = 0;
  std::vector<uint8_t> relmsgid;
  bool raw_null = true;            // no raw bytes came
  std::vector<uint8_t> raw;
  uint32_t raw_len = 0;            // aqeral as it arrived
  std::vector<ttcpeer_aq_pair> pairs;
  // Dequeue: the options sent.
  std::string consumer;
  int32_t mode = 0, nav = 0, wait = 0;
  std::vector<uint8_t> msgid;      // the id to dequeue
  // Both: the payload type and the message id buffer's room.
  std::vector<uint8_t> toid;
  uint16_t version = 0;
  int32_t msgid_room = 0;
};
// One recipient of a dequeue's reply.
struct ttcpeer_aq_agent {
  std::string name, address;
  uint8_t protocol = 0;
};
struct ttcpeer_queue {
  std::mutex mu;
  std::vector<ttcpeer_aq_seen> seen;
  int32_t error = 0;               // the error a call answers with
  uint8_t msgid[16] = {0x4d, 0x53, 0x47, 0x31, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The dequeue's reply.
  bool props = true;               // send the properties
  int32_t pri = 0, del = 0, exp = -1, att = 0, sta = 0;
  std::string correlation, exceptionq;
  std::vector<uint8_t> enqtime;     // whole 7-byte dates
  std::vector<ttcpeer_aq_agent> recipients;
  std::vector<uint8_t> image;      // the payload image; empty: none
  // Storage of the reply while it goes out.
  aqmdef m{};
  std::vector<kpdkv> kv;
  kpcoc pay{};
  void *payinst = nullptr;
  uint32_t paylen = 0;
};
// The payload image of a raw: its length word (big-endian) and the bytes.
std::vector<uint8_t> ttcpeer_aq_raw_image(const std::vector<uint8_t> &bytes);
// Serves a queue call (0, or the scripted error); any other call is left
// alone (0, nothing recorded).
int32_t ttcpeer_queue_serve(ttcpeer_call *call, ttcpeer_queue *q);
// The server of the object data transfer call (92): the lists are read by
// the script in `lists` (its names, lock_children and objects), then the
// scripted names and objects go back in message 13, a request of new ids
// receives `count` (when not 0), a call that gives a REF place or a format
// descriptor place receives `ref` or `format` (when not empty), and the
// status carries `error` with `text`.

struct ttcpeer_kod_name {
  int32_t nsp = 1;
  std::string schema, text;
  std::vector<uint8_t> ref;
};
struct ttcpeer_kod_object {
  uint16_t flgs = 9;
  std::vector<uint8_t> image;
};
// What the server saw of one call.
struct ttcpeer_kod_seen {
  int32_t oper = 0;          // okooper
  uint32_t kind = 0;         // okoety
  bool has_count = false;    // okocnt was given
  uint32_t count = 0;        // and its value
  bool has_ref = false;      // okorfp was given (a REF is wanted back)
  bool has_format = false;   // okofdo was given (a format descriptor is wanted back)
  int32_t read_error = 0;    // of reading the lists
};
struct ttcpeer_kod {
  std::mutex mu;
  ttcpeer_okod lists;        // the script of the lists, and what the last call brought
  std::vector<ttcpeer_kod_name> names;
  std::vector<ttcpeer_kod_object> objects;
  uint32_t count = 0;
  std::vector<uint8_t> ref;      // returned in okorfp when the call gives one (and not empty)
  std::vector<uint8_t> format;   // returned in okofdo likewise
  int32_t error = 0;
  std::string text;
  std::vector<ttcpeer_kod_seen> seen;
};
// Serves a call of code 92 (0 for any other call, which it leaves alone).
int32_t ttcpeer_kod_serve(ttcpeer_call *call, ttcpeer_kod *k);

#endif  // MORVEX_TESTBED_TTCPEER_TTCPEER_H
