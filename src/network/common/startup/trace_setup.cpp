// The trace of the standard start: a stream on the trace file named by the
// parameters (or the defaults), a trace context created on it or altered to
// it, trace collection, and the trace's configuration lines.
#include <string.h>

#include "network/common/errors/error_stack.h"
#include "network/common/startup/startup_internal.h"
#include "network/common/trace/trace.h"
#include "network/common/trace/trace_collection.h"

namespace {

// Longest directory text of the trace-collection description file.
constexpr size_t kCollDirMax = 1023;

size_t key_len(const char *key) { return key != nullptr ? strlen(key) : 0; }

// Starts trace collection for the context when the installation home names
// a description file; only its failures 512 and 513 are the start's.
int32_t start_collection(nlstdatt *att, nldtcx *cx, const char *trcname) {
  if (cx->nldtcxflag & NLDT_FLAG_EVCOLL) return 0;  // already collecting
  slerc err;
  char dir[kCollDirMax + 1];
  size_t dlen = 0;
  // Without an installation home there is no description file: skipped.
  if (snlfngenv(&err, "TUMBIX_HOME", 11, dir, sizeof dir, &dlen) != 0) return 0;
  static const char sub[] = "/network/admin";
  if (dlen + sizeof sub > sizeof dir) return 0;
  memcpy(dir + dlen, sub, sizeof sub);
  dlen += sizeof sub - 1;
  nlfn fn;
  memset(&fn, 0, sizeof fn);
  fn.nlfndname = dir;
  fn.nlfndsize = static_cast<uint32_t>(dlen);
  fn.nlfnsname = "wirlex";
  fn.nlfnssize = 6;
  fn.nlfnename = "fdf";
  fn.nlfnesize = 3;
  char path[kCollDirMax + 64];
  size_t plen = 0;
  if (nlfncons(&err, &fn, path, sizeof path, &plen) != 0) return 0;
  path[plen < sizeof path ? plen : sizeof path - 1] = '\0';
  char regid[NLSTD_REGIDSIZE + 1];
  memcpy(regid, att->procregid_nlstdatt, NLSTD_REGIDSIZE);
  regid[NLSTD_REGIDSIZE] = '\0';
  int32_t rc = nldtotinit(cx, regid, cx->nldtcxlevel, trcname, path);
  return rc == NLSTD_ERR_COLL512 || rc == NLSTD_ERR_COLL513 ? rc : 0;
}

// The banner and the configuration lines of a running trace.
void write_config(nlstdgd *gd, nlstdatt *att, nldtcx *cx) {
  nldsh *sh = cx->nldtcxsh;
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  if (att->mask_nlstdatt & NLSTD_BANNER)
    nlban2(gd, &quiet, sh, att->progname_nlstdatt, att->progsiz_nlstdatt, att->progvers_nlstdatt,
           att->progstat_nlstdatt, nullptr, 0);
  char name[NLSTD_NAMESIZE];
  nlstdsf_stream_file(sh, name, sizeof name);
  nldsfprintf(&quiet, sh, "\n--- TRACE CONFIGURATION INFORMATION FOLLOWS ---\n");
  nldsfprintf(&quiet, sh, "New trace stream is \"%s\"\n", name);
  nldsfprintf(&quiet, sh, "New trace level is %d\n", static_cast<int>(cx->nldtcxlevel));
  nldsfprintf(&quiet, sh, "--- TRACE CONFIGURATION INFORMATION ENDS ---\n");
  nldsflush(&quiet, sh);
}

}  // namespace

int32_t nlstddt_do_alter_trace(nlstdgd *gd, nlstdatt *att, nlstdrep *rep) {
  att->trcbuf_nlstdatt[0] = '\0';
  att->trcsiz_nlstdatt = 0;
  uint32_t mask = att->mask_nlstdatt;
  if ((mask & NLSTD_TRACE) == 0) return 0;
  nlepe *pe = &rep->trcpe_nlstdrep;
  const char *const *keys = att->trcparms_nlstdatt;
  nlpatab *tab = gd->nlsgdnpc;

  nlfn fn = att->trcdesc_nlstdatt;
  const bool file = nlstdcf_construct_file(&fn, tab, keys, "trace", "wirlex", "trc", nullptr, mask) == 1;
  nldsh *current = nullptr;
  if (gd->nlsgdntc != nullptr) {
    int32_t rc = nldtshget(pe, gd->nlsgdntc, &current);
    if (rc != 0) return rc;
  }

  nldsh *fresh = nullptr;
  int32_t rc = nldsinit(pe, &fresh, tab, file ? NLDS_KIND_FILE : NLDS_KIND_STDOUT, 0,
                        file ? &fn : nullptr);
  if (rc != 0) {
    rep->trcstatus_nlstdrep = rc;
  } else {
    rep->trclen_nlstdrep = nlstdsf_stream_file(fresh, rep->trcname_nlstdrep, NLSTD_NAMESIZE);
    nldtcx *created = nullptr;
    nlepe quiet;
    memset(&quiet, 0, sizeof quiet);
    if (gd->nlsgdntc != nullptr) {
      // The same file again keeps the open stream: no reopening, no truncation.
      if (current != nullptr && nlstd_same_stream(current, fresh)) nldsdestroy(&quiet, &fresh);
      rc = nldtalter(pe, gd->nlsgdntc, tab, fresh, keys[NLSTD_KEY_LEVEL], key_len(keys[NLSTD_KEY_LEVEL]),
                     keys[NLSTD_KEY_MASK], key_len(keys[NLSTD_KEY_MASK]), keys[NLSTD_KEY_FUNCS],
                     key_len(keys[NLSTD_KEY_FUNCS]));
    } else {
      rc = nldtin2(pe, &created, tab, fresh, keys[NLSTD_KEY_LEVEL], key_len(keys[NLSTD_KEY_LEVEL]),
                   keys[NLSTD_KEY_MASK], key_len(keys[NLSTD_KEY_MASK]), keys[NLSTD_KEY_FUNCS],
                   key_len(keys[NLSTD_KEY_FUNCS]));
    }
    if (rc != 0) {
      if (fresh != nullptr) nldsdestroy(&quiet, &fresh);
      rep->trcstatus_nlstdrep = rc;
    } else {
      if (fresh != nullptr && current != nullptr) nldsdestroy(&quiet, &current);
      if (created != nullptr) gd->nlsgdntc = created;
      nldtcx *cx = gd->nlsgdntc;
      int32_t coll = start_collection(att, cx, rep->trcname_nlstdrep);
      if (coll != 0) {
        // Trace collection that cannot start always fails the start.
        rep->trcstatus_nlstdrep = coll;
        nlepepe(pe, NLEPE_FAC_NETWORK, coll, NLEPE_KIND_PUSH);
        mask &= 0xBFFu;
      }
      if (cx->nldtcxlevel != 0) write_config(gd, att, cx);
    }
  }

  nldsh *now = nullptr;
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  if (gd->nlsgdntc != nullptr && nldtshget(&quiet, gd->nlsgdntc, &now) == 0)
    att->trcsiz_nlstdatt = nlstdsf_stream_file(now, att->trcbuf_nlstdatt, NLSTD_NAMESIZE);
  if (rep->trcstatus_nlstdrep != 0 && (mask & NLSTD_TRACEOK)) {
    rep->trcstatus_nlstdrep = 0;
    memset(pe, 0, sizeof *pe);
  }
  return rep->trcstatus_nlstdrep;
}

extern "C" int32_t nlstdat(nlstdgd *gd, nlstdatt *att) { return nlstd_alter_diag(gd, att, false); }
