// The user-interrupt dispatcher: one SIGINT handler for the whole process,
// calling every registered routine in entry order. Handles are entry
// indexes + 1, so 0 always means "none".
#include <signal.h>

#include "core/signals/signal_registry.h"
#include "network/interface/interrupt/ni_interrupt.h"

namespace {

// One entry of the table. The in-use byte, not the routine, says whether
// the entry is taken, so a cancelled entry is never called and a stale
// handle cannot cancel someone else's registration twice.
struct nigsuient {
  nigsuif routine;
  void *context;
  volatile sig_atomic_t used;
};

nigsuient nigsui_tbl[NIGSUI_ENTRIES];
int32_t nigsui_cnt;                 // entries in use
int32_t nigsui_unu;                 // high-water mark: entries at or above it are free
sslsigfn nigsui_old = SSLSIG_DFL;   // the disposition found before installing
volatile sig_atomic_t nigsui_set;   // 1 while the dispatcher is installed
volatile sig_atomic_t nigsui_inh;   // 1 while the dispatcher runs

static_assert(sizeof nigsui_tbl / sizeof nigsui_tbl[0] == 1024, "the table holds 1024 routines");

// Installs the dispatcher unless the process ignores interrupts. Reading the
// disposition means setting one; "ignore" is the harmless probe, and it is
// what stays when the process ignored interrupts already.
void nigsui_install() {
  sslsigfn found = sslcsig(SIGINT, SSLSIG_IGN);
  if (found == SSLSIG_ERR || found == SSLSIG_IGN) return;
  nigsui_old = found;
  if (sslcsig(SIGINT, nigsuiint) == SSLSIG_ERR) {
    sslcsig(SIGINT, found);
    return;
  }
  nigsui_set = 1;
}

}  // namespace

extern "C" int32_t nigsui(int32_t *handle, nigsuif routine, void *ctx) {
  if (!nigsui_set && !nigsui_inh) nigsui_install();

  int32_t slot = -1;
  if (nigsui_cnt < nigsui_unu) {
    for (int32_t i = 0; i < nigsui_unu; ++i) {
      if (!nigsui_tbl[i].used) {
        slot = i;
        break;
      }
    }
  }
  if (slot < 0) {
    if (nigsui_unu >= NIGSUI_ENTRIES) return NIGSUI_FULL;
    slot = nigsui_unu++;
  }
  nigsui_tbl[slot].routine = routine;
  nigsui_tbl[slot].context = ctx;
  nigsui_tbl[slot].used = 1;
  ++nigsui_cnt;
  if (handle != nullptr) *handle = slot + 1;
  return 0;
}

extern "C" int32_t nigcui(int32_t handle) {
  if (handle <= 0 || handle > nigsui_unu) return 0;
  nigsuient *ent = &nigsui_tbl[handle - 1];
  // A handle cancelled before is ignored: counting it again would remove
  // the dispatcher while other routines are still registered.
  if (!ent->used) return 0;
  ent->used = 0;
  ent->routine = nullptr;
  ent->context = nullptr;
  --nigsui_cnt;
  while (nigsui_unu > 0 && !nigsui_tbl[nigsui_unu - 1].used) --nigsui_unu;
  if (nigsui_cnt == 0 && nigsui_set) {
    nigsui_set = 0;
    sslcsig(SIGINT, nigsui_old);
  }
  return 0;
}

extern "C" int32_t gytsui(int32_t *handle, nigsuif routine, void *ctx) {
  return nigsui(handle, routine, ctx);
}

extern "C" int32_t gytcui(int32_t handle) { return nigcui(handle); }

extern "C" void nigsuiint(int sig) {
  // Further interrupts are ignored while the routines run.
  sslcsig(SIGINT, SSLSIG_IGN);
  nigsui_set = 0;
  nigsui_inh = 1;
  for (int32_t i = 0; i < nigsui_unu; ++i) {
    nigsuient *ent = &nigsui_tbl[i];
    if (ent->used && ent->routine != nullptr) ent->routine(ent->context);
  }
  sslsigfn old = nigsui_old;
  if (old != SSLSIG_DFL && old != SSLSIG_IGN && old != SSLSIG_ERR) old(sig);
  nigsui_inh = 0;
  if (nigsui_cnt > 0 && sslcsig(SIGINT, nigsuiint) != SSLSIG_ERR) nigsui_set = 1;
}
