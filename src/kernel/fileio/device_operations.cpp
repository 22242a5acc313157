// Operations on backup devices and the pieces on them: allocating and
// releasing devices, device commands and questions, and creating,
// retrieving, deleting and closing pieces. Transfers of pieces are in the
// transfer half.
#include <string.h>

#include "kernel/fileio/file_framework_internal.h"

namespace {

skgfqctx* layer(kgsmp* ctx) { return kgffpgap(ctx)->kgffpgqc; }

// Copies a caller's text (null: empty) into a record's buffer; false when
// it does not fit, so that no name is ever cut short silently.
bool put_text(char* dst, size_t size, const char* src) {
  if (src == nullptr) {
    dst[0] = '\0';
    return true;
  }
  const size_t len = strnlen(src, size);
  if (len >= size) return false;
  memcpy(dst, src, len + 1);
  return true;
}

// Copies a record's text out to a caller's buffer, when one is given.
void get_text(char* dst, const char* src, size_t size) {
  if (dst == nullptr) return;
  const size_t len = strnlen(src, size - 1);
  memcpy(dst, src, len);
  dst[len] = '\0';
}

// Names and types the layer's device record holds; a name or type that
// does not fit is reported as the layer would report one it refuses.
bool name_device(slerc* err, skgfqdev* os, const char* name, const char* type) {
  if (!put_text(os->skgfqdevname, sizeof os->skgfqdevname, name)) {
    skgfseterr(err, SKGFQ_ERR_DEV_NAME, 0);
    return false;
  }
  if (!put_text(os->skgfqdevtype, sizeof os->skgfqdevtype, type)) {
    skgfseterr(err, SKGFQ_ERR_TYPE, 0);
    return false;
  }
  return true;
}

// Puts an allocated device under its key in the handle's table. An error
// releases the device and gives the DEV back before it passes on.
uint32_t enter(kgsmp* ctx, kgffhd* hd, kgffdev* dev, bool explicit_key, uint32_t key) {
  volatile uint32_t result = key;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    void* value = dev;
    const uint32_t slot = static_cast<uint32_t>(hd->kgffhdosl);
    if (explicit_key) {
      kgkins(ctx, hd->kgffhdoth, key, slot, &value);
    } else {
      result = kgkalo(ctx, hd->kgffhdoth, KGFF_DEV_CLASS, slot, &value);
    }
    kgefrpop(ctx, &fr);
    return result;
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  slerc ignored;
  skgfrls(&ignored, layer(ctx), dev->kgffdevos, 0);
  kgfffre(ctx, hd, KGFF_T_DEV, dev);
  kgebapop(ctx, &ba);
  kgerse(ctx);
}

// Takes a FIL for a piece whose name must fit the layer's file record
// (its name and piece buffers are the same size); a longer name is refused
// before anything is taken.
kgfffil* take_fil(kgsmp* ctx, kgffhd* hd, const char* name) {
  constexpr size_t size = SKGFQ_NAME_SIZE;
  if (name != nullptr && strnlen(name, size) >= size) {
    kgesicu(ctx, ctx->kgefac, KGFF_E_PIECE_NAME, 2, KGENUM(strnlen(name, size + 1)), KGENUM(size - 1));
  }
  return static_cast<kgfffil*>(kgffalo(ctx, hd, KGFF_T_FIL, 1));
}

}  // namespace

// 101: allocate a device and register it.
KGFF_OPERATION(kgffop_devalloc) {
  (void)op, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  char* type = kgffpp<char>(p, 2);
  const uint32_t options = kgffpn(p, 4);
  kgffrset(r, 0, uintptr_t{0});
  kgffdev* dev = static_cast<kgffdev*>(kgffalo(ctx, hd, KGFF_T_DEV, 1));
  if (!name_device(err, dev->kgffdevos, kgffpp<const char>(p, 1), type)) {
    kgffrset(r, 0, uintptr_t{SKGFQ_FAIL});
    kgfffre(ctx, hd, KGFF_T_DEV, dev);
    return;
  }
  const int32_t rc = skgfalo(err, layer(ctx), dev->kgffdevos, kgffpp<const char>(p, 3), options);
  kgffrset(r, 0, kgffsword(rc));
  if (rc != SKGFQ_OK) {
    kgfffre(ctx, hd, KGFF_T_DEV, dev);
    return;
  }
  dev->kgffdevopt = options;
  const uint32_t key = enter(ctx, hd, dev, (options & KGFF_DEV_EXPLICIT) != 0, kgffpn(p, 5));
  if (type != nullptr) get_text(type, dev->kgffdevos->skgfqdevtype, sizeof dev->kgffdevos->skgfqdevtype);
  kgffrset(r, 1, uintptr_t{key});
  for (int i = 0; i < 3; i++) kgffrset(r, 2 + i, uintptr_t{dev->kgffdevos->skgfqdevinfo[i]});
}

// 102: a command to the device.
KGFF_OPERATION(kgffop_devcmd) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  kgffdev* dev = kgffgdev(ctx, hd, kgffpn(p, 1));
  skgfdvcmd(err, layer(ctx), dev->kgffdevos, kgffpp<const char>(p, 2));
}

// 103: release the device and forget it.
KGFF_OPERATION(kgffop_devrelease) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  const uint32_t key = kgffpn(p, 1);
  kgffdev* dev = kgffgdev(ctx, hd, key);
  skgfrls(err, layer(ctx), dev->kgffdevos, kgffpn(p, 2));
  kgfffre(ctx, hd, KGFF_T_DEV, dev);
  kgkdel(ctx, hd->kgffhdoth, key);
}

// 104, 105: start a piece on the device for writing or for reading. The
// two differ in where their words lie, which name the layer reads and the
// errors of misuse.
namespace {

struct piece_start {
  int name_word;
  int blksize_word;
  int32_t nofiles_error;
  int32_t busy_error;
  uint32_t direction;
  bool write;
};
const piece_start kCreate = {2, 3, KGFF_E_PC_NOFILES, KGFF_E_PC_BUSY, 1, true};
const piece_start kRetrieve = {3, 2, KGFF_E_PR_NOFILES, KGFF_E_PR_BUSY, 0, false};

void start_piece(kgsmp* ctx, kgffhd* hd, const kgffprm* p, const piece_start& how) {
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  const uint32_t key = kgffpn(p, 1);
  kgffdev* dev = kgffgdev(ctx, hd, key);
  if ((dev->kgffdevopt & KGFF_DEV_NOFILES) != 0) kgesicu(ctx, ctx->kgefac, how.nofiles_error, 1, KGENUM(key));
  if (dev->kgffdevfil != nullptr) kgesicu(ctx, ctx->kgefac, how.busy_error, 1, KGENUM(key));
  // Option 8 asks for what only a device allocated for it can do.
  uint32_t options = kgffpn(p, 5);
  if ((dev->kgffdevopt & KGFF_DEV_ASYNC) == 0) options &= ~KGFF_PIECE_OPT8;
  const char* name = kgffpp<const char>(p, how.name_word);
  kgfffil* fil = take_fil(ctx, hd, name);
  skgfqfil* os = fil->kgfffilos;
  if (how.write) {
    put_text(os->skgfqfilname, sizeof os->skgfqfilname, name);
  } else {
    put_text(os->skgfqfilpiece, sizeof os->skgfqfilpiece, name);
  }
  os->skgfqfilbsz = kgffpn(p, how.blksize_word);
  const void* params = kgffpp<const void>(p, 4);
  const int32_t rc = how.write ? skgfqcre(err, layer(ctx), dev->kgffdevos, os, params, options)
                               : skgfrtrv(err, layer(ctx), dev->kgffdevos, os, params, options);
  if (rc != SKGFQ_OK) {
    kgfffre(ctx, hd, KGFF_T_FIL, fil);
    return;
  }
  fil->kgfffildir = how.direction;
  dev->kgffdevfil = fil;
}

}  // namespace

KGFF_OPERATION(kgffop_pcreate) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  start_piece(ctx, hd, p, kCreate);
}

KGFF_OPERATION(kgffop_pretrieve) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  start_piece(ctx, hd, p, kRetrieve);
}

// 108: delete a piece by name; no piece may be open on the device.
KGFF_OPERATION(kgffop_pdelete) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  kgffdev* dev = kgffgdev(ctx, hd, kgffpn(p, 1));
  if (dev->kgffdevfil != nullptr) kgesicu(ctx, ctx->kgefac, KGFF_E_PD_BUSY, 1, KGENUM(kgffpn(p, 1)));
  kgfffil* fil = take_fil(ctx, hd, kgffpp<const char>(p, 2));
  skgfqfil* os = fil->kgfffilos;
  put_text(os->skgfqfilpiece, sizeof os->skgfqfilpiece, kgffpp<const char>(p, 2));
  skgfqdel(err, layer(ctx), dev->kgffdevos, os, kgffpn(p, 3));
  kgfffre(ctx, hd, KGFF_T_FIL, fil);
}

// 109: close the device's piece and report what it became.
KGFF_OPERATION(kgffop_pclose) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  kgffdev* dev = kgffgdev(ctx, hd, kgffpn(p, 1));
  kgfffil* fil = dev->kgffdevfil;
  if (fil == nullptr) kgesicu(ctx, ctx->kgefac, KGFF_E_PCLOSE_NONE, 1, KGENUM(kgffpn(p, 1)));
  const uint32_t options = kgffpn(p, 6);
  skgfqfil* os = fil->kgfffilos;
  skgfcls(err, layer(ctx), os, kgffpn(p, 2), options);
  if ((options & KGFF_PCLOSE_NOINFO) == 0 && err->slercoer == 0) {
    if (fil->kgfffildir == 1) {
      get_text(kgffpp<char>(p, 3), os->skgfqfilpiece, sizeof os->skgfqfilpiece);
      get_text(kgffpp<char>(p, 4), os->skgfqfildevno, sizeof os->skgfqfildevno);
    }
    get_text(kgffpp<char>(p, 5), os->skgfqfilver, sizeof os->skgfqfilver);
  }
  dev->kgffdevfil = nullptr;
  kgfffre(ctx, hd, KGFF_T_FIL, fil);
}

// 110: can the device (kind 1) or the layer transfer asynchronously?
KGFF_OPERATION(kgffop_devcap) {
  (void)op, (void)mode, (void)cb, (void)arg;
  if (kgffpn(p, 0) != 1) {
    kgffrset(r, 0, uintptr_t{skgfqqib(1)});
    return;
  }
  kgffrset(r, 0, uintptr_t{kgffgdev(ctx, hd, kgffpn(p, 1))->kgffdevos->skgfqdevinfo[2]});
}

// 111: what the layer knows of a device, without allocating it.
KGFF_OPERATION(kgffop_devinfo) {
  (void)op, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  char* type = kgffpp<char>(p, 2);
  kgffdev* dev = static_cast<kgffdev*>(kgffalo(ctx, hd, KGFF_T_DEV, 1));
  skgfqdev* os = dev->kgffdevos;
  if (name_device(err, os, kgffpp<const char>(p, 1), type)) {
    skgfgdvi(err, layer(ctx), os, kgffpp<const char>(p, 3));
    if (err->slercoer == 0) {
      if (type != nullptr) get_text(type, os->skgfqdevtype, sizeof os->skgfqdevtype);
      for (int i = 0; i < 3; i++) kgffrset(r, i, uintptr_t{os->skgfqdevinfo[i]});
    }
  }
  kgfffre(ctx, hd, KGFF_T_DEV, dev);
}

// 112, 113: the layer's parameter names and device types.
KGFF_OPERATION(kgffop_devparams) {
  (void)hd, (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  skgfgparms(layer(ctx), kgffpn(p, 0), kgffpp<char>(p, 1), kgffpp<char>(p, 2));
}

KGFF_OPERATION(kgffop_devtype) {
  (void)hd, (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  kgffgdvnt(ctx, kgffpn(p, 0) == 1 ? 4 : 0, kgffpp<char>(p, 1), kgffpp<char>(p, 2));
}
