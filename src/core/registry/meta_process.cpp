// The process meta context: its combined block, the process stash, the
// registration table and the set-up and take-down of the core.
#include "core/registry/meta_process.h"

#include <cstring>

#include "core/errors/error_manager.h"
#include "core/files/file_manager.h"
#include "core/memory/memory_manager.h"
#include "nls/boot/nls_context.h"

namespace {

// The program's name text; nothing in the system reads it.
const char *sslpmexedesc = "morvex";

// The published meta context, or null.
lslmc *sslslstash = nullptr;

// The registration table: memory manager, product manager, file manager,
// error manager, then the end.
const lpmrfn lpmiftfs[] = {lmmrist, lpmrist, lfirist, lemrist, nullptr};

// The table lpmpgif reads (tests may replace it).
const lpmrfn *lpmiftcur = lpmiftfs;

// The meta context's part of the block: its size rounded up so that the
// system descriptor behind it is aligned for its pointers.
constexpr size_t slslmetaroom(size_t size) {
  // The division drops the remainder after adding one less than the alignment: with an alignment
  // of 8, a size of 61 becomes 68 / 8 * 8 = 64, and a size of 64 stays 64.
  return (size + alignof(lslpd) - 1) / alignof(lslpd) * alignof(lslpd);
}

// slslameta puts the handle word straight behind SSLSL_NOPS table entries without padding, so a
// change to the descriptor header or to the number of operations must keep this sum a multiple of
// the pointer alignment.
static_assert((offsetof(lslpd, hdr_lslpd) + SSLSL_NOPS * sizeof(lslpdfn)) %
                      alignof(void *) ==
                  0,
              "the handle word follows the system descriptor aligned");

// The process client meta context of a published meta context.
lslmc *lpmclient(const lslmc *meta) {
  // Null while the product manager cannot be reached or has no process instance yet.
  lpmpcx *pm = lpmpgpm(meta);
  return pm != nullptr && pm->proc_lpmpcx != nullptr
             ? pm->proc_lpmpcx->meta_lpmpins
             : nullptr;
}

}  // namespace

extern "C" void *sslslged(void) { return &sslpmexedesc; }

extern "C" void *sslslgmp(void) { return &sslslstash; }

extern "C" lslmc *slslgetmeta(void) {
  return *static_cast<lslmc **>(sslslgmp());
}

// The stash is written through the operation of the system descriptor, not by name. If a link on
// the way from sys to that operation is null, the call returns and the stash keeps its value.
extern "C" void slpmstor(slpmpcx *sys, lslmc *meta) {
  const lslmc *pmeta = sys != nullptr ? sys->meta_slpmpcx : nullptr;
  const lslpd *sysd =
      pmeta != nullptr ? pmeta->basic_lslmc[LSLMC_SLOT_SYS] : nullptr;
  lslpdfn get = lslpdop(sysd, SSLSL_GETSTASH);
  if (get == nullptr) return;
  *static_cast<lslmc **>(reinterpret_cast<sslslgetfn>(get)()) = meta;
}

// Publishes meta, or clears the stash when meta is null. To clear it, the product manager is
// looked up through the meta context still published; without one, null is written directly,
// whereas a non-null meta without a product manager is not stored.
extern "C" void lpmpistoremeta(lslmc *meta) {
  lslmc *target = meta != nullptr ? meta : slslgetmeta();
  lpmpcx *pm = lpmpgpm(target);
  if (pm != nullptr)
    slpmstor(&pm->sys_lpmpcx, meta);
  else if (meta == nullptr)
    *static_cast<lslmc **>(sslslgmp()) = nullptr;
}

// Copies the current table up to its null entry or LPMIFT_MAX routines, whichever comes first; the
// built-in table gives a count of 4.
extern "C" void lpmpgif(void **hwa, lpmpgift *out) {
  if (out == nullptr) return;
  *out = lpmpgift{};
  out->hwa_lpmpgift = hwa;
  for (uint32_t i = 0; i < LPMIFT_MAX && lpmiftcur[i] != nullptr; i++) {
    out->fns_lpmpgift[i] = lpmiftcur[i];
    out->cnt_lpmpgift = i + 1;
  }
}

extern "C" void lpmpsetift(const lpmrfn *table) {
  lpmiftcur = table != nullptr ? table : lpmiftfs;
}

extern "C" void sslslini(void **hwa, lslpd *sysd) {
  *hwa = sysd;
  sysd->ctx_lslpd = nullptr;
  sysd->cnt_lslpd = SSLSL_NOPS;
  sysd->hdr_lslpd.funcs_lslpdh[SSLSL_GETEXE] =
      reinterpret_cast<lslpdfn>(sslslged);
  sysd->hdr_lslpd.funcs_lslpdh[SSLSL_GETSTASH] =
      reinterpret_cast<lslpdfn>(sslslgmp);
  // These entries are counted in cnt_lslpd but hold no routine, so lslpdop returns null for them
  // just as it does for an index out of range.
  sysd->hdr_lslpd.funcs_lslpdh[2] = nullptr;
  sysd->hdr_lslpd.funcs_lslpdh[3] = nullptr;
}

extern "C" int32_t slslini(void **hwa, lslmc *meta) {
  auto *sysd = static_cast<lslpd *>(*hwa);
  meta->basic_lslmc[LSLMC_SLOT_SYS] = sysd;
  // lpmterm reads the handle word address back from here, since nothing else in the meta context
  // holds it.
  sysd->ctx_lslpd = hwa;
  return 0;
}

// One allocation holds the meta context, the system descriptor and the handle word, in that order.
// The meta context lies at its start, so slslfmeta releases all three by that one address.
extern "C" int32_t slslameta(size_t size, lslmc **meta, void ***hwa) {
  if (meta == nullptr || hwa == nullptr) return -1;
  const size_t room = slslmetaroom(size);
  const size_t total = room + lslpdsize(SSLSL_NOPS) + sizeof(void *);
  sltsctx *ts = sltsini();
  auto *block = static_cast<unsigned char *>(slwmmgetmem(ts, total, 0));
  sltster(ts);
  if (block == nullptr) return -1;
  std::memset(block, 0, total);
  auto *sysd = reinterpret_cast<lslpd *>(block + room);
  auto **word = reinterpret_cast<void **>(block + room + lslpdsize(SSLSL_NOPS));
  *meta = reinterpret_cast<lslmc *>(block);
  (*meta)->size_lslmc = size;
  sslslini(word, sysd);
  *hwa = word;
  return 0;
}

extern "C" void slslfmeta(lslmc *meta, void **) {
  if (meta == nullptr) return;
  sltsctx *ts = sltsini();
  slwmmputmem(ts, meta, 0);
  sltster(ts);
}

extern "C" lslmc *lpminit(void) {
  lslmc *published = slslgetmeta();
  // A repeated call starts nothing: it returns the client meta context of the set-up already
  // published.
  if (published != nullptr) return lpmclient(published);
  if (lxzinit() != 0) return nullptr;

  lslmc *meta = nullptr;
  void **hwa = nullptr;
  if (slslameta(sizeof(lslmc), &meta, &hwa) != 0) return nullptr;
  meta->cnt_lslmc = LSLMC_NBASIC;
  for (lslpd *&slot : meta->basic_lslmc) slot = nullptr;
  meta->pd_lslmc = nullptr;
  // Errors are discarded during set-up; recording is switched on only when everything has started.
  meta->excrec_lslmc = 0;
  meta->comstk_lslmc = lwemist(LWEM_DEFAULT_LANGUAGE);
  if (meta->comstk_lslmc == nullptr) {
    slslfmeta(meta, hwa);
    return nullptr;
  }

  lpmpgift table;
  lpmpgif(hwa, &table);
  slslini(hwa, meta);
  for (uint32_t i = 0; i < table.cnt_lpmpgift; i++) {
    // If routine 2 fails, routines 1 and 0 are called with phase 1; the failing routine itself
    // gets no phase 1 call.
    if (table.fns_lpmpgift[i](meta, hwa, 0) == 0) continue;
    // The sub-libraries that did start are ended again, newest first, so
    // that a failed set-up leaves nothing behind.
    for (uint32_t j = i; j-- > 0;) table.fns_lpmpgift[j](meta, hwa, 1);
    lwemdst(meta->comstk_lslmc);
    slslfmeta(meta, hwa);
    return nullptr;
  }

  // This has to come before lpmpali, because lpmterm on its failure path takes the meta context
  // from the stash and not from its argument.
  lpmpistoremeta(meta);
  lpmpcx *pm = lpmpgpm(meta);
  uint8_t errflag = 0;
  if (pm == nullptr) {
    lpmterm(meta);
    return nullptr;
  }
  pm->proc_lpmpcx = nullptr;
  if (lpmpali(meta, pm, &pm->proc_lpmpcx, nullptr, nullptr, 0, &errflag, 0) !=
      0) {
    // Cleared so that lpmterm does not pass an instance that was never completed to lpmpfin.
    pm->proc_lpmpcx = nullptr;
    lpmterm(meta);
    return nullptr;
  }
  meta->excrec_lslmc = 1;
  return pm->proc_lpmpcx->meta_lpmpins;
}

// The argument is ignored; the published meta context is the one taken down, and with none
// published the result is 0.
extern "C" int32_t lpmterm(lslmc *) {
  lslmc *meta = slslgetmeta();
  if (meta == nullptr) return 0;
  lpmpcx *pm = lpmpgpm(meta);
  if (pm != nullptr) {
    // Exit routines run newest first, while the process instance and the sub-libraries still
    // exist.
    for (uint32_t i = pm->nexit_lpmpcx; i-- > 0;)
      pm->exitfn_lpmpcx[i](pm->exitarg_lpmpcx[i]);
    pm->nexit_lpmpcx = 0;
  }
  meta->excrec_lslmc = 0;
  if (pm != nullptr && pm->proc_lpmpcx != nullptr) {
    uint8_t errflag = 0;
    lpmpfin(meta, pm, pm->proc_lpmpcx, &errflag);
    pm->proc_lpmpcx = nullptr;
  }
  const lslpd *sysd = meta->basic_lslmc[LSLMC_SLOT_SYS];
  auto **hwa =
      sysd != nullptr ? static_cast<void **>(sysd->ctx_lslpd) : nullptr;
  lpmpgift table;
  // The table is read afresh, so one installed with lpmpsetift has to stay in place from lpminit
  // to lpmterm.
  lpmpgif(hwa, &table);
  // The stash is cleared while the product manager still exists, because lpmpistoremeta works
  // through it.
  lpmpistoremeta(nullptr);
  for (uint32_t i = table.cnt_lpmpgift; i-- > 0;)
    if (table.fns_lpmpgift[i](meta, hwa, 1) != 0) return -1;
  // The error stack goes first, as its pointer lies in the block released next.
  lwemdst(meta->comstk_lslmc);
  slslfmeta(meta, hwa);
  return 0;
}
