// The interface's start-up: the network global context with the interface's
// parameter, trace and log settings, and the per-process interface block.
#include <stddef.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/files/file_names.h"
#include "network/common/messages/message_context.h"
#include "network/common/startup/standard_start.h"
#include "network/interface/connection/ni_connection.h"
#include "network/interface/startup/ni_startup.h"
#include "network/interface/startup/ni_startup_lock.h"
#include "network/interface/startup/startup_trace.h"
#include "network/routing/record/routing_record.h"
#include "network/session/control/session_control.h"

namespace {

// The block is the process's own memory: its size comes from sizeof, its
// field order is kept.
static_assert(offsetof(niqbl, niqblct) == 0 && offsetof(niqbl, niqblcd) < offsetof(niqbl, niqblps) &&
                  offsetof(niqbl, niqblps) < offsetof(niqbl, niqblns) &&
                  offsetof(niqbl, niqblns) < offsetof(niqbl, niqblin) &&
                  offsetof(niqbl, niqblin) < offsetof(niqbl, niqblic) &&
                  offsetof(niqbl, niqblic) < offsetof(niqbl, niqblvf),
              "interface block fields in order");
static_assert(sizeof(niqps{}.srvid_niqps) == 16, "handler identifiers are 16 bytes");
static_assert(alignof(niqbl) <= alignof(max_align_t), "the allocator's memory holds the block");

// The banner names the interface and its release.
constexpr char kProduct[] = "WIRLEX (NI)";
constexpr uint32_t kVersion = 0x08005000u;
constexpr uint32_t kStatus = NLBAMSG_BETA;

// Start-up options: parameter errors, message errors and trace errors do not
// fail the start; trace and log are opened without test-opening the log;
// the system parameter file is read, and a client also reads the user's own.
constexpr uint32_t kMaskCommon = NLSTD_TRACEOK | NLSTD_MSGOK | NLSTD_NOLOGTEST | NLSTD_LOG |
                                 NLSTD_TRACE | NLSTD_PARAMOK | NLSTD_SYSFILE;
constexpr uint32_t kMaskClient = kMaskCommon | NLSTD_LOCFILE;
static_assert(kMaskCommon == 0x6E9u && kMaskClient == 0x6F9u, "start-up option bits");

constexpr const char *kClientTraceKeys[NLSTD_TRCKEYS] = {
    "TRACE_FILE_CLIENT",  "TRACE_DIRECTORY_CLIENT", "TRACE_UNIQUE_CLIENT",
    "TRACE_LEVEL_CLIENT", "TRACE_MASK_CLIENT",      "TRACE_FUNCTIONS_CLIENT"};
constexpr const char *kServerTraceKeys[NLSTD_TRCKEYS] = {
    "TRACE_FILE_SERVER",  "TRACE_DIRECTORY_SERVER", nullptr,
    "TRACE_LEVEL_SERVER", "TRACE_MASK_SERVER",      "TRACE_FUNCTIONS_SERVER"};

void set_name(nlfn *fn, const char *name, const char *ext) {
  fn->nlfnsname = name;
  fn->nlfnssize = static_cast<uint32_t>(strlen(name));
  fn->nlfnename = ext;
  fn->nlfnesize = static_cast<uint32_t>(strlen(ext));
}

// Directories the client's files are found in: the user's home for the
// user's own parameter file, the current directory for trace and log.
struct startdirs {
  char home[1025];
  size_t homelen;
  char cwd[1025];
  size_t cwdlen;
};

void set_dir(nlfn *fn, const char *dir, size_t len) {
  if (len == 0) return;
  fn->nlfndname = dir;
  fn->nlfndsize = static_cast<uint32_t>(len);
}

// Fills the standard start's record for the client or the server side.
void fill_start(nlstdatt *att, bool client, bool threaded, startdirs *dirs) {
  memset(att, 0, sizeof *att);
  att->mask_nlstdatt = client ? kMaskClient : kMaskCommon;
  set_name(&att->syspdesc_nlstdatt, "wirlex", "zel");
  slerc err;
  if (client) {
    set_name(&att->locpdesc_nlstdatt, ".wirlex", "zel");
    if (snlfnhdir(&err, dirs->home, sizeof dirs->home, &dirs->homelen) != 0) dirs->homelen = 0;
    set_dir(&att->locpdesc_nlstdatt, dirs->home, dirs->homelen);
  }
  // Trace and log default to the current directory.
  set_name(&att->trcdesc_nlstdatt, client ? "cli" : "svr", "trc");
  set_name(&att->logdesc_nlstdatt, "wirlex", "log");
  if (client) {
    if (snlfncdir(&err, dirs->cwd, sizeof dirs->cwd, &dirs->cwdlen) != 0) dirs->cwdlen = 0;
    set_dir(&att->trcdesc_nlstdatt, dirs->cwd, dirs->cwdlen);
    set_dir(&att->logdesc_nlstdatt, dirs->cwd, dirs->cwdlen);
  }
  memcpy(att->trcparms_nlstdatt, client ? kClientTraceKeys : kServerTraceKeys,
         sizeof att->trcparms_nlstdatt);
  att->logparms_nlstdatt[NLSTD_KEY_FILE] = client ? "LOG_FILE_CLIENT" : "LOG_FILE_SERVER";
  att->logparms_nlstdatt[NLSTD_KEY_DIR] = client ? "LOG_DIRECTORY_CLIENT" : "LOG_DIRECTORY_SERVER";
  att->progname_nlstdatt = kProduct;
  att->progsiz_nlstdatt = sizeof kProduct - 1;
  att->progvers_nlstdatt = kVersion;
  att->progstat_nlstdatt = kStatus;
  att->threadsafe_nlstdatt = threaded ? 1u : 0u;
}

// The interface's result for a failed standard start.
int32_t map_start(int32_t rc) {
  switch (rc) {
    case 3: case 202: case 306: case 402: case 502: case 601: case 701: case 802: case 902:
      return NIGINI_NOMEM;
    case 511:
      return NIGINI_TRACEFAIL;
    case 512:
      return NIGINI_COLL512;
    case 513:
      return NIGINI_COLL513;
    default:
      return NIGINI_STARTFAIL;
  }
}

}  // namespace

extern "C" int32_t nigini1(nlstdgd **gdp, uint32_t flags, const niconi *conn) {
  if (gdp == nullptr) return NIGINI_STARTFAIL;
  const bool client = (flags & NIGINI_CLIENT) != 0;
  const bool threaded = conn != nullptr && (conn->mode_niconi & NICONI_THREADED) != 0;
  nlstdatt att;
  startdirs dirs;
  memset(&dirs, 0, sizeof dirs);
  fill_start(&att, client, threaded, &dirs);
  char msg[256];
  size_t msglen = 0;
  const int32_t rc = nlstdgg(gdp, &att, msg, sizeof msg, &msglen);
  if (rc != 0) return map_start(rc);
  nlstdgd *gd = *gdp;
  nlu_trace_io(gd, NIFN_GINI1, 1);

  nlepe pe;
  memset(&pe, 0, sizeof pe);
  if (gd->nlsgdnec == nullptr ||
      nlemfireg(&pe, gd->nlsgdnec, NSERR_FACILITY, "NETWORK", 7, "QRM", 3) != 0)
    ni_trace(gd, NIFN_GINI1, __LINE__, NLDT_LEVEL_USER, NIMSG_MSGREG, nullptr);

  sltsctx *threads = gd->nlctx_nlstdgd;
  if (threads != nullptr) sltsmda(threads, &gd->gytmutex_nlstdgd);
  int32_t result = 0;
  niqbl *blk = static_cast<niqbl *>(gd->nlsgdgyt);
  if (blk == nullptr) {
    blk = static_cast<niqbl *>(slalloc(sizeof *blk));
    if (blk != nullptr) {
      memset(blk, 0, sizeof *blk);
      gd->nlsgdgyt = blk;
    }
  }
  if (blk == nullptr) {
    result = NIGINI_NOMEM;
  } else if (++blk->niqblct == 1) {
    // The first start-up of the process keeps the block, the routing
    // globals and the global context for the life of the process.
    nrigbi(gd);
    ++blk->niqblct;
    nlstdini(gdp);
  }
  if (threads != nullptr) sltsmdr(threads, &gd->gytmutex_nlstdgd);
  nlu_trace_io(gd, NIFN_GINI1, 0);
  if (result != 0) {
    // The caller gets no context when the start-up fails: give back the
    // reference the standard start took.
    nlstdstp(gd);
    *gdp = nullptr;
  }
  return result;
}

std::recursive_mutex &niqlock() {
  static std::recursive_mutex lock;
  return lock;
}
