// Fetching language-data objects by entry index (loading them on first use),
// finding entries by id, the character-set cache of the call context, and
// making a handle's objects present.
//
// A table is shared by every context that booted it, the process's shared
// table by every thread. Objects are loaded on first use one at a time in
// the process, under the load lock, into the slot only once they are
// complete (character-set links made): a thread that finds its object in
// the slot reads it without a lock, and one that finds none waits for the
// lock and looks again, so that each object is loaded once.

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <initializer_list>
#include <mutex>

#include "nls/charsets/charset_data.h"
#include "nls/charsets/conversion_tables.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_builtin.h"
#include "nls/boot/nls_loader.h"
#include "nls/boot/nls_objects.h"
#include "nls/boot/object_validation.h"

namespace {

// True when the entry index lies inside the context's table.
bool in_table(const lxglo* ctx, uint16_t index) {
  return ctx->lxgloobl && ctx->lxgloobl[0] && index < lxbcount(lxbimage(ctx->lxgloobl));
}

// A character set that keeps a table in a separate object not linked yet.
bool needs_links(const uint8_t* cs) {
  if (lxobjsize(cs) < LXCS_DATA || lxrd2(cs + LXOBJ_OFF_TYPE) != LXOT_CHARSET) return false;
  for (unsigned type : {LXOT_U2M, LXOT_M2U}) {
    if (lxcslinkpos(cs, type) && !lxcslinked(cs, type).p) return true;
  }
  return false;
}

void fail(lxglo* ctx) {
  if (ctx->lxgloerr == LXE_OK) ctx->lxgloerr = LXE_LOADOBJ;
}

// Recursive: linking a character set fetches its separate tables.
std::recursive_mutex load_lock;

void* slot_get(void** slot) { return std::atomic_ref<void*>(*slot).load(std::memory_order_acquire); }
void slot_put(void** slot, void* obj) { std::atomic_ref<void*>(*slot).store(obj, std::memory_order_release); }

// Whether a fetched object can be handed out as it is.
bool complete(const uint8_t* obj, unsigned type) {
  return obj && !(type == LXOT_CHARSET && needs_links(obj));
}

// Loads the entry's object through the context's load callback into a copy
// of the table, so that the table's slot is written only when the object is
// published; the validated object, or null with status 23. The caller holds
// the load lock.
uint8_t* load_unpublished(uint16_t index, unsigned type, lxglo* ctx) {
  const lxlfn* cbk = ctx->lxglocbk;
  if (!in_table(ctx, index) || index == 0 || !cbk || !cbk->lxlfnlod) {
    ctx->lxgloerr = LXE_LOADOBJ;
    return nullptr;
  }
  const uint8_t* image = lxbimage(ctx->lxgloobl);
  const size_t count = lxbcount(image);
  void** copy = static_cast<void**>(malloc(count * sizeof(void*)));
  if (!copy) {
    ctx->lxgloerr = LXE_LOADOBJ;
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i) copy[i] = slot_get(&ctx->lxgloobl[i]);
  copy[index] = nullptr;
  char name[16];
  lxfgno(nullptr, type, lxbeid(image, index), name, sizeof name);
  void* loaded = cbk->lxlfnlod(cbk->lxlfnlcx, name, copy, index) ? copy[index] : nullptr;
  free(copy);
  if (!loaded) {
    ctx->lxgloerr = LXE_LOADOBJ;
    return nullptr;
  }
  auto* obj = static_cast<uint8_t*>(loaded);
  if (!lxdvobj(obj, type, lxbesize(image, index), lxbeid(image, index))) {
    // A damaged file: its object is not kept.
    if (cbk->lxlfnunl) cbk->lxlfnunl(cbk->lxlfnucx, &loaded);
    ctx->lxgloerr = LXE_LOADOBJ;
    return nullptr;
  }
  if (type == LXOT_CHARSET) {
    lxcsclrlink(obj);
    lxgtabreg(obj);
  }
  return obj;
}

}  // namespace

extern "C" {

uint8_t* lxdgetobj(uint16_t index, unsigned type, lxglo* ctx) {
  if (!in_table(ctx, index)) {
    ctx->lxgloerr = LXE_LOADOBJ;
    return nullptr;
  }
  void** slot = &ctx->lxgloobl[index];
  auto* obj = static_cast<uint8_t*>(slot_get(slot));
  if (index == 0) return obj;  // the boot image
  if (complete(obj, type)) return obj;
  std::lock_guard<std::recursive_mutex> hold(load_lock);
  obj = static_cast<uint8_t*>(slot_get(slot));  // another thread may have loaded it meanwhile
  if (complete(obj, type)) return obj;
  if (obj) {
    // An earlier load could not link its tables: the copy is replaced.
    lxcslrel(obj);
    const lxlfn* cbk = ctx->lxglocbk;
    void* old = obj;
    if (cbk && cbk->lxlfnunl) cbk->lxlfnunl(cbk->lxlfnucx, &old);
    slot_put(slot, nullptr);
  }
  obj = load_unpublished(index, type, ctx);
  if (!obj) return nullptr;
  bool linked = true;
  if (type == LXOT_CHARSET) {
    uint16_t flags = lxcsflags(obj);
    linked = !(((flags & LXCSF_U2MLINK) && !lxcslsf(obj, LXOT_U2M, ctx)) ||
               ((flags & LXCSF_M2ULINK) && !lxcslsf(obj, LXOT_M2U, ctx)));
  }
  // A set whose tables could not be linked stays in the slot, to be
  // replaced by the next fetch.
  slot_put(slot, obj);
  if (!linked) {
    fail(ctx);
    return nullptr;
  }
  return obj;
}

int lxdlobj(uint16_t index, unsigned type, lxglo* ctx) {
  std::lock_guard<std::recursive_mutex> hold(load_lock);
  uint8_t* obj = load_unpublished(index, type, ctx);
  if (!obj) return 0;
  slot_put(&ctx->lxgloobl[index], obj);
  return 1;
}

uint16_t lxpe2i(uint16_t id, void** table, unsigned type, int* notfound) {
  const uint8_t* image = lxbimage(table);
  bool found = false;
  unsigned result = 0;
  if (type == LXOT_SORT && id == 0) {
    found = true;
  } else if (type < LXBOOT_TYPES && id != 0) {
    // Ids of a type are unique, ascending and start at 1: the entry of id k
    // lies at most k - 1 places after the first.
    unsigned lo = lxbfirst(image, type), hi = lxbfirst(image, type + 1);
    if (lo + id < hi) hi = lo + id;
    while (lo < hi) {
      unsigned mid = lo + (hi - lo) / 2;
      uint16_t mid_id = lxbeid(image, mid);
      if (mid_id == id) {
        found = true;
        result = mid;
        break;
      }
      if (mid_id < id) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
  }
  if (!found && type <= LXOT_CHARSET) result = lxbfirst(image, type);
  if (notfound) *notfound = found ? 0 : 1;
  return static_cast<uint16_t>(result);
}

const uint8_t* lxhci2h(uint16_t id, lxglo* ctx) {
  if (!ctx->lxgloobl) return nullptr;
  for (int k = 0; k < 2; ++k) {
    if (id != 0 && ctx->lxgloid[k] == id) return lxdgetobj(ctx->lxgloidx[k], LXOT_CHARSET, ctx);
  }
  if (id == LXCS_INTERCHANGE_ID) return lxdlwkb;
  int notfound = 0;
  uint16_t index = lxpe2i(id, ctx->lxgloobl, LXOT_CHARSET, &notfound);
  if (notfound) return nullptr;
  ctx->lxgloid[ctx->lxglotop] = id;
  ctx->lxgloidx[ctx->lxglotop] = index;
  ctx->lxglotop ^= 1;
  return lxdgetobj(index, LXOT_CHARSET, ctx);
}

const uint8_t* lxhchtoid(const char* name, size_t len, lxglo* ctx) {
  if (!ctx->lxgloobl) return nullptr;
  int notfound = 0;
  uint16_t index = lxpcget(name, len, ctx->lxgloobl, 1, &notfound);
  return notfound ? nullptr : lxdgetobj(index, LXOT_CHARSET, ctx);
}

int32_t lxhcsn(const lxhnd* h, lxglo* ctx) {
  if (!in_table(ctx, h->lxhndchi) || !ctx->lxgloobl[h->lxhndchi]) return 0;
  return lxhh2ci(static_cast<const uint8_t*>(ctx->lxgloobl[h->lxhndchi]));
}

int32_t lxhh2ci(const uint8_t* cs) { return static_cast<int16_t>(lxrd2(cs + LXCS_OFF_ID)); }

int lxpdload(const lxhnd* h, lxglo* ctx) {
  struct need {
    uint16_t index;
    unsigned type;
    bool wanted;
  };
  const need needs[] = {
      {h->lxhndlid, LXOT_LANGUAGE, true},
      {h->lxhnddid, LXOT_LANGUAGE, h->lxhnddid != h->lxhndlid},
      {h->lxhndtid, LXOT_TERRITORY, true},
      {h->lxhndiid, LXOT_TERRITORY, h->lxhndiid != h->lxhndtid},
      {h->lxhndchi, LXOT_CHARSET, true},
      {h->lxhndsid, LXOT_SORT, h->lxhndsid != 0},
      {h->lxhndcct, LXOT_CHARSET, h->lxhndcct != h->lxhnddlc},
      {h->lxhnddhi, LXOT_CHARSET, h->lxhnddhi != 0},
  };
  for (const need& n : needs) {
    if (n.wanted && !lxdgetobj(n.index, n.type, ctx)) return 0;
  }
  return 1;
}

}  // extern "C"
