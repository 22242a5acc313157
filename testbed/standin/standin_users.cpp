// The stand-in's accounts: one SQLite file holding a table of user names
// and password verifiers. Values reach SQL only as bound parameters.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/password/password.h"
#include "standin/standin.h"

namespace {

// The users the simulated database's tests and the demo site log on as.
const struct {
  const char *user;
  const char *password;
} kSeed[] = {{"scott", "tiger"}, {"demo", "demo"}, {"WEB_alice", "secret"}, {"admin", "adminpw"}};

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Closes the handle at the end of a scope.
struct db_handle {
  sqlite3 *db = nullptr;
  ~db_handle() { sqlite3_close(db); }
};

bool open_db(const std::string &path, int flags, db_handle *h) {
  if (sqlite3_open_v2(path.c_str(), &h->db, flags, nullptr) != SQLITE_OK) return false;
  // Servers of several clients may read while one writes.
  sqlite3_busy_timeout(h->db, 5000);
  return true;
}

bool exec(sqlite3 *db, const char *sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The account of a user and password: false when no verifier can be made.
bool account(const std::string &user, const std::string &password, standin_user *out) {
  out->name = upper(user);
  char verifier[17] = {};
  if (lmxepw(verifier, sizeof verifier, reinterpret_cast<const uint8_t *>(password.data()),
             password.size(), reinterpret_cast<const uint8_t *>(out->name.data()),
             out->name.size(), nullptr, 1) != 16)
    return false;
  out->verifier.assign(verifier, 16);
  return true;
}

bool put_user(sqlite3 *db, const std::string &user, const std::string &password) {
  standin_user a;
  if (!account(user, password, &a)) return false;
  const std::string &name = a.name;
  const char *verifier = a.verifier.c_str();
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO users(name, verifier) VALUES(?1, ?2)", -1,
                         &st, nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_text(st, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, verifier, 16, SQLITE_TRANSIENT);
  const bool ok = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  return ok;
}

}  // namespace

std::string standin_db_path() {
  const char *db = getenv("TUMBIX_STANDIN_DB");
  if (db != nullptr && *db != '\0') return db;
  // An empty home is no home: the current folder, not the root's.
  const char *home = getenv("TUMBIX_HOME");
  return std::string(home != nullptr && *home != '\0' ? home : ".") + "/standin/users.db";
}

namespace {

std::string reason() { return strerror(errno); }

// Who the servers run as: themselves, unless root starts them, when they
// run as "daemon" (the bequeath adapter's rule).
struct server_user {
  bool other = false;  // the servers run as another user than this process
  uid_t uid = 0;
  gid_t gid = 0;
};

bool servers_run_as(server_user *u, std::string *why) {
  if (geteuid() != 0) return true;
  struct passwd pw;
  struct passwd *found = nullptr;
  std::vector<char> buf(16384);
  if (getpwnam_r("daemon", &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
    *why = "run as root, the servers run as \"daemon\", and this system has no such user";
    return false;
  }
  u->other = true;
  u->uid = pw.pw_uid;
  u->gid = pw.pw_gid;
  return true;
}

// Whether the servers' user has the permission bits of want (S_IXOTH-style:
// 1 search, 2 write) on the directory st describes.
bool user_may(const server_user &u, const struct stat &st, mode_t want) {
  if (st.st_uid == u.uid) return (st.st_mode & (want << 6)) == (want << 6);
  if (st.st_gid == u.gid) return (st.st_mode & (want << 3)) == (want << 3);
  return (st.st_mode & want) == want;
}

// Every directory above dir must let the servers' user pass.
bool servers_reach(const server_user &u, const std::string &dir, std::string *why) {
  for (size_t at = dir.find('/', 1); ; at = dir.find('/', at + 1)) {
    const std::string up = at == std::string::npos ? dir : dir.substr(0, at);
    struct stat st;
    if (stat(up.c_str(), &st) != 0) break;  // made below, by this run
    if (!S_ISDIR(st.st_mode)) {
      *why = up + " is not a folder";
      return false;
    }
    if (!user_may(u, st, 1)) {
      *why = up + " cannot be entered by \"daemon\", whom the servers run as when root starts "
                  "them: open it to others (chmod o+x) or make the database elsewhere "
                  "(TUMBIX_STANDIN_DB)";
      return false;
    }
    if (at == std::string::npos) break;
  }
  return true;
}

}  // namespace

int standin_createdb(const std::string &path, std::string *why) {
  server_user servers;
  if (!servers_run_as(&servers, why)) return -1;
  if (!servers.other) return standin_db_create(path, why);
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (!servers_reach(servers, dir, why)) return -1;
  struct stat st;
  const bool made = stat(dir.c_str(), &st) != 0;
  if (!made && !user_may(servers, st, 3)) {
    *why = dir + " cannot be written by \"daemon\", whom the servers run as when root starts "
                 "them: give it to daemon or make the database elsewhere (TUMBIX_STANDIN_DB)";
    return -1;
  }
  if (standin_db_create(path, why) != 0) return -1;
  // The servers keep their logs and SQLite its journal beside the file: a
  // folder made here is theirs, and so is the file.
  if (made && chown(dir.c_str(), servers.uid, servers.gid) != 0) {
    *why = "cannot give " + dir + " to \"daemon\": " + reason();
    return -1;
  }
  if (chown(path.c_str(), servers.uid, servers.gid) != 0) {
    *why = "cannot give " + path + " to \"daemon\": " + reason();
    return -1;
  }
  return 0;
}

int standin_db_create(const std::string &path, std::string *why) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string dir = path.substr(0, slash);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      *why = "cannot make " + dir + ": " + reason();
      return -1;
    }
  }
  // The file is made here with its mode, before SQLite opens it, so that it
  // is never readable by others for a moment.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = "cannot create " + path + ": " + reason();
    return -1;
  }
  close(fd);
  db_handle h;
  if (!open_db(path, SQLITE_OPEN_READWRITE, &h)) {
    *why = "cannot open " + path + " as a database";
    return -1;
  }
  if (!exec(h.db, "BEGIN IMMEDIATE") ||
      !exec(h.db, "CREATE TABLE IF NOT EXISTS users(name TEXT PRIMARY KEY, verifier TEXT NOT NULL)")) {
    *why = path + ": " + sqlite3_errmsg(h.db);
    return -1;
  }
  sqlite3_stmt *st = nullptr;
  bool empty = false;
  if (sqlite3_prepare_v2(h.db, "SELECT count(*) FROM users", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    empty = sqlite3_column_int(st, 0) == 0;
  sqlite3_finalize(st);
  for (size_t i = 0; empty && i < sizeof kSeed / sizeof kSeed[0]; ++i) {
    if (!put_user(h.db, kSeed[i].user, kSeed[i].password)) {
      *why = path + ": cannot seed the users: " + sqlite3_errmsg(h.db);
      exec(h.db, "ROLLBACK");
      return -1;
    }
  }
  if (!exec(h.db, "COMMIT")) {
    *why = path + ": " + sqlite3_errmsg(h.db);
    return -1;
  }
  return 0;
}

int standin_db_add_user(const std::string &path, const std::string &user,
                        const std::string &password) {
  db_handle h;
  if (!open_db(path, SQLITE_OPEN_READWRITE, &h)) return -1;
  return put_user(h.db, user, password) ? 0 : -1;
}

bool standin_db_users(const std::string &path, std::vector<standin_user> *out) {
  out->clear();
  db_handle h;
  if (!open_db(path, SQLITE_OPEN_READONLY, &h)) return false;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(h.db, "SELECT name, verifier FROM users ORDER BY name", -1, &st,
                         nullptr) != SQLITE_OK)
    return false;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char *name = sqlite3_column_text(st, 0);
    const unsigned char *verifier = sqlite3_column_text(st, 1);
    if (name == nullptr || verifier == nullptr) continue;
    out->push_back({reinterpret_cast<const char *>(name), reinterpret_cast<const char *>(verifier)});
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

std::vector<standin_user> standin_seed_users() {
  std::vector<standin_user> out;
  for (const auto &seed : kSeed) {
    standin_user a;
    if (account(seed.user, seed.password, &a)) out.push_back(a);
  }
  return out;
}
