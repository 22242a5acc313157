// Fuzz target: the boot image (lx1boot.nlb). The input is the whole file.
// A private object table is booted from it through a loader that serves
// the image and the installation's object files from memory; a refused
// image must leave the built-in table. An accepted image is then used the
// way a program uses it: every entry's object is fetched, every entry name
// is looked up, and handles are built from names and their items read.
#include <stdint.h>
#include <string.h>

#include "fuzz_support.h"
#include "nls/handles/handle_items.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_objects.h"

namespace {

// Entries walked at most, so that one input stays fast.
constexpr unsigned kMaxEntries = 64;

void use_table(void** table, const lxlfn* loader) {
  lxglo ctx;
  lxinitc(&ctx, table, loader, 0);
  const uint8_t* image = lxbimage(table);
  const unsigned count = lxbcount(image);
  for (unsigned i = 1; i < count && i < kMaxEntries; ++i) {
    ctx.lxgloerr = 0;
    lxdgetobj(static_cast<uint16_t>(i), lxbetype(image, i), &ctx);
  }
  // Every entry's name through the lookup of its type and of the others.
  for (unsigned i = 0; i < count && i < kMaxEntries; ++i) {
    const char* name = lxbename(image, i);
    const size_t len = strnlen(name, LXBOOT_NAME_MAX);
    int nf = 0;
    lxplget(name, len, table, &nf);
    lxptget(name, len, table, 0, &nf);
    lxpcget(name, len, table, 0, &nf);
    lxpsget(name, len, table, 0, &nf);
    lxpe2i(lxbeid(image, i), table, lxbetype(image, i), &nf);
  }
  static const char* const texts[] = {
      "AMERICAN_AMERICA.WE8ISO8859P1", "GERMAN_GERMANY.UTF8", "AMERICAN_AMERICA.JA16EUC", "", "_.", ".US7ASCII",
  };
  for (const char* text : texts) {
    lxhnd h;
    ctx.lxgloerr = 0;
    if (!lxhlntoid(text, strlen(text), &h, &ctx)) continue;
    char buf[128];
    for (int item = 0; item < LXITEM_COUNT; ++item) {
      lxhlinfo(&h, item, buf, sizeof buf, &ctx);
      FUZZ_CHECK(memchr(buf, 0, sizeof buf) != nullptr);
      lxhninfo(&h, item, &ctx);
    }
    lxhidtolang(&h, buf, sizeof buf, &ctx);
    FUZZ_CHECK(memchr(buf, 0, sizeof buf) != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::memory_source src;
  src.boot = data;
  src.boot_size = size;
  src.files = &fuzzsupport::installed_files();
  const lxlfn loader = fuzzsupport::memory_loader(&src);
  uint32_t status = 99;
  void** table = lxlinit(&loader, 0, &status);
  FUZZ_CHECK(table != nullptr);
  FUZZ_CHECK(status == LXE_OK || status == LXE_BOOTDATA);
  const uint8_t* image = lxbimage(table);
  // A refused image leaves the built-in one; an accepted one is ours.
  FUZZ_CHECK((status == LXE_BOOTDATA) == (image[LXBOOT_OFF_ORIGIN] != 0));
  if (status == LXE_OK) use_table(table, &loader);
  FUZZ_CHECK(lxdunld(&loader, table) == 0);
  return 0;
}
