// The log of the standard start: a stream on the log file named by the
// parameters (or the defaults), tried for appending before it replaces the
// log in force, and the messages the start writes into it.
#include <stdarg.h>
#include <string.h>

#include "core/messages/message_files_lock.h"
#include "network/common/errors/error_stack.h"
#include "network/common/files/os_files.h"
#include "network/common/messages/message_context.h"
#include "network/common/params/params.h"
#include "network/common/startup/startup_internal.h"

namespace {

// Room of a log message's text.
constexpr size_t kLogMsgSize = 254;

// Whether a message text is a safe format for n text arguments: no
// conversion but "%%" and at most n "%s".
bool text_format_ok(const char *text, int32_t n) {
  for (const char *p = strchr(text, '%'); p != nullptr; p = strchr(p + 2, '%')) {
    if (p[1] == '%') continue;
    if (p[1] != 's' || n-- <= 0) return false;  // also a lone "%" at the end
  }
  return true;
}

// Tries to open the log file for appending, as the log's first write will.
int32_t try_append(nlstdrep *rep, nldsh *stream) {
  char name[NLSTD_NAMESIZE];
  uint32_t len = nlstdsf_stream_file(stream, name, sizeof name);
  slerc err;
  snlfohr out;
  if (len != 0 && snlfohd(&err, SNLF_WRITE | SNLF_APPEND, name, len, &out) == 0) {
    snlfchd(&err, out.snlfohrhdl);
    return 0;
  }
  nlepe *pe = &rep->logpe_nlstdrep;
  if (len != 0) {
    pe->nlepesrc = err;
    pe->nlepesemfi = NLEPE_FAC_OS;
  }
  return nlepepe(pe, NLEPE_FAC_NETWORK, NLSTD_ERR_LOGAPPEND, NLEPE_KIND_PUSH);
}

}  // namespace

int32_t nlstddl_do_alter_log(nlstdgd *gd, nlstdatt *att, nlstdrep *rep) {
  att->logbuf_nlstdatt[0] = '\0';
  att->logsiz_nlstdatt = 0;
  att->logstatus_nlstdatt = NLSTD_UNUSED;
  const uint32_t mask = att->mask_nlstdatt;
  if ((mask & NLSTD_LOG) == 0) return 0;
  nlepe *pe = &rep->logpe_nlstdrep;
  const char *const *keys = att->logparms_nlstdatt;
  nlpatab *tab = gd->nlsgdnpc;
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);

  int32_t on = 1;
  const char *onoff = keys[NLSTD_KEY_ONOFF];
  if (onoff != nullptr && tab != nullptr && nlpagbp(&quiet, tab, onoff, strlen(onoff), 0, &on) == 0 &&
      on == 0) {
    if (gd->nlsgdnls != nullptr) nldsdestroy(&quiet, &gd->nlsgdnls);
    gd->nlsgdnls = nullptr;
  } else {
    nlfn fn = att->logdesc_nlstdatt;
    const bool file = nlstdcf_construct_file(&fn, tab, keys, "log", "wirlex", "log", nullptr, mask) == 1;
    nldsh *fresh = nullptr;
    // A log keeps what earlier runs wrote: its file is appended to.
    int32_t rc = nldsinit(pe, &fresh, tab, file ? NLDS_KIND_FILE : NLDS_KIND_STDOUT,
                          file ? NLDS_ATTR_APPEND : 0, file ? &fn : nullptr);
    if (rc != 0) {
      rep->logstatus_nlstdrep = rc;
    } else {
      rep->loglen_nlstdrep = nlstdsf_stream_file(fresh, rep->logname_nlstdrep, NLSTD_NAMESIZE);
      if (gd->nlsgdnls != nullptr && nlstd_same_stream(gd->nlsgdnls, fresh)) {
        nldsdestroy(&quiet, &fresh);
        att->logstatus_nlstdatt = NLSTD_USED;
      }
      if (fresh != nullptr) {
        if (!(mask & NLSTD_NOLOGTEST) && file && (rc = try_append(rep, fresh)) != 0) {
          rep->logstatus_nlstdrep = rc;
          nldsdestroy(&quiet, &fresh);
        } else {
          att->logstatus_nlstdatt = NLSTD_USED;
          if (gd->nlsgdnls != nullptr) nldsdestroy(&quiet, &gd->nlsgdnls);
          gd->nlsgdnls = fresh;
        }
      }
    }
  }
  att->logsiz_nlstdatt = nlstdsf_stream_file(gd->nlsgdnls, att->logbuf_nlstdatt, NLSTD_NAMESIZE);
  return rep->logstatus_nlstdrep;
}

extern "C" int32_t nlstdal(nlstdgd *gd, nlstdatt *att) { return nlstd_alter_diag(gd, att, true); }

void nlstdlg_log_msg(nlstdgd *gd, nldsh *stream, int32_t number, int32_t ntexts, ...) {
  char text[kLogMsgSize + 2];
  size_t len = 0;
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  const nlemf *f = nlemfsearch(gd->nlsgdnec, NLEPE_FAC_NETWORK);
  if (f == nullptr) return;
  {
    // The lookup's status is the handle's: no other thread's lookup through
    // the facility comes between the two.
    std::lock_guard<std::recursive_mutex> hold(lmshdmutex(&f->nlemfmhd));
    if (nlemgmz(&quiet, gd->nlsgdnec, NLEPE_FAC_NETWORK, number, nullptr, 0, 0, 0, text,
                kLogMsgSize, &len) != 0 ||
        len == 0 || f->nlemfmhd.lmshderr == LMSE_NOTFOUND)
      return;
  }
  // The text comes from an installed file: it is used as a format only when
  // it asks for no more than the texts given.
  if (!text_format_ok(text, ntexts)) return;
  text[len++] = '\n';
  text[len] = '\0';
  va_list args;
  va_start(args, ntexts);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  nldsvfprintf(&quiet, stream, text, args);
#pragma GCC diagnostic pop
  va_end(args);
  nldsflush(&quiet, stream);
}
