// The protocol file: the user's own $HOME/.protocol.zel when there is one,
// else protocol.zel searched through QRM_ADMIN, /etc and the installation
// home's network/admin directory. Both loads go into the same table.
#include <string.h>

#include "network/common/context/global_context.h"
#include "network/common/params/params_internal.h"
#include "network/common/trace/trace.h"

namespace {

// Longest HOME directory the user's file is looked for in.
constexpr size_t kHomeMax = 127;

void set_text(const char *text, const char **field, uint32_t *size) {
  *field = text;
  *size = static_cast<uint32_t>(strlen(text));
}

// Trace texts of facility 37 (the network message file "nlt").
enum {
  kFnLoad = 1010,     // the function name, "nlpaload"
  kMsgRead = 1011,    // the name of the protocol file read
  kMsgTried = 1012,   // the name of the protocol file read or tried
};

// Traces the table's system name, the file the last load read or tried, at
// the administrator's level when the process trace is on. A trace failure
// is never the load's: it goes to a record of its own.
void trace_name(nlstdgd *gd, nlpatab *tab, uint32_t msg, uint32_t line) {
  if (gd == nullptr || !nldttraced(gd->nlsgdntc)) return;
  nlepe scratch;
  memset(&scratch, 0, sizeof scratch);
  nlpainfo info;
  if (nlpainf(&scratch, tab, &info) != 0 || info.syslen_nlpainfo == 0) return;
  nldtotrc(&scratch, gd->nlsgdntc, nullptr, kFnLoad, line, NLDT_LEVEL_ADMIN, 0, msg, "%s",
           info.sysbuf_nlpainfo);
}

}  // namespace

extern "C" int32_t nlpaload(nlstdgd *gd, nlpatab **tab) {
  nlepe *pe = gd != nullptr ? gd->nlsgdnpe : nullptr;
  if (tab == nullptr) return nlpafail(pe, NLPA_ERR_NOTABLE);
  char home[kHomeMax + 1];
  size_t homelen = 0;
  slerc err;
  if (snlfnhdir(&err, home, sizeof home, &homelen) == 0 && homelen != 0) {
    nlfn own;
    memset(&own, 0, sizeof own);
    own.nlfndname = home;
    own.nlfndsize = static_cast<uint32_t>(homelen);
    set_text(".protocol", &own.nlfnsname, &own.nlfnssize);
    set_text("zel", &own.nlfnename, &own.nlfnesize);
    // The user's file is optional: its errors are not the caller's.
    nlepe quiet;
    memset(&quiet, 0, sizeof quiet);
    if (nlpains(&quiet, tab, 0, &own, nullptr, 0, nullptr, nullptr, 0, nullptr) == 0) {
      trace_name(gd, *tab, kMsgRead, __LINE__);
      return 0;
    }
  }
  nlfn shared;
  memset(&shared, 0, sizeof shared);
  set_text("QRM_ADMIN", &shared.nlfnevname, &shared.nlfnevsize);
  set_text("/etc", &shared.nlfndname, &shared.nlfndsize);
  set_text("network", &shared.nlfnprod, &shared.nlfnpsize);
  set_text("admin", &shared.nlfnsprod, &shared.nlfnspsize);
  set_text("protocol", &shared.nlfnsname, &shared.nlfnssize);
  set_text("zel", &shared.nlfnename, &shared.nlfnesize);
  shared.nlfnflag = NLFN_MUSTEXIST;
  const int32_t rc = nlpains(pe, tab, 0, &shared, nullptr, 0, nullptr, nullptr, 0, nullptr);
  if (*tab != nullptr) trace_name(gd, *tab, kMsgTried, __LINE__);
  return rc;
}
