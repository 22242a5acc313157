// Merging a database's entries into an existing listener file.
//
// The file is copied character by character while three things are
// tracked: comments (copied, never scanned), the current word, and the
// parentheses of the top-level group being read. The word LISTENER marks
// the first group that receives the IPC address, SID_LIST_LISTENER the
// group that receives the SID entry; each is inserted just before the
// parenthesis that closes its group. The fixed settings and the password
// line are added at the end unless the file already has them.
//
// The merged text replaces the file only once it is written whole: it goes
// to a new file beside the old one, with the old one's mode and owner, and
// is renamed over it. Any failure leaves the old file as it was.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/utils/small_utils.h"
#include "network/common/files/os_files.h"
#include "tools/lsnrsetup/lsnrsetup.h"

namespace {

// A growing text: the whole file is taken, however long.
struct ncuxtext {
  char *data = nullptr;
  size_t len = 0;
  size_t cap = 0;
};

bool ncuxappend(ncuxtext *t, const char *bytes, size_t n) {
  if (t->cap - t->len < n) {
    size_t cap = t->cap == 0 ? 2048 : t->cap;
    while (cap - t->len < n) {
      if (cap > SIZE_MAX / 2) return false;
      cap *= 2;
    }
    char *grown = static_cast<char *>(realloc(t->data, cap));
    if (grown == nullptr) return false;
    t->data = grown;
    t->cap = cap;
  }
  memcpy(t->data + t->len, bytes, n);
  t->len += n;
  return true;
}

// What the scan found and what it still has to insert.
struct ncuxscan {
  char word[32];        // the current word (its first characters)
  size_t wordlen;       // its whole length
  int32_t opens;        // '(' since the last top-level group closed
  int32_t closes;       // ')' likewise
  bool comment;         // inside a '#' comment
  bool want_address;    // a LISTENER group is open: insert the address when it closes
  bool address_done;    // the address went in (once a run)
  bool want_sid;        // a SID_LIST_LISTENER group is open
  bool has_ckp;         // the file sets USE_CKPFILE_LISTENER
  bool has_pnp;         // the file sets USE_PLUG_AND_PLAY_LISTENER
  bool has_password;    // the file has PASSWORDS_LISTENER
  bool put;             // the address or the SID entry went in
};

// The words the scan reacts to, compared without case.
enum class ncuxkw { listener, sid_list, ckp, pnp, password };
struct ncuxkeyword {
  const char *text;
  ncuxkw what;
};
const ncuxkeyword ncuxkeywords[] = {
    {"LISTENER", ncuxkw::listener},
    {"SID_LIST_LISTENER", ncuxkw::sid_list},
    {"USE_CKPFILE_LISTENER", ncuxkw::ckp},
    {"USE_PLUG_AND_PLAY_LISTENER", ncuxkw::pnp},
    {"PASSWORDS_LISTENER", ncuxkw::password},
};

void ncuxword(ncuxscan *s) {
  for (const ncuxkeyword &k : ncuxkeywords) {
    size_t n = strlen(k.text);
    if (s->wordlen != n || lcmlcomp(s->word, k.text, n) != 0) continue;
    switch (k.what) {
      case ncuxkw::listener:
        if (!s->address_done) s->want_address = true;
        break;
      case ncuxkw::sid_list: s->want_sid = true; break;
      case ncuxkw::ckp: s->has_ckp = true; break;
      case ncuxkw::pnp: s->has_pnp = true; break;
      case ncuxkw::password: s->has_password = true; break;
    }
  }
}

// Takes one character of the file into out, inserting the remembered
// texts before a parenthesis that closes a top-level group.
bool ncuxstep(ncuxscan *s, char c, const char *address, const char *sid, ncuxtext *out) {
  if (s->comment) {
    if (c == '\n') s->comment = false;
    return ncuxappend(out, &c, 1);
  }
  switch (c) {
    case '#':
      s->comment = true;
      return ncuxappend(out, &c, 1);
    case ' ':
    case '\t':
    case '\n':
    case '=':
      s->wordlen = 0;
      break;
    case '(': ++s->opens; break;
    case ')': ++s->closes; break;
    default:
      if (s->wordlen < sizeof s->word) s->word[s->wordlen] = c;
      ++s->wordlen;
      break;
  }
  ncuxword(s);
  if (c == ')' && s->opens != 0 && s->closes == s->opens) {
    if (s->want_address) {
      if (!ncuxappend(out, address, strlen(address))) return false;
      s->address_done = true;
      s->put = true;
    }
    if (s->want_sid) {
      if (!ncuxappend(out, sid, strlen(sid))) return false;
      s->put = true;
    }
    s->want_address = false;
    s->want_sid = false;
    s->opens = 0;
    s->closes = 0;
  }
  return ncuxappend(out, &c, 1);
}

// Reads the whole file at name, one character at a time, into text, and
// the file's status into st: true, or false when it cannot be read or is
// not a regular file.
bool ncuxread(const char *name, size_t namelen, ncuxtext *text, struct stat *st) {
  slerc err = {};
  snlfohr in = {};
  if (snlfohd(&err, SNLF_READ, name, namelen, &in) != 0) return false;
  bool ok = fstat(fileno(in.snlfohrhdl), st) == 0 && S_ISREG(st->st_mode);
  char c;
  int32_t rc = 0;
  while (ok && (rc = snlfgch(&err, in.snlfohrhdl, &c)) == 0) ok = ncuxappend(text, &c, 1);
  if (rc != 0 && rc != SNLF_ERR_GCHEOF) ok = false;
  slerc closing = {};
  if (snlfchd(&closing, in.snlfohrhdl) != 0) ok = false;
  return ok;
}

// Writes the pieces to a new file beside target and renames it over
// target: 0, or -1 with the target untouched and the new file removed.
int32_t ncuxreplace(const char *target, const struct stat *st, const ncuxpiece *pieces,
                    size_t count) {
  char prefix[NCUX_PATHSZ];
  int n = snprintf(prefix, sizeof prefix, "%s.", target);
  if (n < 0 || static_cast<size_t>(n) >= sizeof prefix) return -1;
  char tmp[NCUX_PATHSZ] = {};
  size_t tmplen = 0;
  slerc err = {};
  snlfohr out = {};
  // The target was opened by the file layer, so it is short enough for
  // the prefix never to be cut.
  if (snlftmp(&err, prefix, static_cast<size_t>(n), tmp, sizeof tmp, &tmplen, &out) != 0)
    return -1;
  // The new file takes the place of the old one: it gets its permissions
  // and its owner, or the merge does not happen.
  int fd = fileno(out.snlfohrhdl);
  bool ok = fchmod(fd, st->st_mode & 07777) == 0;
  struct stat mine;
  if (ok && fstat(fd, &mine) == 0 && (mine.st_uid != st->st_uid || mine.st_gid != st->st_gid))
    ok = fchown(fd, st->st_uid, st->st_gid) == 0;
  if (!ok) {
    slerc closing = {};
    snlfchd(&closing, out.snlfohrhdl);
  }
  if (!ok || ncuxwall(out.snlfohrhdl, pieces, count) != 0 ||
      snlfrnm(&err, tmp, tmplen, target, strlen(target)) != 0) {
    unlink(tmp);
    return -1;
  }
  return 0;
}

}  // namespace

int32_t ncuxmerge(const char *text, size_t len, const char *address, const char *sid,
                  ncuxmerged *out) {
  memset(out, 0, sizeof *out);
  ncuxscan scan = {};
  ncuxtext merged;
  for (size_t i = 0; i < len; ++i) {
    if (!ncuxstep(&scan, text[i], address, sid, &merged)) {
      free(merged.data);
      return -1;
    }
  }
  out->ncuxmtxt = merged.data;
  out->ncuxmlen = merged.len;
  out->ncuxmckp = scan.has_ckp;
  out->ncuxmpnp = scan.has_pnp;
  out->ncuxmpwd = scan.has_password;
  out->ncuxmput = scan.put;
  return 0;
}

int32_t ncuxipud(const nlfn *fn, const char *sid, const char *domain, const char *home,
                 const char *password, const char *path, size_t pathlen) {
  (void)fn;  // the path was built from it; the path is what is read and replaced
  if (path == nullptr || pathlen == 0 || pathlen >= NCUX_PATHSZ) return -1;
  char address[NCUX_TEXTSZ], sids[NCUX_TEXTSZ];
  if (ncuxaddrtext(address, 1, sid) != 0 || ncuxsidtext(sids, 1, sid, domain, home) != 0)
    return -1;
  char name[NCUX_PATHSZ];
  memcpy(name, path, pathlen);
  name[pathlen] = '\0';
  // A listener file that is a link is replaced where the link points, so
  // the link stays.
  char target[PATH_MAX];
  if (realpath(name, target) == nullptr) return -1;

  ncuxtext file;
  ncuxmerged merged = {};
  struct stat st;
  int32_t rc = -1;
  char pwd[NCUX_TEXTSZ] = {};
  if (ncuxread(target, strlen(target), &file, &st) &&
      ncuxmerge(file.data, file.len, address, sids, &merged) == 0 &&
      // Only the fixed settings would be added: the database would not
      // be registered although the run said it was.
      merged.ncuxmput &&
      (merged.ncuxmpwd || ncuxpwdline(pwd, password) == 0)) {
    const ncuxpiece pieces[] = {
        {merged.ncuxmtxt != nullptr ? merged.ncuxmtxt : "", merged.ncuxmlen},
        {ncuxckp, merged.ncuxmckp ? 0 : strlen(ncuxckp)},
        {ncuxpnp, merged.ncuxmpnp ? 0 : strlen(ncuxpnp)},
        {pwd, strlen(pwd)},
    };
    rc = ncuxreplace(target, &st, pieces, sizeof pieces / sizeof pieces[0]);
  }
  free(file.data);
  free(merged.ncuxmtxt);
  return rc;
}
