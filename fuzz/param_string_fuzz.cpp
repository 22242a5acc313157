// Fuzz target: parameter strings, parsed into the store of a fresh context.
// The first byte chooses behaviour bits; the rest (up to a NUL) is the
// string. Checked properties:
//  - the parse ends with 0 or a number of the facility, never a crash;
//  - no error is left on the error stack;
//  - every parameter of the table reads back with a getter, or is reported
//    as having no value;
//  - an included file (every name is translated to one small file) is read
//    under the same rules.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/params/param_manager.h"
#include "fuzz_support.h"

namespace {

const int32_t kInt = 7;
const uint8_t kTrue = 1;
const int32_t kRange[] = {-100, 100};
const char *const kLov[] = {"red", "green", nullptr};

const lrmpd kTable[] = {
    {"s", 0, nullptr, nullptr, "dflt", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     "a string", -1, LRMT_STRING, 0},
    {"n", 0, nullptr, nullptr, nullptr, &kInt, nullptr, nullptr, nullptr, nullptr, kRange, nullptr,
     "an integer", -1, LRMT_INT, 0},
    {"b", 0, nullptr, nullptr, nullptr, nullptr, &kTrue, nullptr, nullptr, nullptr, nullptr, nullptr,
     "a boolean", -1, LRMT_BOOL, 0},
    {"m", LRMPD_MULTI, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, "many", -1, LRMT_STRING, 0},
    {"c", LRMPD_LOVCASE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, kLov, "a colour", -1, LRMT_STRING, 0},
    {"p0", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, 0, LRMT_STRING, 0},
    {"p1", LRMPD_MULTI, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, 1, LRMT_STRING, 0},
    {"inc", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, "an include file", -1, LRMT_FILE, 0},
    {}};

std::string g_include;

void translate(int32_t *status, const char *, size_t, char *buf, size_t size, size_t *outlen) {
  *status = 0;
  *outlen = g_include.size() < size ? g_include.size() : size;
  memcpy(buf, g_include.data(), *outlen < size ? *outlen : size - 1);
}

void quiet(void *, const char *) {}

bool known(int32_t rc) {
  return rc == 0 || (rc >= 100 && rc <= 120) || (rc >= 201 && rc <= 213);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  static lslmc *meta = lpminit();
  FUZZ_CHECK(meta != nullptr);
  if (g_include.empty()) {
    g_include = "/tmp/mvx_fuzz_params_" + std::to_string(getpid()) + ".cfg";
    std::ofstream(g_include) << "# included\nm=x y\ninc=again\n";
    // Each run's file goes with it, not left behind in /tmp.
    atexit([] { unlink(g_include.c_str()); });
  }
  const std::string text(reinterpret_cast<const char *>(data) + 1,
                         strnlen(reinterpret_cast<const char *>(data) + 1, size - 1));
  lrmbeh beh{};
  // No abbreviations and no special words: the help listing writes on the
  // standard output.
  beh.flag_lrmbeh = (data[0] & ~0x2u) | 0x180u;
  beh.translate_lrmbeh = translate;
  lrmctx *ctx = lrmini(nullptr, quiet, nullptr, 0, nullptr, nullptr);
  FUZZ_CHECK(ctx != nullptr);
  const uint32_t depth = lwemged(meta->comstk_lslmc);
  const int32_t rc = lrmpst(ctx, &beh, kTable, text.c_str());
  FUZZ_CHECK(known(rc));
  FUZZ_CHECK(lwemged(meta->comstk_lslmc) == depth);
  for (const lrmpd *pd = kTable; pd->name_lrmpd != nullptr; pd++) {
    int32_t origin = 0;
    char src[4096];
    const int32_t g = lrmgps(ctx, nullptr, nullptr, 0, pd->name_lrmpd, 0, &origin, src, sizeof src);
    FUZZ_CHECK(g == 0 || g == LRMERR_UNKNOWN);
    if (g == 0 && (pd->type_lrmpd == LRMT_STRING || pd->type_lrmpd == LRMT_FILE)) {
      const char *v = nullptr;
      size_t n = 0;
      FUZZ_CHECK(lrmgsp(ctx, nullptr, nullptr, 0, pd->name_lrmpd, 0, &v, &n) == 0);
      FUZZ_CHECK(strlen(v) == n);
    }
  }
  FUZZ_CHECK(lrmtrm(ctx) == 0);
  return 0;
}
