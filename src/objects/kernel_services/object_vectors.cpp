// The object layer's service vector and memory service vector.
#include "kernel/libcache/libcache_callbacks.h"
#include "kernel/pools/fixed_pools.h"
#include "objects/kernel_services/object_kernel_services.h"

extern "C" {

constinit const kgsmve kogmsfv[KOGMSFV_ENTRIES] = {
    {.kgsmvrcf = kghckf},              // 0: recreatable type 0
    {.kgsmvhet = kghfex},              // 4: trimming flush of recreatable heaps
    {.kgsmvhet = kglhpd},              // 8: library cache heap callback
    {.kgsmvrcf = kglhdd},              // 12: library cache handles
    {.kgsmvtxt = "KGL handles"},       // 16: their description
    {.kgsmvrcf = kghxcb},              // 20: fixed pools
    {.kgsmvtxt = "fixed allocation"},  // 24: their description
    {.kgsmvhet = kglffre},             // 28: library cache free lists
    {.kgsmvxal = kogmapg},             // 32: process extents
    {.kgsmvxfr = kogmfpg},             // 36: their free
    {.kgsmvxal = kogmasg},             // 40: shared extents
    {.kgsmvxfr = kogmfsg},             // 44: their free
    {.kgsmvtxt = nullptr},             // 48
};

constinit const kgsmve* const kogmsfp = kogmsfv;

}  // extern "C"

namespace {

// The slots the kernel services of this system read; the object layer's
// own numbers come with the services that read them.
constexpr kgsfv make_kogsfv() {
  kgsfv v{};
  v.kgsfvslt[KGSF_WRF].kgsfvwrf = kogwrf;
  v.kgsfvslt[KGSF_OUT].kgsfvout = kogout;
  v.kgsfvslt[KGSF_TRC].kgsfvout = kogout;
  v.kgsfvslt[KGSF_FLS].kgsfvfls = kogfls;
  v.kgsfvslt[KGSF_FATAL].kgsfvfat = kogcrsh;
  v.kgsfvslt[KGSF_LISTEVT].kgsfvnum = 10020;
  v.kgsfvslt[KGESF_PRD].kgsfvtxt = "VIZUV";
  v.kgsfvslt[KGESF_FAC].kgsfvtxt = "ZEL";
  v.kgsfvslt[KGESF_STL].kgsfvtxt = "AMERICAN_AMERICA.US7ASCII";
  v.kgsfvslt[KGESF_INT].kgsfvnum = 21500;
  v.kgsfvslt[KGESF_FTL].kgsfvnum = 21503;
  v.kgsfvslt[KGSF_MSFP].kgsfvmsp = &kogmsfp;
  v.kgsfvslt[KGSF_NOPGA].kgsfvnum = 4030;
  v.kgsfvslt[KGSF_NOSGA].kgsfvnum = 4031;
  v.kgsfvslt[KGSF_HCHKEVT].kgsfvnum = 10235;
  return v;
}

}  // namespace

extern "C" constinit const kgsfv kogsfv = make_kogsfv();
