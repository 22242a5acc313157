// Starting and stopping the network library for a program that uses the
// toolkit, and the toolkit with it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "core/registry/meta_process.h"
#include "network/common/filestreams/file_streams.h"
#include "network/common/messages/message_context.h"
#include "network/common/startup/standard_start.h"
#include "network/toolkit/system/toolkit_system.h"

namespace {

// The product title and release the banner names.
constexpr char kTitle[] = "TUMBIX Security Toolkit 2026";
// Room of the parameter names formed with the program name.
constexpr size_t kKeySize = 96;

// Whether a start of this process has given the banner: a library that
// starts the toolkit again and again (a security handle each time) must
// not repeat it into the program's output.
std::atomic<bool> nzuex_banner_given{false};

// The registry's failure operation with -1: it resumes a registry call
// that is under way, or ends the program.
int32_t nzuex_fail(lslmc *registry) {
  lslpdfn op = registry != nullptr ? lslpdop(registry->pd_lslmc, LPMEXITPROG) : nullptr;
  if (op == nullptr) {
    fflush(stdout);
    exit(1);
  }
  reinterpret_cast<lpmpexitprogfn>(op)(registry, -1);
  return -1;
}

// The names of the trace parameters for the program.
struct nzuex_keys {
  char file[kKeySize];
  char dir[kKeySize];
  char level[kKeySize];
  char unique[kKeySize];
};

// Starts the network global context for the program: 0, or the start's
// code with its error text printed.
int32_t nzuexnl_initnl(const char *progname, nlstdgd **gd) {
  nzuex_keys keys;
  snprintf(keys.file, sizeof keys.file, "trace_file_%s", progname);
  snprintf(keys.dir, sizeof keys.dir, "trace_directory_%s", progname);
  snprintf(keys.level, sizeof keys.level, "trace_level_%s", progname);
  snprintf(keys.unique, sizeof keys.unique, "trace_unique_%s", progname);
  nlstdatt att;
  memset(&att, 0, sizeof att);
  att.mask_nlstdatt = NZUEX_START_MASK;
  if (nzuex_banner_given.exchange(true)) att.mask_nlstdatt &= ~static_cast<uint32_t>(NLSTD_BANNER);
  att.trcparms_nlstdatt[NLSTD_KEY_FILE] = keys.file;
  att.trcparms_nlstdatt[NLSTD_KEY_DIR] = keys.dir;
  att.trcparms_nlstdatt[NLSTD_KEY_LEVEL] = keys.level;
  att.trcparms_nlstdatt[NLSTD_KEY_UNIQUE] = keys.unique;
  // The trace file is named for the program; the log goes to the terminal.
  att.trcdesc_nlstdatt.nlfnsname = progname;
  att.trcdesc_nlstdatt.nlfnssize = static_cast<uint32_t>(strlen(progname));
  att.trcdesc_nlstdatt.nlfnename = "trc";
  att.trcdesc_nlstdatt.nlfnesize = 3;
  att.logdesc_nlstdatt.nlfnsname = "tty";
  att.logdesc_nlstdatt.nlfnssize = 3;
  att.syspdesc_nlstdatt.nlfnsname = "wirlex";
  att.syspdesc_nlstdatt.nlfnssize = 6;
  att.syspdesc_nlstdatt.nlfnename = "zel";
  att.syspdesc_nlstdatt.nlfnesize = 3;
  att.progname_nlstdatt = kTitle;
  att.progsiz_nlstdatt = sizeof kTitle - 1;
  att.progvers_nlstdatt = NZUEX_VERSION;
  att.progstat_nlstdatt = NLBAMSG_PRODUCTION;
  char err[256];
  size_t errlen = 0;
  err[0] = '\0';
  const int32_t rc = nlstdgg(gd, &att, err, sizeof err, &errlen);
  if (rc != 0) {
    printf("nlstdgg failed: %.*s.\n", static_cast<int>(errlen < sizeof err ? errlen : sizeof err - 1),
           err);
    fflush(stdout);
  }
  return rc;
}

// A standard stream of the kind into *out.
int32_t nzuex_stream(nlstdgd *gd, uint32_t kind, uint32_t flags, nldsh **out) {
  nlepe pe;
  memset(&pe, 0, sizeof pe);
  return nlfiini(gd, &pe, out, gd != nullptr ? gd->nlsgdnpc : nullptr, kind,
                 static_cast<uint8_t>(flags), nullptr);
}

}  // namespace

extern "C" {

void nzuexs1_start(const char *progname, lslmc **registry, nlstdgd **gd, nldsh **first,
                   nldsh **second, uint32_t flags) {
  lslmc *meta = lpminit();
  if (registry != nullptr) *registry = meta;
  if (progname == nullptr || gd == nullptr) {
    nzuex_fail(meta);
    return;
  }
  if (nzuexnl_initnl(progname, gd) != 0) {
    nzuex_fail(meta);
    return;
  }
  nlepe pe;
  memset(&pe, 0, sizeof pe);
  // Missing message files leave stand-in texts; they fail nothing.
  if ((*gd)->nlsgdnec != nullptr) {
    (void)nlemfireg(&pe, (*gd)->nlsgdnec, NZUEX_FAC_NETWORK, "NETWORK", 7, "QRM", 3);
    (void)nlemfireg(&pe, (*gd)->nlsgdnec, NZUEX_FAC_TOOLKIT, "NETWORK", 7, "NZ", 2);
  }
  if (first != nullptr && nzuex_stream(*gd, NLDS_KIND_STDERR, flags, first) != 0) {
    nzuex_fail(meta);
    return;
  }
  if (second != nullptr && nzuex_stream(*gd, NLDS_KIND_STDOUT, flags, second) != 0) nzuex_fail(meta);
}

void nzuexs0_stop(lslmc **registry, nlstdgd **gd, nldsh **first, nldsh **second) {
  nlstdgd *g = gd != nullptr ? *gd : nullptr;
  nlepe pe;
  memset(&pe, 0, sizeof pe);
  if (second != nullptr && *second != nullptr) nlfidst(g, &pe, second);
  if (second != nullptr) *second = nullptr;
  if (first != nullptr && *first != nullptr) nlfidst(g, &pe, first);
  if (first != nullptr) *first = nullptr;
  if (g != nullptr) nlstdstp(g);
  if (gd != nullptr) *gd = nullptr;
  // The registry serves the whole process: only the caller's hold ends.
  if (registry != nullptr) *registry = nullptr;
}

nzerror nzuexi1_init_return(const char *progname, lslmc **registry, nlstdgd **gd, nldsh **first,
                            nldsh **second, nzctx **out, uint32_t flags) {
  nzuexs1_start(progname, registry, gd, first, second, flags);
  nzinitparams params;
  memset(&params, 0, sizeof params);
  for (uint32_t &m : params.methods_nzinitparams) m = NZ_METHOD_FILE;
  params.trclevel_nzinitparams = 3;
  params.trccb_nzinitparams = nzutrcb;
  params.trcctx_nzinitparams = nullptr;
  return nzdsi_initialize(out, &params);
}

int32_t nzuexid_initdl(const char *progname, lslmc **registry, nlstdgd **gd, nldsh **first,
                       nldsh **second, nzctx **out, uint32_t flags) {
  const nzerror st = nzuexi1_init_return(progname, registry, gd, first, second, out, flags);
  if (st == NZERROR_OK) return 0;
  if (first != nullptr) {
    printf("ZEL-%d\n", st);
    fflush(stdout);
    return nzuex_fail(registry != nullptr ? *registry : nullptr);
  }
  return st;
}

void nzuexdd_deinitdl(lslmc **registry, nlstdgd **gd, nldsh **first, nldsh **second,
                      nzctx **ctx) {
  if (ctx != nullptr && *ctx != nullptr) nzdst_terminate(ctx);
  nzuexs0_stop(registry, gd, first, second);
}

}  // extern "C"
