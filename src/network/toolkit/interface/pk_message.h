// The toolkit's public-key message: a header naming each recipient's copy
// of the message key (encrypted for that recipient), between two magic
// words, then the body. All integers are big-endian:
//   magic, header length (u16), word (u32), two half-words (u16),
//   recipient count (u32), per recipient {tag u16, length u32, bytes},
//   magic, body.
// The message key is an RC4 key of 320 bits from the context's seeded
// generator; each recipient's copy is encrypted with RSA (PKCS #1 v1.5)
// under the public key of the recipient's certificate. Both are kept
// because the message format fixes them.
#ifndef MORVEX_NETWORK_TOOLKIT_PK_MESSAGE_H
#define MORVEX_NETWORK_TOOLKIT_PK_MESSAGE_H

#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/engine/engine.h"
#include "network/toolkit/interface/call_interface.h"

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

// Bits of the message key.
#define NZTK_KEY_BITS 320u

// What a writer says of its message: the header's word and half-words, the
// number of recipients and the total of their encrypted key lengths (which
// sizes the header; the length written is the one the entries take).
typedef struct nztkdesc {
  uint32_t word_nztkdesc;
  uint16_t half1_nztkdesc;
  uint16_t half2_nztkdesc;
  uint32_t count_nztkdesc;
  uint32_t extra_nztkdesc;
} nztkdesc;

// Writes the header of a message for the description's recipients (the
// first count entries of recipients, in order) into the block, from its
// start: one entry per recipient with tag 0, then the second magic. The
// message key comes back in *key for the caller to encrypt the body with
// and destroy. The first failure ends the call (no key then); 29230 when
// the header would not fit its 16-bit length.
nzerror nztki_initialize(nzctx *ctx, const nzttIdentity *recipients, const nztkdesc *desc,
                         nztykey **key, nzttBufferBlock *block);
// Writes the first 18 bytes of the header from the description at the
// block's start; the block's used length becomes 18.
nzerror nztkch_create_header(nzctx *ctx, const nztkdesc *desc, nzttBufferBlock *block);
// A new RC4 message key and, in the key description, its raw bytes (the
// caller wipes and frees them).
nzerror nztkgsk_generate_symmetric_key(nzctx *ctx, nztykey **key, nztykeydesc *desc);
// Appends a recipient entry: the tag, the length and the key bytes
// encrypted under the public key of the identity's certificate.
nzerror nztkesk_encrypt_symmetric_key(nzctx *ctx, const nzttIdentity *identity, uint16_t tag,
                                      const uint8_t *keybytes, uint32_t keylen,
                                      nzttBufferBlock *block);
// The message key from the message's first recipient entry, decrypted
// with the private key: 28786 for a message without recipients.
nzerror nztkdmk_decrypt_message_key(nzctx *ctx, nztykey *priv, void *ignored, const nztkmsg *msg,
                                    nztykey **out);
// The persona's RSA private key as an engine key: 29247 for a persona
// without one.
nzerror nztkgpk_get_private_key(nzctx *ctx, const nzttPersona *persona, nztykey **out);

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
