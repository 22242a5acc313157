// Fuzz target: a language-data object file (language, territory, character
// set, linguistic sort, or a character set's separate table). The first
// byte picks which entry of the installation's boot image the file stands
// for; the rest is the file, and the boot entry's size is made to match it
// (the loader refuses a file of another size before validation). A private
// table is booted from memory and the object fetched: a refused object
// must fail its load; an accepted one is put into a handle and used by the
// item, cursor, string, numeric-text, comparison and conversion services,
// which follow its offsets on the strength of the validation.
#include <stdint.h>
#include <string.h>

#include "fuzz_support.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/text/counted_strings.h"
#include "nls/handles/handle_items.h"
#include "nls/text/handle_text.h"
#include "nls/handles/language_handles.h"
#include "nls/sorts/linguistic_compare.h"
#include "nls/boot/nls_objects.h"
#include "nls/text/numeric_text.h"
#include "nls/text/string_cursor.h"

namespace {

using fuzzsupport::bytes;

// Texts in UTF-8 that the handle's set receives and gives back.
const char* const kTexts[] = {
    "Hello, World 123", "Stra\xC3\x9F\x65 \xC3\x84pfel \xC3\xA9t\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E abc",
    "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5", "ch ll CH \xC3\xB1", "",
};

// Walks the characters of text in the handle's set with the cursor services.
void walk(const uint8_t* text, uint32_t len, const lxhnd& h, lxglo& ctx) {
  lxstp c;
  lxmcpen(text, len, &c, &h, &ctx);
  for (uint32_t steps = 0; steps <= len; ++steps) {
    if (static_cast<uint32_t>(c.lxstpcur.lxstpcon - text) >= len) break;
    lxmc2wx(&c, &ctx);
    lxm2wux(&c, &ctx);
    lxm2wlx(&c, &ctx);
    lxmalpx(&c, &ctx);
    lxmdspx(&c, &ctx);
    lxmfwdx(&c, &ctx);
  }
}

// The services over one text of the handle's set.
void use_text(const uint8_t* text, uint32_t len, const lxhnd& h, lxglo& ctx) {
  walk(text, len, h, ctx);
  lxnchar(text, len, &h, &ctx);
  lxndisp(text, len, &h, &ctx);
  uint8_t out[96];
  uint32_t n = lxncop(out, sizeof out, text, len, &h, &ctx);
  FUZZ_CHECK(n <= sizeof out);
  lxstp d, s;
  lxmopen(out, sizeof out, &d, &h, &ctx, LXSTP_WRITE);
  uint32_t skipped = lxmcpen(text, len, &s, &h, &ctx);
  FUZZ_CHECK(lxicpu(&d, sizeof out, &s, len - skipped, &ctx) <= sizeof out);
  lxstp c1, c2;
  lxmcpen(text, len, &c1, &h, &ctx);
  lxmcpen(out, n, &c2, &h, &ctx);
  lxicmp(&c1, len, &c2, n, &ctx);
  lxicml(&c1, len, &c2, n, &ctx);
  lxncml(text, len, out, n, &h, &ctx);
  // Numbers and Roman months read at a cursor, a numeral written.
  lxmcpen(text, len, &c1, &h, &ctx);
  lxt24s(&c1, 10, 1, &ctx);
  lxmcpen(text, len, &c1, &h, &ctx);
  lxtrmm(&c1, len, &ctx);
  FUZZ_CHECK(lxtnum(1987, out, 8, LXNT_STYLE_ROMAN, &h, &ctx) <= 8);
}

void use_handle(const lxhnd& h, const uint8_t* raw, size_t rawlen, lxglo& ctx) {
  char buf[128];
  for (int item = 0; item < LXITEM_COUNT; ++item) {
    ctx.lxgloerr = 0;
    lxhlinfo(&h, item, buf, sizeof buf, &ctx);
    FUZZ_CHECK(memchr(buf, 0, sizeof buf) != nullptr);
    lxhninfo(&h, item, &ctx);
  }
  lxhidtolang(&h, buf, sizeof buf, &ctx);
  // Day and month names found back in a text.
  lxhlinfo(&h, LXMON_3, buf, sizeof buf, &ctx);
  lxstp c;
  lxmcpen(buf, static_cast<uint32_t>(strlen(buf)), &c, &h, &ctx);
  lxlfind(&c, static_cast<uint32_t>(strlen(buf)), LXDAY_1, LXBC, &ctx);
  lxmcpen(buf, static_cast<uint32_t>(strlen(buf)), &c, &h, &ctx);
  lxlfndl(&c, static_cast<uint32_t>(strlen(buf)), LXDAY_1, LXBC, &ctx);

  const uint8_t* utf8 = lxhchtoid("UTF8", 4, &ctx);
  const uint8_t* own = h.lxhndchi ? lxdgetobj(h.lxhndchi, LXOT_CHARSET, &ctx) : nullptr;
  if (!utf8 || !own) return;
  for (const char* t : kTexts) {
    uint8_t text[96];
    size_t len = lxgcnv(text, own, sizeof text, reinterpret_cast<const uint8_t*>(t), utf8, strlen(t), &ctx);
    FUZZ_CHECK(len <= sizeof text);
    use_text(text, static_cast<uint32_t>(len), h, ctx);
    uint8_t back[256];
    FUZZ_CHECK(lxgcnv(back, utf8, sizeof back, text, own, len, &ctx) <= sizeof back);
  }
  // The fuzzed bytes themselves as text of the handle's set.
  const uint32_t len = static_cast<uint32_t>(rawlen < 256 ? rawlen : 256);
  use_text(raw, len, h, ctx);
  uint8_t back[1024];
  FUZZ_CHECK(lxgcnv(back, utf8, sizeof back, raw, own, len, &ctx) <= sizeof back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto& files = fuzzsupport::installed_files();
  bytes boot = files.at("lx1boot");
  const unsigned count = lxbcount(boot.data());
  const unsigned index = 1 + data[0] % (count - 1);
  const unsigned type = lxbetype(boot.data(), index);
  const unsigned id = lxbeid(boot.data(), index);
  const uint8_t* object = data + 1;
  const size_t object_size = size - 1 > 0xFFFF ? 0xFFFF : size - 1;
  lxwr2(boot.data() + LXBOOT_HEADER_SIZE + LXBOOT_ENTRY_SIZE * index + LXBENT_OFF_SIZE,
        static_cast<uint32_t>(object_size));

  char name[16];
  lxfgno(nullptr, type, id, name, sizeof name);
  fuzzsupport::memory_source src;
  src.boot = boot.data();
  src.boot_size = boot.size();
  src.files = &files;
  src.replaced_name = name;
  src.replaced = object;
  src.replaced_size = object_size;
  const lxlfn loader = fuzzsupport::memory_loader(&src);
  uint32_t status = 99;
  void** table = lxlinit(&loader, 0, &status);
  FUZZ_CHECK(table != nullptr && status == LXE_OK);
  lxglo ctx;
  lxinitc(&ctx, table, &loader, 0);

  const uint8_t* obj = lxdgetobj(static_cast<uint16_t>(index), type, &ctx);
  if (obj) {
    FUZZ_CHECK(ctx.lxgloerr == LXE_OK);
  } else {
    // A refused object is not kept; a character set whose separate tables
    // could not be linked stays in its slot, to be loaded again.
    FUZZ_CHECK(ctx.lxgloerr == LXE_LOADOBJ && (table[index] == nullptr || type == LXOT_CHARSET));
  }
  // The object in use: a handle naming it (a separate table through the
  // character set that links it).
  lxhnd h;
  const char base[] = "AMERICAN_AMERICA.UTF8";
  ctx.lxgloerr = 0;
  if (lxhlntoid(base, sizeof base - 1, &h, &ctx)) {
    int set = 0;
    int nf = 0;
    switch (type) {
      case LXOT_LANGUAGE: set = lxplset(static_cast<uint16_t>(index), &h, &ctx); break;
      case LXOT_TERRITORY: set = lxptset(static_cast<uint16_t>(index), &h, &ctx); break;
      case LXOT_CHARSET: set = lxpcset(static_cast<uint16_t>(index), &h, &ctx); break;
      case LXOT_SORT: set = lxpsset(static_cast<uint16_t>(index), &h, &ctx); break;
      default: {
        uint16_t cs = lxpe2i(static_cast<uint16_t>(id), table, LXOT_CHARSET, &nf);
        set = !nf && lxpcset(cs, &h, &ctx);
        break;
      }
    }
    if (set) use_handle(h, object, object_size, ctx);
  }
  FUZZ_CHECK(lxdunld(&loader, table) == 0);
  return 0;
}
