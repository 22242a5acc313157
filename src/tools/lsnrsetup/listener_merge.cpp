// Merging a database's entries into an existing listener file.
//
// The file is read character by character while three things are tracked:
// comments (never scanned), the entries NAME = value at the top, and the
// parentheses of the groups that make a value. The first entry named
// LISTENER takes the IPC address and every entry named SID_LIST_LISTENER
// the SID entry; what the database already has there is not added again.
// Where each goes depends on the shape of the entry's value: an element
// goes in before the parenthesis that closes a list (ADDRESS_LIST,
// DESCRIPTION_LIST, SID_LIST); an entry whose value is the element itself
// (ADDRESS, DESCRIPTION, SID_DESC) gets a sibling after its last group.
// The scan only records those places; the texts are spliced in once the
// whole file has been read and found sound, so that a file is merged whole
// or refused whole.
//
// The merged text replaces the file only once it is written whole: it goes
// to a new file beside the old one, with the old one's mode and owner, and
// is renamed over it. Any failure leaves the old file as it was.
#include <errno.h>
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
  if (n == 0) return true;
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

// Names are compared whole and without case; the ones compared are
// shorter than this, so a name is kept in its first characters only.
constexpr size_t kNameMax = 32;

bool ncuxsame(const char *held, size_t len, const char *name) {
  size_t n = strlen(name);
  return len == n && n <= kNameMax && lcmlcomp(held, name, n) == 0;
}

// What an entry is to the merge, by its name.
enum class ncuxrole { other, listener, sid_list, ckp, pnp, password };
const struct {
  const char *text;
  ncuxrole role;
} ncuxnames[] = {
    {"LISTENER", ncuxrole::listener},
    {"SID_LIST_LISTENER", ncuxrole::sid_list},
    {"USE_CKPFILE_LISTENER", ncuxrole::ckp},
    {"USE_PLUG_AND_PLAY_LISTENER", ncuxrole::pnp},
    {"PASSWORDS_LISTENER", ncuxrole::password},
};

// The kinds of group, by the name a group begins with.
const struct {
  const char *text;
  int32_t kind;
} ncuxkinds[] = {
    {"ADDRESS_LIST", NCUX_KADDRLIST}, {"DESCRIPTION_LIST", NCUX_KDESCLIST},
    {"ADDRESS", NCUX_KADDR},          {"DESCRIPTION", NCUX_KDESC},
    {"SID_LIST", NCUX_KSIDLIST},      {"SID_DESC", NCUX_KSIDDESC},
};

// A NAME=value pair inside a group, such as (KEY=db1): its name and value,
// with the blanks around the value dropped when it is compared.
struct ncuxpair {
  char name[kNameMax];  // the name (its first characters)
  size_t namelen;       // its whole length
  char value[NCUX_TEXTSZ];
  size_t valuelen;      // its whole length
  bool in_value;        // after the '='
};

// An entry that takes part of the registration: where its groups are.
struct ncuxplace {
  int32_t line;         // the line of its name
  int32_t groups;       // top-level groups read
  int32_t kind;         // the kind of its first group, -1 when none of ours
  bool words;           // the first group holds words beside or instead of groups
  size_t first_close;   // offset of the ')' that closes its first group
  size_t last_close;    // offset of the ')' that closes its last group
};

// The name a group begins with, as it is read after its '('.
struct ncuxinner {
  char name[kNameMax];
  size_t len;
  bool on;     // the entry's first group is being read
  bool named;  // its name ended at '='
};

// What the scan found.
struct ncuxscan {
  int32_t line;         // the line being read, from 1
  char name[kNameMax];  // the name of the entry being read (its first characters)
  size_t namelen;       // its whole length
  int32_t name_line;    // the line it began on
  bool name_done;       // it ended with a blank
  int32_t depth;        // parentheses open
  int32_t group_line;   // the line the open top-level group began on
  ncuxat at;            // where the scan stands at the top
  bool comment;         // inside a '#' comment
  const char *why;      // the first fault, null when none
  int32_t why_line;     // its line
  ncuxpair pair;        // the innermost pair being read
  ncuxrole role;        // the role of the entry being read
  bool takes;           // that entry takes part of the registration
  bool listener_seen;   // the first LISTENER entry has begun (it alone takes the address)
  ncuxplace cur;        // where the groups of the entry being read are
  ncuxinner inner;      // the name of its first group
  ncuxplace listener;   // the LISTENER entry that takes the address
  bool has_listener;
  ncuxplace *sids;      // the SID_LIST_LISTENER entries, in the file's order
  size_t nsids;
  size_t capsids;
  bool nomem;           // memory ran out
  bool has_ckp;         // the file sets USE_CKPFILE_LISTENER
  bool has_pnp;         // the file sets USE_PLUG_AND_PLAY_LISTENER
  bool has_password;    // the file has PASSWORDS_LISTENER
  bool found_address;   // the LISTENER entry has (KEY=<sid>)
  bool found_sid;       // a SID_LIST_LISTENER entry has (SID_NAME=<sid>)
};

void ncuxfault(ncuxscan *s, int32_t line, const char *why) {
  if (s->why != nullptr) return;
  s->why = why;
  s->why_line = line;
}

bool ncuxblank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The entry's name is complete: what is it to the merge?
void ncuxnamed(ncuxscan *s) {
  s->role = ncuxrole::other;
  for (const auto &n : ncuxnames)
    if (ncuxsame(s->name, s->namelen, n.text)) s->role = n.role;
  s->takes = false;
  switch (s->role) {
    case ncuxrole::listener:
      s->takes = !s->listener_seen;
      s->listener_seen = true;
      break;
    case ncuxrole::sid_list: s->takes = true; break;
    case ncuxrole::ckp: s->has_ckp = true; break;
    case ncuxrole::pnp: s->has_pnp = true; break;
    case ncuxrole::password: s->has_password = true; break;
    case ncuxrole::other: break;
  }
  s->cur = {};
  s->cur.line = s->name_line;
  s->cur.kind = -1;
}

// An entry ends: the next word outside parentheses is a name.
void ncuxentryend(ncuxscan *s) {
  if (s->takes && s->role == ncuxrole::listener) {
    s->listener = s->cur;
    s->has_listener = true;
  } else if (s->takes) {
    if (s->nsids == s->capsids) {
      size_t cap = s->capsids == 0 ? 4 : s->capsids * 2;
      void *grown = realloc(s->sids, cap * sizeof *s->sids);
      if (grown == nullptr) {
        s->nomem = true;
      } else {
        s->sids = static_cast<ncuxplace *>(grown);
        s->capsids = cap;
      }
    }
    if (!s->nomem) s->sids[s->nsids++] = s->cur;
  }
  s->at = ncuxat::name;
  s->namelen = 0;
  s->name_done = false;
  s->role = ncuxrole::other;
  s->takes = false;
}

// Follows a character outside parentheses through the entries.
void ncuxtopstep(ncuxscan *s, char c) {
  bool blank = ncuxblank(c);
  switch (s->at) {
    case ncuxat::name:
      if (c == '(') return ncuxfault(s, s->line, "a group where an entry's name belongs");
      if (c == '=') {
        if (s->namelen == 0) return ncuxfault(s, s->line, "an \"=\" with no name before it");
        ncuxnamed(s);
        s->at = ncuxat::value;
        return;
      }
      if (blank) {
        if (s->namelen != 0) s->name_done = true;
        return;
      }
      if (s->name_done) return ncuxfault(s, s->name_line, "a name with no \"=\" after it");
      if (s->namelen == 0) s->name_line = s->line;
      if (s->namelen < kNameMax) s->name[s->namelen] = c;
      ++s->namelen;
      return;
    case ncuxat::value:
      if (c == '=') return ncuxfault(s, s->line, "an \"=\" where a value belongs");
      if (!blank && c != '(') s->at = ncuxat::word;
      return;
    case ncuxat::word:
      if (c == '(' || c == '=')
        return ncuxfault(s, s->line, "a value of words that holds \"(\" or \"=\"");
      if (c == '\n') ncuxentryend(s);
      return;
    case ncuxat::group_end:
      if (c == '=') return ncuxfault(s, s->line, "an \"=\" after a group");
      if (c == '(' || blank) return;
      // The first character of the next entry's name.
      ncuxentryend(s);
      ncuxtopstep(s, c);
      return;
  }
}

// A pair closes: does it name the database where its entry would go?
void ncuxpairend(ncuxscan *s, const char *dbsid) {
  ncuxpair &p = s->pair;
  if (s->takes && p.in_value && dbsid != nullptr && p.valuelen < sizeof p.value) {
    size_t from = 0, to = p.valuelen;
    while (from < to && ncuxblank(p.value[from])) ++from;
    while (to > from && ncuxblank(p.value[to - 1])) --to;
    size_t n = strlen(dbsid);
    bool same = to - from == n && memcmp(p.value + from, dbsid, n) == 0;
    if (same && s->role == ncuxrole::listener && ncuxsame(p.name, p.namelen, "KEY"))
      s->found_address = true;
    if (same && s->role == ncuxrole::sid_list && ncuxsame(p.name, p.namelen, "SID_NAME"))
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

// Follows a character directly inside the first group of an entry that
// takes part of the registration: the name the group begins with, and
// whether words stand beside its groups.
void ncuxinnerstep(ncuxscan *s, char c) {
  ncuxinner &in = s->inner;
  if (!in.on) return;
  if (c == ')') {
    in.on = false;
    return;
  }
  if (in.named) {
    if (!ncuxblank(c) && c != '(') s->cur.words = true;
    return;
  }
  if (c == '(') {
    in.on = false;  // a group that begins with no name is none of ours
    return;
  }
  if (c != '=') {
    if (in.len == 0 && ncuxblank(c)) return;
    if (in.len < kNameMax) in.name[in.len] = c;
    ++in.len;
    return;
  }
  in.named = true;
  size_t n = in.len;
  while (n > 0 && n <= kNameMax && ncuxblank(in.name[n - 1])) --n;
  for (const auto &k : ncuxkinds)
    if (ncuxsame(in.name, n, k.text)) s->cur.kind = k.kind;
}

// Takes one character of the text, at offset at.
void ncuxstep(ncuxscan *s, const char *text, size_t at, const char *dbsid) {
  char c = text[at];
  if (s->comment) {
    if (c != '\n') return;
    s->comment = false;
  } else if (c == '#') {
    s->comment = true;
    return;
  }
  if (c == ')' && s->depth == 0) return ncuxfault(s, s->line, "a \")\" that closes no group");
  if (s->depth == 0) ncuxtopstep(s, c);
  if (s->depth > 0 || c == '(') ncuxpairstep(s, c, dbsid);
  if (s->takes && s->depth == 1) ncuxinnerstep(s, c);
  if (c == '(') {
    if (s->depth == 0) {
      s->group_line = s->line;
      if (s->takes && s->cur.groups == 0) s->inner = {{}, 0, true, false};
    }
    ++s->depth;
  } else if (c == ')' && --s->depth == 0) {
    if (s->takes) {
      if (s->cur.groups == 0) s->cur.first_close = at;
      s->cur.last_close = at;
      ++s->cur.groups;
    }
    s->at = ncuxat::group_end;
  }
  if (c == '\n') ++s->line;
}

// The end of the text: the last entry must be complete.
void ncuxend(ncuxscan *s) {
  if (s->why != nullptr) return;
  if (s->depth != 0) return ncuxfault(s, s->group_line, "a group that is never closed");
  if (s->at == ncuxat::value) return ncuxfault(s, s->name_line, "an entry with no value");
  if (s->at == ncuxat::name && s->namelen != 0)
    return ncuxfault(s, s->name_line, "a name with no \"=\" after it");
  ncuxentryend(s);
}

// One text to insert, at an offset of the text read.
struct ncuxsplice {
  size_t at;
  const char *text;
};

// Where an entry takes its part: true with the offset and the text, false
// when its shape has no place for it.
bool ncuxplaceof(const ncuxplace &p, const char *const texts[NCUX_KINDS], ncuxsplice *out) {
  bool list = p.kind == NCUX_KADDRLIST || p.kind == NCUX_KDESCLIST || p.kind == NCUX_KSIDLIST;
  bool alone = p.kind == NCUX_KADDR || p.kind == NCUX_KDESC || p.kind == NCUX_KSIDDESC;
  if (p.groups == 0 || (list && p.words) || (!list && !alone)) return false;
  out->at = list ? p.first_close : p.last_close + 1;
  out->text = texts[p.kind];
  return true;
}

bool ncuxlistenerkind(int32_t kind) { return kind >= NCUX_KADDRLIST && kind <= NCUX_KDESC; }

// Decides what goes where once the whole text was read: the splices in
// the text's order, or a refusal in s->why.
size_t ncuxplan(ncuxscan *s, const char *const texts[NCUX_KINDS], ncuxsplice *splices) {
  size_t n = 0;
  if (!s->found_address) {
    const ncuxplace &p = s->listener;
    if (!s->has_listener)
      ncuxfault(s, 0, "it has no LISTENER entry to take the database's address");
    else if (p.groups == 0)
      ncuxfault(s, p.line, "the LISTENER entry's value is words, not a group of addresses");
    else if (!ncuxlistenerkind(p.kind) || !ncuxplaceof(p, texts, &splices[n++]))
      ncuxfault(s, p.line,
                "the LISTENER entry is not an ADDRESS_LIST, ADDRESS, DESCRIPTION_LIST or "
                "DESCRIPTION, so the address has no place in it");
  }
  if (!s->found_sid) {
    for (size_t i = 0; i < s->nsids && s->why == nullptr; ++i) {
      const ncuxplace &p = s->sids[i];
      if (p.groups == 0)
        ncuxfault(s, p.line, "the SID_LIST_LISTENER entry's value is words, not a group");
      else if (ncuxlistenerkind(p.kind) || !ncuxplaceof(p, texts, &splices[n++]))
        ncuxfault(s, p.line,
                  "the SID_LIST_LISTENER entry is not a SID_LIST or a SID_DESC, so the SID entry "
                  "has no place in it");
    }
  }
  if (s->why != nullptr) return 0;
  // Few entries: the address's place moves to its rank among the SID lists'.
  for (size_t i = 1; i < n; ++i)
    for (size_t j = i; j > 0 && splices[j].at < splices[j - 1].at; --j) {
      ncuxsplice t = splices[j];
      splices[j] = splices[j - 1];
      splices[j - 1] = t;
    }
  return n;
}

// Reads the whole file at name, one character at a time, into text, and
// the file's status into st: 0, or the error number of the failure
// (EISDIR for a directory, ENODEV for anything else but a regular file).
int ncuxread(const char *name, size_t namelen, ncuxtext *text, struct stat *st) {
  slerc err = {};
  snlfohr in = {};
  if (snlfohd(&err, SNLF_READ | SNLF_REGULAR, name, namelen, &in) != 0)
    return err.slercerrno != 0 ? err.slercerrno : EIO;
  int failure = fstat(fileno(in.snlfohrhdl), st) == 0 ? 0 : errno;
  char c;
  int32_t rc = 0;
  while (failure == 0 && (rc = snlfgch(&err, in.snlfohrhdl, &c)) == 0)
    if (!ncuxappend(text, &c, 1)) failure = ENOMEM;
  if (failure == 0 && rc != SNLF_ERR_GCHEOF) failure = err.slercerrno != 0 ? err.slercerrno : EIO;
  slerc closing = {};
  if (snlfchd(&closing, in.snlfohrhdl) != 0 && failure == 0)
    failure = closing.slercerrno != 0 ? closing.slercerrno : EIO;
  return failure;
}

// Writes the pieces to a new file beside target and renames it over
// target: 0, or -1 with the target untouched, the new file removed, and
// the failure said for the file shown.
int32_t ncuxreplace(const char *shown, const char *target, const struct stat *st,
                    const ncuxpiece *pieces, size_t count) {
  char prefix[NCUX_PATHSZ];
  int n = snprintf(prefix, sizeof prefix, "%s.", target);
  if (n < 0 || static_cast<size_t>(n) >= sizeof prefix) {
    ncuxsay("%s left as it was: its path %s is longer than %d characters", shown, target,
            NCUX_PATHSZ - 2);
    return -1;
  }
  char tmp[NCUX_PATHSZ] = {};
  size_t tmplen = 0;
  slerc err = {};
  snlfohr out = {};
  if (snlftmp(&err, prefix, static_cast<size_t>(n), tmp, sizeof tmp, &tmplen, &out) != 0) {
    ncuxsay("%s left as it was: its new copy cannot be made beside it: %s", shown,
            strerror(err.slercerrno != 0 ? err.slercerrno : EIO));
    return -1;
  }
  // The new file takes the place of the old one: it gets its permissions
  // and its owner, or the merge does not happen.
  int fd = fileno(out.snlfohrhdl);
  int failure = fchmod(fd, st->st_mode & 07777) == 0 ? 0 : errno;
  struct stat mine;
  if (failure == 0 && fstat(fd, &mine) == 0 &&
      (mine.st_uid != st->st_uid || mine.st_gid != st->st_gid) &&
      fchown(fd, st->st_uid, st->st_gid) != 0)
    failure = errno;
  if (failure != 0) {
    slerc closing = {};
    snlfchd(&closing, out.snlfohrhdl);
    unlink(tmp);
    ncuxsay("%s left as it was: its new copy cannot have its owner and mode: %s", shown,
            strerror(failure));
    return -1;
  }
  if (ncuxwall(out.snlfohrhdl, pieces, count, &failure) != 0) {
    unlink(tmp);
    ncuxsay("%s left as it was: writing its new copy failed: %s", shown, strerror(failure));
    return -1;
  }
  if (snlfrnm(&err, tmp, tmplen, target, strlen(target)) != 0) {
    unlink(tmp);
    ncuxsay("%s left as it was: its new copy cannot replace it: %s", shown,
            strerror(err.slercerrno != 0 ? err.slercerrno : EIO));
    return -1;
  }
  return 0;
}

}  // namespace

int32_t ncuxmerge(const char *text, size_t len, const char *dbsid,
                  const char *const texts[NCUX_KINDS], ncuxmerged *out) {
  memset(out, 0, sizeof *out);
  ncuxscan *s = static_cast<ncuxscan *>(calloc(1, sizeof(ncuxscan)));
  if (s == nullptr) return -1;
  s->line = 1;
  for (size_t i = 0; i < len && s->why == nullptr && !s->nomem; ++i) ncuxstep(s, text, i, dbsid);
  ncuxend(s);
  ncuxsplice *splices =
      s->nomem ? nullptr : static_cast<ncuxsplice *>(calloc(s->nsids + 1, sizeof(ncuxsplice)));
  int32_t rc = splices == nullptr ? -1 : 0;
  size_t n = 0;
  if (rc == 0 && s->why == nullptr) n = ncuxplan(s, texts, splices);
  if (rc == 0 && s->why != nullptr) {
    out->ncuxmline = s->why_line;
    out->ncuxmwhy = s->why;
    rc = 1;
  }
  ncuxtext merged;
  size_t from = 0;
  for (size_t i = 0; rc == 0 && i < n; ++i) {
    if (!ncuxappend(&merged, text + from, splices[i].at - from) ||
        !ncuxappend(&merged, splices[i].text, strlen(splices[i].text)))
      rc = -1;
    from = splices[i].at;
  }
  if (rc == 0 && !ncuxappend(&merged, text + from, len - from)) rc = -1;
  if (rc == 0) {
    out->ncuxmtxt = merged.data;
    out->ncuxmlen = merged.len;
    out->ncuxmckp = s->has_ckp;
    out->ncuxmpnp = s->has_pnp;
    out->ncuxmpwd = s->has_password;
    out->ncuxmput = n != 0;
    out->ncuxmaddr = s->found_address;
    out->ncuxmsid = s->found_sid;
    out->ncuxmnosid = !s->found_sid && s->nsids == 0;
  } else {
    free(merged.data);
  }
  free(splices);
  free(s->sids);
  free(s);
  return rc;
}

int32_t ncuxipud(const nlfn *fn, const char *sid, const char *domain, const char *home,
                 const char *password, const char *path, size_t pathlen) {
  (void)fn;  // the path was built from it; the path is what is read and replaced
  if (path == nullptr || pathlen == 0 || pathlen >= NCUX_PATHSZ) return -1;
  char name[NCUX_PATHSZ];
  memcpy(name, path, pathlen);
  name[pathlen] = '\0';
  char shown[NCUX_PATHSZ + 16];
  ncuxshown(name, shown, sizeof shown);
  // Every text the file may take, each in the layout of its place.
  char texts[NCUX_KINDS][NCUX_TEXTSZ], entry[NCUX_TEXTSZ];
  if (ncuxaddrtext(texts[NCUX_KADDRLIST], NCUX_FINLIST, sid) != 0 ||
      ncuxaddrtext(texts[NCUX_KADDR], NCUX_FAFTER, sid) != 0 ||
      ncuxdesctext(texts[NCUX_KDESCLIST], NCUX_FINLIST, sid) != 0 ||
      ncuxdesctext(texts[NCUX_KDESC], NCUX_FAFTER, sid) != 0 ||
      ncuxsidtext(texts[NCUX_KSIDLIST], NCUX_FINLIST, sid, domain, home) != 0 ||
      ncuxsidtext(texts[NCUX_KSIDDESC], NCUX_FAFTER, sid, domain, home) != 0 ||
      ncuxsidtext(entry, NCUX_FNEW, sid, domain, home) != 0)
    return ncuxtoolong(shown, sid, domain, home);
  const char *const places[NCUX_KINDS] = {texts[0], texts[1], texts[2],
                                          texts[3], texts[4], texts[5]};
  // A listener file that is a link is replaced where the link points, so
  // the link stays.
  char target[PATH_MAX];
  if (realpath(name, target) == nullptr) {
    ncuxsay("%s left as it was: it cannot be followed to its file: %s", shown, strerror(errno));
    return -1;
  }
  // A file behind a link in another directory is guarded there too.
  int held = ncuxlockother(name, target);
  if (held == -2) {
    ncuxsay("%s left as it was: the folder of %s, where it leads, cannot be locked", shown, target);
    return -1;
  }

  ncuxtext file;
  ncuxmerged merged = {};
  struct stat st;
  int32_t rc = -1;
  char pwd[NCUX_TEXTSZ] = {};
  int failure = ncuxread(target, strlen(target), &file, &st);
  int32_t how = failure == 0 ? ncuxmerge(file.data, file.len, sid, places, &merged) : -2;
  const bool asked = password != nullptr && password[0] != '\0';
  if (failure == EISDIR) {
    ncuxsay("%s left as it was: it is a folder, not a file", shown);
  } else if (failure == ENODEV) {
    ncuxsay("%s left as it was: it is not a regular file", shown);
  } else if (failure != 0) {
    ncuxsay("%s left as it was: it cannot be read: %s", shown, strerror(failure));
  } else if (how == 1 && merged.ncuxmline != 0) {
    ncuxsay("%s left as it was: line %d: %s", shown, merged.ncuxmline, merged.ncuxmwhy);
  } else if (how == 1) {
    ncuxsay("%s left as it was: %s", shown, merged.ncuxmwhy);
  } else if (how != 0) {
    ncuxsay("%s left as it was: no memory to merge it", shown);
  } else if (!merged.ncuxmpwd && ncuxpwdline(pwd, password) != 0) {
    ncuxsay("%s left as it was: the listener password could not be obscured", shown);
  } else {
    // What follows the text read begins on a line of its own.
    const bool appends = merged.ncuxmnosid || !merged.ncuxmckp || !merged.ncuxmpnp || pwd[0] != 0;
    const bool open_line = merged.ncuxmlen != 0 && merged.ncuxmtxt[merged.ncuxmlen - 1] != '\n';
    const ncuxpiece pieces[] = {
        {merged.ncuxmtxt != nullptr ? merged.ncuxmtxt : "", merged.ncuxmlen},
        {"\n", appends && open_line ? 1u : 0u},
        {entry, merged.ncuxmnosid ? strlen(entry) : 0},
        {ncuxckp, merged.ncuxmckp ? 0 : strlen(ncuxckp)},
        {ncuxpnp, merged.ncuxmpnp ? 0 : strlen(ncuxpnp)},
        {pwd, strlen(pwd)},
    };
    // A database registered already, in a file that has everything else,
    // leaves the file as it is.
    rc = merged.ncuxmput || appends
             ? ncuxreplace(shown, target, &st, pieces, sizeof pieces / sizeof pieces[0])
             : 0;
    if (rc == 0) {
      // The password of a file that has one is kept: the file's line is
      // the listener's, and it is not ours to change.
      const char *kept = !asked          ? ""
                         : merged.ncuxmpwd ? "; the file's listener password was kept as it was (-p not used)"
                                           : "; the listener password was stored, obscured";
      if (merged.ncuxmput || merged.ncuxmnosid)
        ncuxtell("registered %s in %s%s%s", sid, shown, ncuxwhere(name), kept);
      else
        ncuxtell("%s is registered in %s already%s: its entries were kept as they were%s", sid,
                 shown, ncuxwhere(name), kept);
    }
  }
  if (held >= 0) close(held);
  free(file.data);
  free(merged.ncuxmtxt);
  return rc;
}
