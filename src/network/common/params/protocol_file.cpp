// The protocol file: the user's own $HOME/.protocol.zel when there is one,
// else protocol.zel searched through QRM_ADMIN, /etc and the installation
// home's network/admin directory. Both loads go into the same table.
#include <string.h>

#include "network/common/context/global_context.h"
#include "network/common/params/params_internal.h"

namespace {

// Longest HOME directory the user's file is looked for in.
constexpr size_t kHomeMax = 127;

void set_text(const char *text, const char **field, uint32_t *size) {
  *field = text;
  *size = static_cast<uint32_t>(strlen(text));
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
      // The trace engine reports the name read here (the table's system name).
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
  // The trace engine reports the name read or tried here (the table's
  // system name) once it is there.
  return nlpains(pe, tab, 0, &shared, nullptr, 0, nullptr, nullptr, 0, nullptr);
}
