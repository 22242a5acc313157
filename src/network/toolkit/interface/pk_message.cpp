// Writing and reading the public-key message. Read data is outside input:
// every length in it is checked against the header length and the data
// given before it is used, and the recipients' key copies are freed on
// every failure. The raw bytes of a message key are wiped before their
// memory is freed.
#include "network/toolkit/interface/pk_message.h"

#include <string.h>

#include "network/toolkit/interface/buffer_blocks.h"
#include "network/toolkit/kit/kit.h"

namespace {

// Builds and parses a message header that carries one symmetric key encrypted separately for each
// recipient. On the writing side nztki_initialize drives the steps: fixed header, fresh key, one
// entry per recipient, closing magic, and last the real header length. On the reading side
// nztkgm_get_message splits the data into entries and body, and nztkdmk_decrypt_message_key
// recovers the key with a private key such as nztkgpk_get_private_key returns. Numbers are stored
// most significant byte first in both directions. A parsed message owns its entries until
// nztkfm_free_message, while its body stays in the caller's data.
void nztk_free_recipients(nzctx *ctx, nztkrcpt **list, uint32_t count) {
  if (*list == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) nzumfree(ctx, reinterpret_cast<void **>(&(*list)[i].bytes_nztkrcpt));
  nzumfree(ctx, reinterpret_cast<void **>(list));
}

// Header bytes before the first recipient entry, and the bytes of an
// entry besides its key copy.
constexpr uint32_t kFixedHeader = 18;
// Two bytes of tag and four of length stand before each key copy.
constexpr uint32_t kEntryOverhead = 6;

// Wipes and frees a key description's raw bytes.
void nztk_drop_raw(nzctx *ctx, nztykeydesc *desc) {
  if (desc->enc_nztykeydesc == nullptr) return;
  // The wipe needs both the pointer and the length, so it comes before the free and before the
  // length is reset.
  nzk_wipe(desc->enc_nztykeydesc, desc->enclen_nztykeydesc);
  nzumfree(ctx, reinterpret_cast<void **>(&desc->enc_nztykeydesc));
  desc->enclen_nztykeydesc = 0;
}

// Appends the bytes of a number to the block.
nzerror nztk_append_number(nzctx *ctx, uint32_t value, uint32_t width, nzttBufferBlock *block) {
  // Reserving room may move the buffer, so the write position is computed only afterwards.
  const nzerror st = nztbbSizeBlock(ctx, width, block);
  if (st != NZERROR_OK) return st;
  nztksn_store_number(ctx, block->buffer_nzttBufferBlock + block->usedlen_nzttBufferBlock, value,
                      width);
  block->usedlen_nzttBufferBlock += width;
  return NZERROR_OK;
}

}  // namespace

extern "C" {

uint8_t *nztksn_store_number(nzctx *, uint8_t *pos, uint32_t value, uint32_t width) {
  // Another width writes nothing and returns the position unchanged, without an error.
  if (pos == nullptr || (width != 2 && width != 4)) return pos;
  // The first byte takes the highest bits: 258 in two bytes is stored as 1, 2. With width 2 the
  // upper 16 bits of the value are dropped, so callers check the range first.
  for (uint32_t i = 0; i < width; ++i)
    pos[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
  return pos + width;
}

uint32_t nztkgn_get_number(nzctx *, const uint8_t *pos, uint32_t width) {
  // A result of 0 can mean a refused argument as well as a stored zero. The function cannot see
  // the end of the data, so the caller must have checked that width bytes are there.
  if (pos == nullptr || (width != 2 && width != 4)) return 0;
  uint32_t v = 0;
  // Reverses nztksn_store_number: the bytes 1, 2 give 1, then 1 * 256 + 2 = 258.
  for (uint32_t i = 0; i < width; ++i) v = v << 8 | pos[i];
  return v;
}

nzerror nztkch_create_header(nzctx *ctx, const nztkdesc *desc, nzttBufferBlock *block) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (desc == nullptr || block == nullptr) return NZERROR_INVALID_INPUT;
  // The sum is made in 64 bits so that a large count cannot wrap it past the limit test. Three
  // recipients with 384 extra bytes give 384 + 18 plus NZTK_HEADER_MIN.
  const uint64_t size = uint64_t{desc->extra_nztkdesc} +
                        uint64_t{kEntryOverhead} * desc->count_nztkdesc + NZTK_HEADER_MIN;
  // The header length has a field of two bytes, which cannot express more than 65535.
  if (size > UINT16_MAX) return NZERROR_TK_BAD_HEADER_LENGTH;
  // The block is restarted, not appended to: earlier content is overwritten from the first byte.
  block->usedlen_nzttBufferBlock = 0;
  const nzerror st = nztbbSizeBlock(ctx, static_cast<uint32_t>(size), block);
  if (st != NZERROR_OK) return st;
  uint8_t *p = block->buffer_nzttBufferBlock;
  p = nztksn_store_number(ctx, p, NZTK_MAGIC, 4);
  p = nztksn_store_number(ctx, p, static_cast<uint32_t>(size), 2);
  p = nztksn_store_number(ctx, p, desc->word_nztkdesc, 4);
  p = nztksn_store_number(ctx, p, desc->half1_nztkdesc, 2);
  p = nztksn_store_number(ctx, p, desc->half2_nztkdesc, 2);
  nztksn_store_number(ctx, p, desc->count_nztkdesc, 4);
  // Room for the whole announced header is reserved, but only the 4 + 2 + 4 + 2 + 2 + 4 = 18 bytes
  // just written count as used, so the entries append right behind them.
  block->usedlen_nzttBufferBlock = kFixedHeader;
  return NZERROR_OK;
}

nzerror nztkgsk_generate_symmetric_key(nzctx *ctx, nztykey **key, nztykeydesc *desc) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (key == nullptr || desc == nullptr) return NZERROR_INVALID_INPUT;
  *key = nullptr;
  nztykeydesc make{};
  make.type_nztykeydesc = NZTY_KEY_RC4;
  make.bits_nztykeydesc = NZTK_KEY_BITS;
  // A failure here returns with desc untouched, so the caller should pass a zeroed one if it
  // cleans up regardless.
  nzerror st = nzty2ki_keyfromdesc(ctx, &make, key, nullptr);
  if (st != NZERROR_OK) return st;
  memset(desc, 0, sizeof *desc);
  desc->type_nztykeydesc = NZTY_KEY_RC4;
  desc->bits_nztykeydesc = NZTK_KEY_BITS;
  // Exports the raw bytes of the new key, which are needed to encrypt it for the recipients. They
  // lie in clear in desc, and the caller has to wipe and free them.
  st = nzty2ke_keyencode(ctx, *key, desc);
  if (st != NZERROR_OK) nzty2kk_keydestroy(ctx, key);
  return st;
}

nzerror nztkesk_encrypt_symmetric_key(nzctx *ctx, const nzttIdentity *identity, uint16_t tag,
                                      const uint8_t *keybytes, uint32_t keylen,
                                      nzttBufferBlock *block) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (block == nullptr || keybytes == nullptr) return NZERROR_INVALID_INPUT;
  nzpubkey pub{};
  nzerror st = nztipk_identity_to_public_key(ctx, identity, &pub);
  nztykey *rsa = nullptr;
  if (st == NZERROR_OK) {
    nztykeydesc kd{};
    kd.type_nztykeydesc = NZTY_KEY_RSA_PUBLIC;
    kd.enc_nztykeydesc = pub.der_nzpubkey;
    kd.enclen_nztykeydesc = pub.derlen_nzpubkey;
    st = nzty2kd_keydecode(ctx, &kd, &rsa);
  }
  // The DER served only to build the RSA key and is released whether or not that worked.
  if (pub.der_nzpubkey != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&pub.der_nzpubkey));
  if (st == NZERROR_OK) st = nztk_append_number(ctx, tag, 2, block);
  // The length goes before the ciphertext, whose size the encryption
  // decides: its place is kept and filled afterwards.
  const uint32_t lenat = block->usedlen_nzttBufferBlock;
  // The zero is a placeholder. Its place is remembered as an offset and not as a pointer, because
  // the encryption may grow and move the buffer.
  if (st == NZERROR_OK) st = nztk_append_number(ctx, 0, 4, block);
  if (st == NZERROR_OK) {
    nztyalgdesc alg{};
    alg.alg_nztyalgdesc = NZTY_ALG_RSA;
    alg.key_nztyalgdesc = rsa;
    st = nzty3ec_encrypt(ctx, &alg, keylen, keybytes, block);
  }
  // For a first entry the length stands at offset 20. With 128 bytes of ciphertext usedlen is 152,
  // and 152 - 20 - 4 = 128 is stored.
  if (st == NZERROR_OK)
    nztksn_store_number(ctx, block->buffer_nzttBufferBlock + lenat,
                        block->usedlen_nzttBufferBlock - lenat - 4, 4);
  nzty2kk_keydestroy(ctx, &rsa);
  return st;
}

nzerror nztki_initialize(nzctx *ctx, const nzttIdentity *recipients, const nztkdesc *desc,
                         nztykey **key, nzttBufferBlock *block) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (key == nullptr || desc == nullptr || block == nullptr ||
      (recipients == nullptr && desc->count_nztkdesc != 0))
    return NZERROR_INVALID_INPUT;
  *key = nullptr;
  nzerror st = nztkch_create_header(ctx, desc, block);
  nztykeydesc raw{};
  if (st == NZERROR_OK) st = nztkgsk_generate_symmetric_key(ctx, key, &raw);
  // Every recipient gets the same raw key under its own public key, with tag 0. The first failure
  // ends the loop.
  for (uint32_t i = 0; st == NZERROR_OK && i < desc->count_nztkdesc; ++i)
    st = nztkesk_encrypt_symmetric_key(ctx, &recipients[i], 0, raw.enc_nztykeydesc,
                                       raw.enclen_nztykeydesc, block);
  if (st == NZERROR_OK) st = nztk_append_number(ctx, NZTK_MAGIC, 4, block);
  // The header length is what the entries took, whatever total the writer
  // announced: a reader finds the second magic where the length says.
  if (st == NZERROR_OK) {
    // The size is tested again because the ciphertexts may need more than the extra bytes
    // announced. One entry of 128 bytes gives 18 + 6 + 128 + 4 = 156, stored at offset 4 behind
    // the first magic.
    if (block->usedlen_nzttBufferBlock > UINT16_MAX)
      st = NZERROR_TK_BAD_HEADER_LENGTH;
    else
      nztksn_store_number(ctx, block->buffer_nzttBufferBlock + 4, block->usedlen_nzttBufferBlock, 2);
  }
  nztk_drop_raw(ctx, &raw);
  // After a failure no key is returned, but the block may still hold part of a header, so its
  // content counts only when the status is 0.
  if (st != NZERROR_OK) nzty2kk_keydestroy(ctx, key);
  return st;
}

nzerror nztkdmk_decrypt_message_key(nzctx *ctx, nztykey *priv, void *, const nztkmsg *msg,
                                    nztykey **out) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (out == nullptr || msg == nullptr || priv == nullptr) return NZERROR_INVALID_INPUT;
  *out = nullptr;
  if (msg->count_nztkmsg == 0 || msg->recipients_nztkmsg == nullptr) return NZERROR_DECRYPT_FAILED;
  // Only the first entry is decrypted, so priv must belong to the first recipient.
  const nztkrcpt &first = msg->recipients_nztkmsg[0];
  nzttBufferBlock work{};
  nztyalgdesc alg{};
  alg.alg_nztyalgdesc = NZTY_ALG_RSA;
  alg.key_nztyalgdesc = priv;
  nzerror st = nzty3dc_decrypt(ctx, &alg, first.len_nztkrcpt, first.bytes_nztkrcpt, &work);
  if (st == NZERROR_OK) {
    nztykeydesc kd{};
    kd.type_nztykeydesc = NZTY_KEY_RC4;
    // The description borrows the work buffer, so the key has to be decoded before the wipe below.
    kd.enc_nztykeydesc = work.buffer_nzttBufferBlock;
    kd.enclen_nztykeydesc = work.usedlen_nzttBufferBlock;
    st = nzty2kd_keydecode(ctx, &kd, out);
  }
  // The wipe covers the whole allocated length, not just the used part, and must precede the
  // purge, which frees the buffer and zeroes its length.
  if (work.buffer_nzttBufferBlock != nullptr)
    nzk_wipe(work.buffer_nzttBufferBlock, work.buflen_nzttBufferBlock);
  nztbbPurgeBlock(ctx, &work);
  return st;
}

nzerror nztkgpk_get_private_key(nzctx *ctx, const nzttPersona *persona, nztykey **out) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (out == nullptr) return NZERROR_INVALID_INPUT;
  *out = nullptr;
  if (persona == nullptr || persona->private_nzttPersona == nullptr ||
      persona->private_nzttPersona->key_nzttPersonaPrivate == nullptr)
    return NZERROR_TK_NOTOPEN;
  // The description borrows the persona's key bytes, so nothing is freed here; the caller owns
  // just the decoded key.
  nztykeydesc kd{};
  kd.type_nztykeydesc = NZTY_KEY_RSA_PRIVATE;
  kd.enc_nztykeydesc = persona->private_nzttPersona->key_nzttPersonaPrivate;
  kd.enclen_nztykeydesc = persona->private_nzttPersona->keylen_nzttPersonaPrivate;
  return nzty2kd_keydecode(ctx, &kd, out);
}

nzerror nztkgm_get_message(nzctx *ctx, const uint8_t *data, uint32_t len, nztkmsg *out) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (out == nullptr || data == nullptr) return NZERROR_TK_BAD_MAGIC_NUMBER;
  // The record is overwritten without being released, so a message parsed earlier must go through
  // nztkfm_free_message before its record is reused.
  memset(out, 0, sizeof *out);
  if (len < 4 || nztkgn_get_number(ctx, data, 4) != NZTK_MAGIC) return NZERROR_TK_BAD_MAGIC_NUMBER;
  if (len < 6) return NZERROR_TK_BAD_HEADER_LENGTH;
  const uint32_t hdrlen = nztkgn_get_number(ctx, data + 4, 2);
  // The lower bound covers the fixed fields read next and keeps the subtraction of NZTK_HEADER_MIN
  // below from wrapping.
  if (len < hdrlen || hdrlen < NZTK_HEADER_MIN) return NZERROR_TK_BAD_HEADER_LENGTH;
  out->word_nztkmsg = nztkgn_get_number(ctx, data + 6, 4);
  out->half1_nztkmsg = static_cast<uint16_t>(nztkgn_get_number(ctx, data + 10, 2));
  out->half2_nztkmsg = static_cast<uint16_t>(nztkgn_get_number(ctx, data + 12, 2));
  const uint32_t count = nztkgn_get_number(ctx, data + 14, 4);
  // Every entry takes at least six bytes of the header: a count the header
  // cannot hold is refused before anything is allocated.
  if (uint64_t{count} * 6 > hdrlen - NZTK_HEADER_MIN) return NZERROR_TK_BAD_HEADER_LENGTH;
  nzerror st = NZERROR_OK;
  nztkrcpt *list = nullptr;
  if (count != 0) {
    // The check above limits count to at most 10922, since hdrlen fits in 16 bits, so the product
    // stays small.
    list = static_cast<nztkrcpt *>(nzumalloc(ctx, sizeof(nztkrcpt) * count, &st));
    if (list == nullptr) return st;
    // Entries the loop never reaches must hold null pointers, because the failure path walks all
    // count entries.
    memset(list, 0, sizeof(nztkrcpt) * count);
  }
  uint32_t at = 18;
  const uint32_t end = hdrlen - 4;  // where the second magic stands
  for (uint32_t i = 0; i < count && st == NZERROR_OK; ++i) {
    // The subtraction relies on at not passing end, which holds because each step forward is first
    // compared with the bytes left.
    if (end - at < 6) {
      st = NZERROR_TK_BAD_HEADER_LENGTH;
      break;
    }
    nztkrcpt &r = list[i];
    r.tag_nztkrcpt = static_cast<uint16_t>(nztkgn_get_number(ctx, data + at, 2));
    r.len_nztkrcpt = nztkgn_get_number(ctx, data + at + 2, 4);
    at += 6;
    // Comparing with the remainder avoids adding an untrusted length to at, which could wrap. For
    // hdrlen 156, end is 152 and at is 24 here: a length of 128 fits and 129 is refused.
    if (r.len_nztkrcpt > end - at) {
      st = NZERROR_TK_BAD_HEADER_LENGTH;
      break;
    }
    // An empty key copy still gets one byte, so a null result can only mean that the allocation
    // failed.
    r.bytes_nztkrcpt = static_cast<uint8_t *>(nzumalloc(ctx, r.len_nztkrcpt != 0 ? r.len_nztkrcpt : 1, &st));
    if (r.bytes_nztkrcpt == nullptr) break;
    if (r.len_nztkrcpt != 0) memcpy(r.bytes_nztkrcpt, data + at, r.len_nztkrcpt);
    at += r.len_nztkrcpt;
  }
  // The entries must fill the header exactly: bytes left over before the second magic are refused
  // too.
  if (st == NZERROR_OK && (at != end || nztkgn_get_number(ctx, data + at, 4) != NZTK_MAGIC))
    st = NZERROR_TK_BAD_MAGIC_NUMBER;
  if (st != NZERROR_OK) {
    nztk_free_recipients(ctx, &list, count);
    memset(out, 0, sizeof *out);
    return st;
  }
  out->count_nztkmsg = count;
  out->recipients_nztkmsg = list;
  // The body is not copied, so the caller's data must stay alive and unchanged as long as the
  // message is used.
  out->body_nztkmsg = data + hdrlen;
  out->bodylen_nztkmsg = len - hdrlen;
  return NZERROR_OK;
}

nzerror nztkfm_free_message(nzctx *ctx, nztkmsg *msg) {
  if (msg == nullptr) return NZERROR_OK;
  // Only the entries are owned by the message. The record and the data under the body pointer
  // remain the caller's.
  nztk_free_recipients(ctx, &msg->recipients_nztkmsg, msg->count_nztkmsg);
  msg->count_nztkmsg = 0;
  return NZERROR_OK;
}

nzerror nztkves_validate_engine_state(nzctx *, uint32_t state) {
  // A range test that depends on the order of the enumeration: it accepts both named states and
  // whatever lies between them.
  return state >= NZTTCES_CONTINUE && state <= NZTTCES_RESET ? NZERROR_OK : NZERROR_TK_CE_STATE;
}

}  // extern "C"
