// The object layer's service vector and memory service vector.
#include <stddef.h>

#include "kernel/fileio/file_framework.h"
#include "kernel/keytable/keyed_tokens.h"
#include "kernel/libcache/libcache_callbacks.h"
#include "kernel/libcache/libcache_objects.h"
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

// The object environment's state-object operations: deletes unlink, dumps
// name the object.
constexpr kgssg kogusev = {koguxxdl, kogusemp, nullptr};
constexpr kgssg koguprv = {nullptr, koguprmp, nullptr};
constexpr kgssg kogucav = {koguxxdl, kogucamp, nullptr};
constexpr kgssg kogutrv = {koguxxdl, kogutrmp, nullptr};

constexpr uint32_t kContainer = KGSSD_CONTAINER | KGSSD_DESCEND;

// Offsets the kernel reads from the vector, taken from this platform's
// records: where the state-object journal lies from the record that the
// first kgsupg_ word names, where a session keeps its name fields and ends,
// and where a call keeps its heap.
constexpr intptr_t kJournal = offsetof(kogupg, jnl_kogupg);
constexpr intptr_t kSessionName1 = offsetof(kogses, nam1_kogses);
constexpr intptr_t kSessionEnd = sizeof(kogses);
constexpr intptr_t kCallHeap = offsetof(kogcal, heap_kogcal);
constexpr intptr_t kSessionName2 = offsetof(kogses, nam2_kogses);

template <size_t N>
constexpr void numbers(kgsfv& v, int first, const intptr_t (&values)[N]) {
  for (size_t i = 0; i < N; i++) v.kgsfvslt[first + static_cast<int>(i)].kgsfvnum = values[i];
}

constexpr kgsfv make_kogsfv() {
  kgsfv v{};
  v.kgsfvslt[KGSF_WRF].kgsfvwrf = kogwrf;
  v.kgsfvslt[KGSF_OUT].kgsfvout = kogout;
  v.kgsfvslt[KGSF_TRC].kgsfvout = kogout;
  v.kgsfvslt[KGSF_FLS].kgsfvfls = kogfls;
  v.kgsfvslt[KGSF_SESPRC].kgsfvspr = kogugpp;
  v.kgsfvslt[KGSF_FATAL].kgsfvfat = kogcrsh;
  numbers(v, 27, {1013, 601});
  v.kgsfvslt[KGSF_SOTYPES].kgsfvptr = kogssdt;
  numbers(v, KGSF_SOSVC, {kJournal, kSessionName1, kSessionEnd, kCallHeap, kSessionName2});
  numbers(v, 161, {4020, 10049, 4021, 2083, 2084, 4054, 4028});
  numbers(v, 169, {2});
  numbers(v, 173, {120});
  numbers(v, 178, {96});
  numbers(v, 183, {10238, 4060, 4061, 4062, 4063, 4064, 4065, 4066, 4067});
  v.kgsfvslt[KGSF_LISTEVT].kgsfvnum = 10020;
  v.kgsfvslt[KGESF_PRD].kgsfvtxt = "VIZUV";
  v.kgsfvslt[KGESF_FAC].kgsfvtxt = "ZEL";
  v.kgsfvslt[KGESF_STL].kgsfvtxt = "AMERICAN_AMERICA.US7ASCII";
  v.kgsfvslt[KGESF_INT].kgsfvnum = 21500;
  v.kgsfvslt[KGESF_FTL].kgsfvnum = 21503;
  v.kgsfvslt[KGSF_MSFP].kgsfvmsp = &kogmsfp;
  numbers(v, KGSF_NOPGA, {4030, 4031, 10235});
  return v;
}

}  // namespace

// Rows 0 to 2 belong to the library cache's locks, pins and load locks.
extern "C" constinit const kgssd kogssdt[KOGS_ROWS] = {
    {nullptr, &kgllko, "library object lock", 0, 0},
    {nullptr, &kglpno, "library object pin", kContainer, 0},
    {nullptr, &kglllo, "library object load lock", 0, 0},
    {&kgkiop, nullptr, "KGK instance", kContainer, 0},
    {&kgffiop, nullptr, "KGFF instance", kContainer, 0},
    {nullptr, &kogusev, "session", kContainer, 0},
    {nullptr, &koguprv, "process", kContainer, 0},
    {nullptr, &kogucav, "call", kContainer, 0},
    {nullptr, &kogutrv, "transaction", kContainer, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

extern "C" constinit const kgsfv kogsfv = make_kogsfv();
