// The session layer's signal service: installation counts, holds and the
// handler that passes a signal on to the event callback of every global
// session handle. The tables are process-wide: one handler serves every
// handle of the process.
#include "network/common/context/global_context.h"
#include "network/session/signals/signals_internal.h"

namespace {

nssgtab nssgtbl = [] {
  nssgtab t{};
  for (int32_t &key : t.snssgkey) key = -1;
  return t;
}();

// The network global context whose list of global handles the handler
// walks, remembered by nssgicb. The list itself is read at each signal:
// the last handle's tear-down frees it, and a remembered list pointer
// would then lead the handler into freed memory.
nlstdgd *volatile nssggbl = nullptr;

// The signal a request names: sig itself, or the number of the kind.
int32_t signal_of(int32_t type, int32_t sig) { return sig != 0 ? sig : snssgsig(type); }

bool in_range(int32_t sig) { return sig >= 1 && sig <= NSSG_MAXSIG; }

}  // namespace

extern "C" {

void nssgint(int32_t) {
  nlstdgd *gd = nssggbl;
  nsgbl *list = gd != nullptr ? static_cast<nsgbl *>(gd->nlsgdns) : nullptr;
  if (list == nullptr) return;
  for (nsglnk *l = list->nsgblulk.nsgblfwd; l != nullptr && l->nsgblhdr != 1; l = l->nsgblfwd) {
    nsgbu *gbu = reinterpret_cast<nsgbu *>(l);  // the link is the handle's first field
    if (gbu->nsgbumgc == NS_MAGIC && gbu->nsgbuevf != nullptr) gbu->nsgbuevf(gbu->nsgbueva);
  }
}

int32_t nssgset(int32_t type, int32_t sig) {
  sig = signal_of(type, sig);
  if (!in_range(sig)) return NSSG_NOSIG;
  if (nssgtbl.nssginst[sig] > 0) {
    ++nssgtbl.nssginst[sig];
    return 0;
  }
  const int32_t key = snssgins(sig, nssgint);
  if (key < 0) return NSSG_INSTALL;
  nssgtbl.snssgkey[sig] = key;
  ++nssgtbl.nssginst[sig];
  // A hold taken before the installation covers the new handler.
  if (nssgtbl.nssgheld[sig] != 0) snssghld(sig, key);
  return 0;
}

int32_t nssghld(int32_t type, int32_t sig) {
  sig = signal_of(type, sig);
  if (!in_range(sig)) return NSSG_HOLD;
  if (nssgtbl.nssgheld[sig] != 0) return 0;
  const int32_t key = nssgtbl.snssgkey[sig];
  if (key >= 0 && snssghld(sig, key) != 0) return NSSG_HOLD;
  nssgtbl.nssgheld[sig] = 1;
  return 0;
}

int32_t nssgrls(int32_t type, int32_t sig) {
  sig = signal_of(type, sig);
  if (!in_range(sig) || nssgtbl.nssgheld[sig] == 0) return 0;
  nssgtbl.nssgheld[sig] = 0;
  const int32_t key = nssgtbl.snssgkey[sig];
  if (key >= 0) snssgrls(sig, key);
  return 0;
}

int32_t nssgign(int32_t type, int32_t sig) {
  sig = signal_of(type, sig);
  if (!in_range(sig)) return 0;
  snssgign(sig, nssgtbl.snssgkey[sig]);
  nssgtbl.snssgkey[sig] = -1;
  nssgtbl.nssginst[sig] = 0;
  nssgtbl.nssgheld[sig] = 0;
  return 0;
}

int32_t nssgicb(nsgbu *gbu) {
  if (nssggbl != nullptr) return 0;
  if (gbu == nullptr || gbu->nsgbunpd == nullptr) return -1;
  nssggbl = gbu->nsgbunpd;
  return 0;
}

}  // extern "C"
