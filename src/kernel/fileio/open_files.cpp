// The open files of the process: a handle's open file for a key, opened on
// demand within the process's open-file limit, the least recently used file
// (of whatever handle) closed to make room, and files reopened when their
// FIB was identified again or the process asked every file to reopen.
#include "kernel/fileio/transfers.h"

namespace {

kgffpga* area(kgsmp* ctx) { return kgffpgap(ctx); }

uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

kgffiov* iov_of(kgglk* l) {
  return reinterpret_cast<kgffiov*>(reinterpret_cast<char*>(l) - offsetof(kgffiov, kgffiovlnk));
}

void notify(kgffpga* pga, int which) {
  if (pga->kgffpgntf != nullptr) pga->kgffpgntf(pga->kgffpgnarg[which]);
}

// The open mode of a FIB, read-write when the process forces it.
uint32_t mode_of(const kgffpga* pga, const kgfffib* fib) {
  uint32_t mode = fib->kgfffibmode;
  if (pga->kgffpgfrw != 0) mode = (mode | SKGFR_MODE_RDWR) & ~1u;
  return mode;
}

// Opens the file in the layer between the host's wait callbacks; a
// read-write open that fails is tried once more read-only. True on success.
bool open_in_layer(kgsmp* ctx, kgfffib* fib, kgffiov* iov, uint32_t mode, slerc* err) {
  kgffpga* pga = area(ctx);
  for (;;) {
    // The wait names the FIB as its object and carries the IOV in the
    // name's place.
    kgffbwait(ctx, KGFF_EV_OPEN, fib, reinterpret_cast<const char*>(iov), KGFF_WAIT_OPEN);
    skgfofi(err, pga->kgffpgrc, fib->kgfffibid, iov->kgffiovos, 0, mode);
    kgffewait(ctx, KGFF_EV_OPEN);
    if (err->slercoer == 0) return true;
    if ((mode & SKGFR_MODE_RDWR) == 0) return false;
    mode &= ~SKGFR_MODE_RDWR;
  }
}

// Records what the open saw, so that later uses notice a change.
void record_generations(kgffpga* pga, kgfffib* fib, kgffiov* iov) {
  iov->kgffiovfib = fib;
  iov->kgffiovinc = fib->kgfffibinc;
  iov->kgffiovfgen = fib->kgfffibgen;
  iov->kgffiovpgen = pga->kgffpggen;
}

// Closes the least recently used open file of the process to make room.
// 1 when one was closed, 0 when the close failed (err filled), and raises
// the no-eviction error (after giving back a new IOV) when none is open.
int evict(kgsmp* ctx, kgffhd* hdl, kgffiov* fresh, slerc* err) {
  kgffpga* pga = area(ctx);
  pga->kgffpglimr = 1;
  if (kgfflempty(&pga->kgffpgopen)) {
    if (fresh != nullptr) kgfffre(ctx, hdl, KGFF_T_IOV, fresh);
    kgesic2(ctx, ctx->kgefac, KGFF_E_NO_EVICT, KGENUM(pga->kgffpgnopen), KGENUM(pga->kgffpglim));
    return 0;
  }
  kgffiov* victim = iov_of(pga->kgffpgopen.kgglkprv);
  kgffhd* owner = victim->kgffiovhd;
  kgfflrm(&victim->kgffiovlnk);
  kgffuncache(owner);
  // Requests of the owner may still need the file.
  kgffdrain(ctx, owner);
  if (kgffiovcls(ctx, victim, err) == 0) {
    if (fresh != nullptr) kgfffre(ctx, hdl, KGFF_T_IOV, fresh);
    const kgfffib* fib = victim->kgffiovfib;
    const skgcb* cb = kgffcbp(ctx);
    if (fib != nullptr && fib->kgfffibinc == victim->kgffiovinc && cb != nullptr &&
        cb->trace_skgcb != nullptr) {
      cb->trace_skgcb(ctx, "kgffgiov: failed to close file '%s'\n", fib->kgfffibid->skgfrfibname);
    }
    return 0;
  }
  notify(pga, KGFF_NTF_CLOSE);
  return 1;
}

// Forgets an IOV whose reopen failed: its slot, the cache and the record.
void forget(kgsmp* ctx, kgffhd* hdl, uint32_t key, kgffiov* iov) {
  void* none = nullptr;
  kgklookup(ctx, hdl->kgffhdoth, key, hdl->kgffhdosl, &none, 0);
  kgffuncache(hdl);
  kgfffre(ctx, hdl, KGFF_T_IOV, iov);
}

// An open IOV about to be used: its FIB must be the one it was opened on,
// and a new generation of the FIB or of the process reopens it. True when
// it can be used.
bool still_valid(kgsmp* ctx, kgffhd* hdl, uint32_t key, kgffiov* iov, slerc* err) {
  kgffpga* pga = area(ctx);
  kgfffib* fib = iov->kgffiovfib;
  if (fib->kgfffibinc != iov->kgffiovinc) {
    kgesic3(ctx, ctx->kgefac, KGFF_E_STALE, KGENUM(addr(fib)), KGENUM(addr(iov)), KGENUM(addr(hdl)));
  }
  if (fib->kgfffibgen == iov->kgffiovfgen && pga->kgffpggen == iov->kgffiovpgen) {
    return true;
  }
  kgffdrain(ctx, hdl);
  if (kgffiovcls(ctx, iov, err) == 0) {
    forget(ctx, hdl, key, iov);
    return false;
  }
  if (!open_in_layer(ctx, fib, iov, mode_of(pga, fib), err)) {
    forget(ctx, hdl, key, iov);
    return false;
  }
  pga->kgffpgnopen++;
  record_generations(pga, fib, iov);
  return true;
}

}  // namespace

extern "C" kgffiov* kgffgiov(kgsmp* ctx, kgffhd* hdl, uint32_t key, uint32_t open, slerc* err) {
  kgffpga* pga = area(ctx);
  kgffiov* iov = nullptr;
  bool known = true;
  if (key == hdl->kgffhdlkey && hdl->kgffhdliov != nullptr) {
    iov = hdl->kgffhdliov;
  } else {
    void* found = nullptr;
    known = kgklookup(ctx, hdl->kgffhdoth, key, hdl->kgffhdosl, &found, KGK_LOOKUP_READ) != 0;
    iov = static_cast<kgffiov*>(found);
    if (!known && open == 0) return nullptr;
  }

  bool opened_now = false;
  bool evicted = false;
  if (iov == nullptr || !kgfflinked(&iov->kgffiovlnk)) {
    if (open == 0 && iov == nullptr) return nullptr;
    kgfffib* fib = kgffgfib(ctx, hdl, key);
    const uint32_t mode = mode_of(pga, fib);
    kgffiov* fresh = nullptr;
    if (iov == nullptr) {
      fresh = static_cast<kgffiov*>(kgffalo(ctx, hdl, KGFF_T_IOV, 1));
      iov = fresh;
    } else {
      notify(pga, KGFF_NTF_REUSE);
    }
    iov->kgffiovhd = hdl;
    record_generations(pga, fib, iov);
    if (pga->kgffpgnopen >= pga->kgffpglim) {
      if (evict(ctx, hdl, fresh, err) == 0) return nullptr;
      evicted = true;
    }
    if (!open_in_layer(ctx, fib, iov, mode, err)) {
      if (fresh != nullptr) kgfffre(ctx, hdl, KGFF_T_IOV, fresh);
      return nullptr;
    }
    notify(pga, KGFF_NTF_OPEN);
    pga->kgffpgnopen++;
    void* value = iov;
    if (known) {
      kgklookup(ctx, hdl->kgffhdoth, key, hdl->kgffhdosl, &value, 0);
    } else {
      kgkins(ctx, hdl->kgffhdoth, key, hdl->kgffhdosl, &value);
    }
    opened_now = true;
  } else if (!still_valid(ctx, hdl, key, iov, err)) {
    return nullptr;
  }

  // Most recently used first. Without the keep-order switch an open file
  // moves to the head once the limit has been met (before that no file is
  // ever chosen for eviction); with it, an open file keeps its place and a
  // file that just took another's place goes to the tail.
  if (opened_now) {
    if (pga->kgffpgkeep != 0 && evicted) {
      kgffladd(&pga->kgffpgopen, &iov->kgffiovlnk);
    } else {
      kgfflpush(&pga->kgffpgopen, &iov->kgffiovlnk);
    }
  } else if (pga->kgffpgkeep == 0 && pga->kgffpglimr != 0) {
    kgfflrm(&iov->kgffiovlnk);
    kgfflpush(&pga->kgffpgopen, &iov->kgffiovlnk);
  }
  hdl->kgffhdlkey = key;
  hdl->kgffhdliov = iov;
  return iov;
}
