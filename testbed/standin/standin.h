// The stand-in database server: the peer that the client library's
// connect, two-task and logon paths meet in the tests, in place of a real
// database server.
//
// One program, bin/tumbix in a home, plays two roles:
//   - the server: started for one client, either bequeathed by the client
//     itself (an empty connect string) or by the listener; it opens its
//     side with the network interface's open and runs ttcpeer's server
//     side over it, answering calls from the handler below;
//   - the listener ("tumbix listen ..."): listens on a loopback TCP port
//     (and, when asked, an IPC key), refuses an unknown SID or service
//     name, redirects when told to, and hands every other client to a new
//     server process over the bequeath channel.
// Accounts live in one SQLite database file: a table of user names and
// their password verifiers (never the passwords), seeded with the users
// the simulated database's tests log on as.
//
// Test code only: it binds loopback addresses only, and no password or
// verifier goes to its log.
#ifndef MORVEX_TESTBED_STANDIN_STANDIN_H
#define MORVEX_TESTBED_STANDIN_STANDIN_H

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ttcpeer/ttcpeer.h"

// ---------------------------------------------------------------------------
// Switches. The server reads them from its arguments and from the
// variable TUMBIX_STANDIN (blank-separated), which is how the listener
// passes its own on to the servers it starts.
//   --level N          speak at most protocol level N (default 4)
//   --platform=other   present another platform's text in message 1
//   --answer C:E,...   every call of function code C fails with error E
//   --drop-after N     after N calls the connection is dropped unanswered
//   --break-after N    the call after the first N is broken off (1013)
//   --slow MS          wait MS milliseconds before each answer (the listener
//                      too, before it answers a connect)
//   --redirect ADDR    (listener) send every client to ADDR
//   --port N           (listener) the loopback TCP port, 0 for any
//   --ipc KEY          (listener) also listen on this IPC key
//   --service NAME     (listener) the SID and service name served
//   --instance ID      the instance the server reports (code 116); the
//                      service name when not given
//   --version N        the version number the server reports (decimal, or
//                      hexadecimal after 0x; default 81000, of the older
//                      numbering)
//   --lob-chunk N      the chunk size the server reports for its LOBs
//   --statement-log on|off  whether the simulated database logs every
//                      statement it runs in the file's dbsim_statements,
//                      and the server its calls in the logs beside the
//                      file (default on, for the tests that read them); a
//                      long-running site (the demo) turns it off, since
//                      the logs grow without end and each entry is a
//                      write every server of the file waits for
//   --lock-wait S      how many seconds a session's change waits for
//                      another session's transaction to end (its commit
//                      or rollback) before it fails with 54 (default 60;
//                      0: fail at once)
//   --keep-conversion on|off  whether the server's character-set answer
//                      asks the client to keep conversion on, as a server
//                      of a multi-byte set does (default on: this one's set
//                      is UTF8; off only for a test of a connection that
//                      converts nothing, where a client of a single-byte
//                      set whose text grows in UTF8 sends lengths that no
//                      longer fit it)
struct standin_switches {
  int level = 4;
  bool other_platform = false;
  std::vector<std::pair<int, int>> answers;  // function code, error
  int drop_after = -1;
  int break_after = -1;
  int slow_ms = 0;
  std::string redirect;
  int port = 0;
  std::string ipc;
  std::string service = "STANDIN";
  std::string instance;
  uint32_t version = 81000;  // above 64000: a current server of the older numbering
  int key_digits = 16;  // digits of the session key the logons send (--key-digits)
  std::vector<int> warns;  // function codes answered with a warning first (--warn C,C)
  uint32_t lob_chunk = 8132;  // the chunk size of every LOB (--lob-chunk N)
  bool statement_log = true;  // --statement-log on|off
  int lock_wait = 60;  // seconds a change waits for another's transaction (--lock-wait S)
  bool keep_conversion = true;  // --keep-conversion on|off
};

// Reads switches from words; false when one is unknown or its value is
// missing or malformed, with the word that failed (the value, or a switch
// without one) in *bad and, when why is given, what is wrong in *why: the
// switch, what its value must be and the value given ("--port takes a TCP
// port number from 0 to 65535 (0: any free port), not "70000"").
bool standin_parse(const std::vector<std::string> &words, standin_switches *sw, std::string *bad,
                   std::string *why = nullptr);
// The words of TUMBIX_STANDIN.
std::vector<std::string> standin_env_words();

// The platform text --platform=other presents (23 characters and a blank).
extern const char standin_other_platform[24];

// ---------------------------------------------------------------------------
// The accounts.

// The database file: TUMBIX_STANDIN_DB when set, else users.db in the
// home's standin/ folder.
std::string standin_db_path();
// Creates the file (mode 0600, its folder 0700) with the users table
// seeded, unless it has the table already. 0, or -1 with a reason in *why.
int standin_db_create(const std::string &path, std::string *why);
// tumbix createdb: standin_db_create for the servers that will use the
// file. Run by root, whose servers run as "daemon", the folder it makes and
// the file become daemon's; a folder above that daemon cannot enter, or an
// existing folder it cannot write, is refused with the reason (-1).
int standin_createdb(const std::string &path, std::string *why);
// Adds or replaces a user: the verifier is computed here and stored; the
// password is not. 0 or -1.
int standin_db_add_user(const std::string &path, const std::string &user,
                        const std::string &password);

struct standin_user {
  std::string name;      // as the server keeps it: upper case
  std::string verifier;  // 16 hexadecimal digits
};
// The seeded accounts, as the file starts with them.
std::vector<standin_user> standin_seed_users();
// Every account of the file; false when it cannot be read.
bool standin_db_users(const std::string &path, std::vector<standin_user> *out);

// ---------------------------------------------------------------------------
// The server's calls.

// The most memory one allocation of a call may take: a client's lengths
// and counts do not make the server allocate beyond it.
#define STANDIN_CALL_MEMORY (1u << 20)

struct standin_data;  // the cursors and their database (standin_cursors.h)
struct standin_branches;  // branches of distributed transactions (standin_xa.h)
struct standin_lobs;  // the LOBs of the session (standin_lobs.h)
struct ttcpeer_describe;  // a describe reply's storage until it has gone

struct standin_session {
  const standin_switches *sw = nullptr;
  standin_data *data = nullptr;  // null: cursors hold no statements
  std::vector<standin_user> users;
  std::vector<ttcpeer_account> accounts;  // point into users
  ttcpeer_logon logon;
  bool logged_on = false;
  uint32_t session_id = 0;   // of the session logged on
  int32_t last_cursor = 0;   // the last cursor number handed out
  int calls = 0;             // calls read
  std::string call_log;      // path of the call log; empty: none
  std::string text;          // error text of the call being answered
  // Why the accounts file could not be made or read; set, every logon is
  // refused as the database being unavailable rather than as a wrong
  // password, which would send the user looking in the wrong place.
  std::string unavailable;
  std::shared_ptr<standin_branches> branches;  // made at the first branch
  std::shared_ptr<standin_lobs> lobs;  // made at the first LOB call
  std::vector<uint8_t> object_reply;   // an object call's REF answer until it has gone
  uint64_t next_object_id = 0;         // the next new object id handed out; 0: none drawn yet
  std::shared_ptr<ttcpeer_describe> type_describe;  // made at the first describe of a type
};

// Fills the session's accounts from the users (kept in the session).
void standin_session_init(standin_session *s, const standin_switches *sw,
                          std::vector<standin_user> users, const std::string &call_log);
// The handler of ttcpeer's server side (ctx: the standin_session).
int32_t standin_handle(ttcpeer_call *call, void *ctx);
// The binds, defines and describes of the older protocol levels
// (standin_v6.cpp): whether the handler passes a call on to them, and
// their answer.
bool standin_v6_handles(int fcn);
int32_t standin_v6_answer(standin_session *s, ttcpeer_call *call);
// The instance information of code 116 (standin_instance.cpp).
int32_t standin_instance_answer(standin_session *s, ttcpeer_call *call);
// The failover mode a client reports (code 106; standin_failover.cpp).
int32_t standin_failover_mode(standin_session *s, ttcpeer_call *call);
// Whether text can name an instance: 1 to 64 letters, digits, '_', '.', '-'.
bool standin_instance_valid(const std::string &text);
// The call log: calls.log beside the database file (standin_db_path), in
// the home's standin/ folder unless TUMBIX_STANDIN_DB names another. A
// server must be able to write its database's folder anyway, and a server
// started by root runs as "daemon", to whom the home's folders need not
// belong: beside the database its logs are written whoever it runs as.
std::string standin_call_log_path();
// Appends text to the log of the given name beside the session's call log
// (none without a call log). Besides keys.log (the keys of key/value
// calls) the executes write rows.log: one line per execute of codes 71
// and 94, its code and the bind rows it brought.
void standin_log_beside(const standin_session *s, const char *name, const std::string &text);

// Runs the server over the connection the open returns: the program's
// exit status.
int standin_server_main(const char *text, const standin_switches &sw);
// Runs the listener until SIGTERM: the program's exit status.
int standin_listener_main(const char *program, const standin_switches &sw);

#endif  // MORVEX_TESTBED_STANDIN_STANDIN_H
