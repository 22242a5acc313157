// What the two-task fuzz targets share: a transport vector that delivers
// the input's bytes to the receiving side (and drops what is sent), ending
// with 3113 when they run out, and allocation callbacks that keep a set of
// the live blocks so that a target releases every one at its end.
#ifndef MORVEX_FUZZ_TWOTASK_STREAM_H
#define MORVEX_FUZZ_TWOTASK_STREAM_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>

#include "twotask/conversion/byte_moves.h"

namespace twotask_fuzz {

struct Input {
  const uint8_t *data;
  size_t size;
  size_t pos;
};

inline int send(ifccdf *, uint32_t, const uint8_t *, uint32_t) { return 0; }

inline int recv(ifccdf *cur, uint32_t, uint8_t *buf, uint32_t n) {
  Input *in = static_cast<Input *>(cur->ifccptr);
  if (in->size - in->pos < n) {
    in->pos = in->size;
    return TTC_ERR_LOST;
  }
  memcpy(buf, in->data + in->pos, n);
  in->pos += n;
  return 0;
}

inline int control(ifccdf *, uint32_t) { return 0; }

inline const ifcvdf vector = {send,    0, recv,    0, nullptr, 0, control, 0,
                              control, 0, control, 0, control, 0, nullptr, 0};

// Connects a host context to the input (an empty packet buffer: every
// byte comes through the vector).
inline void attach(hstdef *hst, Input *in, uint8_t *dummy) {
  hst->hstifv = &vector;
  hst->hstifc.ifccptr = in;
  hst->hstifc.ifcccur = hst->hstifc.ifccsdl = hst->hstifc.ifccrcl = dummy;
}

inline std::set<void *> *live;

inline void *alloc(void *, size_t size, const char *) {
  if (size > (1u << 20)) return nullptr;
  void *p = malloc(size);
  if (p != nullptr) live->insert(p);
  return p;
}

inline void release(void *, void *mem, const char *) {
  live->erase(mem);
  free(mem);
}

}  // namespace twotask_fuzz

#endif  // MORVEX_FUZZ_TWOTASK_STREAM_H
