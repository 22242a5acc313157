// Logon, log-off, transactions, message texts and process start of the
// simulated cursor interface.
#include <string.h>

#include <atomic>

#include "cursorsim/cursorsim_internal.h"

namespace cursorsim {

namespace {

// A negative length marks a NUL-terminated text; any other length takes exactly that many bytes. A
// null pointer gives the empty text, so a caller that must tell a missing argument from an empty
// one tests the pointer itself, as olog does.
std::string text_of(const char *text, int32_t len) {
  if (text == nullptr) return "";
  return len < 0 ? std::string(text) : std::string(text, static_cast<size_t>(len));
}

// Ends an entry point that threw: nothing of the simulation may unwind into
// the caller.
int internal_error(cda_def *lda) { return logon_result(lda, kInternal); }

// Stays -1 until the first opinit stores its mode here.
std::atomic<int> process_mode{-1};

}  // namespace

}  // namespace cursorsim

using namespace cursorsim;

extern "C" int olog(Lda_Def *lda, uint8_t *hda, const char *uid, int32_t uidl, const char *pswd,
                    int32_t pswdl, const char *conn, int32_t connl, uint32_t) {
  try {
    // An area without the logon mark gets a zeroed head, so that no stale fields remain in it when
    // the logon fails.
    if (lda->chk != CDA_CHK_LOGON) memset(lda, 0, CDA_HEAD_SIZE);
    std::string user = text_of(uid, uidl);
    std::string password = text_of(pswd, pswdl);
    std::string connect = text_of(conn, connl);
    if (pswd == nullptr) {
      // One text "user/password@connect".
      size_t slash = user.find('/');
      // The first slash splits, so a password may contain slashes. The last "@" splits off the
      // connect string, so it may contain that too: "scott/a@b@db" gives user "scott", password
      // "a@b" and connect "db". When conn is passed, an "@" stays part of the password.
      if (slash != std::string::npos) {
        password = user.substr(slash + 1);
        user.erase(slash);
        size_t at = password.rfind('@');
        if (at != std::string::npos && conn == nullptr) {
          connect = password.substr(at + 1);
          password.erase(at);
        }
      } else {
        size_t at = user.rfind('@');
        if (at != std::string::npos && conn == nullptr) {
          connect = user.substr(at + 1);
          user.erase(at);
        }
      }
    }
    // No Connection exists yet, so a failure goes to the calling thread's record. oerhms falls
    // back on that record, and finds the text only when called on the same thread.
    StatusRecord &failure = default_status();
    bool unreachable = false;
    dbsim::Database *db = resolve(connect, &unreachable);
    int code = 0;
    if (unreachable)
      code = kCannotReach;
    else if (db == nullptr)
      code = kCannotResolve;
    std::unique_ptr<dbsim::Session> session;
    if (code == 0) {
      dbsim::Status st;
      session = db->logon(user, password, &st);
      if (session == nullptr) {
        record(&failure, st);
        return logon_result(lda, st.code);
      }
    }
    if (code != 0) {
      failure.error = code;
      // Without this, oerhms could show the server text of an earlier failed logon that had the
      // same number.
      failure.text.clear();
      return logon_result(lda, code);
    }
    Connection *c = new Connection;
    // A client end of -1 means the socket pair could not be made. The session is still held by the
    // local pointer and ends on return.
    if (c->descriptors.client < 0) {
      delete c;
      return internal_error(lda);
    }
    c->session = std::move(session);
    // The caller's bytes get only the mark and the pointer; the Connection itself lives on the
    // heap until ologof. The area keeps the address of hda, which must therefore stay in place as
    // long as the logon.
    HostArea host{kHostMagic, c};
    memcpy(hda, &host, sizeof host);
    lda->chk = CDA_CHK_LOGON;
    lda->rcs1 = 2;
    lda->rcsp = hda;
    lda->rc = 0;
    lda->v2_rc = 0;
    return 0;
  } catch (...) {
    return internal_error(lda);
  }
}

extern "C" int ologof(Lda_Def *lda) {
  if (lda->chk != CDA_CHK_LOGON) return logon_result(lda, kInvalidCursor);
  Connection *c = connection_of(lda);
  if (c == nullptr) return logon_result(lda, kNotLoggedOn);
  HostArea *host = static_cast<HostArea *>(lda->rcsp);
  // Wiped before the delete, so that connection_of gives null for any area still pointing at this
  // host area, not a freed Connection.
  host->magic = 0;
  host->connection = nullptr;
  // Destroys the cursors' statements before the session, by the order of the members. The
  // session's destructor commits an open transaction.
  delete c;
  memset(lda, 0, CDA_HEAD_SIZE);
  return 0;
}

namespace {

int transaction(Lda_Def *lda, bool commit) {
  if (lda->chk != CDA_CHK_LOGON) return logon_result(lda, kInvalidCursor);
  Connection *c = connection_of(lda);
  if (c == nullptr) return logon_result(lda, kNotLoggedOn);
  // Must come before the test of lost: the commit that triggers the loss then fails itself and
  // never reaches the session.
  if (commit && c->lose_at_commit) lose_connection(lda);
  if (c->lost) return logon_result(lda, kConnectionLost);
  if (commit)
    c->session->commit();
  else
    c->session->rollback();
  lda->rc = 0;
  lda->v2_rc = 0;
  return 0;
}

}  // namespace

extern "C" int ocom(Lda_Def *lda) { return transaction(lda, true); }

extern "C" int orol(Lda_Def *lda) { return transaction(lda, false); }

// The descriptor stays the connection's, which closes it at log-off. It is handed out even after a
// loss, when a read on it sees end of file.
extern "C" int ognfd(Lda_Def *lda, int *fdp) {
  if (lda->chk != CDA_CHK_LOGON) return logon_result(lda, kInvalidCursor);
  Connection *c = connection_of(lda);
  if (c == nullptr) return logon_result(lda, kNotLoggedOn);
  *fdp = c->descriptors.client;
  lda->rc = 0;
  lda->v2_rc = 0;
  return 0;
}

extern "C" int oerhms(Lda_Def *lda, int16_t rcode, char *buf, int32_t bufsiz) {
  int code = error_of_code(rcode);
  Connection *c = lda != nullptr ? connection_of(lda) : nullptr;
  const StatusRecord &status = c != nullptr ? c->status : default_status();
  // The recorded server text is used only when it belongs to the number asked for; otherwise the
  // message file supplies the text.
  std::string text =
      status.error == code && !status.text.empty() ? status.text : client_message(code);
  if (buf == nullptr || bufsiz <= 0) return 0;
  // One byte is reserved for the terminator: a bufsiz of 10 keeps at most 9 characters, and the
  // count returned leaves the terminator out.
  size_t n =
      text.size() < static_cast<size_t>(bufsiz - 1) ? text.size() : static_cast<size_t>(bufsiz - 1);
  memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

extern "C" int opinit(uint32_t mode) {
  int expected = -1;
  // A failed exchange puts the stored mode into expected, which the next line compares: repeating
  // the same mode succeeds, a different one gets kModeSet.
  if (process_mode.compare_exchange_strong(expected, static_cast<int>(mode))) return 0;
  return expected == static_cast<int>(mode) ? 0 : kModeSet;
}
