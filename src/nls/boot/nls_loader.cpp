// The default loader: memory from the C library, boot images and objects
// read whole from the language-data directories.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/utils/small_utils.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_loader.h"
#include "nls/boot/nls_objects.h"

extern "C" {

// Default loader functions and the record that ties them together. lxldini hands out this record
// or fills the gaps in a caller's own. The loaders lxldlbb and lxldlod open their file through
// lxlfopn, take memory from the record that record_of finds in their context, and give it back
// through the same record when a read fails. Boot images state their size in their own header,
// while an object's size comes from the boot image already in the table, so the boot image has to
// be loaded first.
const lxlfn lxldcbk = {
    lxldalc, const_cast<void**>(lxldctx), lxldfre, const_cast<void**>(lxldctx),
    lxldlod, const_cast<void**>(lxldctx), lxldunl, const_cast<void**>(lxldctx),
    lxldlbb, const_cast<void**>(lxldctx), lxldfre, const_cast<void**>(lxldctx),
};

void* const lxldctx[4] = {nullptr, nullptr, nullptr, const_cast<lxlfn*>(&lxldcbk)};

}  // extern "C"

namespace {

// The record whose allocator the default functions use: the fourth word of
// their context (the default record when the context is missing).
const lxlfn* record_of(void* ctx) {
  const void* rec = ctx ? static_cast<void* const*>(ctx)[3] : nullptr;
  return rec ? static_cast<const lxlfn*>(rec) : &lxldcbk;
}

// Reads exactly n bytes; a file that ends early or fails is refused.
bool read_all(int fd, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    // One read may deliver fewer bytes than asked, so the loop goes on until n is used up. An
    // interrupted call is retried; a return of 0 means the file ended early.
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

extern "C" {

const lxlfn* lxldini(lxlfn* cbk, int) {
  if (!cbk) return &lxldcbk;
  void* ctx = const_cast<void**>(lxldctx);
  // A function and its context are set as a pair, so a slot the caller filled keeps the caller's
  // context.
  if (!cbk->lxlfnalc) cbk->lxlfnalc = lxldalc, cbk->lxlfnacx = ctx;
  if (!cbk->lxlfnfre) cbk->lxlfnfre = lxldfre, cbk->lxlfnfcx = ctx;
  if (!cbk->lxlfnlod) cbk->lxlfnlod = lxldlod, cbk->lxlfnlcx = ctx;
  if (!cbk->lxlfnunl) cbk->lxlfnunl = lxldunl, cbk->lxlfnucx = ctx;
  if (!cbk->lxlfnlbb) cbk->lxlfnlbb = lxldlbb, cbk->lxlfnbcx = ctx;
  if (!cbk->lxlfnubb) cbk->lxlfnubb = cbk->lxlfnfre, cbk->lxlfntcx = cbk->lxlfnfcx;
  return cbk;
}

int lxldfcb(const lxlfn*) { return 1; }

void* lxldalc(void*, size_t size) { return size ? malloc(size) : nullptr; }

int lxldfre(void*, void* ptr) {
  free(ptr);
  return 1;
}

void* lxldlbb(void* ctx, const char* name, int source) {
  slxcfh* fh = lxlfopn(ctx, name, source == 0);
  if (!fh) return nullptr;
  const lxlfn* rec = record_of(ctx);
  uint8_t header[LXBOOT_HEADER_SIZE];
  uint8_t* image = nullptr;
  bool ok = read_all(fh->fd, header, sizeof header);
  // An image shorter than its own header is refused.
  size_t size = ok ? lxrd2(header + LXBOOT_OFF_SIZE) : 0;
  ok = ok && size >= sizeof header;
  if (ok) {
    image = static_cast<uint8_t*>(rec->lxlfnalc(rec->lxlfnacx, size));
    ok = image != nullptr;
  }
  if (ok) {
    memcpy(image, header, sizeof header);
    // The stated size includes the header already read, so only the rest is fetched. The size
    // check above keeps this subtraction from wrapping.
    ok = read_all(fh->fd, image + sizeof header, size - sizeof header);
  }
  slxcfct(fh);
  if (!ok) {
    if (image) rec->lxlfnfre(rec->lxlfnfcx, image);
    return nullptr;
  }
  return image;
}

void* lxldlod(void* ctx, const char* name, void** table, uint16_t index) {
  uint16_t size = lxlgsz(name, table);
  // The file must be the object of entry `index`, or the read below would
  // not fit the memory obtained for it.
  if (index == 0 || index >= lxbcount(lxbimage(table)) || lxbesize(lxbimage(table), index) != size) {
    return nullptr;
  }
  const lxlfn* rec = record_of(ctx);
  void* obj = rec->lxlfnalc(rec->lxlfnacx, size);
  if (!obj) return nullptr;
  slxcfh* fh = lxlfopn(ctx, name, 0);
  // lxlfrd closes the handle whether or not it succeeds, so it must not be closed again here.
  if (!fh || !lxlfrd(ctx, fh, obj, table, index)) {
    rec->lxlfnfre(rec->lxlfnfcx, obj);
    return nullptr;
  }
  table[index] = obj;
  return obj;
}

int lxldunl(void* ctx, void** slot) {
  if (!*slot) return 1;
  void* obj = *slot;
  *slot = nullptr;
  const lxlfn* rec = record_of(ctx);
  return rec->lxlfnfre ? rec->lxlfnfre(rec->lxlfnfcx, obj) : 1;
}

slxcfh* lxlfopn(void*, const char* name, int profile) {
  char dir[LXLD_DIR_BUF];
  ptrdiff_t n = -1;
  if (profile) {
    n = slxldgnv("ZEL_NLS_PROFILE33", dir, sizeof dir);
  } else {
    n = slxldgnv("ZEL_NLS33", dir, sizeof dir);
    // Absent, empty and overlong values all fall back to the home directory; the profile branch
    // has no such fallback.
    if (n <= 0) {
      // The smaller limit leaves room for the data directory appended below. A home of "/opt/x"
      // becomes "/opt/x/" with n = 7, and the suffix is copied over its NUL.
      n = slxldghm(dir, LXLD_HOME_MAX);
      if (n > 0) {
        memcpy(dir + n, LXLD_DATA_DIR, sizeof LXLD_DATA_DIR);  // fits: 490 + 23 < 512
      }
    }
  }
  if (n <= 0) return nullptr;
  return slxcfot(dir, name, LXLD_EXT, "r");
}

// Takes over fh and closes it on every path. The index is checked before the entry's size is
// looked up, and buf must have room for that size.
int lxlfrd(void*, slxcfh* fh, void* buf, void** table, uint16_t index) {
  const uint8_t* image = lxbimage(table);
  bool ok = index < lxbcount(image) && read_all(fh->fd, buf, lxbesize(image, index));
  slxcfct(fh);
  return ok ? 1 : 0;
}

uint16_t lxlgsz(const char* name, void** table) {
  if (!name || strlen(name) < 7) return 0;
  // For "lx2001f" the type is 2 and the four hex digits give id 31. The leading "lx" is not
  // checked, and characters after the seventh are ignored.
  int type = name[2] - '0';
  if (type < 0 || type >= static_cast<int>(LXBOOT_TYPES)) return 0;
  int32_t id = 0;
  if (lmxb24(name + 3, 4, &id, 16) != 4 || id < 0 || id > 0xFFFF) return 0;
  int notfound = 0;
  uint16_t index = lxpe2i(static_cast<uint16_t>(id), table, static_cast<unsigned>(type), &notfound);
  // lxpe2i returns the first entry of types 0 to 2 for an unknown id, so the flag must be tested
  // too. Sort id 0 counts as found but has index 0, which is no object.
  if (notfound || index == 0) return 0;
  return lxbesize(lxbimage(table), index);
}

}  // extern "C"
