// The operations on database files that complete inside kgffsubmit:
// creating, identifying and registering, releasing, open modes, opening
// and closing for a handle, sizes, names, synchronising, deleting and
// resizing, and error injection.
#include <string.h>

#include "kernel/fileio/file_framework_internal.h"

namespace {

skgfrctx* layer(kgsmp* ctx) { return kgffpgap(ctx)->kgffpgrc; }

// Identifies a file into a FIB's identity between the host's wait calls.
int32_t identify(kgsmp* ctx, slerc* err, kgfffib* fib, const char* name, size_t len, uint32_t kind) {
  kgffbwait(ctx, KGFF_EV_IDENTIFY, fib, name, kind);
  const int32_t rc = skgfifi(err, layer(ctx), fib->kgfffibid, name, len);
  kgffewait(ctx, KGFF_EV_IDENTIFY);
  return rc;
}

// Puts a new FIB into the file table under an explicit key, a generated
// key of the class, or the existing entry of the key (whose value in this
// context's slot is empty). An error gives the FIB back before it passes on.
uint32_t enter(kgsmp* ctx, kgffhd* hd, kgfffib* fib, bool explicit_key, bool entry, uint32_t key, uint32_t cls) {
  volatile uint32_t result = key;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    void* value = fib;
    const uint32_t slot = static_cast<uint32_t>(hd->kgffhdfsl);
    if (entry) {
      kgklookup(ctx, hd->kgffhdfth, key, slot, &value, 0);
    } else if (explicit_key) {
      kgkins(ctx, hd->kgffhdfth, key, slot, &value);
    } else {
      result = kgkalo(ctx, hd->kgffhdfth, cls, slot, &value);
    }
    kgefrpop(ctx, &fr);
    return result;
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  kgfffre(ctx, hd, KGFF_T_FIB, fib);
  kgebapop(ctx, &ba);
  kgerse(ctx);
}

}  // namespace

// 1: create, optionally after looking at what is there.
KGFF_OPERATION(kgffop_create) {
  (void)op, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  const char* name = kgffpp<const char>(p, 1);
  const size_t len = p->kgffprmw[2];
  const uint32_t blksize = kgffpn(p, 3);
  const int32_t nblocks = static_cast<int32_t>(kgffpn(p, 4));
  const uint32_t type = kgffpn(p, 5);
  const uint32_t options = kgffpn(p, 6);
  kgffrset(r, 1, p->kgffprmw[4]);
  kgffrset(r, 0, uintptr_t{0});
  if (options != 0) {
    kgfffib* fib = static_cast<kgfffib*>(kgffalo(ctx, hd, KGFF_T_FIB, 1));
    fib->kgfffibid->skgfrfibbsz = blksize;
    fib->kgfffibid->skgfrfibtype = type;
    const int32_t found = identify(ctx, err, fib, name, len, KGFF_WAIT_CREATE);
    if (found == SKGFR_MISSING && (options & KGFF_CREATE_REUSE) != 0) {
      kgffrset(r, 0, uintptr_t{1});
      kgfffre(ctx, hd, KGFF_T_FIB, fib);
      return;
    }
    if (found == SKGFR_OK && (options & KGFF_CREATE_REPLACE) == 0) {
      // Kept: resized to the size asked for, or with reuse to its own.
      int32_t size = nblocks;
      if ((options & KGFF_CREATE_REUSE) != 0) {
        size = fib->kgfffibid->skgfrfibsize;
        kgffrset(r, 1, kgffsword(size));
      }
      skgfrsz(err, layer(ctx), fib->kgfffibid, size);
      kgfffre(ctx, hd, KGFF_T_FIB, fib);
      return;
    }
    kgfffre(ctx, hd, KGFF_T_FIB, fib);
    skgfrdel(err, layer(ctx), name, len);
  }
  skgfrcre(err, layer(ctx), name, len, type, blksize, nblocks);
}

// 2: identify a file and register it, or identify a registered one again.
KGFF_OPERATION(kgffop_register) {
  (void)op, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  const char* name = kgffpp<const char>(p, 1);
  const size_t len = p->kgffprmw[2];
  const uint32_t blksize = kgffpn(p, 3);
  const uint32_t openmode = kgffpn(p, 4);
  const uint32_t type = kgffpn(p, 5);
  const bool explicit_key = (openmode & KGFF_MODE_EXPLICIT) != 0;
  uint32_t key = 0;
  bool entry = false;
  kgfffib* fib = nullptr;
  if (explicit_key) {
    const uintptr_t number = p->kgffprmw[6];
    if (number > KGFF_KEY_NUMBER_MAX) kgesicu(ctx, ctx->kgefac, KGFF_E_KEY_RANGE, 1, KGENUM(number));
    key = ((type & 0xffu) << KGK_CLASS_SHIFT) | static_cast<uint32_t>(number);
    void* value = nullptr;
    entry = kgklookup(ctx, hd->kgffhdfth, key, static_cast<uint32_t>(hd->kgffhdfsl), &value, KGK_LOOKUP_READ) != 0;
    fib = static_cast<kgfffib*>(value);
  }
  kgffrset(r, 0, uintptr_t{0});

  if (fib != nullptr) {
    // Registered already: identified again; open files notice the new
    // generation and reopen at their next use.
    fib->kgfffibid->skgfrfibbsz = blksize;
    const int32_t found = identify(ctx, err, fib, name, len, KGFF_WAIT_REGISTER);
    if (found == SKGFR_MISSING) kgffrset(r, 0, uintptr_t{1});
    if (found != SKGFR_OK) return;
    fib->kgfffibmode = openmode;
    fib->kgfffibgen++;
    kgffrset(r, 1, kgffsword(fib->kgfffibid->skgfrfibsize));
    kgffrset(r, 2, uintptr_t{key});
    return;
  }

  fib = static_cast<kgfffib*>(kgffalo(ctx, hd, KGFF_T_FIB, 1));
  fib->kgfffibid->skgfrfibbsz = blksize;
  fib->kgfffibid->skgfrfibtype = type;
  const int32_t found = identify(ctx, err, fib, name, len, KGFF_WAIT_REGISTER);
  if (found != SKGFR_OK) {
    if (found == SKGFR_MISSING) kgffrset(r, 0, uintptr_t{1});
    kgfffre(ctx, hd, KGFF_T_FIB, fib);
    return;
  }
  fib->kgfffibmode = openmode;
  fib->kgfffibgen = 1;
  key = enter(ctx, hd, fib, explicit_key, entry, key, type & 0xffu);
  kgffrset(r, 1, kgffsword(fib->kgfffibid->skgfrfibsize));
  kgffrset(r, 2, uintptr_t{key});
}

// 3: release a registered file.
KGFF_OPERATION(kgffop_release) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  kgfferr(p, 0, &scratch);
  const uint32_t key = kgffpn(p, 1);
  kgfffib* fib = kgffgfib(ctx, hd, key);
  kgfffre(ctx, hd, KGFF_T_FIB, fib);
  kgkdel(ctx, hd->kgffhdfth, key);
  kgffuncache(hd);
}

// 4, 5: the FIB's open mode.
KGFF_OPERATION(kgffop_setmode) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  kgffgfib(ctx, hd, kgffpn(p, 0))->kgfffibmode = kgffpn(p, 1);
}

KGFF_OPERATION(kgffop_getmode) {
  (void)op, (void)mode, (void)cb, (void)arg;
  kgffrset(r, 0, uintptr_t{kgffgfib(ctx, hd, kgffpn(p, 0))->kgfffibmode});
}

// 6: open the file for this handle.
KGFF_OPERATION(kgffop_open) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  kgffgiov(ctx, hd, kgffpn(p, 1), 1, err);
}

// 7: close the handle's open file and forget it.
KGFF_OPERATION(kgffop_close) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  const uint32_t key = kgffpn(p, 1);
  kgffuncache(hd);
  kgffiov* iov = static_cast<kgffiov*>(kgffown(ctx, hd, key));
  if (iov == nullptr) return;
  // Queued requests still point at this record; let them finish before the
  // record goes back to the pool, where another file may take it.
  kgffdrain(ctx, hd);
  if (kgfflinked(&iov->kgffiovlnk)) kgffiovcls(ctx, iov, err);
  kgfffre(ctx, hd, KGFF_T_IOV, iov);
  if (hd->kgffhdsame != 0) {
    // The key is the context's registration too: only this handle's
    // value goes.
    void* none = nullptr;
    kgklookup(ctx, hd->kgffhdoth, key, static_cast<uint32_t>(hd->kgffhdosl), &none, 0);
  } else {
    kgkdel(ctx, hd->kgffhdoth, key);
  }
}

// 8: force read-write; every open file of the process reopens at its next use.
KGFF_OPERATION(kgffop_forcerw) {
  (void)hd, (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  kgffpga* pga = kgffpgap(ctx);
  pga->kgffpgfrw = p->kgffprmw[0] != 0 ? 1 : 0;
  pga->kgffpggen++;
}

// 9: block size; the raw flag answers the system's block size unasked.
KGFF_OPERATION(kgffop_blksize) {
  (void)op, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  kgfferr(p, 0, &scratch);
  if (p->kgffprmw[1] != 0) {
    kgffrset(r, 0, uintptr_t{KGFF_RAW_BLKSIZE});
    return;
  }
  kgffrset(r, 0, uintptr_t{kgffgfib(ctx, hd, kgffpn(p, 3))->kgfffibid->skgfrfibosbs});
}

// 10, 11: name and size from the identity.
KGFF_OPERATION(kgffop_name) {
  (void)op, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  kgfferr(p, 0, &scratch);
  skgfrfib* id = kgffgfib(ctx, hd, kgffpn(p, 1))->kgfffibid;
  kgffrset(r, 0, id->skgfrfibname);
  kgffrset(r, 1, uintptr_t{id->skgfrfibnlen});
}

KGFF_OPERATION(kgffop_size) {
  (void)op, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  kgfferr(p, 0, &scratch);
  kgffrset(r, 0, kgffsword(kgffgfib(ctx, hd, kgffpn(p, 1))->kgfffibid->skgfrfibsize));
}

// 12: synchronise the file when this handle has it open.
KGFF_OPERATION(kgffop_sync) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  kgffiov* iov = kgffgiov(ctx, hd, kgffpn(p, 1), 0, err);
  if (iov != nullptr) skgfsync(err, layer(ctx), iov->kgffiovos);
}

// 13: delete a file by name.
KGFF_OPERATION(kgffop_delete) {
  (void)hd, (void)op, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  const int32_t rc = skgfrdel(err, layer(ctx), kgffpp<const char>(p, 1), p->kgffprmw[2]);
  kgffrset(r, 0, uintptr_t{rc == SKGFR_MISSING ? 1u : 0u});
}

// 18, 19: resize; read the size again.
KGFF_OPERATION(kgffop_resize) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  kgfffib* fib = kgffgfib(ctx, hd, kgffpn(p, 1));
  skgfrsz(err, layer(ctx), fib->kgfffibid, static_cast<int32_t>(kgffpn(p, 2)));
}

KGFF_OPERATION(kgffop_refresh) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  skgfrfb(err, layer(ctx), kgffgfib(ctx, hd, kgffpn(p, 1))->kgfffibid);
}

// 20: the transfer unit.
KGFF_OPERATION(kgffop_unit) {
  (void)ctx, (void)hd, (void)op, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  kgfferr(p, 0, &scratch);
  kgffrset(r, 0, uintptr_t{KGFF_UNIT});
}

// 21: the next opens and transfers of the file fail.
KGFF_OPERATION(kgffop_inject) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  skgfrser(err, layer(ctx), kgffgfib(ctx, hd, kgffpn(p, 1))->kgfffibid, kgffpn(p, 2) & 0xffffu);
}
