// The call interface's service vector and memory service vector.
#include "callif/kernel_services/kernel_services.h"
#include "kernel/libcache/libcache_callbacks.h"
#include "kernel/pools/fixed_pools.h"

extern "C" {

constinit const kgsmve kpgmsfv[KPGMSFV_ENTRIES] = {
    {.kgsmvrcf = kghckf},           // 0: recreatable type 0
    {.kgsmvhet = kghfex},           // 4: trimming flush of recreatable heaps
    {.kgsmvhet = kglhpd},           // 8: library cache heap callback
    {.kgsmvrcf = kglhdd},           // 12: library cache handles
    {.kgsmvtxt = "KGL handles"},    // 16: their description
    {.kgsmvrcf = kghxcb},           // 20: fixed pools
    {.kgsmvtxt = "fixed allocation"},  // 24: their description
    {.kgsmvhet = kglffre},          // 28: library cache free lists
    {.kgsmvxal = kpummapg},         // 32: process extents
    {.kgsmvxfr = kpummfpg},         // 36: their free
    {.kgsmvtxt = nullptr},          // 40
};

constinit const kgsmve* const kpgmsfp = kpgmsfv;

}  // extern "C"

namespace {

constexpr kgsfv make_kpgsfv() {
  kgsfv v{};
  v.kgsfvslt[KGSF_WRF].kgsfvwrf = skguwrf;
  v.kgsfvslt[KGSF_OUT].kgsfvout = skguout;
  v.kgsfvslt[KGSF_TRC].kgsfvout = skguout;
  v.kgsfvslt[KGSF_FLS].kgsfvfls = skgufls;
  v.kgsfvslt[KGSF_EVENT].kgsfvpec = skgupec;
  // An error with no frame to go to ends the process.
  v.kgsfvslt[KGSF_FATAL].kgsfvfat = skgucrsh;
  v.kgsfvslt[KGESF_PRD].kgsfvtxt = "VIZUV";
  v.kgsfvslt[KGESF_FAC].kgsfvtxt = "ZEL";
  v.kgsfvslt[KGESF_STL].kgsfvtxt = "AMERICAN_AMERICA.US7ASCII";
  v.kgsfvslt[KGSF_MSFP].kgsfvmsp = &kpgmsfp;
  v.kgsfvslt[KGSF_NOPGA].kgsfvnum = 4030;
  v.kgsfvslt[KGSF_NOSGA].kgsfvnum = 4031;
  v.kgsfvslt[KGSF_HCHKEVT].kgsfvnum = 10235;
  return v;
}

}  // namespace

extern "C" constinit const kgsfv kpgsfv = make_kpgsfv();
