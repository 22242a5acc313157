// The stand-in server's calls: the logons checked against the accounts'
// verifiers, the version, logoff, error-text and session calls, the
// distributed-transaction calls (the cursor and transaction calls are
// standin_cursors.cpp's), and the
// fault switches that make a call fail, stall, break off or lose its
// connection.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "callif/errors/error_handles.h"
#include "standin/standin.h"
#include "standin/standin_cursors.h"
#include "standin/standin_lobs.h"
#include "standin/standin_objects.h"
#include "standin/standin_long.h"
#include "standin/standin_xa.h"
#include "twotask/distributed/distributed_calls.h"
#include "twotask/logon/credential_encryption.h"

extern const char standin_other_platform[24] = "Linuxarm64/Linux-6.1.0 ";

namespace {

// Errors the stand-in reports and their texts (error-text call 21).
enum {
  ERR_NOT_LOGGED_ON = 1012,
  ERR_UNKNOWN_CALL = 1010,
  ERR_UNAVAILABLE = 1034,  // the accounts file cannot be made or read
};

const struct {
  int number;
  const char *text;
} kTexts[] = {
    {1010, "invalid call"},
    {1012, "not logged on"},
    {1013, "user requested cancel of current operation"},
    {1017, "invalid username/password; logon denied"},
    {3113, "end-of-file on communication channel"},
    {3115, "unsupported network datatype or representation"},
    {60, "deadlock detected while waiting for resource"},
    {2072, "distributed transaction call does not fit its operation"},
    {28002, "the password will expire within 7 days"},
};

std::string text_of(int number) {
  char buf[160];
  const char *text = nullptr;
  for (const auto &t : kTexts)
    if (t.number == number) text = t.text;
  if (text != nullptr) {
    snprintf(buf, sizeof buf, "ZEL-%05d: %s", number, text);
    return buf;
  }
  // Any other number the server answers with has its text in the home's
  // message file, as the client's own errors have.
  char found[KPU_GEML_ROOM];
  size_t n = kpugeml(number, found, sizeof found);
  while (n > 0 && found[n - 1] == '\n') found[--n] = '\0';
  return std::string(found, n);
}

// One line per call: its function code.
void log_call(const standin_session *s, int fcn) {
  if (s->call_log.empty()) return;
  const int fd = open(s->call_log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[16];
  const int n = snprintf(line, sizeof line, "%d\n", fcn);
  if (write(fd, line, static_cast<size_t>(n)) != n) {
    // The log only counts round trips: a short write loses a count, nothing else.
  }
  close(fd);
}

}  // namespace

void standin_log_beside(const standin_session *s, const char *name, const std::string &text) {
  if (s->call_log.empty()) return;
  const size_t slash = s->call_log.rfind('/');
  const std::string path =
      (slash == std::string::npos ? std::string() : s->call_log.substr(0, slash + 1)) + name;
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    // A short write loses lines of the log, nothing else.
  }
  close(fd);
}

namespace {

// One line per key of a key/value call (118, 115) beside the call log, in
// keys.log: code, the call's record flags in hexadecimal, key up to its
// first zero, key length, value length and value up to its first zero.
// Password values are never written.
void log_keys(const standin_session *s, int fcn) {
  if (s->call_log.empty()) return;
  std::string text;
  for (const auto &kv : s->logon.keys) {
    const std::string key = kv.first.substr(0, kv.first.find('\0'));
    const std::string value =
        key.find("PASSWORD") != std::string::npos ? "*" : kv.second.substr(0, kv.second.find('\0'));
    char flags[16];
    snprintf(flags, sizeof flags, "%x", s->logon.auth_flags);
    text += std::to_string(fcn) + "\t" + flags + "\t" + key + "\t" + std::to_string(kv.first.size()) + "\t" +
            std::to_string(kv.second.size()) + "\t" + value + "\n";
  }
  standin_log_beside(s, "keys.log", text);
}

// Frees the texts of a key/value call's received list.
void drop_key_values(ttcpeer_call *call) {
  authdf *rec = static_cast<authdf *>(call->record);
  hstdef *h = call->hst;
  for (uint32_t i = 0; rec->authivl != nullptr && i < rec->authivln; ++i)
    for (char **text : {&rec->authivl[i].kvalky, &rec->authivl[i].kvalvl}) {
      if (*text != nullptr) h->hstmfre(h->hstmctx, *text, "key/val text");
      *text = nullptr;
    }
}

void pause_ms(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Fails the call with its error and text.
int32_t fail(ttcpeer_call *call, int number, std::string *keep) {
  *keep = text_of(number);
  call->text = keep->c_str();
  call->textlen = static_cast<uint32_t>(keep->size());
  return number;
}

// Copies text into an output buffer of room bytes and sets its length.
template <typename Len>
void put_text(char *buf, int32_t room, Len *len, const std::string &text) {
  if (buf == nullptr || room <= 0) return;
  const size_t n = text.size() < static_cast<size_t>(room) ? text.size() : static_cast<size_t>(room);
  memcpy(buf, text.data(), n);
  if (len != nullptr) *len = static_cast<Len>(n);
}

const char kBanner[] = "Morvex stand-in database server 1.0 (accounts in SQLite)";
// The version number comes from the switches, so that a test can meet a
// server of either numbering.
int32_t answer_version(const standin_session *s, ttcpeer_call *call) {
  const uint32_t number = s->sw != nullptr ? s->sw->version : standin_switches{}.version;
  if (call->fcn == 59) {
    verdef *v = static_cast<verdef *>(call->record);
    put_text(v->vertxt, v->vertxtl, v->vertxtr, kBanner);
    if (v->vernump != nullptr) *v->vernump = number;
  } else {
    vsndef *v = static_cast<vsndef *>(call->record);
    put_text(v->vsntxt, v->vsntxtl, v->vsntxtr, kBanner);
    if (v->vsnnump != nullptr) *v->vsnnump = number;
  }
  return 0;
}

int32_t answer_error_text(ttcpeer_call *call) {
  gemdef *g = static_cast<gemdef *>(call->record);
  put_text(g->gembuf, g->gembufl, g->gemlen, text_of(g->gemerr));
  return 0;
}

// Distributed-transaction calls (67, and 70 to execute under a branch),
// read and answered through the library's server halves. With its database
// the server keeps real branches of begin, end, recover and status
// (standin_xa.cpp); the execute under a branch runs the cursor it names
// (1001 on a server without a database); the other operations, and all of
// them on a server without a database, answer what the server read. A
// request that does not fit its operation fails with 2072.
int32_t answer_distributed(standin_session *s, ttcpeer_call *call, std::string *keep) {
  k2rpc *r = static_cast<k2rpc *>(call->record);
  k2req q;
  const uint32_t calls = static_cast<uint32_t>(s->calls);
  int32_t e = K2_E_FIT;
  if (call->fcn == K2_FC_EXECUTE) {
    // The cursor runs, then the stamp: the cursor and the sum of the two
    // words, which wraps as the stamp's own unsigned word does (the words
    // are the client's).
    if ((e = k2uexi(r, &q)) == 0) {
      // A failure of the statement comes with its own text.
      const int32_t ran = standin_execute_cursor(s, call, q.k2reqcur);
      if (ran != 0) return ran;
      const k2scn stamp{static_cast<uint32_t>(q.k2reqcur),
                        static_cast<uint32_t>(q.k2reqwrd[1]) + static_cast<uint32_t>(q.k2reqwrd[2])};
      e = k2mexo(r, &stamp);
    }
  } else if (r->k2rpctyp == K2_OP_LOGIN) {
    // The names come back as given; the stamp is the session and the call.
    if ((e = k2ulgi(r, &q)) == 0) {
      const k2scn stamp{s->session_id, calls};
      e = k2mlgo(r, &q.k2reqnam, 1, &stamp, q.k2reqwrd[0]);
    }
  } else if (r->k2rpctyp == K2_OP_BEGIN) {
    if ((e = k2ubgi(r, &q)) == 0) {
      const k2scn stamp{calls, static_cast<uint32_t>(q.k2reqxid.k2xidgln)};
      e = k2mbgo(r, &stamp);
    }
  } else if (r->k2rpctyp == K2_OP_END) {
    if ((e = k2ueni(r, &q)) == 0) {
      const k2scn stamp{calls, q.k2reqtxl};
      e = k2meno(r, q.k2reqwrd[0], &stamp);
    }
  } else if (r->k2rpctyp == K2_OP_RECOVER) {
    if ((e = k2urei(r, &q)) == 0) {
      const k2scn stamp{calls, static_cast<uint32_t>(q.k2reqxid.k2xidbln)};
      e = k2mreo(r, q.k2reqwrd[0], &stamp);
    }
  } else if (r->k2rpctyp == K2_OP_STATUS) {
    // The stamp: the format id and the identifier's whole length.
    if ((e = k2ugsi(r, &q)) == 0) {
      const k2xid &x = q.k2reqxid;
      const k2scn stamp{x.k2xidfmt, static_cast<uint32_t>(x.k2xidgln + x.k2xidbln)};
      e = k2mgso(r, &stamp);
    }
  }
  return e == 0 ? 0 : fail(call, e, keep);
}

// Session calls: 69 names the session logged on; 84 switches to a session,
// of which this server has only that one.
int32_t answer_session(standin_session *s, ttcpeer_call *call, std::string *keep) {
  siddef *d = static_cast<siddef *>(call->record);
  if (call->fcn == 84 && d->sididx != nullptr && *d->sididx != s->session_id)
    return fail(call, ERR_NOT_LOGGED_ON, keep);
  if (d->sididx != nullptr) *d->sididx = s->session_id;
  if (d->sidser != nullptr) *d->sidser = 4242;
  return 0;
}

}  // namespace

void standin_session_init(standin_session *s, const standin_switches *sw,
                          std::vector<standin_user> users, const std::string &call_log) {
  s->sw = sw;
  s->users = std::move(users);
  s->accounts.clear();
  for (const standin_user &u : s->users) {
    ttcpeer_account a{u.name.c_str(), nullptr, u.verifier.c_str()};
    s->accounts.push_back(a);
  }
  s->logon.accounts = s->accounts.data();
  s->logon.naccounts = s->accounts.size();
  if (sw != nullptr) s->logon.key_digits = sw->key_digits;
  s->call_log = call_log;
}

std::string standin_call_log_path() {
  const std::string db = standin_db_path();
  const size_t slash = db.rfind('/');
  return (slash == std::string::npos ? std::string() : db.substr(0, slash + 1)) + "calls.log";
}

int32_t standin_handle(ttcpeer_call *call, void *ctx) {
  standin_session *s = static_cast<standin_session *>(ctx);
  std::string &keep = s->text;
  ++s->calls;
  log_call(s, call->fcn);
  const standin_switches *sw = s->sw;
  if (sw != nullptr) {
    if (sw->drop_after >= 0 && s->calls > sw->drop_after) {
      // The connection goes away under the client: it is left unanswered
      // and the process ends as a crashed server's would.
      _exit(0);
    }
    if (sw->slow_ms > 0) pause_ms(sw->slow_ms);
    if (sw->break_after >= 0 && s->calls == sw->break_after + 1) {
      // The server breaks the call off: a break, both sides reset, then
      // the call's status.
      hstdef *h = call->hst;
      if (h->hstifv->ifcvbrkf(&h->hstifc, 0) != 0 || h->hstifv->ifcvrstf(&h->hstifc, 0) != 0)
        return TTC_ERR_LOST;
      return fail(call, TTC_ERR_INTERRUPTED, &keep);
    }
    for (const auto &a : sw->answers)
      if (a.first == call->fcn) {
        // The key/value list of 118 and 115 is the handler's to free: an
        // answered call frees it here.
        if (call->fcn == 118 || call->fcn == 115) drop_key_values(call);
        return fail(call, a.second, &keep);
      }
  }
  if (sw != nullptr)
    for (int code : sw->warns)
      if (code == call->fcn) {
        const int32_t e = ttcpeer_send_warning(call, 28002, text_of(28002).c_str());
        if (e != 0) return e;
      }
  // A branch that holds the session's transaction keeps it from the
  // session's own commit and rollback.
  if (const int32_t e = standin_xa_refusal(s, call)) return e;
  switch (call->fcn) {
    case K2_FC_TRANSACTION:
    case K2_FC_EXECUTE:
      if (!s->logged_on) return fail(call, ERR_NOT_LOGGED_ON, &keep);
      if (standin_xa_handles(s, call)) return standin_xa_answer(s, call);
      return answer_distributed(s, call, &keep);
    case 82:
    case 118: {
      if (!s->unavailable.empty()) return fail(call, ERR_UNAVAILABLE, &keep);
      const int32_t e = ttcpeer_logon_serve(call, &s->logon);
      if (call->fcn == 118) log_keys(s, call->fcn);
      return e == 0 ? 0 : fail(call, KZSR_ERR_LOGON, &keep);
    }
    case 81:
    case 115:
    case 58: {
      if (!s->unavailable.empty()) return fail(call, ERR_UNAVAILABLE, &keep);
      const int32_t e = ttcpeer_logon_serve(call, &s->logon);
      if (call->fcn == 115) log_keys(s, call->fcn);
      if (e != 0) return fail(call, KZSR_ERR_LOGON, &keep);
      s->logged_on = true;
      s->session_id = 17;
      return 0;
    }
    case 59:
    case 18:
      return answer_version(s, call);
    case 21:
      return answer_error_text(call);
    case 105:
    case 120:
    case 107:
      // The piggy-backs of a level-5 client: cursors to close, cursors to
      // cancel, the session the next call runs for. The log shows them; a
      // server that keeps no cursors between calls has nothing to undo.
      return 0;
    case 9:
      if (!s->logged_on) return fail(call, ERR_NOT_LOGGED_ON, &keep);
      s->logged_on = false;
      s->session_id = 0;
      return 0;
    case 69:
    case 84:
      if (!s->logged_on) return fail(call, ERR_NOT_LOGGED_ON, &keep);
      return answer_session(s, call, &keep);
    case 116:
      if (!s->logged_on) return fail(call, ERR_NOT_LOGGED_ON, &keep);
      return standin_instance_answer(s, call);
    case 106:
      return standin_failover_mode(s, call);
    case 104:
      if (!s->logged_on) return fail(call, ERR_NOT_LOGGED_ON, &keep);
      return standin_txn_answer(s, call);
    case 96:
      // LOB and file calls against the session's LOBs; the file calls
      // succeed and change nothing (--answer and --warn shape the reply).
      if (!s->logged_on) return fail(call, ERR_NOT_LOGGED_ON, &keep);
      return standin_lob_answer(s, call);
    case 92:
      // Object data transfer against the objects of the database file.
      if (!s->logged_on) return fail(call, ERR_NOT_LOGGED_ON, &keep);
      return standin_objects_answer(s, call);
    default:
      if (standin_describes_type(call)) {
        if (!s->logged_on) return fail(call, ERR_NOT_LOGGED_ON, &keep);
        return standin_describe_type(s, call);
      }
      if (standin_long_handles(call->fcn)) return standin_long_answer(s, call);
      if (standin_cursor_handles(call->fcn)) return standin_cursor_answer(s, call);
      if (standin_v6_handles(call->fcn)) return standin_v6_answer(s, call);
      return fail(call, ERR_UNKNOWN_CALL, &keep);
  }
}

// ---------------------------------------------------------------------------

std::vector<std::string> standin_env_words() {
  std::vector<std::string> words;
  const char *env = getenv("TUMBIX_STANDIN");
  if (env == nullptr) return words;
  std::string w;
  for (const char *p = env;; ++p) {
    if (*p == '\0' || *p == ' ' || *p == '\t') {
      if (!w.empty()) words.push_back(w);
      w.clear();
      if (*p == '\0') break;
    } else {
      w += *p;
    }
  }
  return words;
}

namespace {

bool number(const std::string &text, int lo, int hi, int *out) {
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// "C:E,C:E": function codes 1 to 122 and errors 1 to 65535.
bool answers(const std::string &text, std::vector<std::pair<int, int>> *out) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(at, comma - at);
    const size_t colon = item.find(':');
    int code = 0, err = 0;
    if (colon == std::string::npos || !number(item.substr(0, colon), 1, 122, &code) ||
        !number(item.substr(colon + 1), 1, 65535, &err))
      return false;
    out->push_back({code, err});
    at = comma + 1;
  }
  return !out->empty();
}

// "C,C": function codes 1 to 122.
bool codes(const std::string &text, std::vector<int> *out) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    int code = 0;
    if (!number(text.substr(at, comma - at), 1, 122, &code)) return false;
    out->push_back(code);
    at = comma + 1;
  }
  return !out->empty();
}

}  // namespace

namespace {

// A switch: its name, what its value must be (as an error says it) and how
// the value is read into the switches; false when the value is not one.
struct switch_rule {
  const char *name;
  const char *takes;
  bool (*read)(const std::string &value, standin_switches *sw);
};

bool on_off(const std::string &value, bool *out) {
  if (value != "on" && value != "off") return false;
  *out = value == "on";
  return true;
}

const switch_rule kSwitches[] = {
    {"--level", "a protocol level from 1 to 5",
     [](const std::string &v, standin_switches *sw) { return number(v, 1, 5, &sw->level); }},
    {"--platform", "other or own",
     [](const std::string &v, standin_switches *sw) {
       sw->other_platform = v == "other";
       return v == "other" || v == "own";
     }},
    {"--answer", "C:E,... with function codes C from 1 to 122 and errors E from 1 to 65535",
     [](const std::string &v, standin_switches *sw) { return answers(v, &sw->answers); }},
    {"--drop-after", "a number of calls from 0 to 1000000",
     [](const std::string &v, standin_switches *sw) {
       return number(v, 0, 1000000, &sw->drop_after);
     }},
    {"--break-after", "a number of calls from 0 to 1000000",
     [](const std::string &v, standin_switches *sw) {
       return number(v, 0, 1000000, &sw->break_after);
     }},
    {"--slow", "a number of milliseconds from 0 to 60000",
     [](const std::string &v, standin_switches *sw) { return number(v, 0, 60000, &sw->slow_ms); }},
    {"--port", "a TCP port number from 0 to 65535 (0: any free port)",
     [](const std::string &v, standin_switches *sw) { return number(v, 0, 65535, &sw->port); }},
    {"--redirect", "an address, not empty",
     [](const std::string &v, standin_switches *sw) {
       sw->redirect = v;
       return !v.empty();
     }},
    {"--ipc", "an IPC key, not empty",
     [](const std::string &v, standin_switches *sw) {
       sw->ipc = v;
       return !v.empty();
     }},
    {"--service", "a service name, not empty",
     [](const std::string &v, standin_switches *sw) {
       sw->service = v;
       return !v.empty();
     }},
    {"--instance", "1 to 64 letters, digits, '_', '.' or '-'",
     [](const std::string &v, standin_switches *sw) {
       sw->instance = v;
       return standin_instance_valid(v);
     }},
    // Above 64000, or the client takes the answer for an error.
    {"--version", "a number above 64000 and below 2^32 (decimal, or hexadecimal after 0x)",
     [](const std::string &v, standin_switches *sw) {
       char *end = nullptr;
       errno = 0;
       const unsigned long n = strtoul(v.c_str(), &end, 0);
       const bool ok = !v.empty() && v[0] != '-' && *end == '\0' && errno == 0 && n > 64000 &&
                       n <= 0xFFFFFFFFul;
       if (ok) sw->version = static_cast<uint32_t>(n);
       return ok;
     }},
    {"--key-digits", "a number of digits from 1 to 64",
     [](const std::string &v, standin_switches *sw) { return number(v, 1, 64, &sw->key_digits); }},
    {"--warn", "function codes from 1 to 122, separated by commas",
     [](const std::string &v, standin_switches *sw) { return codes(v, &sw->warns); }},
    {"--lob-chunk", "a number of bytes from 0 to 1000000",
     [](const std::string &v, standin_switches *sw) {
       int chunk = 0;
       const bool ok = number(v, 0, 1000000, &chunk);
       sw->lob_chunk = static_cast<uint32_t>(chunk);
       return ok;
     }},
    {"--statement-log", "on or off",
     [](const std::string &v, standin_switches *sw) { return on_off(v, &sw->statement_log); }},
    {"--lock-wait", "a number of seconds from 0 to 86400",
     [](const std::string &v, standin_switches *sw) { return number(v, 0, 86400, &sw->lock_wait); }},
    {"--keep-conversion", "on or off",
     [](const std::string &v, standin_switches *sw) { return on_off(v, &sw->keep_conversion); }},
};

}  // namespace

bool standin_parse(const std::vector<std::string> &words, standin_switches *sw, std::string *bad,
                   std::string *why) {
  std::string reason;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string name = words[i], value;
    const size_t eq = name.find('=');
    const bool inline_value = eq != std::string::npos;
    if (inline_value) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const switch_rule *rule = nullptr;
    for (const switch_rule &r : kSwitches)
      if (name == r.name) rule = &r;
    // A switch with a value takes it after "=" or as the next word.
    if (rule == nullptr) {
      reason = name.rfind("-", 0) == 0 ? "unknown switch " + name
                                       : "unexpected argument \"" + words[i] + "\"";
      reason += " (tumbix --help lists the switches)";
    } else if (!inline_value && i + 1 >= words.size()) {
      reason = name + " needs a value: " + rule->takes;
    } else {
      if (!inline_value) value = words[++i];
      if (rule->read(value, sw)) continue;
      reason = name + " takes " + rule->takes + ", not \"" + value + "\"";
    }
    *bad = words[i];
    if (why != nullptr) *why = reason;
    return false;
  }
  return true;
}
