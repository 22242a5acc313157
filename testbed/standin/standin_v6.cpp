// The stand-in server's answers to the binds, defines and describes of the
// older protocol levels: every cursor describes the same select list and
// has the same bind variables, of the counts TUMBIX_STANDIN_SHAPE gives
// ("columns=N binds=M", default 3 and 2; "shortnames" makes the describe
// of many items report one byte of names fewer than its items' names
// take; "stallat=N" makes the describe from item N on return no items
// while it still counts them all). When the session keeps a call
// log, each call is also written to v6.log beside it, one line a call, so
// that tests can see how the client cut its batches:
//   34 POS COUNT VALUES SIZES   binds by position (11 the same for defines):
//                               first position, count, value descriptor
//                               bytes, the maximum sizes comma-separated
//   38 NUMBER VALUES SIZE       bind by number (37: NAME instead of NUMBER)
//   10 POS / 35 POS / 43 POS    describes and bind names
//   62 POS                      bind names in a batch (from allrsv1)
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "standin/standin.h"
#include "standin/standin_cursors.h"

namespace {

struct shape {
  int columns = 3;
  int binds = 2;
  bool short_names = false;
  int stall_at = 0;  // first item the describe never returns; 0: none
};

shape read_shape() {
  shape sh;
  const char *env = getenv("TUMBIX_STANDIN_SHAPE");
  if (env == nullptr) return sh;
  const char *c = strstr(env, "columns=");
  const char *b = strstr(env, "binds=");
  if (c != nullptr) sh.columns = atoi(c + 8);
  if (b != nullptr) sh.binds = atoi(b + 6);
  sh.short_names = strstr(env, "shortnames") != nullptr;
  if (const char *st = strstr(env, "stallat=")) sh.stall_at = atoi(st + 8);
  if (sh.columns < 0 || sh.columns > 1000) sh.columns = 3;
  if (sh.binds < 0 || sh.binds > 1000) sh.binds = 2;
  return sh;
}

void log_line(const standin_session *s, const std::string &line) {
  if (s->call_log.empty()) return;
  const size_t slash = s->call_log.rfind('/');
  const std::string path =
      (slash == std::string::npos ? std::string() : s->call_log.substr(0, slash + 1)) + "v6.log";
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    // A short write loses a line of the log, nothing else.
  }
  close(fd);
}

std::string sizes(const oacdef *oacs, int32_t n) {
  std::string out;
  for (int32_t i = 0; oacs != nullptr && i < n; ++i) {
    if (i != 0) out += ",";
    out += std::to_string(oacs[i].oacmxl);
  }
  return out.empty() ? "-" : out;
}

// Column k (from 1) of the select list: C1 text of 30, C2 a number (10,
// -2), C3 raw of 100, C4 long raw of 100000, then text of k bytes; every
// third may be null.
void column(int k, udsdef *u, std::string *name) {
  memset(u, 0, sizeof *u);
  *name = "C" + std::to_string(k);
  oacdef &o = u->udsoac;
  switch (k) {
    case 1: o.oacdty = 1; o.oacmxl = 30; break;
    case 2: o.oacdty = 2; o.oacmxl = 22; o.oacpre = 10; o.oacscl = -2; break;
    case 3: o.oacdty = 23; o.oacmxl = 100; break;
    case 4: o.oacdty = 24; o.oacmxl = 100000; break;
    default: o.oacdty = 1; o.oacmxl = static_cast<uint32_t>(k); break;
  }
  u->udsnul = k % 3 == 0 ? 1 : 0;
  u->udscnl = static_cast<uint8_t>(name->size());
}

const char *text_of(int32_t e) {
  switch (e) {
    case 1007: return "ZEL-01007: variable not in select list";
    case 1006: return "ZEL-01006: bind variable does not exist";
    default: return "ZEL-01012: not logged on";
  }
}

int32_t fail(ttcpeer_call *call, int32_t e) {
  call->text = text_of(e);
  call->textlen = static_cast<uint32_t>(strlen(call->text));
  return e;
}

int32_t describe_one(const standin_session *s, ttcpeer_call *call, const shape &sh) {
  dscdef *d = static_cast<dscdef *>(call->record);
  log_line(s, "10 " + std::to_string(d->dscpos));
  if (d->dscpos > sh.columns) return fail(call, 1007);
  udsdef u;
  std::string name;
  column(d->dscpos, &u, &name);
  const uint32_t size = u.udsoac.oacmxl > 65535 ? 65535 : u.udsoac.oacmxl;
  if (d->dscmaxbl != nullptr) *d->dscmaxbl = static_cast<uint16_t>(size);
  if (d->dsclastl != nullptr) *d->dsclastl = 0;
  if (d->dscerr != nullptr) *d->dscerr = 0;
  if (d->dscdtypp != nullptr) *d->dscdtypp = u.udsoac.oacdty;
  standin_put_name(d->dscnmb, d->dscnml, d->dscrnml, name);
  if (d->dscmaxdbl != nullptr) *d->dscmaxdbl = static_cast<uint16_t>(size);
  if (d->dscpre != nullptr) *d->dscpre = u.udsoac.oacpre;
  if (d->dscscl != nullptr) *d->dscscl = u.udsoac.oacscl;
  if (d->dscnul != nullptr) *d->dscnul = u.udsnul;
  return 0;
}

int32_t describe_many(const standin_session *s, ttcpeer_call *call, const shape &sh) {
  dsadef *d = static_cast<dsadef *>(call->record);
  log_line(s, "43 " + std::to_string(d->dsapos));
  if (d->dsarnit != nullptr) *d->dsarnit = static_cast<uint16_t>(sh.columns);
  uint16_t n = 0;
  int32_t used = 0;
  for (int k = d->dsapos; k <= sh.columns && n < d->dsanuds && d->dsauds != nullptr; ++k) {
    if (sh.stall_at > 0 && k >= sh.stall_at) break;
    std::string name;
    column(k, &d->dsauds[n], &name);
    if (used + static_cast<int32_t>(name.size()) > d->dsanml || d->dsanmb == nullptr) break;
    memcpy(d->dsanmb + used, name.data(), name.size());
    used += static_cast<int32_t>(name.size());
    ++n;
  }
  if (d->dsarnuds != nullptr) *d->dsarnuds = n;
  if (sh.short_names && used > 0) --used;
  if (d->dsarnml != nullptr) *d->dsarnml = static_cast<uint16_t>(used);
  return 0;
}

int32_t bind_names(const standin_session *s, ttcpeer_call *call, const shape &sh) {
  gbvdef *g = static_cast<gbvdef *>(call->record);
  log_line(s, "35 " + std::to_string(g->gbvpos));
  if (g->gbvpos > sh.binds) return fail(call, 1006);
  standin_put_name(g->gbvvrn, g->gbvvrml, g->gbvvrcl, "B" + std::to_string(g->gbvpos));
  standin_put_name(g->gbvidn, g->gbvidml, g->gbvidcl, "I" + std::to_string(g->gbvpos));
  if (g->gbvtype != nullptr) *g->gbvtype = 1;
  return 0;
}

// Code 62 with option 4: the names of the bind variables from the
// position in allrsv1 on, as many as fit the descriptions and both name
// buffers (bind k is named Bk, its indicator Ik).
int32_t bind_names_many(const standin_session *s, ttcpeer_call *call, const shape &sh) {
  alldef *a = static_cast<alldef *>(call->record);
  if (a->allopt != 4) return fail(call, 1010);
  const int32_t first = static_cast<int32_t>(a->allrsv1);
  log_line(s, "62 " + std::to_string(first));
  if (a->allrnbi != nullptr) *a->allrnbi = static_cast<uint16_t>(sh.binds);
  uint16_t n = 0;
  int32_t bused = 0, iused = 0;
  for (int k = first; k <= sh.binds && n < a->allnudb && a->alludb != nullptr; ++k) {
    const std::string b = "B" + std::to_string(k), i = "I" + std::to_string(k);
    if (a->allbnm == nullptr || a->allinm == nullptr ||
        bused + static_cast<int32_t>(b.size()) > a->allbnml ||
        iused + static_cast<int32_t>(i.size()) > a->allinl)
      break;
    memcpy(a->allbnm + bused, b.data(), b.size());
    memcpy(a->allinm + iused, i.data(), i.size());
    bused += static_cast<int32_t>(b.size());
    iused += static_cast<int32_t>(i.size());
    udbdef &u = a->alludb[n++];
    memset(&u, 0, sizeof u);
    u.udbpos = static_cast<uint8_t>(k);
    u.udbbnml = static_cast<uint8_t>(b.size());
    u.udbinml = static_cast<uint8_t>(i.size());
  }
  if (a->allrnudb != nullptr) *a->allrnudb = n;
  if (a->allrbnl != nullptr) *a->allrbnl = static_cast<uint16_t>(bused);
  if (a->allrinl != nullptr) *a->allrinl = static_cast<uint16_t>(iused);
  return 0;
}

}  // namespace

bool standin_v6_handles(int fcn) {
  return fcn == 34 || fcn == 37 || fcn == 38 || fcn == 11 || fcn == 10 || fcn == 35 ||
         fcn == 43 || fcn == 62;
}

int32_t standin_v6_answer(standin_session *s, ttcpeer_call *call) {
  if (!s->logged_on) return fail(call, 1012);
  const shape sh = read_shape();
  switch (call->fcn) {
    case 34: {
      const brpdef *b = static_cast<const brpdef *>(call->record);
      log_line(s, "34 " + std::to_string(b->brppos) + " " + std::to_string(b->brpnac) + " " +
               std::to_string(b->brpacl) + " " + sizes(b->brpoac, b->brpnac));
      return 0;
    }
    case 11: {
      const dfndef *d = static_cast<const dfndef *>(call->record);
      log_line(s, "11 " + std::to_string(d->dfnpos) + " " + std::to_string(d->dfnnac) + " " +
               std::to_string(d->dfnacl) + " " + sizes(d->dfnoac, d->dfnnac));
      return 0;
    }
    case 38: {
      const brndef *b = static_cast<const brndef *>(call->record);
      log_line(s, "38 " + std::to_string(b->brnbvn) + " " + std::to_string(b->brnacl) + " " +
               sizes(b->brnoac, 1));
      return 0;
    }
    case 37: {
      const brvdef *b = static_cast<const brvdef *>(call->record);
      const std::string name(b->brvnam != nullptr ? b->brvnam : "",
                             b->brvnam != nullptr && b->brvnml > 0 ? static_cast<size_t>(b->brvnml) : 0);
      log_line(s, "37 " + name + " " + std::to_string(b->brvacl) + " " + sizes(b->brvoac, 1));
      return 0;
    }
    case 10:
      return describe_one(s, call, sh);
    case 35:
      return bind_names(s, call, sh);
    case 43:
      return describe_many(s, call, sh);
    case 62:
      return bind_names_many(s, call, sh);
    default:
      return fail(call, 1010);
  }
}
