// Helpers shared by the diagnostic stream kinds.
#ifndef MORVEX_NETWORK_COMMON_DIAG_STREAMS_INTERNAL_H
#define MORVEX_NETWORK_COMMON_DIAG_STREAMS_INTERNAL_H

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "core/os/os_alloc.h"
#include "network/common/diag/diag_streams.h"

// Zero-filled memory for stream records, or null; freed with free().
inline void *nlds_zalloc(size_t size) {
  void *mem = slalloc(size);
  if (mem != nullptr) memset(mem, 0, size);
  return mem;
}

// Pushes a stream code (facility 1) and returns it.
inline int32_t nlds_fail(nlepe *pe, int32_t code) {
  return nlepepe(pe, NLEPE_FAC_NETWORK, code, NLEPE_KIND_PUSH);
}

// An operating-system step failed: keeps its error in the record, reported
// under the operating-system facility, and pushes the stream's code.
inline int32_t nlds_osfail(nlepe *pe, const slerc *os, int32_t code) {
  if (pe != nullptr) {
    pe->nlepesrc = *os;
    pe->nlepesemfi = NLEPE_FAC_OS;
  }
  return nlds_fail(pe, code);
}

// The stream's flags. A stream opens on the first write of whichever
// thread comes first, and the other threads check its open bit without a
// lock: the bit is read and changed atomically, and set only after the open
// has filled the kind's record, so that a thread that finds it set also
// finds the record made.
inline uint8_t nlds_flags(const nldsh *h) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t &>(h->nldshflag)).load(std::memory_order_acquire);
}
inline void nlds_flag_set(nldsh *h, uint8_t bits) {
  std::atomic_ref<uint8_t>(h->nldshflag).fetch_or(bits, std::memory_order_release);
}
inline void nlds_flag_clear(nldsh *h, uint8_t bits) {
  std::atomic_ref<uint8_t>(h->nldshflag).fetch_and(static_cast<uint8_t>(~bits),
                                                   std::memory_order_release);
}

// Fills the stream's slots from a kind's row and marks it registered.
inline void nlds_install(nldsh *h, const nldsops *ops) {
  h->nldshopen = ops->open;
  h->nldshclose = ops->close;
  h->nldshunreg = ops->unreg;
  h->nldshread = ops->read;
  h->nldshwrite = ops->write;
  h->nldshvfp = ops->vfp;
  h->nldshflush = ops->flush;
  h->nldshinfo = ops->info;
  nlds_flag_set(h, NLDS_REGISTERED);
}

#endif  // MORVEX_NETWORK_COMMON_DIAG_STREAMS_INTERNAL_H
