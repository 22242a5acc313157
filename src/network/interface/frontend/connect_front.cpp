// gytcon, the connect of the user program interface: from whatever the user
// gave (nothing, TWO_TASK, a service name, a descriptor, a driver prefix) to
// an open connection through a row of a two-task driver table.
#include <ctype.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "network/interface/frontend/frontend_internal.h"
#include "network/interface/startup/ni_startup.h"
#include "network/interface/startup/ni_startup_lock.h"
#include "twotask/identity/session_identity.h"

namespace {

constexpr size_t work_size = 4096;
constexpr size_t match_max = 256;
const char qrm_prefix[] = "QRM:";

// Flags that go on to the open.
constexpr uint32_t open_flags = 0x1 | 0x2 | 0x8 | 0x800;

bool blank(char c) { return c == ' ' || c == '\t'; }

// The state of one call; buffers it owns are freed by finish().
struct front {
  nlstdgd *gbl = nullptr;
  bool started = false;        // the front end took a hold on the global context
  char *beq = nullptr;         // the bequeath descriptor
  char *longcopy = nullptr;    // a text longer than the work buffer
  char work[work_size];
  char resolved[NIQNAME_OUTSZ];
  char two_task[NIGSHS_MAX + 1];
};

// Whether the prefix p matches the start of text (its match length n).
bool prefix_matches(const char *p, const char *text, size_t n) {
  if (p == nullptr) return false;
  size_t len = strlen(p);
  return len <= n && memcmp(p, text, len) == 0;
}

bool end_row(const ifcdef *row) {
  return row->ifcfun == nullptr && row->ifcfnm == nullptr && row->ifcprf == nullptr;
}

// Chooses the row whose prefix starts the text; *skip is the prefix length.
const ifcdef *choose_row(const ifcdef *table, const char *text, size_t len, size_t *skip) {
  char upper[match_max];
  const char *match = qrm_prefix;
  size_t n = sizeof qrm_prefix - 1;
  if (len == 0 || text[0] != '(') {
    n = len < match_max ? len : match_max;
    for (size_t i = 0; i < n; ++i) upper[i] = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
    match = upper;
  }
  for (const ifcdef *row = table; !end_row(row); ++row) {
    if (prefix_matches(row->ifcfnm, match, n)) {
      *skip = strlen(row->ifcfnm);
      return row;
    }
    if (prefix_matches(row->ifcprf, match, n)) {
      *skip = strlen(row->ifcprf);
      return row;
    }
  }
  return nullptr;
}

}  // namespace

namespace {
int32_t connect_front(const char *text, int32_t length, uint32_t flags, void **vector,
                      ifccdf *cursor, int32_t *maxlen, int32_t *oserr, const ttcrtn **ttc,
                      va_list ap);
}  // namespace

extern "C" int32_t gytcon(const char *text, int32_t length, uint32_t flags, void **vector,
                          ifccdf *cursor, int32_t *maxlen, int32_t *oserr, const ttcrtn **ttc,
                          ...) {
  va_list ap;
  va_start(ap, ttc);
  niqlock().lock();
  const int32_t rc = connect_front(text, length, flags, vector, cursor, maxlen, oserr, ttc, ap);
  niqlock().unlock();
  va_end(ap);
  return rc;
}

namespace {

int32_t connect_front(const char *text, int32_t length, uint32_t flags, void **vector,
                      ifccdf *cursor, int32_t *maxlen, int32_t *oserr, const ttcrtn **ttc,
                      va_list ap) {
  nibrkf brk = nullptr;
  void *brkctx = nullptr;
  niconi *ci = nullptr;
  const ifcdef *own = nullptr;
  if ((flags & GYTCON_BREAK) != 0) {
    brk = va_arg(ap, nibrkf);
    brkctx = va_arg(ap, void *);
  }
  if ((flags & GYTCON_CONNINFO) != 0) ci = va_arg(ap, niconi *);
  if ((flags & GYTCON_TABLE) != 0) own = va_arg(ap, const ifcdef *);
  if (ttc != nullptr) *ttc = gytttc;

  front *f = static_cast<front *>(calloc(1, sizeof(front)));
  if (f == nullptr) return NIF_NOMEM;
  const bool client = (flags & GYTCON_CLIENT) != 0;
  const bool caller_table = (flags & GYTCON_TABLE) != 0;
  slerc err = {};
  size_t len = 0;
  const ifcdef *row = nullptr;
  int32_t rc = 0;

  // A NUL-terminated empty text is as empty as a zero length.
  if (text != nullptr && length < 0 && text[0] == '\0') length = 0;
  if (!caller_table && (text == nullptr || length == 0)) {
    size_t n = 0;
    if (nigshs(&err, f->two_task, sizeof f->two_task, &n) == 1) {
      text = f->two_task;
      length = static_cast<int32_t>(n);
    }
  }

  if (text == nullptr || length == 0) {
    // Nothing to connect to: the caller's first row decides, or the default
    // table's first row opens a server bequeathed to this process.
    const ifcdef *table = caller_table ? own : gytdfn;
    row = table;
    text = nullptr;
    if (!caller_table && table != nullptr && client && !end_row(table) &&
        table->ifcprf != nullptr && strcmp(table->ifcprf, qrm_prefix) == 0) {
      rc = nigini1(&f->gbl, flags, ci);
      if (rc != 0) goto done;
      f->started = true;
      f->beq = static_cast<char *>(malloc(NIGCONCBS_SIZE));
      if (f->beq == nullptr) {
        rc = NIF_NOMEM;
        goto done;
      }
      rc = nigconcbs(f->beq, &len, f->gbl);
      if (rc != 0) goto done;
      text = f->beq;
    }
  } else {
    // A text: trimmed, copied, its "qrm:" dropped.
    size_t n = length < 0 ? strlen(text) : static_cast<size_t>(length);
    while (n > 0 && blank(*text)) ++text, --n;
    while (n > 0 && blank(text[n - 1])) --n;
    char *buf = f->work;
    if (n > work_size - 1) {
      f->longcopy = static_cast<char *>(malloc(n + 1));
      if (f->longcopy == nullptr) {
        rc = NIF_NOMEM;
        goto done;
      }
      buf = f->longcopy;
    }
    memcpy(buf, text, n);
    buf[n] = '\0';
    if (n >= 4 && strncasecmp(buf, "qrm:", 4) == 0) {
      buf += 4;
      n -= 4;
      if (n == 0) {
        rc = NIF_NONAME;
        goto done;
      }
    }
    if (n == 0) {
      rc = NIF_NONAME;
      goto done;
    }
    if (memchr(buf, ':', n) == nullptr) {
      // A service name or a descriptor: resolved and completed.
      if (ci != nullptr && ci->retcode_niconi == NIF_PENDING && ci->nic_niconi != nullptr) {
        f->gbl = ci->nic_niconi->nictxgh;
      } else {
        rc = nigini1(&f->gbl, flags, ci);
        if (rc != 0) goto done;
        f->started = true;
      }
      size_t outlen = 0;
      rc = niqname(f->gbl, flags, buf, n, f->resolved, &outlen, ci);
      if (rc != 0) goto done;
      buf = f->resolved;
      n = outlen;
    }
    size_t skip = 0;
    row = choose_row(caller_table ? own : gyttab, buf, n, &skip);
    if (row == nullptr) {
      rc = NIF_NOPREFIX;
      goto done;
    }
    if (buf[0] != '(') {
      buf += skip;
      n -= skip;
      while (n > 0 && blank(*buf)) ++buf, --n;
    }
    text = buf;
    len = n;
  }

  if (row == nullptr || end_row(row) || row->ifcfun == nullptr) {
    rc = NIF_NOTABLE;
    goto done;
  }
  sisvttd(&err, row->ifcdsc);
  if (client && !caller_table && row->ifcprf != nullptr && strcmp(row->ifcprf, qrm_prefix) == 0)
    rc = nigcall(text, len, row, flags & open_flags, vector, cursor, maxlen, oserr, brk, brkctx, ci);
  else
    rc = row->ifcfun(text, len, row, flags & open_flags, vector, cursor, maxlen, oserr, brk, brkctx,
                     nullptr);

done:
  if (rc != 0) nlu_trace_failure(f->gbl, NIFTR_GYTCON, __LINE__, rc);
  free(f->beq);
  free(f->longcopy);
  // A connection made (or pending) uses the global context the front end
  // started, whatever its text was: the hold stays with it, and so does the
  // connection's session global. Anything else gives the hold back.
  if (f->started && rc != 0 && rc != NIF_PENDING) nigtrm(&f->gbl, nullptr);
  free(f);
  return rc;
}

}  // namespace
