// The standard start: the common services of the global context in their
// fixed order, one error reported at the end, and the server's start.
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/context/global_context_lock.h"
#include "network/common/datetext/date_text.h"
#include "network/common/errors/error_stack.h"
#include "network/common/hostdata/host_data.h"
#include "network/common/messages/message_context.h"
#include "network/common/startup/startup_internal.h"

namespace {

bool holds_errors(const nlepe &pe) { return pe.nlepenerrs >= 1 && pe.nlepenerrs <= NLEPE_MAXERRS; }

// Whether the log stream is the standard output.
bool log_is_stdout(nldsh *log) {
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  uint16_t kind = 0;
  // A stream that cannot be queried counts as not being the standard output.
  return nldsinfo(&quiet, log, &kind, nullptr, nullptr) == 0 && kind == NLDS_KIND_STDOUT;
}

// What a successful start writes into a log of its own: the files it read
// and the log in use.
void log_sources(nlstdgd *gd, const nlstdatt *att) {
  nldsh *log = gd->nlsgdnls;
  if ((att->mask_nlstdatt & NLSTD_BANNER) == 0 || log == nullptr || log_is_stdout(log)) return;
  struct Line {
    int32_t number;
    int32_t status;
    const char *name;
  } lines[] = {
      {NLSTD_MSG_SYSFILE, att->sysstatus_nlstdatt, att->syspbuf_nlstdatt},
      {NLSTD_MSG_LOCFILE, att->locstatus_nlstdatt, att->locpbuf_nlstdatt},
      {NLSTD_MSG_IFILE, att->argvstatus_nlstdatt, att->argpbuf_nlstdatt},
      {NLSTD_MSG_LOGFILE, att->logstatus_nlstdatt, att->logbuf_nlstdatt},
  };
  // A source whose name did not fit its buffer has an empty name here and gets no line. The count
  // of 1 is the limit nlstdlg_log_msg checks: a message text asking for two names would be
  // dropped.
  for (const Line &l : lines)
    if (l.status != NLSTD_UNUSED && l.name[0] != '\0') nlstdlg_log_msg(gd, log, l.number, 1, l.name);
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  nldsfprintf(&quiet, log, "\n");
  nldsflush(&quiet, log);
}

// Reports a failed start: the chosen record and the code, turned into the
// start's own error naming the file concerned, go to the error stack; its
// text goes to the caller's buffer and the log. The start's code.
int32_t report(nlstdgd *gd, const nlstdatt *att, nlstdrep *rep, int32_t code, const nlepe *pe,
               char *errbuf, size_t size, size_t *errlen) {
  nlercx *stack = gd->nlsgdnsc;
  // A text that the message context wrote stands as it is.
  const bool written = *errlen != 0;
  // A non-zero *errlen on entry means errbuf already holds a text, so neither the record is pushed
  // nor the text rebuilt from the stack further down.
  if (!written && pe != nullptr) nlerlpe(stack, pe);
  int32_t result = code;
  const char *name = nullptr;
  uint32_t len = 0;
  // The hundreds of the code tell which service failed: 450, for example, leaves as
  // NLSTD_ERR_PARAM and 250 as NLSTD_ERR_LOG. A code outside the three ranges is returned
  // unchanged and adds no record with a name.
  if (code >= 400 && code <= 499) {
    result = NLSTD_ERR_PARAM;
    // The included file is blamed first unless the command line loaded well, then a local file
    // that failed; the system file is what remains.
    if (rep->ifilen_nlstdrep != 0 && att->argvstatus_nlstdatt != NLSTD_USED) {
      name = rep->ifiname_nlstdrep;
      len = rep->ifilen_nlstdrep;
    } else if (rep->loclen_nlstdrep != 0 && att->locstatus_nlstdatt == NLSTD_FAILED) {
      name = rep->locname_nlstdrep;
      len = rep->loclen_nlstdrep;
    } else {
      name = rep->sysname_nlstdrep;
      len = rep->syslen_nlstdrep;
    }
  } else if (code >= 500 && code <= 599) {
    // These two codes keep their identity; the rest of the range becomes the general trace error.
    result = code == NLSTD_ERR_COLL512 || code == NLSTD_ERR_COLL513 ? code : NLSTD_ERR_TRACE;
    name = rep->trcname_nlstdrep;
    len = rep->trclen_nlstdrep;
  } else if (code >= 200 && code <= 299) {
    result = NLSTD_ERR_LOG;
    name = rep->logname_nlstdrep;
    len = rep->loglen_nlstdrep;
  }
  // No record is passed along, because pe was pushed above and would otherwise appear twice.
  if (name != nullptr) nlstd_record(gd, nullptr, result, name, len);

  if (stack != nullptr && !written && errbuf != nullptr && size != 0)
    nlerbem(stack, 1, errbuf, size, errlen);
  // The text is written through "%s", so percent signs in it are not read as conversions, and a
  // newline is added only when it has none at its end.
  if (gd->nlsgdnls != nullptr && errbuf != nullptr && *errlen != 0) {
    nlepe quiet;
    memset(&quiet, 0, sizeof quiet);
    const bool ends = errbuf[*errlen - 1] == '\n';
    nldsfprintf(&quiet, gd->nlsgdnls, ends ? "%s" : "%s\n", errbuf);
    nldsflush(&quiet, gd->nlsgdnls);
  }
  return result;
}

// The steps after the error stack exists; the start's result.
int32_t start_services(nlstdgd *gd, nlstdatt *att, nlstdrep *rep, char *errbuf, size_t size,
                       size_t *errlen) {
  // The date error is recorded before report is called, since report adds a record of its own only
  // for codes in its three ranges.
  if (nldaini(gd) != 0) {
    nlstd_record(gd, nullptr, NLSTD_ERR_DATE, nullptr, 0);
    return report(gd, att, rep, NLSTD_ERR_DATE, nullptr, errbuf, size, errlen);
  }
  if (nlifigbl(gd) != 0) return NLSTD_ERR_HOSTDATA;

  nlpatab *tab = nullptr;
  int32_t rc = nlpains(gd->nlsgdnpe, &tab, NLPA_OPT_CREATE, nullptr, nullptr, 0, nullptr, nullptr,
                       0, nullptr);
  if (rc != 0) return report(gd, att, rep, rc, gd->nlsgdnpe, errbuf, size, errlen);
  int32_t status = nlstdlp_load_psource(gd, att, tab, rep);
  // The table must be in place before the trace and the log are set up: the log looks up its keys
  // in the context's table, not in tab.
  const bool installed = nlstdrp_replace_ptable(gd, tab, status) == 1;
  nlstd_copy_pnames(gd, att, tab);

  // From here failures are only noted in rep. They are examined after the log has been settled, so
  // that the report can be written into it.
  nlstddt_do_alter_trace(gd, att, rep);
  if (nlstddl_do_alter_log(gd, att, rep) != 0) {
    // The configured log cannot be had: the default log takes the report.
    const char *keys[NLSTD_LOGKEYS];
    // With the keys cleared, the second try does not follow the parameters that led to the
    // failure, only the descriptor and the defaults. Its outcome goes to a separate record, so the
    // first failure stays in rep and is still reported. The keys are put back because att belongs
    // to the caller.
    memcpy(keys, att->logparms_nlstdatt, sizeof keys);
    memset(att->logparms_nlstdatt, 0, sizeof keys);
    nlstdrep retry;
    memset(&retry, 0, sizeof retry);
    nlstddl_do_alter_log(gd, att, &retry);
    memcpy(att->logparms_nlstdatt, keys, sizeof keys);
  }
  if ((att->mask_nlstdatt & NLSTD_BANNER) && gd->nlsgdnls != nullptr) {
    nlepe quiet;
    memset(&quiet, 0, sizeof quiet);
    nlban2(gd, &quiet, gd->nlsgdnls, att->progname_nlstdatt, att->progsiz_nlstdatt,
           att->progvers_nlstdatt, att->progstat_nlstdatt, nullptr, 0);
  }
  // The context kept an older table, so this one is still owned here; its names were copied above.
  if (!installed) {
    nlepe quiet;
    memset(&quiet, 0, sizeof quiet);
    nlpatrm(&quiet, &tab);
  }

  const uint32_t mask = att->mask_nlstdatt;
  // The order of these checks decides which of several failures is returned: messages, parameters,
  // trace, log. NLSTD_MSGOK and NLSTD_PARAMOK let the first two pass; with a tolerated parameter
  // failure and a failed log, for instance, the log is reported.
  if (rep->msgstatus_nlstdrep != 0 && !(mask & NLSTD_MSGOK))
    return report(gd, att, rep, rep->msgstatus_nlstdrep, gd->nlsgdnpe, errbuf, size, errlen);
  if (rep->parstatus_nlstdrep != 0 && !(mask & NLSTD_PARAMOK)) {
    // A null choice is possible when no record holds errors; report then works from the code and
    // the file names alone.
    const nlepe *pe = holds_errors(rep->argpe_nlstdrep)   ? &rep->argpe_nlstdrep
                      : holds_errors(rep->syspe_nlstdrep) ? &rep->syspe_nlstdrep
                      : holds_errors(rep->locpe_nlstdrep) ? &rep->locpe_nlstdrep
                                                          : nullptr;
    return report(gd, att, rep, rep->parstatus_nlstdrep, pe, errbuf, size, errlen);
  }
  if (rep->trcstatus_nlstdrep != 0)
    return report(gd, att, rep, rep->trcstatus_nlstdrep, &rep->trcpe_nlstdrep, errbuf, size, errlen);
  if (rep->logstatus_nlstdrep != 0)
    return report(gd, att, rep, rep->logstatus_nlstdrep, &rep->logpe_nlstdrep, errbuf, size, errlen);
  log_sources(gd, att);
  return 0;
}

}  // namespace

// Pushes the cause first and the start's own code after it. Without an error stack nothing is
// recorded. A null name gives a record without arguments, while an empty name still counts as one.
void nlstd_record(nlstdgd *gd, const nlepe *pe, int32_t code, const char *name, size_t len) {
  nlercx *stack = gd->nlsgdnsc;
  if (stack == nullptr) return;
  if (pe != nullptr) nlerlpe(stack, pe);
  if (name != nullptr)
    nlerrec(stack, NLEPE_FAC_NETWORK, code, 1, NLER_PTEXT, static_cast<unsigned>(len), name);
  else
    nlerrec(stack, NLEPE_FAC_NETWORK, code, 0);
}

// Reduces the many detailed codes to one for the log or one for the trace; the detail goes to the
// error stack. The zeroed rep matters, as nlstddl_do_alter_log returns a field of it that it sets
// only on failure. A null argument is taken as nothing to do.
int32_t nlstd_alter_diag(nlstdgd *gd, nlstdatt *att, bool log) {
  if (gd == nullptr || att == nullptr) return 0;
  nlstdrep rep;
  memset(&rep, 0, sizeof rep);
  if (log) {
    if (nlstddl_do_alter_log(gd, att, &rep) == 0) return 0;
    nlstd_record(gd, &rep.logpe_nlstdrep, NLSTD_ERR_LOG, rep.logname_nlstdrep, rep.loglen_nlstdrep);
    return NLSTD_ERR_LOG;
  }
  if (nlstddt_do_alter_trace(gd, att, &rep) == 0) return 0;
  nlstd_record(gd, &rep.trcpe_nlstdrep, NLSTD_ERR_TRACE, rep.trcname_nlstdrep, rep.trclen_nlstdrep);
  return NLSTD_ERR_TRACE;
}

// Starts the context, or takes one more reference to a started one. On failure the context is
// stopped again and *gdp is null, so the caller has nothing to release.
extern "C" int32_t nlstdgg(nlstdgd **gdp, nlstdatt *att, char *errbuf, size_t size,
                           size_t *errlen) {
  size_t ignored = 0;
  if (errlen == nullptr) errlen = &ignored;
  *errlen = 0;
  if (errbuf != nullptr && size != 0) errbuf[0] = '\0';
  if (gdp == nullptr || att == nullptr) return NLEM_NOCONTEXT;
  nlstdrep rep;
  memset(&rep, 0, sizeof rep);

  // Connections of several threads start the context at once: a start
  // that finds it started must not return while the first one is still
  // filling it, nor read it while the last stop releases it.
  std::lock_guard<std::recursive_mutex> hold(nlstdlock());
  // This only ever switches the setting on: a start that does not ask for it leaves an earlier
  // choice alone.
  if (att->threadsafe_nlstdatt == 1) nlthreadsafe = 1;
  nlstdini(gdp);
  nlstdgd *gd = *gdp;
  // The error record doubles as the mark of a started context. A later caller's att is not
  // applied, and its status and name fields stay untouched.
  if (gd->nlsgdnpe != nullptr) return 0;  // already started: one more reference

  int32_t result = 0;
  gd->nlsgdnpe = static_cast<nlepe *>(slalloc(sizeof(nlepe)));
  if (gd->nlsgdnpe == nullptr) {
    result = NLEM_NOMEMORY;
  } else {
    memset(gd->nlsgdnpe, 0, sizeof *gd->nlsgdnpe);
    if (gd->nlsgdnec == nullptr) {
      nlemcx *mc = nullptr;
      // There are three ways to fail. Without a context the start ends; with one, the error is
      // either forgotten under NLSTD_MSGOK or held in rep until the log can take the report.
      // nleminz may also write its text straight into errbuf.
      int32_t rc = nleminz(gd->nlsgdnpe, &mc, nullptr, errbuf, size, errlen, nullptr);
      if (rc != 0 && mc == nullptr) {
        result = rc;
      } else if (rc != 0 && (att->mask_nlstdatt & NLSTD_MSGOK)) {
        // Let pass: the context is kept and the error forgotten.
        nlepe *pe = gd->nlsgdnpe;
        // The same record serves the later steps, and a length left over in *errlen would make
        // report mistake this old text for that of a later failure.
        pe->nlepenerrs = 0;
        pe->nlepesie = 0;
        pe->nlepesrc.slercoer = 0;
        *errlen = 0;
        if (errbuf != nullptr && size != 0) errbuf[0] = '\0';
      } else if (rc != 0) {
        rep.msgstatus_nlstdrep = rc;
      }
      gd->nlsgdnec = mc;
    }
  }
  // The stack is created after the message context because it is given that context.
  if (result == 0 && gd->nlsgdnsc == nullptr)
    result = nlerinit(gd->nlsgdnpe, &gd->nlsgdnsc, gd->nlsgdnec, nullptr);
  if (result == 0) result = start_services(gd, att, &rep, errbuf, size, errlen);
  if (result == 0) return 0;
  // Whatever the caller is to learn must be in errbuf by now, as its pointer to the context is
  // taken away next.
  nlstdstp(gd);
  *gdp = nullptr;
  return result;
}

// Fills the attributes with the server's fixed names and parameter keys. They live on this stack
// frame, so the statuses and file names the start writes into them are gone on return; only the
// result and errbuf reach the caller.
extern "C" int32_t nlstdgo(nlstdgd **gd, char *errbuf, size_t size, size_t *errlen) {
  nlstdatt att;
  memset(&att, 0, sizeof att);
  att.mask_nlstdatt = NLSTD_SERVER_MASK;
  nlfn *sys = &att.syspdesc_nlstdatt;
  sys->nlfnsname = "wirlex";
  // Sizes count the characters without the terminator, 6 for "wirlex", and must change together
  // with the text.
  sys->nlfnssize = 6;
  sys->nlfnename = "zel";
  sys->nlfnesize = 3;
  nlfn *trc = &att.trcdesc_nlstdatt;
  trc->nlfnsname = "svr";
  trc->nlfnssize = 3;
  trc->nlfnename = "trc";
  trc->nlfnesize = 3;
  trc->nlfnflag = NLFN_UNIQUE;
  // The entries are matched by position, so the null has to stay to keep the later keys in their
  // slots.
  const char *const trckeys[NLSTD_TRCKEYS] = {"TRACE_FILE_SERVER",  "TRACE_DIRECTORY_SERVER",
                                              nullptr,              "TRACE_LEVEL_SERVER",
                                              "TRACE_MASK_SERVER", "TRACE_FUNCTIONS_SERVER"};
  memcpy(att.trcparms_nlstdatt, trckeys, sizeof trckeys);
  nlfn *log = &att.logdesc_nlstdatt;
  log->nlfnsname = "wirlex";
  log->nlfnssize = 6;
  log->nlfnename = "log";
  log->nlfnesize = 3;
  // The other log keys stay null from the memset; with no on/off key, nlstddl_do_alter_log skips
  // the switch and goes on to open the log.
  att.logparms_nlstdatt[NLSTD_KEY_FILE] = "LOG_FILE_SERVER";
  att.logparms_nlstdatt[NLSTD_KEY_DIR] = "LOG_DIRECTORY_SERVER";
  return nlstdgg(gd, &att, errbuf, size, errlen);
}
