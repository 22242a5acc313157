// The transport of the negotiation targets: the input is the byte stream
// the peer sent, and each receive hands out as much of it as was asked for.
#ifndef MORVEX_FUZZ_NEGOTIATION_STREAM_H
#define MORVEX_FUZZ_NEGOTIATION_STREAM_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

struct NegotiationStream {
  const uint8_t *data;
  size_t size;
  size_t pos;
};

inline int32_t negotiation_stream_receive(void *h, void *buf, size_t max) {
  auto *s = static_cast<NegotiationStream *>(h);
  size_t n = s->size - s->pos < max ? s->size - s->pos : max;
  if (n > 0) memcpy(buf, s->data + s->pos, n);
  s->pos += n;
  return static_cast<int32_t>(n);
}

#endif  // MORVEX_FUZZ_NEGOTIATION_STREAM_H
