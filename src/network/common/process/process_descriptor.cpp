// Process descriptors: the values of a program address collected into one
// working-storage block, with the argument vector and the environment
// entries pointing into it.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/os/os_alloc.h"
#include "network/common/process/process_spawn.h"
#include "network/common/trace/trace.h"

const char *const nlpclutab[] = {"PROG:PROGRAM:NAME", "ARGV0", "TYPE", "IN", "OUT",
                                 "ARGS:ARGUMENTS:ARG", "ENVS:ENV", "PRIVS", "OSDS", "DETACH",
                                 "TIMEOUT", nullptr};

const char *const nlpcptab[] = {"ADDRESS", "PROCESS", "PROGRAM", "DESCRIPTION/ADDRESS",
                                "ADD", "DES/ADD", nullptr};

namespace {

// Positions of the keys in nlpclutab.
enum {
  kProg, kArgv0, kType, kIn, kOut, kArgs, kEnvs, kPrivs, kOsds, kDetach, kTimeout, kKeys
};

// Trace texts of facility 37.
enum {
  kFn = 1020,           // "nlpcaini"
  kMsgProgram = 1021,
  kMsgType = 1022,
  kMsgIn = 1023,
  kMsgOut = 1024,
  kMsgArg = 1025,
  kMsgEnv = 1026,
  kMsgNoProgram = 1027,
};

// The argv[0] of an address that names neither ARGV0 nor a program.
constexpr char kUnknownProgram[] = "???";

nldtcx *tracing(nlstdgd *gd) {
  return gd != nullptr && nldttraced(gd->nlsgdntc) ? gd->nlsgdntc : nullptr;
}

void trace_text(nldtcx *cx, uint32_t line, uint32_t msg, const char *text) {
  nlepe scratch = {};
  if (text != nullptr) nldtotrc(&scratch, cx, nullptr, kFn, line, NLDT_LEVEL_ADMIN, 0, msg, "%s", text);
}

void trace_list(nldtcx *cx, uint32_t line, uint32_t msg, char *const *items) {
  nlepe scratch = {};
  for (int i = 0; items != nullptr && items[i] != nullptr; ++i)
    nldtotrc(&scratch, cx, nullptr, kFn, line, NLDT_LEVEL_ADMIN, 0, msg, "%d %s", i, items[i]);
}

void trace_descriptor(nldtcx *cx, const snlpcd *pd) {
  trace_text(cx, __LINE__, kMsgProgram, pd->snlpcdprg);
  trace_text(cx, __LINE__, kMsgType, pd->snlpcdtyp);
  trace_text(cx, __LINE__, kMsgIn, pd->snlpcdin);
  trace_text(cx, __LINE__, kMsgOut, pd->snlpcdout);
  trace_list(cx, __LINE__, kMsgArg, pd->snlpcdarg);
  trace_list(cx, __LINE__, kMsgEnv, pd->snlpcdenv);
}

// A binding of the address copied, or left null when the address has none.
uint32_t copy_element(nlnvb *address, const char *path, nlnvb **copy) {
  nlnvb *found = nullptr;
  nlnvse se;
  if (nlnvfbp(address, path, static_cast<uint32_t>(strlen(path)), &found, &se) != 0) return 0;
  return nlnvcpb(found, copy);
}

// A zero-filled array of n pointers, or null.
char **pointer_array(size_t n) {
  auto **a = static_cast<char **>(slalloc(n * sizeof(char *)));
  if (a != nullptr) memset(a, 0, n * sizeof(char *));
  return a;
}

// The argument vector: argv0, then the ARGS value split at every comma (in
// place), then NULL. Without ARGS but with a program: argv0 and NULL.
bool build_arguments(snlpcd *pd, char *argv0, char *args) {
  if (args == nullptr && pd->snlpcdprg == nullptr) return true;
  uint32_t parts = 0;
  if (args != nullptr) {
    parts = 1;
    for (const char *p = args; *p != '\0'; ++p)
      if (*p == ',') ++parts;
  }
  pd->snlpcdargl = parts + 2;
  pd->snlpcdarg = pointer_array(pd->snlpcdargl);
  if (pd->snlpcdarg == nullptr) return false;
  pd->snlpcdarg[0] = argv0;
  for (uint32_t i = 1; i <= parts; ++i) {
    pd->snlpcdarg[i] = args;
    char *comma = strchr(args, ',');
    if (comma != nullptr) {
      *comma = '\0';
      args = comma + 1;
    }
  }
  return true;
}

// Whether the part of an ENVS value that follows the comma at p, up to the
// next comma, holds an "=": only such a comma ends an entry, so that a
// value may itself hold commas (A=1,B=2,3,C=4 is three entries).
bool starts_entry(const char *comma) {
  for (const char *p = comma + 1; *p != '\0' && *p != ','; ++p)
    if (*p == '=') return true;
  return false;
}

// The environment entries of the ENVS value (split in place), NULL-ended;
// without a value the array holds only NULL. A part after the last comma
// that holds no "=" is dropped with that comma.
bool build_environment(snlpcd *pd, char *envs) {
  uint32_t commas = 0;
  for (const char *p = envs; p != nullptr && *p != '\0'; ++p)
    if (*p == ',') ++commas;
  pd->snlpcdenv = pointer_array(commas + 2);
  if (pd->snlpcdenv == nullptr) return false;
  if (envs == nullptr) return true;
  char *last = strrchr(envs, ',');
  if (last != nullptr && !starts_entry(last)) *last = '\0';
  uint32_t n = 0;
  char *start = envs;
  for (char *p = envs;; ++p) {
    const bool end = *p == '\0';
    if (end || (*p == ',' && starts_entry(p))) {
      if (p != start) pd->snlpcdenv[n++] = start;
      if (end) break;
      *p = '\0';
      start = p + 1;
    }
  }
  pd->snlpcdenvl = n;
  return true;
}

// The decimal TIMEOUT value, capped at the largest 32-bit value.
int32_t decimal(const char *text) {
  int64_t v = 0;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + (*text - '0');
    if (v > INT32_MAX) v = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -v : v);
}

}  // namespace

extern "C" {

int32_t nlpcaini(nlstdgd *gd, nlnvb *address, snlpcd *pd) {
  memset(pd, 0, sizeof *pd);
  nldtcx *cx = tracing(gd);
  nlepe scratch = {};
  if (cx != nullptr)
    nldtotrc(&scratch, cx, nullptr, kFn, __LINE__, NLDT_LEVEL_ADMIN, 0, NLDT_MSG_ENTRY, nullptr);

  const char *values[kKeys + 1];
  uint32_t lengths[kKeys + 1];
  uint32_t rc = nlnvlet(address, nlpclutab, values, lengths);
  if (rc != 0) return static_cast<int32_t>(rc);
  uint64_t storage = 0;
  for (int i = 0; i < kKeys; ++i)
    if (lengths[i] != 0) storage += lengths[i] + 1u;
  if (storage == 0) {
    if (cx != nullptr)
      nldtotrc(&scratch, cx, nullptr, kFn, __LINE__, NLDT_LEVEL_USER, 0, kMsgNoProgram, nullptr);
    return 0;
  }

  if ((rc = copy_element(address, "ADDRESS/PRIVS", &pd->snlpcdpbnd)) != 0 ||
      (rc = copy_element(address, "ADDRESS/OSDS", &pd->snlpcdobnd)) != 0) {
    nlpcatrm(gd, pd);
    return static_cast<int32_t>(rc);
  }

  // One block for every value, each with its NUL, and the stand-in argv0.
  storage += sizeof kUnknownProgram;
  if (storage > UINT32_MAX || (pd->snlpcdwks = static_cast<char *>(slalloc(storage))) == nullptr) {
    nlpcatrm(gd, pd);
    return NLNVE_NOMEM;
  }
  pd->snlpcdwkl = static_cast<uint32_t>(storage);
  char *texts[kKeys] = {};
  char *w = pd->snlpcdwks;
  for (int i = 0; i < kKeys; ++i) {
    if (lengths[i] == 0) continue;
    texts[i] = w;
    memcpy(w, values[i], lengths[i]);
    w[lengths[i]] = '\0';
    w += lengths[i] + 1;
  }
  memcpy(w, kUnknownProgram, sizeof kUnknownProgram);
  char *unknown = w;

  pd->snlpcdprg = texts[kProg];
  pd->snlpcdpsize = lengths[kProg];
  pd->snlpcdtyp = texts[kType];
  pd->snlpcdtsize = lengths[kType];
  pd->snlpcdin = texts[kIn];
  pd->snlpcdisize = lengths[kIn];
  pd->snlpcdout = texts[kOut];
  pd->snlpcdosize = lengths[kOut];

  char *argv0 = texts[kArgv0] != nullptr ? texts[kArgv0]
                : texts[kProg] != nullptr ? texts[kProg]
                                          : unknown;
  if (!build_arguments(pd, argv0, texts[kArgs]) || !build_environment(pd, texts[kEnvs])) {
    nlpcatrm(gd, pd);
    return NLNVE_NOMEM;
  }
  const char *detach = texts[kDetach];
  if (detach != nullptr && (strncasecmp(detach, "no", 2) == 0 || strncasecmp(detach, "false", 5) == 0))
    pd->snlpcdflg |= SNLPCD_NODETACH;
  if (texts[kTimeout] != nullptr) pd->snlpcdtimo = decimal(texts[kTimeout]);

  if (cx != nullptr) {
    trace_descriptor(cx, pd);
    nldtotrc(&scratch, cx, nullptr, kFn, __LINE__, NLDT_LEVEL_ADMIN, 0, NLDT_MSG_EXIT, nullptr);
  }
  return 0;
}

int32_t nlpcatrm(nlstdgd *, snlpcd *pd) {
  if (pd->snlpcdwkl != 0) free(pd->snlpcdwks);
  free(pd->snlpcdarg);
  free(pd->snlpcdenv);
  if (pd->snlpcdpbnd != nullptr) nlnvdeb(pd->snlpcdpbnd);
  if (pd->snlpcdobnd != nullptr) nlnvdeb(pd->snlpcdobnd);
  memset(pd, 0, sizeof *pd);
  return 0;
}

}  // extern "C"
