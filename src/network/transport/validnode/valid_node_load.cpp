// Loading the valid-node data of one protocol from the protocol parameter
// file: whether checking is on, and the invited or the excluded list.
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "network/transport/framework/transport_internal.h"
#include "network/transport/validnode/valid_nodes.h"

namespace {

// The transport error of valid-node parameters that cannot be used.
constexpr int32_t kBadAddress = NTE_BADADDR;

void set_text(const char *text, const char **field, uint32_t *size) {
  *field = text;
  *size = static_cast<uint32_t>(strlen(text));
}

// The value of "<protocol>.<name>", or false when absent (or the key does
// not fit).
bool get_value(nlpatab *tab, const char *protocol, const char *name, const char **text,
               size_t *len) {
  char key[128];
  const int n = snprintf(key, sizeof key, "%s.%s", protocol, name);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof key) return false;
  nlepe quiet;
  memset(&quiet, 0, sizeof quiet);
  return nlpagsp(&quiet, tab, key, static_cast<size_t>(n), 0, text, len) == 0;
}

// Checking asked for and impossible: no lists, only the loopback host.
int32_t unusable(nlstdgd *gd, ntvlst *vl) {
  nlpatab *keep = vl->ntvlpar;
  vl->ntvlpar = nullptr;
  ntvlclr(vl);
  vl->ntvlpar = keep;  // other protocol parameters (no-delay) stay readable
  vl->ntvlmode = NTVL_LOOPBACK;
  nttrc(gd, NTFN_VLLT, NLDT_LEVEL_ERR,
        "valid-node parameters unusable (error %d): only 127.0.0.1 may connect", kBadAddress);
  return kBadAddress;
}

// The search reports a failure of its own (memory) as a missing file: a
// file that is there and readable was not really missing.
bool readable_yet_unread(nlpatab *tab) {
  nlpainfo info;
  memset(&info, 0, sizeof info);
  if (tab == nullptr || nlpainf(nullptr, tab, &info) != 0 || info.syslen_nlpainfo == 0) return false;
  struct stat st;
  return stat(info.sysbuf_nlpainfo, &st) == 0 && S_ISREG(st.st_mode) &&
         access(info.sysbuf_nlpainfo, R_OK) == 0;
}

}  // namespace

extern "C" int32_t ntvllt(nlstdgd *gd, ntvlst *vl, const char *protocol) {
  nlfn fn;
  memset(&fn, 0, sizeof fn);
  set_text("network", &fn.nlfnprod, &fn.nlfnpsize);
  set_text("admin", &fn.nlfnsprod, &fn.nlfnspsize);
  set_text("protocol", &fn.nlfnsname, &fn.nlfnssize);
  set_text("zel", &fn.nlfnename, &fn.nlfnesize);
  set_text("QRM_ADMIN", &fn.nlfnevname, &fn.nlfnevsize);
  fn.nlfnflag = NLFN_MUSTEXIST;
  nlepe pe;
  memset(&pe, 0, sizeof pe);
  const int32_t rc = nlpains(&pe, &vl->ntvlpar, 0, &fn, nullptr, 0, nullptr, nullptr, 0, nullptr);
  // Out of memory part way, the checking key itself may be what was lost.
  if (rc == NLPA_ERR_NOMEM || (rc == NLPA_ERR_NOFILE && readable_yet_unread(vl->ntvlpar)))
    return unusable(gd, vl);
  if (rc == NLPA_ERR_NOFILE || vl->ntvlpar == nullptr) {
    // No file to read: nobody asked for checking.
    if (vl->ntvlpar != nullptr) nlpatrm(nullptr, &vl->ntvlpar);
    vl->ntvlmode = NTVL_OFF;
    nttrc(gd, NTFN_VLLT, NLDT_LEVEL_USER,
          "protocol file not loaded (error %d): valid-node checking off", rc);
    return 0;
  }
  const char *text = nullptr;
  size_t len = 0;
  if (!get_value(vl->ntvlpar, protocol, "validnode_checking", &text, &len) || len < 3 ||
      strncasecmp(text, "yes", 3) != 0) {
    vl->ntvlmode = NTVL_OFF;
    nttrc(gd, NTFN_VLLT, NLDT_LEVEL_USER, "%s valid-node checking off", protocol);
    return 0;
  }
  // Checking is asked for. A file damaged elsewhere may have lost a line of
  // the lists: its lists are not trusted.
  if (rc != 0) return unusable(gd, vl);
  int32_t which = NTVL_LIST_INVITED;
  if (!get_value(vl->ntvlpar, protocol, "invited_nodes", &text, &len)) {
    which = NTVL_LIST_EXCLUDED;
    if (!get_value(vl->ntvlpar, protocol, "excluded_nodes", &text, &len))
      return unusable(gd, vl);
  }
  if (ntvllhs(gd, vl, text, len, which) != 0) return unusable(gd, vl);
  vl->ntvlmode = static_cast<uint8_t>(which == NTVL_LIST_INVITED ? NTVL_INVITED : NTVL_EXCLUDED);
  nttrc(gd, NTFN_VLLT, NLDT_LEVEL_USER, "valid-node checking on with the %s list",
        which == NTVL_LIST_INVITED ? "invited" : "excluded");
  return 0;
}
