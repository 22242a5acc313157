// The toolkit's public-key message: a header naming each recipient's copy
// of the message key (encrypted for that recipient), between two magic
// words, then the body. All integers are big-endian:
//   magic, header length (u16), word (u32), two half-words (u16),
//   recipient count (u32), per recipient {tag u16, length u32, bytes},
//   magic, body.
// This file reads the message and its numbers; writing a message needs the
// call interface's identities.
#ifndef MORVEX_NETWORK_TOOLKIT_PK_MESSAGE_H
#define MORVEX_NETWORK_TOOLKIT_PK_MESSAGE_H

#include "network/toolkit/common/toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// The magic at the start of the header and at its end.
#define NZTK_MAGIC 0xFEEDDEAFu
// A header with no recipient: magic, length, word, two half-words, count,
// magic.
#define NZTK_HEADER_MIN 22u

// One recipient's copy of the message key.
typedef struct nztkrcpt {
  uint16_t tag_nztkrcpt;
  uint32_t len_nztkrcpt;
  uint8_t *bytes_nztkrcpt;  // an owned copy
} nztkrcpt;

// A message as read: the header's fields, the recipients (owned) and the
// body, which points into the caller's data.
typedef struct nztkmsg {
  uint32_t word_nztkmsg;
  uint16_t half1_nztkmsg;
  uint16_t half2_nztkmsg;
  uint32_t count_nztkmsg;
  nztkrcpt *recipients_nztkmsg;
  uint32_t bodylen_nztkmsg;
  const uint8_t *body_nztkmsg;
} nztkmsg;

// Writes value big-endian in width bytes (2 or 4; any other width writes
// nothing) at pos; the position after it.
uint8_t *nztksn_store_number(nzctx *ctx, uint8_t *pos, uint32_t value, uint32_t width);
// Reads 2 or 4 bytes big-endian at pos; any other width reads 0.
uint32_t nztkgn_get_number(nzctx *ctx, const uint8_t *pos, uint32_t width);
// Reads a message: 29229 for a wrong first or second magic, 29230 when the
// data is shorter than the header length or a recipient entry runs past
// either. On failure no recipient is kept.
nzerror nztkgm_get_message(nzctx *ctx, const uint8_t *data, uint32_t len, nztkmsg *out);
// Frees the recipients of a message read by nztkgm_get_message.
nzerror nztkfm_free_message(nzctx *ctx, nztkmsg *msg);
// States 1 to 3 (continue, end, reset) give 0, any other 29249.
nzerror nztkves_validate_engine_state(nzctx *ctx, uint32_t state);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_PK_MESSAGE_H
