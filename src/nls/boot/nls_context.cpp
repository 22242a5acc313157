// Call contexts and the process-wide object table they share. This file owns
// the three process-wide variables: the shared table, its loader record and
// its number of users (0 = no shared table registered).
#include "nls/boot/nls_context.h"

#include <pthread.h>
#include <string.h>

#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_loader.h"
#include "nls/boot/object_validation.h"

namespace {

void** slxlobj = nullptr;
const lxlfn* slxlcbk = nullptr;
int slxlobc = 0;
bool slxstarted = false;

// The boot image named lx<num>boot from the given source, or null.
void* load_boot(const lxlfn* cbk, unsigned num, int source) {
  if (!cbk->lxlfnlbb) return nullptr;
  char name[16];
  lxfgnb(nullptr, num, name, sizeof name);
  return cbk->lxlfnlbb(cbk->lxlfnbcx, name, source);
}

void unload_boot(const lxlfn* cbk, void* image) {
  if (cbk->lxlfnubb) cbk->lxlfnubb(cbk->lxlfntcx, image);
}

// A table over an accepted boot image; null when the image is refused (it
// is released) or memory is refused (*nomem set).
void** table_from(const lxlfn* cbk, void* image, bool* nomem) {
  const auto* img = static_cast<const uint8_t*>(image);
  char text[16];
  uint32_t version = 0;
  lxfgver(text);
  if (lxrd2(img + LXBOOT_OFF_MAGIC) != LXBOOT_MAGIC || lxfbver(&version, text) != 0 ||
      lxrd4(img + LXBOOT_OFF_VERSION) != version || !lxbvalid(img)) {
    unload_boot(cbk, image);
    return nullptr;
  }
  size_t count = lxbcount(img);
  void** table = cbk->lxlfnalc ? static_cast<void**>(cbk->lxlfnalc(cbk->lxlfnacx, count * sizeof(void*)))
                               : nullptr;
  if (!table) {
    unload_boot(cbk, image);
    *nomem = true;
    return nullptr;
  }
  memset(table, 0, count * sizeof(void*));
  table[0] = image;
  if (!lxbranges(img)) {
    lxdunld(cbk, table);
    return nullptr;
  }
  return table;
}

// The shared table, its callbacks and its count are the process's: every
// thread's connections start and end their language contexts on them. The
// lock is recursive because a context started without a table loads the
// shared one (lxinitc calls lxlinit) and an end may unload it
// (lxlterm calls lxlfterm).
pthread_mutex_t slxlmx = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

class SharedTableLock {
 public:
  SharedTableLock() { pthread_mutex_lock(&slxlmx); }
  ~SharedTableLock() { pthread_mutex_unlock(&slxlmx); }
  SharedTableLock(const SharedTableLock&) = delete;
  SharedTableLock& operator=(const SharedTableLock&) = delete;
};

}  // namespace

extern "C" {

void lxinitc(lxglo* ctx, void** table, const lxlfn* cbk, int shared) {
  SharedTableLock lock;
  // The whole context starts cleared, so that no state byte a later call
  // reads is left undefined.
  memset(ctx, 0, sizeof *ctx);
  if (cbk) {
    if (shared) slxlcbk = cbk;
  } else if (slxlcbk) {
    cbk = slxlcbk;
  } else {
    cbk = lxldini(nullptr, 0);
    if (shared) slxlcbk = cbk;
    if (!cbk) {
      ctx->lxgloerr = LXE_NOMEM;
      return;
    }
  }
  ctx->lxglocbk = cbk;
  if (table) {
    ctx->lxgloobl = table;
    if (shared) {
      slxlobj = table;
      if (slxlobc == 0) slxlobc = 1;
    }
  } else if (slxlobj) {
    ctx->lxgloobl = slxlobj;
  } else {
    ctx->lxgloobl = lxlinit(cbk, 1, &ctx->lxgloerr);
  }
}

void** lxlinit(const lxlfn* cbk, int shared, uint32_t* status) {
  SharedTableLock lock;
  *status = LXE_OK;
  if (shared && slxlobc != 0) {
    ++slxlobc;
    return slxlobj;
  }
  if (!cbk) cbk = lxldini(nullptr, 0);
  if (!cbk) {
    *status = LXE_NOMEM;
    return nullptr;
  }
  void** table = nullptr;
  bool nomem = false;
  void* image = load_boot(cbk, 2, 0);  // the profile boot file
  if (!image) image = load_boot(cbk, 1, 1);
  if (image) table = table_from(cbk, image, &nomem);
  if (nomem) {
    *status = LXE_NOMEM;
    return nullptr;
  }
  if (!table) {
    *status = LXE_BOOTDATA;
    table = lxlinid(cbk);
    if (!table) {
      *status = LXE_NOMEM;
      return nullptr;
    }
  }
  if (shared) {
    slxlobj = table;
    slxlcbk = cbk;
    ++slxlobc;
  }
  return table;
}

int lxlterm(lxglo* ctx) {
  SharedTableLock lock;
  if (slxlobc == 0) {
    ctx->lxgloerr = LXE_OK;
    return 1;
  }
  if (ctx->lxgloobl == slxlobj) {
    --slxlobc;
    if (slxlobc > 0) {
      ctx->lxgloerr = LXE_OK;
      return 1;
    }
  }
  return lxlfterm(ctx);
}

int lxlfterm(lxglo* ctx) {
  SharedTableLock lock;
  void** table = ctx ? ctx->lxgloobl : slxlobj;
  const lxlfn* cbk = ctx ? ctx->lxglocbk : slxlcbk;
  uint32_t result = lxdunld(cbk, table);
  if (ctx) {
    ctx->lxgloerr = result;
    ctx->lxgloobl = nullptr;
  }
  if (!ctx || table == slxlobj) {
    slxlobc = 0;
    slxlobj = nullptr;
    slxlcbk = nullptr;
  }
  return 1;
}

int lxlsaved(void) { return slxlobc != 0 ? 1 : 0; }

int lxzinit(void) {
  slxstarted = true;
  return 0;
}

}  // extern "C"
