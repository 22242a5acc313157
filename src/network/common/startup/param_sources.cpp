// The parameter sources of the standard start: the system file, the user's
// local file and the command-line texts, loaded into one table that is
// installed in the global context, and their re-reading while started.
#include <string.h>

#include "network/common/errors/error_stack.h"
#include "network/common/startup/startup_internal.h"

namespace {

// Judges a field by its size alone: a pointer with size 0 still counts as empty and is replaced.
// The text is pointed to, not copied, so it must outlive the descriptor, as the string literals
// passed here do.
void set_default(const char **field, uint32_t *size, const char *text) {
  if (*size != 0) return;
  *field = text;
  *size = static_cast<uint32_t>(strlen(text));
}

// Copies a name of the table's file list into a returned field when it
// fits with its terminator; otherwise the field stays empty.
uint32_t copy_name(const char *name, uint32_t len, char *buf) {
  buf[0] = '\0';
  // The added one is the terminator: a name of NLSTD_NAMESIZE - 1 characters just fits, one of
  // NLSTD_NAMESIZE is dropped whole rather than cut to a misleading path.
  if (len + 1 > NLSTD_NAMESIZE) return 0;
  memcpy(buf, name, len);
  buf[len] = '\0';
  return len;
}

// A count outside 1 to NLEPE_MAXERRS is treated like a zeroed record, so such a record is never
// picked for a report.
bool holds_errors(const nlepe &pe) { return pe.nlepenerrs >= 1 && pe.nlepenerrs <= NLEPE_MAXERRS; }

}  // namespace

// Loads the sources one after another into the same table, each with an error record of its own in
// rep, so a failing source does not keep the next from loading. Later assignments to
// parstatus_nlstdrep win: the command line's code replaces the local file's, and a reported system
// file failure replaces both. The field is written only on failure, so the caller must pass a
// zeroed rep or success would return garbage.
int32_t nlstdlp_load_psource(nlstdgd *, nlstdatt *att, nlpatab *tab, nlstdrep *rep) {
  att->sysstatus_nlstdatt = att->locstatus_nlstdatt = att->argvstatus_nlstdatt = NLSTD_UNUSED;
  att->syspbuf_nlstdatt[0] = att->locpbuf_nlstdatt[0] = att->argpbuf_nlstdatt[0] = '\0';
  att->syspsiz_nlstdatt = att->locpsiz_nlstdatt = att->argpsiz_nlstdatt = 0;
  const uint32_t mask = att->mask_nlstdatt;
  int32_t sysrc = 0;

  if (mask & NLSTD_SYSFILE) {
    // The defaults go into a copy, which leaves the caller's descriptor as it was given.
    nlfn fn = att->syspdesc_nlstdatt;
    set_default(&fn.nlfnsprod, &fn.nlfnspsize, "admin");
    set_default(&fn.nlfnsname, &fn.nlfnssize, "wirlex");
    set_default(&fn.nlfnename, &fn.nlfnesize, "zel");
    set_default(&fn.nlfnevname, &fn.nlfnevsize, "QRM_ADMIN");
    set_default(&fn.nlfnprod, &fn.nlfnpsize, "network");
    nlpatab *t = tab;
    sysrc = nlpains(&rep->syspe_nlstdrep, &t, 0, &fn, nullptr, 0, nullptr, nullptr, 0, nullptr);
    if (sysrc == 0) att->sysstatus_nlstdatt = NLSTD_USED;
  }

  if (mask & NLSTD_LOCFILE) {
    nlpatab *t = tab;
    int32_t rc = nlpains(&rep->locpe_nlstdrep, &t, NLPA_OPT_LOCAL, &att->locpdesc_nlstdatt,
                         nullptr, 0, nullptr, nullptr, 0, nullptr);
    if (rc == NLPA_ERR_NOFILE) {
      // The user's own file is optional.
      memset(&rep->locpe_nlstdrep, 0, sizeof rep->locpe_nlstdrep);
      att->locstatus_nlstdatt = NLSTD_UNUSED;
    } else if (rc != 0) {
      rep->parstatus_nlstdrep = rc;
      att->locstatus_nlstdatt = NLSTD_FAILED;
    } else {
      att->locstatus_nlstdatt = NLSTD_USED;
    }
  }

  if ((mask & NLSTD_ARGV) && att->argc_nlstdatt != 0) {
    nlpatab *t = tab;
    int32_t rc = nlpains(&rep->argpe_nlstdrep, &t, NLPA_OPT_ARGV, nullptr, nullptr, 0, nullptr,
                         nullptr, att->argc_nlstdatt, att->argv_nlstdatt);
    if (rc != 0) {
      rep->parstatus_nlstdrep = rc;
      att->argvstatus_nlstdatt = NLSTD_FAILED;
    } else {
      att->argvstatus_nlstdatt = NLSTD_USED;
    }
  }

  nlpainfo info;
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  // The names are read back only after all loads, because the command line may have brought in a
  // further file, and its length decides the missing system file's case below.
  if (nlpainf(&quiet, tab, &info) == 0) {
    rep->syslen_nlstdrep = copy_name(info.sysbuf_nlpainfo, info.syslen_nlpainfo, rep->sysname_nlstdrep);
    rep->loclen_nlstdrep = copy_name(info.locbuf_nlpainfo, info.loclen_nlpainfo, rep->locname_nlstdrep);
    rep->ifilen_nlstdrep = copy_name(info.ifibuf_nlpainfo, info.ifilen_nlpainfo, rep->ifiname_nlstdrep);
  }

  // The system file's failure is judged last for that reason; sysrc has carried its code past the
  // other loads.
  if (sysrc == NLPA_ERR_NOFILE) {
    att->sysstatus_nlstdatt = NLSTD_UNUSED;
    // A file included from the command line stands in for the system file.
    if (rep->ifilen_nlstdrep != 0)
      memset(&rep->syspe_nlstdrep, 0, sizeof rep->syspe_nlstdrep);
    else
      rep->parstatus_nlstdrep = NLPA_ERR_NOFILE;
  } else if (sysrc != 0) {
    att->sysstatus_nlstdatt = NLSTD_FAILED;
    rep->parstatus_nlstdrep = sysrc;
  }
  return rep->parstatus_nlstdrep;
}

// Returns 1 when the context has taken over the table, and 0 when the caller still owns it and
// must release it. A failed load never displaces a table in force, but with none in force even a
// partly loaded table is installed.
int32_t nlstdrp_replace_ptable(nlstdgd *gd, nlpatab *tab, int32_t loadstatus) {
  if (loadstatus != 0 && gd->nlsgdnpc != nullptr) return 0;
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  if (gd->nlsgdnpc != nullptr) nlpatrm(&quiet, &gd->nlsgdnpc);
  gd->nlsgdnpc = tab;
  return 1;
}

// Reads the new table rather than the context's, since the new one may not have been installed; it
// must therefore run before the caller releases that table. A source marked NLSTD_FAILED gets its
// name too, so the caller can tell which file was at fault.
void nlstd_copy_pnames(nlstdgd *, nlstdatt *att, const nlpatab *tab) {
  nlpainfo info;
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  if (tab == nullptr || nlpainf(&quiet, tab, &info) != 0) return;
  if (att->sysstatus_nlstdatt != NLSTD_UNUSED)
    att->syspsiz_nlstdatt = copy_name(info.sysbuf_nlpainfo, info.syslen_nlpainfo, att->syspbuf_nlstdatt);
  if (att->locstatus_nlstdatt != NLSTD_UNUSED)
    att->locpsiz_nlstdatt = copy_name(info.locbuf_nlpainfo, info.loclen_nlpainfo, att->locpbuf_nlstdatt);
  if (att->argvstatus_nlstdatt != NLSTD_UNUSED)
    att->argpsiz_nlstdatt = copy_name(info.ifibuf_nlpainfo, info.ifilen_nlpainfo, att->argpbuf_nlstdatt);
}

// Only the first source with errors is recorded, in the order command line, local file, system
// file. The result is the same when no record holds errors; then nothing reaches the error stack.
int32_t nlstd_param_failure(nlstdgd *gd, nlstdrep *rep) {
  struct Source {
    const nlepe *pe;
    const char *name;
    uint32_t len;
  } order[] = {
      {&rep->argpe_nlstdrep, rep->ifiname_nlstdrep, rep->ifilen_nlstdrep},
      {&rep->locpe_nlstdrep, rep->locname_nlstdrep, rep->loclen_nlstdrep},
      {&rep->syspe_nlstdrep, rep->sysname_nlstdrep, rep->syslen_nlstdrep},
  };
  for (const Source &s : order) {
    if (!holds_errors(*s.pe)) continue;
    nlstd_record(gd, s.pe, NLSTD_ERR_PARAM, s.name, s.len);
    return NLSTD_ERR_PARAM;
  }
  return NLSTD_ERR_PARAM;
}

// Builds a complete second table while the old one stays in force, then swaps. If a source fails,
// the old table remains and the new one is released after its file names were copied out. With
// NLSTD_PARAMOK the failure is returned as 0 and only the status fields of att show it.
extern "C" int32_t nlstdap(nlstdgd *gd, nlstdatt *att) {
  if (gd == nullptr || att == nullptr) return 0;
  if ((att->mask_nlstdatt & (NLSTD_ARGV | NLSTD_SYSFILE | NLSTD_LOCFILE)) == 0) return 0;
  nlstdrep rep;
  memset(&rep, 0, sizeof rep);
  nlpatab *tab = nullptr;
  nlepe pe;
  memset(&pe, 0, sizeof pe);
  int32_t rc = nlpains(&pe, &tab, NLPA_OPT_CREATE, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr);
  if (rc != 0) {
    nlerlpe(gd->nlsgdnsc, &pe);
    return rc;
  }
  int32_t status = nlstdlp_load_psource(gd, att, tab, &rep);
  nlstd_copy_pnames(gd, att, tab);
  if (nlstdrp_replace_ptable(gd, tab, status) == 0) nlpatrm(&pe, &tab);
  if (status == 0 || (att->mask_nlstdatt & NLSTD_PARAMOK)) return 0;
  return nlstd_param_failure(gd, &rep);
}
