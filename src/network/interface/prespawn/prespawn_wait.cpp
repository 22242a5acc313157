// The pre-spawned server's open: register with the listener on the first
// pass, then wait for the client the listener hands over and take it into
// the caller's session handle.
//
// Every failure is raised on the network error stack and lands in one
// recovery path, which refuses a half-answered client, gives up the
// registration and the listening endpoint and maps the stack's error to the
// open's result. No object with a destructor lives in these frames.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/os/os_services.h"
#include "network/common/errors/error_stack.h"
#include "network/common/nvtree/nvtree.h"
#include "network/common/process/process_spawn.h"
#include "network/common/utils/network_utils.h"
#include "network/interface/connection/ni_connection.h"
#include "network/interface/prespawn/prespawn_internal.h"
#include "network/interface/startup/ni_startup.h"
#include "network/interface/startup/startup_trace.h"
#include "network/session/control/session_control.h"
#include "network/session/events/session_events.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_open.h"

namespace {

constexpr char kService[] = "TUMBIX";
char kDisplay[] = "PRESPAWNED SERVER";
constexpr size_t kSidSize = 1024;
constexpr size_t kMessageSize = 1024;
// Session close flag: abortive, nothing more is sent.
constexpr int32_t kDiscAbort = 0x40;

// Codes this file raises besides the session layer's and the registration's.
enum {
  PS_NOMEM = 306,        // no memory for a copy (also the name-value trees' code)
  PS_INTERNAL = 12157,   // a malformed connect text or no instance name
};

// The state a raise must not lose: read again after the jump.
struct psrun {
  nlstdgd *gd;
  nlercx *stack;
  niqps *ps;
  nsgbu *gbu;
  nscxd *cxd;
  nscnd *lsndata;
  nsinf *info;
  const char *cstr;
  size_t cstrlen;
  nlnvb *tree;        // the parsed connect text while registering
  int answered;       // a client was answered into cxd
  int timedout;       // the idle wait ran out
  int shutdown;       // a client asked the server to end
};

[[noreturn]] void raise_code(psrun *run, int32_t code) {
  nlersec(run->stack, NSERR_FACILITY, code, 0);
  // nlersec returns only without a frame; ours is always linked here.
  abort();
}

// A failed session call: its result onto the stack, then raise its error.
[[noreturn]] void raise_session(psrun *run, const nsres *res) {
  nserr2pe(res, run->gd);
  raise_code(run, res->nsresns != 0 ? res->nsresns : PS_INTERNAL);
}

// The atom at path in the parsed connect text, or null.
const char *text_at(psrun *run, const char *path, uint32_t *len) {
  const char *value = nullptr;
  nlnvse se;
  if (nlnvgap(run->tree, path, static_cast<uint32_t>(strlen(path)), &value, len, &se) != 0)
    return nullptr;
  return value;
}

// The handler identifier the listener gave in the connect text.
void handler_id(psrun *run, uint8_t out[NSGI_SERVID_SIZE]) {
  uint32_t len = 0;
  const char *text = text_at(run, "DESCRIPTION/HANDLER_ID", &len);
  char buf[64];
  if (text == nullptr || len >= sizeof buf) raise_code(run, PS_INTERNAL);
  memcpy(buf, text, len);
  buf[len] = '\0';
  nluid_t id;
  if (nluifs(buf, &id) != 0) raise_code(run, PS_INTERNAL);
  static_assert(sizeof id.nluidbytes == NSGI_SERVID_SIZE, "identifiers are 16 bytes");
  memcpy(out, id.nluidbytes, NSGI_SERVID_SIZE);
}

// Takes the listener's address, the idle timeout and the handler
// identifier from the connect text.
void read_connect_text(psrun *run) {
  niqps *ps = run->ps;
  nlnvse se;
  uint32_t rc = nlnvcrb(run->cstr, static_cast<uint32_t>(run->cstrlen), &run->tree, &se);
  if (rc != 0) raise_code(run, rc == NLNVE_NOMEM ? PS_NOMEM : PS_INTERNAL);

  nlnvb *addr = nullptr;
  if (nlnvfbp(run->tree, "DESCRIPTION/ADDRESS", 19, &addr, &se) != 0) raise_code(run, PS_INTERNAL);
  char text[NIQPS_ADDRSIZE];
  uint32_t len = 0;
  if (nlnvcrs(addr, text, sizeof text, &len) != 0) raise_code(run, PS_INTERNAL);
  char *copy = static_cast<char *>(malloc(len + 1));
  if (copy == nullptr) raise_code(run, PS_NOMEM);
  memcpy(copy, text, len);
  copy[len] = '\0';
  free(ps->lsnadd_niqps);
  ps->lsnadd_niqps = copy;
  ps->lsnaddl_niqps = len;

  uint32_t tlen = 0;
  const char *timeout = text_at(run, "DESCRIPTION/TIMEOUT", &tlen);
  ps->niqpstimeout = 0;
  for (uint32_t i = 0; timeout != nullptr && i < tlen && timeout[i] >= '0' && timeout[i] <= '9'; ++i)
    ps->niqpstimeout = ps->niqpstimeout * 10u + static_cast<uint32_t>(timeout[i] - '0');

  handler_id(run, ps->srvid_niqps);
}

// Opens the listening endpoint on a free port of the listener's address and
// registers it for incoming calls.
void open_endpoint(psrun *run) {
  niqps *ps = run->ps;
  char partial[NIQPS_ADDRSIZE];
  size_t plen = 0;
  if (!niqps_partial(ps->lsnadd_niqps, ps->lsnaddl_niqps, partial, sizeof partial, &plen))
    raise_code(run, PS_INTERNAL);
  nscnd where{static_cast<uint32_t>(plen), static_cast<uint32_t>(sizeof partial),
              reinterpret_cast<uint8_t *>(partial)};
  // The endpoint takes the server's open parameters (native services among
  // them), so what its clients negotiate is what this server offers.
  nsinf linf;
  if (run->info != nullptr)
    linf = *run->info;
  else
    memset(&linf, 0, sizeof linf);
  // The endpoint's context records its errors, and those of every call it
  // answers, in the result it was opened with for as long as it is open:
  // the handle's own, which lives as long as the endpoint (a result in
  // this frame would be gone by the first answer).
  memset(&ps->lsncxd_niqps, 0, sizeof ps->lsncxd_niqps);
  if (nslisten(run->gbu, &ps->lsncxd_niqps, &where, &linf, nullptr) != 0)
    raise_session(run, &ps->lsncxd_niqps.nscxdres);
  ps->lsncxd_niqps.nscxdevt = NSEV_INCOMING_CALL;
  if (nsevrgs(run->gbu, &ps->lsncxd_niqps) != 0) raise_session(run, &ps->lsncxd_niqps.nscxdres);
}

// Registers the endpoint with the listener as this server's address.
void register_endpoint(psrun *run) {
  niqps *ps = run->ps;
  char sid[kSidSize];
  slerc err;
  ptrdiff_t sidlen = slctbev(&err, "TUMBIX_SID", 10, sid, sizeof sid - 1, 0);
  if (sidlen < 0) raise_code(run, PS_INTERNAL);
  sid[sidlen] = '\0';

  char own[NIQPS_ADDRSIZE];
  size_t ownlen = sizeof own - 1;
  if (nsgetaddr(&ps->lsncxd_niqps, 1, own, &ownlen, 0) != 0)
    raise_session(run, &ps->lsncxd_niqps.nscxdres);
  own[ownlen] = '\0';

  char pid[32];
  snprintf(pid, sizeof pid, "PID:%lu", static_cast<unsigned long>(getpid()));
  char *info = strdup(pid);
  if (info == nullptr) raise_code(run, PS_NOMEM);
  free(ps->nsgidat_niqps.info_nsgidat);
  nsgidat *dat = &ps->nsgidat_niqps;
  dat->curload_nsgidat = 0;
  dat->maxload_nsgidat = 1;
  dat->notify_nsgidat = 1;
  dat->block_nsgidat = 0;
  dat->info_nsgidat = info;
  dat->disp_nsgidat = kDisplay;

  char *listeners[1] = {ps->lsnadd_niqps};
  nsgirinf rinf;
  memset(&rinf, 0, sizeof rinf);
  rinf.lsnnum_nsgirinf = 1;
  rinf.lsnadr_nsgirinf = listeners;
  handler_id(run, rinf.servid_nsgirinf);
  rinf.ownadr_nsgirinf = own;
  rinf.gbname_nsgirinf = sid[0] != '\0' ? sid : nullptr;  // the instance this server belongs to
  char service[sizeof kService];
  memcpy(service, kService, sizeof kService);
  rinf.serv_nsgirinf = service;
  const int32_t rc = nsgireg(&ps->nsgihdl_niqps, &rinf, dat, run->gd, run->gbu);
  if (rc != 0) raise_code(run, rc > 0 ? rc : PS_INTERNAL);
  ps->initflag_niqps |= NIQPS_REGISTERED;
  if (ps->nsgihdl_niqps != nullptr && ps->nsgihdl_niqps->servid_nsgihdl != nullptr)
    memcpy(ps->srvid_niqps, ps->nsgihdl_niqps->servid_nsgihdl[0].nluidbytes, NSGI_SERVID_SIZE);
  ni_trace(run->gd, NIFN_PSINI, __LINE__, NLDT_LEVEL_USER, NIMSG_PSREG, "%s", ps->lsnadd_niqps);
}

// Waits for the listener's client; returns when the listening endpoint has
// an incoming call. An armed idle timeout that runs out raises.
void wait_client(psrun *run) {
  niqps *ps = run->ps;
  // The listener's answer arms the idle timeout, but its length is the
  // connect text's: with none given (0) the wait stays unlimited rather
  // than ending the server at once.
  const bool armed = (ps->initflag_niqps & NIQPS_IDLEARMED) != 0 && ps->niqpstimeout != 0;
  run->gbu->nsgbutim = armed ? static_cast<int32_t>(ps->niqpstimeout * 60u) : -1;
  for (;;) {
    nscxd **out = nullptr;
    int32_t nout = 0;
    nsres res;
    memset(&res, 0, sizeof res);
    if (nsevwait(run->gbu, &out, &nout, 0, &res) != 0) raise_session(run, &res);
    for (int32_t i = 0; i < nout; ++i)
      if (out[i] == &ps->lsncxd_niqps && (out[i]->nscxdsel & NSEV_INCOMING_CALL) != 0) return;
    if (nout == 0 && armed) {
      ps->initflag_niqps |= NIQPS_TIMEDOUT;
      run->timedout = 1;
      ni_trace(run->gd, NIFN_PSINI, __LINE__, NLDT_LEVEL_USER, NIMSG_PSTIMEOUT, "%u",
               ps->niqpstimeout);
      slerc err;
      snlpcdetach(run->gd, &err, nullptr);
      raise_code(run, NIE_NOTCONN);
    }
  }
}

// Answers the incoming call into the caller's handle and accepts it, unless
// the client asks the server to shut down.
void take_client(psrun *run) {
  niqps *ps = run->ps;
  nsres res;
  memset(&res, 0, sizeof res);
  if (nsanswer(run->gbu, run->cxd, run->lsndata, run->info, &res, &ps->lsncxd_niqps) != 0)
    raise_session(run, &res);
  run->answered = 1;
  const nscnd *cd = run->lsndata;
  if (cd != nullptr && cd->nscndbuf != nullptr &&
      niqps_shutdown_asked(reinterpret_cast<const char *>(cd->nscndbuf), cd->nscndlen)) {
    ps->initflag_niqps &= static_cast<uint16_t>(~NIQPS_REGISTERED);
    run->shutdown = 1;
    ni_trace(run->gd, NIFN_PSINI, __LINE__, NLDT_LEVEL_USER, NIMSG_PSSHUT, nullptr);
    raise_code(run, NIE_NOTCONN);
  }
  if (nsaccept(run->cxd, nullptr) != 0) raise_session(run, &run->cxd->nscxdres);
}

// The guarded part: 0 when a client was taken, else the stack holds why.
int run_guarded(psrun *run) {
  nlerfc fr;
  if (slgset(&fr.nlerfcofr) == 0) {
    fr.nlerfcprv = run->stack->nlercxtfr;
    run->stack->nlercxtfr = &fr;
    if ((run->ps->initflag_niqps & NIQPS_REGISTERED) == 0) {
      read_connect_text(run);
      open_endpoint(run);
      register_endpoint(run);
      nlnvdeb(run->tree);
      run->tree = nullptr;
    }
    // Every open of the server makes a session global of its own, but the
    // endpoint waits for events in the global it was opened in: wait and
    // answer there.
    if (run->ps->lsncxd_niqps.nscxdgbd.nsgbdgbh != nullptr)
      run->gbu = run->ps->lsncxd_niqps.nscxdgbd.nsgbdgbh;
    wait_client(run);
    take_client(run);
    run->stack->nlercxtfr = fr.nlerfcprv;
    return 0;
  }
  return -1;
}

int32_t map_failure(int32_t code) {
  switch (code) {
    case 306:
    case 802:
    case 12531:
      return NIE_NOMEM;
    case PS_INTERNAL:
      return NIE_NORESULT;
    default:
      return NIE_NOTCONN;
  }
}

// Gives up the client, the registration and the endpoint after a failure
// and maps the failure to the open's result.
int32_t recover(psrun *run) {
  if (run->tree != nullptr) {
    nlnvdeb(run->tree);
    run->tree = nullptr;
  }
  if (run->answered && nsrefuse(run->cxd, nullptr) != 0) nsdisc(run->cxd, kDiscAbort);
  niqpsptrm(run->gd, run->ps);
  memset(run->cxd, 0, sizeof *run->cxd);
  if (run->lsndata != nullptr) run->lsndata->nscndlen = 0;
  const int32_t code = nlergoc(run->stack, 1);
  if (run->timedout) {
    memset(&run->cxd->nscxdres, 0, sizeof run->cxd->nscxdres);
  } else {
    char msg[kMessageSize];
    size_t len = 0;
    if (nlerbem(run->stack, 1, msg, sizeof msg, &len) == 0 && len < sizeof msg) {
      msg[len] = '\0';
      ni_trace(run->gd, NIFN_PSINI, __LINE__, NLDT_LEVEL_ERR, NIMSG_PSERROR, "%s", msg);
    }
  }
  return map_failure(code);
}

}  // namespace

extern "C" int32_t niqpsini(nictx *ctx, nlstdgd *gd, niqps *ps, const char *cstr, size_t cstrlen,
                            nscxd *cxd, nscnd *lsndata, nsinf *info) {
  if (gd == nullptr || gd->nlsgdnsc == nullptr || ps == nullptr || cxd == nullptr)
    return NIE_NOTCONN;
  psrun run;
  memset(&run, 0, sizeof run);
  run.gd = gd;
  run.stack = gd->nlsgdnsc;
  run.ps = ps;
  run.cxd = cxd;
  run.lsndata = lsndata;
  run.info = info;
  run.cstr = cstr;
  run.cstrlen = cstr != nullptr ? cstrlen : 0;
  // The session global of this server's open.
  if (ctx != nullptr) run.gbu = ctx->nictxpg;
  if (run.gbu == nullptr && gd->nlsgdgyt != nullptr) run.gbu = static_cast<niqbl *>(gd->nlsgdgyt)->niqblns;
  if (run.gbu == nullptr) return NIE_NORESULT;

  nlu_trace_io(gd, NIFN_PSINI, 1);
  int32_t result = run_guarded(&run) == 0 ? 0 : recover(&run);
  nlu_trace_io(gd, NIFN_PSINI, 0);
  return result;
}
