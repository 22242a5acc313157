// Tables built from the built-in language data, and the release of a table
// with its objects and boot image.
#include <string.h>

#include "nls/charsets/charset_data.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_builtin.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_objects.h"

namespace {

// Builds an object table from private copies of the built-in images and releases tables of either
// origin. Slot 0 holds the boot image, whose count sizes the table and whose origin byte selects
// the release path: file-loaded objects go through the unload callbacks, built-in copies back to
// the allocator. A failed build is undone by the same release routine.
void* copy_of(const lxlfn* cbk, const uint8_t* data, size_t size) {
  void* p = cbk->lxlfnalc(cbk->lxlfnacx, size);
  if (p) memcpy(p, data, size);
  return p;
}

}  // namespace

extern "C" {

void** lxlinid(const lxlfn* cbk) {
  if (!cbk || !cbk->lxlfnalc) return nullptr;
  void* image = copy_of(cbk, lxbiboot, LXBI_BOOT_SIZE);
  if (!image) return nullptr;
  size_t count = lxbcount(lxbiboot);
  auto** table = static_cast<void**>(cbk->lxlfnalc(cbk->lxlfnacx, count * sizeof(void*)));
  if (!table) {
    if (cbk->lxlfnfre) cbk->lxlfnfre(cbk->lxlfnfcx, image);
    return nullptr;
  }
  // Empty slots let lxdunld undo a partial build: if the territory copy fails, slot 1 is freed and
  // slots 2 and 3 are skipped.
  memset(table, 0, count * sizeof(void*));
  table[0] = image;
  struct builtin {
    unsigned type;
    const uint8_t* data;
    size_t size;
  };
  const builtin objects[] = {{LXOT_LANGUAGE, lxbilang, LXBI_LANGUAGE_SIZE},
                             {LXOT_TERRITORY, lxbiterr, LXBI_TERRITORY_SIZE},
                             {LXOT_CHARSET, lxbichar, LXBI_CHARSET_SIZE}};
  for (const builtin& b : objects) {
    void* obj = copy_of(cbk, b.data, b.size);
    if (!obj) {
      lxdunld(cbk, table);
      return nullptr;
    }
    // The built-in image's first indexes place language, territory and character set in slots 1, 2
    // and 3.
    table[lxbfirst(lxbiboot, b.type)] = obj;
  }
  return table;
}

uint32_t lxdunld(const lxlfn* cbk, void** table) {
  if (!cbk || !table) return 0;
  void* image = table[0];
  const auto* img = static_cast<const uint8_t*>(image);
  unsigned count = lxbcount(img);
  // Guards the unsigned subtraction against wrapping at count 0; a count of 4 releases slots 3
  // down to 1.
  unsigned n = count ? count - 1u : 0;
  uint32_t result = 0;
  // A failure is remembered but does not stop the remaining releases.
  auto check = [&](int ok) {
    if (!ok) result = LXE_UNLOAD;
  };
  if (img[LXBOOT_OFF_ORIGIN] == 0) {
    for (unsigned i = n; cbk->lxlfnunl && i >= 1; --i) {
      if (!table[i]) continue;
      // Must precede the unload, which clears the slot.
      if (lxbetype(img, i) == LXOT_CHARSET) lxcslrel(static_cast<const uint8_t*>(table[i]));
      check(cbk->lxlfnunl(cbk->lxlfnucx, &table[i]));
    }
    if (cbk->lxlfnfre) check(cbk->lxlfnfre(cbk->lxlfnfcx, table));
    // The image goes last because the loop reads entry types from it.
    if (cbk->lxlfnubb) check(cbk->lxlfnubb(cbk->lxlfntcx, image));
    return result;
  }
  // The built-in table: every piece came from the allocator.
  if (!cbk->lxlfnfre) return 0;
  for (unsigned i = n; i >= 1; --i) {
    if (table[i]) check(cbk->lxlfnfre(cbk->lxlfnfcx, table[i]));
  }
  check(cbk->lxlfnfre(cbk->lxlfnfcx, table));
  check(cbk->lxlfnfre(cbk->lxlfnfcx, image));
  return result;
}

}  // extern "C"
