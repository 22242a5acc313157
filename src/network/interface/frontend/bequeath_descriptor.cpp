// The connect descriptor used when the user gave nothing to connect to: it
// asks the bequeath transport to start the home's server program as a child
// of this process, and tells it who is connecting.
#include <stdio.h>
#include <string.h>

#include "network/common/files/file_names.h"
#include "network/interface/frontend/frontend_internal.h"
#include "network/interface/process/ni_process.h"

namespace {

const char beq_template[] =
    "(DESCRIPTION=(ADDRESS=(PROTOCOL=beq)(PROGRAM=%s%s)(ARGV0=%s%s)"
    "(ARGS='(DESCRIPTION=(LOCAL=YES)(ADDRESS=(PROTOCOL=beq)))')(DETACH=%s))"
    "(CONNECT_DATA=(CID=(PROGRAM=%s)(HOST=%s)(USER=%s))))";

// Host and user names are taken up to this many characters.
constexpr size_t name_max = 4096;
constexpr size_t var_max = 512;

// Reads TUMBIX_SID; empty when unset or empty. false when it cannot be read.
bool read_sid(char *buf, size_t size) {
  slerc err = {};
  static const char var[] = "TUMBIX_SID";
  ptrdiff_t n = slctbev(&err, var, sizeof var - 1, buf, size - 1, 0);
  if (n == -1 || (n == -2 && err.slercoer == SLERC_ENV_BAD)) n = 0;
  if (n < 0) return false;
  buf[n] = '\0';
  return true;
}

}  // namespace

extern "C" int32_t nigconcbs(char *buf, size_t *len, nlstdgd *gbl) {
  return nlu_trace_call(gbl, NIFTR_NIGCONCBS, [&]() -> int32_t {
    if (buf == nullptr || len == nullptr) return NIF_SYNTAX;
    *len = 0;
    char bin[var_max + 1];
    size_t binlen = 0;
    slerc err = {};
    if (snlfnexed(&err, bin, var_max, &binlen) != 0) return NIF_SYNTAX;
    bin[binlen] = '\0';
    char sid[var_max];
    if (!read_sid(sid, sizeof sid)) return NIF_SYNTAX;

    // The names are the system's and may each be long; the whole text must
    // still fit the caller's buffer, which is checked below.
    char prog[name_max + 1], host[name_max + 1], user[name_max + 1];
    size_t n = snigpgn(&err, prog, name_max);
    prog[n] = '\0';
    n = slghst(&err, host, name_max + 1);
    host[n < name_max ? n : name_max] = '\0';
    n = snigun(&err, user, name_max);
    user[n] = '\0';
    niqnam_name2NCS(user, n);

    const char *detach = nif_param_on(gbl, "BEQUEATH_DETACH") ? "YES" : "NO";
    int w = snprintf(buf, NIGCONCBS_SIZE, beq_template, bin, "tumbix", "tumbix", sid, detach, prog,
                     host, user);
    if (w < 0 || static_cast<size_t>(w) >= NIGCONCBS_SIZE) {
      buf[0] = '\0';
      return NIF_SYNTAX;
    }
    *len = static_cast<size_t>(w);
    return 0;
  });
}
