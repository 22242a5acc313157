// Parameter readers of the security services. Each reads through the
// network global context the security global points to: its parameter
// table, its error record and its trace context. Names and values are
// traced cut to 127 characters.
#include "network/security/common/security_errors_lock.h"
#include "network/security/common/security_params.h"

#include <string.h>

#include <mutex>

#include "network/common/params/params.h"
#include "network/common/trace/trace.h"
#include "network/security/common/security_errors.h"
#include "network/security/common/security_texts.h"
#include "network/security/common/security_trace.h"

namespace {

const int kComponent = NA_TRC_AUTH;
const size_t kTraceText = 128;

struct Reader {
  nlstdgd *gd;
  nlepe *pe;
  nlpatab *tab;
  nldtcx *cx;
};

Reader reader(nagbl *gbl) {
  Reader r = {};
  r.gd = gbl != nullptr ? gbl->gd_nagbl : nullptr;
  if (r.gd != nullptr) {
    r.pe = r.gd->nlsgdnpe;
    r.tab = r.gd->nlsgdnpc;
    r.cx = r.gd->nlsgdntc;
  }
  return r;
}

// A counted text as a terminated one, cut to what a trace line shows.
void cut(char *buf, const char *text, size_t len) {
  if (text == nullptr) len = 0;
  if (len > kTraceText - 1) len = kTraceText - 1;
  if (len > 0) memcpy(buf, text, len);
  buf[len] = '\0';
}

// The top entry's code of the error record, or 0.
int32_t top(const nlepe *pe) {
  if (pe == nullptr || pe->nlepenerrs == 0 || pe->nlepenerrs > NLEPE_MAXERRS) return 0;
  return pe->nlepestk[pe->nlepenerrs - 1].nlertcode;
}

// Takes the lookup's entry off the error stack again: the count goes down
// when it is 1 to 5, otherwise the record is marked as underflowed.
void drop(const Reader &r) {
  if (r.pe != nullptr) nlepeje(r.pe, 1);
}

// Connections of several threads read parameters through the process's one
// error record: a lookup, the entry it pushes and the drop after it (or the
// read of the top entry) are one step for the other readers and for the
// pushes of the security errors.
std::mutex &reader_lock() { return nam_error_record_lock(); }

void trace_value(const Reader &r, uint32_t fn, const char *name, const char *value) {
  if (!nldttraced(r.cx)) return;
  nldtotrc(r.pe, r.cx, nullptr, fn, __LINE__, NLDT_LEVEL_SUPPORT, 10, kComponent, 1, 1, 0,
           NAM_MSG_PARAM_VALUE, "parameter %s = %s\n", name, value);
}

void trace_missing(const Reader &r, uint32_t fn, const char *name) {
  if (!nldttraced(r.cx)) return;
  nldtotrc(r.pe, r.cx, nullptr, fn, __LINE__, NLDT_LEVEL_SUPPORT, 10, kComponent, 1, 1, 0,
           NAM_MSG_PARAM_NOT_FOUND, "parameter %s not found\n", name);
}

void trace_failed(const Reader &r, uint32_t fn, const char *callee, int32_t code) {
  if (!nldttraced(r.cx)) return;
  nldtotrc(r.pe, r.cx, nullptr, fn, __LINE__, 1, 10, kComponent, 1, 1, 0, NAM_MSG_RETURNED,
           "%s() returned error %d\n", callee, static_cast<int>(code));
}

}  // namespace

extern "C" {

int32_t nam_gbp(nagbl *gbl, const char *name, size_t len, int32_t *out) {
  Reader r = reader(gbl);
  char shown[kTraceText];
  cut(shown, name, len);
  int32_t value = 0;
  std::unique_lock<std::mutex> hold(reader_lock());
  int32_t rc = nlpagbp(r.pe, r.tab, name, len, 0, &value);
  if (rc == NLPA_ERR_NOKEY || rc == NLPA_ERR_NOTBOOL) drop(r);
  hold.unlock();
  switch (rc) {
    case 0:
      if (out != nullptr) *out = value;
      trace_value(r, NAM_FN_GBP, shown, value ? nams_true : nams_false);
      return 0;
    case NLPA_ERR_NOKEY:
      trace_missing(r, NAM_FN_GBP, shown);
      return NAE_PARAM_NOT_FOUND;
    case NLPA_ERR_NOTBOOL:
      return NAE_PARAM_NOT_BOOLEAN;
    default:
      trace_failed(r, NAM_FN_GBP, "nlpagbp", rc);
      return NAE_PARAM_LOOKUP;
  }
}

int32_t nam_gnsp(nagbl *gbl, const char *name, size_t len, uint32_t item, const char **text,
                 size_t *textlen) {
  Reader r = reader(gbl);
  char shown[kTraceText];
  cut(shown, name, len);
  const char *v = nullptr;
  size_t vlen = 0;
  std::unique_lock<std::mutex> hold(reader_lock());
  int32_t rc = nlpagsp(r.pe, r.tab, name, len, item, &v, &vlen);
  if (rc == NLPA_ERR_NOKEY) drop(r);
  hold.unlock();
  if (rc == 0) {
    if (text != nullptr) *text = v;
    if (textlen != nullptr) *textlen = vlen;
    if (nldttraced(r.cx)) {
      char value[kTraceText];
      cut(value, v, vlen);
      trace_value(r, NAM_FN_GNSP, shown, value);
    }
    return 0;
  }
  if (rc == NLPA_ERR_NOKEY) {
    trace_missing(r, NAM_FN_GNSP, shown);
    return NAE_PARAM_NOT_FOUND;
  }
  trace_failed(r, NAM_FN_GNSP, "nlpagsp", rc);
  return NAE_PARAM_LOOKUP;
}

int32_t nam_gic(nagbl *gbl, const char *name, size_t len, int32_t strict, uint32_t *count) {
  Reader r = reader(gbl);
  char shown[kTraceText];
  cut(shown, name, len);
  if (count != nullptr) *count = 0;
  uint32_t n = 0;
  std::unique_lock<std::mutex> hold(reader_lock());
  int32_t rc = nlpagvc(r.pe, r.tab, name, len, &n);
  // A plain value (427) is a list of one item: its 427 is an answer, not
  // a failure, so it leaves the error stack as a missing one (408) does.
  if (rc == NLPA_ERR_NOKEY || rc == NLPA_ERR_PARENS) drop(r);
  const int32_t failed = rc != 0 ? top(r.pe) : 0;
  hold.unlock();
  if (rc == 0) {
    if (count != nullptr) *count = n;
    if (nldttraced(r.cx))
      nldtotrc(r.pe, r.cx, nullptr, NAM_FN_GIC, __LINE__, NLDT_LEVEL_SUPPORT, 10, kComponent, 1,
               1, 0, NAM_MSG_PARAM_COUNT, "parameter %s has %u items\n", shown,
               static_cast<unsigned>(n));
    return 0;
  }
  if (rc == NLPA_ERR_NOKEY) {
    trace_missing(r, NAM_FN_GIC, shown);
    return strict == 1 ? NAE_PARAM_NOT_FOUND : 0;
  }
  if (rc == NLPA_ERR_PARENS) {
    const char *v = nullptr;
    size_t vlen = 0;
    nlepe scratch = {};
    if (nlpagsp(&scratch, r.tab, name, len, 1, &v, &vlen) == 0 && vlen > 0) {
      if (count != nullptr) *count = 1;
      return 0;
    }
    return strict == 1 ? NAE_PARAM_NOT_LIST : 0;
  }
  trace_failed(r, NAM_FN_GIC, "nlpagvc", failed);
  return NAE_LIST_COUNT;
}

}  // extern "C"
