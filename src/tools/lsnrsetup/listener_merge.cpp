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

// Where the scan stands in the file's entries. Outside parentheses a file
// is a list of entries NAME = value, the value being either words up to
// the end of the line or one or more parenthesised groups.
enum class ncuxat {
  name,        // before an entry's '=' (its name, or nothing yet)
  value,       // after '=', nothing of the value yet
  word,        // inside a value made of words
  group_end,   // after a group closed at the top: another group, or the next name
};

// A NAME=value pair inside a group, such as (KEY=db1): its name and value,
// with the blanks around the value dropped when it is compared.
struct ncuxpair {
  char name[32];        // the name (its first characters)
  size_t namelen;       // its whole length
  char value[NCUX_TEXTSZ];
  size_t valuelen;      // its whole length
  bool in_value;        // after the '='
};

// What the scan found and what it still has to insert.
struct ncuxscan {
  char word[32];        // the current word (its first characters)
  size_t wordlen;       // its whole length
  int32_t depth;        // parentheses open
  ncuxat at;            // where the scan stands at the top
  bool name_done;       // the entry's name ended with a blank
  bool comment;         // inside a '#' comment
  bool bad;             // the text is not a list of entries as above
  ncuxpair pair;        // the innermost pair being read
  bool want_address;    // a LISTENER entry is being read: insert the address when its group closes
  bool address_done;    // the address went in, or was there already (once a run)
  bool want_sid;        // a SID_LIST_LISTENER entry is being read
  bool address_entry;   // inside the entry that takes the address (all its groups)
  bool sid_entry;       // inside an entry that takes the SID entry
  bool has_ckp;         // the file sets USE_CKPFILE_LISTENER
  bool has_pnp;         // the file sets USE_PLUG_AND_PLAY_LISTENER
  bool has_password;    // the file has PASSWORDS_LISTENER
  bool put;             // the address or the SID entry went in
  bool found_address;   // the group taking the address already has (KEY=<sid>)
  bool found_sid;       // the group taking the SID entry already has (SID_NAME=<sid>)
};

// What one pass does: the first only reads (and finds what is there), the
// second inserts what is missing.
struct ncuxpass {
  const char *address;  // the address text, null in the first pass
  const char *sid;      // the SID entry, null in the first pass
  const char *dbsid;    // the database's identifier, as it appears in KEY and SID_NAME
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

// Checks the current word against the keywords. Only an entry's name
// counts: the same word as a value, or inside a group, is data.
void ncuxword(ncuxscan *s) {
  if (s->depth != 0 || s->at != ncuxat::name) return;
  for (const ncuxkeyword &k : ncuxkeywords) {
    size_t n = strlen(k.text);
    if (s->wordlen != n || lcmlcomp(s->word, k.text, n) != 0) continue;
    switch (k.what) {
      case ncuxkw::listener:
        if (!s->address_done) s->want_address = s->address_entry = true;
        break;
      case ncuxkw::sid_list: s->want_sid = s->sid_entry = true; break;
      case ncuxkw::ckp: s->has_ckp = true; break;
      case ncuxkw::pnp: s->has_pnp = true; break;
      case ncuxkw::password: s->has_password = true; break;
    }
  }
}

bool ncuxblank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A pair closes: does it name the database where its entry would go?
void ncuxpairend(ncuxscan *s, const char *dbsid) {
  ncuxpair &p = s->pair;
  if (p.in_value && dbsid != nullptr && p.valuelen < sizeof p.value) {
    size_t from = 0, to = p.valuelen;
    while (from < to && ncuxblank(p.value[from])) ++from;
    while (to > from && ncuxblank(p.value[to - 1])) --to;
    size_t n = strlen(dbsid);
    bool same = to - from == n && memcmp(p.value + from, dbsid, n) == 0;
    if (same && s->address_entry && p.namelen == 3 && lcmlcomp(p.name, "KEY", 3) == 0)
      s->found_address = true;
    if (same && s->sid_entry && p.namelen == 8 && lcmlcomp(p.name, "SID_NAME", 8) == 0)
      s->found_sid = true;
  }
  p.namelen = 0;
  p.valuelen = 0;
  p.in_value = false;
}

// Follows a character inside parentheses for the pairs it forms.
void ncuxpairstep(ncuxscan *s, char c, const char *dbsid) {
  ncuxpair &p = s->pair;
  switch (c) {
    case '(':
      p.namelen = 0;
      p.valuelen = 0;
      p.in_value = false;
      return;
    case ')': ncuxpairend(s, dbsid); return;
    case '=':
      if (p.in_value) {
        p.valuelen = sizeof p.value;  // NAME=a=b matches nothing
      } else {
        p.in_value = true;
      }
      return;
    default: break;
  }
  if (p.in_value) {
    if (p.valuelen < sizeof p.value) p.value[p.valuelen] = c;
    if (p.valuelen < sizeof p.value) ++p.valuelen;
  } else if (!ncuxblank(c)) {
    if (p.namelen < sizeof p.name) p.name[p.namelen] = c;
    ++p.namelen;
  }
}

// An entry ends: the next word outside parentheses is a name.
void ncuxentryend(ncuxscan *s) {
  s->at = ncuxat::name;
  s->name_done = false;
  s->want_address = false;
  s->want_sid = false;
  s->address_entry = false;
  s->sid_entry = false;
}

// Follows a character outside parentheses through the entries: false when
// it cannot stand where it is.
bool ncuxtopstep(ncuxscan *s, char c) {
  bool blank = ncuxblank(c);
  switch (s->at) {
    case ncuxat::name:
      if (c == '(' || c == ')') return false;
      if (c == '=') {
        if (s->wordlen == 0 && !s->name_done) return false;
        s->at = ncuxat::value;
        return true;
      }
      if (blank) {
        if (s->wordlen != 0) s->name_done = true;
        return true;
      }
      return !s->name_done;  // a second word before the '='
    case ncuxat::value:
      if (c == ')' || c == '=') return false;
      if (c == '(') return true;
      if (!blank) s->at = ncuxat::word;
      return true;
    case ncuxat::word:
      if (c == '(' || c == ')' || c == '=') return false;
      if (c == '\n') {
        // An entry whose value was words: the groups that follow belong
        // to other entries.
        s->at = ncuxat::name;
        s->name_done = false;
        ncuxentryend(s);
      }
      return true;
    case ncuxat::group_end:
      if (c == ')' || c == '=') return false;
      if (c == '(' || blank) return true;
      ncuxentryend(s);
      return true;
  }
  return false;
}

// Takes one character of the file into out (in the second pass), inserting
// the remembered texts before a parenthesis that closes a top-level group.
bool ncuxstep(ncuxscan *s, char c, const ncuxpass *pass, ncuxtext *out) {
  bool copy = pass->address != nullptr;
  if (s->comment) {
    if (c != '\n') return !copy || ncuxappend(out, &c, 1);
    s->comment = false;
  } else if (c == '#') {
    s->comment = true;
    return !copy || ncuxappend(out, &c, 1);
  }
  // The entry structure sees the word as it stood before this character.
  if (s->depth == 0 && !ncuxtopstep(s, c)) s->bad = true;
  switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '=':
      s->wordlen = 0;
      break;
    case '(':
    case ')':
      break;
    default:
      if (s->wordlen < sizeof s->word) s->word[s->wordlen] = c;
      ++s->wordlen;
      break;
  }
  if (s->depth > 0 || c == '(') ncuxpairstep(s, c, pass->dbsid);
  if (c == '(') ++s->depth;
  ncuxword(s);
  if (c == ')') {
    if (s->depth == 0) {
      s->bad = true;  // one ')' too many
    } else if (--s->depth == 0) {
      if (s->want_address) {
        if (copy && !s->found_address) {
          if (!ncuxappend(out, pass->address, strlen(pass->address))) return false;
          s->put = true;
        }
        s->address_done = true;
      }
      if (s->want_sid && copy && !s->found_sid) {
        if (!ncuxappend(out, pass->sid, strlen(pass->sid))) return false;
        s->put = true;
      }
      s->want_address = false;
      s->want_sid = false;
      s->at = ncuxat::group_end;
    }
  }
  return !copy || ncuxappend(out, &c, 1);
}

// Whether the first pass found the text whole: every group closed and the
// last entry complete.
bool ncuxwhole(const ncuxscan *s) {
  if (s->bad || s->depth != 0) return false;
  if (s->at == ncuxat::value) return false;
  return s->at != ncuxat::name || (s->wordlen == 0 && !s->name_done);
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

int32_t ncuxmerge(const char *text, size_t len, const char *dbsid, const char *address,
                  const char *sid, ncuxmerged *out) {
  memset(out, 0, sizeof *out);
  // The first pass reads the file whole and finds what it already has;
  // only a file read whole is merged into.
  ncuxscan *first = static_cast<ncuxscan *>(calloc(1, sizeof(ncuxscan)));
  ncuxscan *second = static_cast<ncuxscan *>(calloc(1, sizeof(ncuxscan)));
  int32_t rc = first != nullptr && second != nullptr ? 0 : -1;
  const ncuxpass look = {nullptr, nullptr, dbsid};
  for (size_t i = 0; rc == 0 && i < len; ++i) ncuxstep(first, text[i], &look, nullptr);
  if (rc == 0 && !ncuxwhole(first)) rc = 1;
  ncuxtext merged;
  if (rc == 0) {
    second->found_address = first->found_address;
    second->found_sid = first->found_sid;
    const ncuxpass put = {address, sid, dbsid};
    for (size_t i = 0; rc == 0 && i < len; ++i)
      if (!ncuxstep(second, text[i], &put, &merged)) rc = -1;
  }
  if (rc == 0) {
    out->ncuxmtxt = merged.data;
    out->ncuxmlen = merged.len;
    out->ncuxmckp = second->has_ckp;
    out->ncuxmpnp = second->has_pnp;
    out->ncuxmpwd = second->has_password;
    out->ncuxmput = second->put;
    out->ncuxmhave = second->found_address || second->found_sid;
  } else {
    free(merged.data);
  }
  free(first);
  free(second);
  return rc;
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
  // A file behind a link in another directory is guarded there too.
  int held = ncuxlockother(name, target);
  if (held == -2) return -1;

  ncuxtext file;
  ncuxmerged merged = {};
  struct stat st;
  int32_t rc = -1;
  char pwd[NCUX_TEXTSZ] = {};
  if (ncuxread(target, strlen(target), &file, &st) &&
      ncuxmerge(file.data, file.len, sid, address, sids, &merged) == 0 &&
      // Only the fixed settings would be added: the database would not
      // be registered although the run said it was.
      (merged.ncuxmput || merged.ncuxmhave) &&
      (merged.ncuxmpwd || ncuxpwdline(pwd, password) == 0)) {
    const ncuxpiece pieces[] = {
        {merged.ncuxmtxt != nullptr ? merged.ncuxmtxt : "", merged.ncuxmlen},
        {ncuxckp, merged.ncuxmckp ? 0 : strlen(ncuxckp)},
        {ncuxpnp, merged.ncuxmpnp ? 0 : strlen(ncuxpnp)},
        {pwd, strlen(pwd)},
    };
    // A database registered already, in a file that has everything else,
    // leaves the file as it is.
    bool adds = merged.ncuxmput;
    for (size_t i = 1; i < sizeof pieces / sizeof pieces[0]; ++i) adds |= pieces[i].ncuxplen != 0;
    rc = adds ? ncuxreplace(target, &st, pieces, sizeof pieces / sizeof pieces[0]) : 0;
  }
  if (held >= 0) close(held);
  free(file.data);
  free(merged.ncuxmtxt);
  return rc;
}
