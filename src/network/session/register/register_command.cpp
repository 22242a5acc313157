// The commands: register (with the load), withdraw and debug, each sent to
// every listener of the handle.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "network/common/nvtree/nvtree.h"
#include "network/session/global/session_internal.h"
#include "network/session/register/register_internal.h"

namespace {

const char kRegister[] = "service_register";

// Elements added to the command when they have a value, in the order of
// the listener's command table.
enum { E_SERVICE, E_INFO, E_DISPLAY, E_SERVICE_ID, E_CLASS, E_GLOBAL_NAME, E_COUNT };
const char *const kElementNames[E_COUNT] = {"SERVICE",    "INFO",  "DISPLAY",
                                            "SERVICE_ID", "CLASS", "GLOBAL_NAME"};

// Appends (name=value) to root. The value is set as an atom rather than
// parsed, so blanks in a display name or an information text need no
// quoting.
uint32_t append(nlnvb *root, const char *name, const char *value) {
  char text[64];
  const int n = snprintf(text, sizeof text, "(%s=x)", name);
  nlnvse se{};
  nlnvb *item = nullptr;
  uint32_t rc = nlnvcrb(text, static_cast<uint32_t>(n), &item, &se);
  if (rc == 0) rc = nlnvuva(item, value, static_cast<uint32_t>(strlen(value)));
  if (rc == 0) rc = nlnvibb(item, root);
  if (rc != 0 && item != nullptr) nlnvdeb(item);
  return rc;
}

// The command text for listener i into out (NSGI_BUFSIZE bytes): 0, -1
// (name-value failure) or 1 (longer than the buffer).
int32_t build(nsgihdl *hdl, uint16_t i, char *out, uint32_t *length) {
  char text[3 * NSGI_BUFSIZE];
  const nsgidat *dat = hdl->dat_nsgihdl;
  int n;
  if ((hdl->flags_nsgihdl & NSGI_DEBUG) != 0) {
    n = snprintf(text, sizeof text, "(CONNECT_DATA=(COMMAND=%s))", "debug");
  } else if ((hdl->flags_nsgihdl & NSGI_QUIT) != 0) {
    n = snprintf(text, sizeof text, "(CONNECT_DATA=(COMMAND=service_quit))");
  } else {
    const int f = ((hdl->flags_nsgihdl & NSGI_PERSISTENT) != 0 ? 2 : 0) +
                  (dat != nullptr && dat->block_nsgidat != 0 ? 1 : 0);
    n = snprintf(text, sizeof text,
                 "(CONNECT_DATA=(COMMAND=%s)%s(LOAD=%d)(MAXLOAD=%d)(SHUTDOWN_NOTIFY=%s)(FLAGS=%d))",
                 kRegister, hdl->ownadr_nsgihdl,
                 dat != nullptr ? static_cast<int>(dat->curload_nsgidat) : 0,
                 dat != nullptr ? static_cast<int>(dat->maxload_nsgidat) : 0,
                 dat != nullptr && dat->notify_nsgidat != 0 ? "ON" : "OFF", f);
  }
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) return NSGI_NOADDR;
  nlnvse se{};
  nlnvb *root = nullptr;
  if (nlnvcrb(text, static_cast<uint32_t>(n), &root, &se) != 0) return NSGI_FAIL;
  char sid[NLUID_TEXT_SIZE];
  nluits(&hdl->servid_nsgihdl[i], sid);
  const char *values[E_COUNT] = {
      hdl->serv_nsgihdl,
      dat != nullptr ? dat->info_nsgidat : nullptr,
      dat != nullptr ? dat->disp_nsgidat : nullptr,
      sid,
      hdl->class_nsgihdl,
      hdl->gbname_nsgihdl,
  };
  uint32_t rc = 0;
  for (int e = 0; e < E_COUNT && rc == 0; ++e)
    if (values[e] != nullptr && values[e][0] != '\0') rc = append(root, kElementNames[e], values[e]);
  if (rc == 0) rc = nlnvcrs(root, out, NSGI_BUFSIZE, length);
  nlnvdeb(root);
  if (rc == NLNVE_SMALL) return NSGI_NOADDR;
  return rc == 0 ? 0 : NSGI_FAIL;
}

// Sends the handle's current command to every listener.
int32_t send_all(nsgihdl **hdlp) {
  nsgihdl *hdl = *hdlp;
  int32_t last = NSGI_NOADDR;
  hdl->sucnum_nsgihdl = 0;
  for (uint16_t i = 0; i < hdl->lsnnum_nsgihdl; ++i) {
    char cmd[NSGI_BUFSIZE];
    uint32_t len = 0;
    last = build(hdl, i, cmd, &len);
    if (last == 0) last = nsgisend(hdl, i, cmd, len, 0);
    nttrc(hdl->npd_nsgihdl, NSFN_GIREG, 6, "listener %u: %d\n", i + 1u, static_cast<int>(last));
    hdl->res_nsgihdl[i].res_nsgires = last;
    if (last != 0) continue;
    ++hdl->sucnum_nsgihdl;
    const int32_t info = nsgigetinfo(hdl, i);
    if (info != 0) {
      hdl->res_nsgihdl[i].res_nsgires = info;
      nttrc(hdl->npd_nsgihdl, NSFN_GIREG, 6, "listener %u: reply not read\n", i + 1u);
    }
  }
  // A handle whose call is still under way stays: the event layer holds
  // its caller handle and will report the completion to it.
  bool calling = false;
  for (uint16_t i = 0; i < hdl->lsnnum_nsgihdl; ++i)
    if (hdl->res_nsgihdl[i].state_nsgires == NSGIRES_CALLING) calling = true;
  if (hdl->sucnum_nsgihdl == 0) {
    if (!calling) nsgidsty(hdlp);
    return last;
  }
  return 0;
}

// Sends with flag set for this command only.
int32_t send_flagged(nsgihdl **hdlp, uint16_t flag) {
  nsgihdl *hdl = *hdlp;
  const uint16_t before = hdl->flags_nsgihdl;
  hdl->flags_nsgihdl = static_cast<uint16_t>(before | flag);
  const int32_t rc = send_all(hdlp);
  // A command that reached no listener destroyed the handle.
  if (*hdlp != nullptr) (*hdlp)->flags_nsgihdl = before;
  return rc;
}

}  // namespace

extern "C" {

int32_t nsgireg(nsgihdl **hdlp, nsgirinf *rinf, nsgidat *dat, nlstdgd *npd, nsgbu *gbl) {
  if (hdlp == nullptr) return NSGIE_BADHANDLE;
  const bool created = *hdlp == nullptr;
  if (created) {
    nsgihdl *hdl = static_cast<nsgihdl *>(nsgizal(sizeof(nsgihdl)));
    if (hdl == nullptr) return NSGIE_NOMEM;
    *hdlp = hdl;
    int32_t rc = nsgiini(hdl, npd, gbl);
    if (rc != 0) {
      nsgidsty(hdlp);
      return rc;
    }
  }
  nsgihdl *hdl = *hdlp;
  int32_t rc = 0;
  if (rinf != nullptr) rc = nsgisrinf(hdl, rinf);
  if (rc == 0 && dat != nullptr) rc = nsgisdat(hdl, dat);
  if (rc == 0 && hdl->cxd_nsgihdl == nullptr) rc = NSGIE_BADHANDLE;  // never given listeners
  if (rc != 0) {
    nttrc(hdl->npd_nsgihdl, NSFN_GIREG, 6, "set-up failed: %d\n", static_cast<int>(rc));
    if (created) nsgidsty(hdlp);
    return rc;
  }
  return send_all(hdlp);
}

int32_t nsgiunr(nsgihdl **hdlp) {
  if (hdlp == nullptr || *hdlp == nullptr || (*hdlp)->cxd_nsgihdl == nullptr)
    return NSGIE_BADHANDLE;
  return send_flagged(hdlp, NSGI_QUIT);
}

int32_t nsgirld(nsgihdl **hdlp, uint32_t curload) {
  if (hdlp == nullptr || *hdlp == nullptr || (*hdlp)->dat_nsgihdl == nullptr)
    return NSGIE_BADHANDLE;
  (*hdlp)->dat_nsgihdl->curload_nsgidat = curload;
  return nsgireg(hdlp, nullptr, nullptr, nullptr, nullptr);
}

int32_t nsgicdat(nsgihdl **hdlp, nsgidat *dat) {
  if (hdlp == nullptr || *hdlp == nullptr || dat == nullptr) return NSGIE_BADHANDLE;
  return nsgireg(hdlp, nullptr, dat, nullptr, nullptr);
}

int32_t nsgidbg(nsgihdl **hdlp, const char *lsnadr, nlstdgd *npd) {
  if (hdlp != nullptr && *hdlp != nullptr) {
    if ((*hdlp)->cxd_nsgihdl == nullptr) return NSGIE_BADHANDLE;
    return send_flagged(hdlp, NSGI_DEBUG);
  }
  if (npd == nullptr) return NSGIE_NOGLOBAL;
  // A one-off handle for this command: it gets a session global of its
  // own, released with it, since the caller has none to lend.
  nsind ind{};
  nsgbu *gbu = nullptr;
  if (nsgblini(npd, &gbu, &ind) == nullptr) return NSGIE_NOGLOBAL;
  char *addresses[1] = {const_cast<char *>(lsnadr)};
  char own[] = "(ADDRESS=)";
  char service[] = "debug";
  char klass[] = "DEBUG";
  nsgirinf rinf{};
  rinf.flags_nsgirinf = NSGI_DEBUG;
  rinf.lsnnum_nsgirinf = 1;
  rinf.lsnadr_nsgirinf = addresses;
  rinf.ownadr_nsgirinf = own;
  rinf.serv_nsgirinf = service;
  rinf.class_nsgirinf = klass;
  nsgidat dat{};
  nsgihdl *hdl = static_cast<nsgihdl *>(nsgizal(sizeof(nsgihdl)));
  if (hdl == nullptr) {
    nsgbltrm(gbu);
    return NSGIE_NOMEM;
  }
  hdl->owngbh_nsgihdl = gbu;
  int32_t rc = nsgiini(hdl, npd, gbu);
  if (rc == 0) rc = nsgisrinf(hdl, &rinf);
  if (rc == 0) rc = nsgisdat(hdl, &dat);
  nttrc(npd, NSFN_GIDBG, 6, "one-off handle: %d\n", static_cast<int>(rc));
  if (rc == 0) rc = send_all(&hdl);
  nsgidsty(&hdl);
  return rc;
}

}  // extern "C"
