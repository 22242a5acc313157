// Toy driver tables linked in place of the library's empty ones, so that the
// crypto services have algorithms to negotiate, test and run. The ciphers
// and the checksum are trivial and keyed by the drivers' 8-byte key; their
// known answers were worked out by hand from the definitions below. One
// algorithm of each kind carries a wrong known answer.
//
//   TOYXOR (id 5)  byte i ^= key[i % 8] ^ i, then the pad byte 0xA5
//   TOYADD (id 6)  byte i += key[i % 8], then the pad byte 0x5A
//   BADKAT (id 7)  TOYXOR with a wrong known answer
//   TOYSUM (id 1)  s = s * 31 + (byte i ^ key[i % 8]), 4 bytes big-endian
//   BADSUM (id 9)  TOYSUM with a wrong known answer
#include "network/crypto_drivers/toy_drivers.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The driver's copy of the key lives in the context's work buffer.
int32_t toy_init(naescx *cx) {
  cx->work_naescx = static_cast<uint8_t *>(calloc(1, NAE_KEY_LEN));
  toy::counters.inits++;
  return cx->work_naescx != nullptr ? 0 : 12634;
}
int32_t toy_setkey(naescx *cx) {
  memcpy(cx->work_naescx, cx->shared_naescx->key_naeshared, NAE_KEY_LEN);
  toy::counters.setkeys++;
  return 0;
}
void toy_rekey(naescx *cx) {
  for (uint32_t i = 0; i < NAE_KEY_LEN; i++) cx->work_naescx[i]++;
  toy::counters.rekeys++;
}
void toy_term(naescx *) { toy::counters.terms++; }
void toy_info(naescx *, naversion *out) {
  out->release_naversion = toy::kRelease;
  out->status_naversion = 0;
}
uint32_t toy_expansion() { return 1; }

void xor_encrypt(naescx *cx, uint8_t *buf, uint32_t *added, uint32_t len) {
  for (uint32_t i = 0; i < len; i++)
    buf[i] ^= static_cast<uint8_t>(cx->work_naescx[i % 8] ^ i);
  buf[len] = 0xA5;
  *added = 1;
}
int32_t xor_decrypt(naescx *cx, uint8_t *buf, uint32_t *removed, uint32_t len) {
  if (len == 0 || buf[len - 1] != 0xA5) return toy::kBadPad;
  for (uint32_t i = 0; i + 1 < len; i++)
    buf[i] ^= static_cast<uint8_t>(cx->work_naescx[i % 8] ^ i);
  *removed = 1;
  return 0;
}
void add_encrypt(naescx *cx, uint8_t *buf, uint32_t *added, uint32_t len) {
  for (uint32_t i = 0; i < len; i++) buf[i] = static_cast<uint8_t>(buf[i] + cx->work_naescx[i % 8]);
  buf[len] = 0x5A;
  *added = 1;
}
int32_t add_decrypt(naescx *cx, uint8_t *buf, uint32_t *removed, uint32_t len) {
  if (len == 0 || buf[len - 1] != 0x5A) return toy::kBadPad;
  for (uint32_t i = 0; i + 1 < len; i++)
    buf[i] = static_cast<uint8_t>(buf[i] - cx->work_naescx[i % 8]);
  *removed = 1;
  return 0;
}

uint32_t sum_of(const uint8_t *key, const uint8_t *data, uint32_t len) {
  uint32_t s = 0;
  for (uint32_t i = 0; i < len; i++) s = s * 31 + static_cast<uint8_t>(data[i] ^ key[i % 8]);
  return s;
}
void put_sum(uint32_t s, uint8_t *out) {
  out[0] = static_cast<uint8_t>(s >> 24);
  out[1] = static_cast<uint8_t>(s >> 16);
  out[2] = static_cast<uint8_t>(s >> 8);
  out[3] = static_cast<uint8_t>(s);
}
void sum_compute(naescx *cx, const uint8_t *data, uint8_t *sum, uint32_t len) {
  put_sum(sum_of(cx->work_naescx, data, len), sum);
}
int32_t sum_verify(naescx *cx, const uint8_t *data, const uint8_t *sum, uint32_t len) {
  uint8_t want[4];
  put_sum(sum_of(cx->work_naescx, data, len), want);
  return memcmp(want, sum, 4) != 0;
}
uint32_t sum_length() { return 4; }
const uint8_t kNoKey[NAE_KEY_LEN] = {};
void sum_scompute(const uint8_t *data, uint32_t len, uint8_t *sum) {
  put_sum(sum_of(kNoKey, data, len), sum);
}
int32_t sum_sverify(const uint8_t *data, uint32_t len, const uint8_t *sum) {
  uint8_t want[4];
  sum_scompute(data, len, want);
  return memcmp(want, sum, 4) != 0;
}
void sum_ssetkey(naescx *cx, const uint8_t *key) { memcpy(cx->work_naescx, key, NAE_KEY_LEN); }

// Standalone encryption: TOYXOR under the remote-call layer's interface.
int32_t u_init(naescx *cx, uint8_t id) {
  toy::counters.standalone_id = id;
  return toy_init(cx);
}
void u_setkey(naescx *cx, const uint8_t *key) { memcpy(cx->work_naescx, key, NAE_KEY_LEN); }
int32_t u_decrypt(naescx *cx, uint8_t *buf, uint32_t len) {
  uint32_t removed = 0;
  return xor_decrypt(cx, buf, &removed, len);
}
uint32_t u_expansion(naescx *, uint32_t) { return 1; }
int32_t u_encrypt_checksum(naescx *, void *a, void *b, void *c) {
  toy::counters.passed[0] = a;
  toy::counters.passed[1] = b;
  toy::counters.passed[2] = c;
  return 77;
}

const uint8_t kPlain[] = "toy plaintext 16";
const uint8_t kKey[] = "mwqtzrky";
const uint8_t kXorAnswer[] = {0x19, 0x19, 0x0a, 0x57, 0x0e, 0x1b, 0x0c, 0x17, 0x0b,
                              0x0a, 0x1e, 0x07, 0x02, 0x5f, 0x54, 0x40, 0xa5};
const uint8_t kAddAnswer[] = {0xe1, 0xe6, 0xea, 0x94, 0xea, 0xde, 0xcc, 0xe2, 0xdb,
                              0xeb, 0xd6, 0xec, 0xee, 0x92, 0x9c, 0xaf, 0x5a};
const uint8_t kWrongAnswer[] = {0x19, 0x19, 0x0a, 0x57, 0x0e, 0x1b, 0x0c, 0x17, 0x0b,
                                0x0a, 0x1e, 0x07, 0x02, 0x5f, 0x54, 0x41, 0xa5};
const uint8_t kSumAnswer[] = {0x4d, 0xc7, 0xae, 0xd6};
const uint8_t kWrongSum[] = {0x4d, 0xc7, 0xae, 0xd7};

#define TOY_ENTRY(id, answer) \
  {id, kPlain, 16, kKey, 8, answer, sizeof answer, answer, sizeof answer}

}  // namespace

toy::Counters toy::counters;

extern "C" {

const naeedrv naeeta[] = {
    {xor_decrypt, xor_encrypt, toy_init, toy_expansion, toy_rekey, toy_setkey, toy_term, toy_info},
    {add_decrypt, add_encrypt, toy_init, toy_expansion, toy_rekey, toy_setkey, toy_term, toy_info},
    {xor_decrypt, xor_encrypt, toy_init, toy_expansion, toy_rekey, toy_setkey, toy_term, toy_info},
    {},
};
const naename naeetn[] = {{"TOYXOR", 6, 5}, {"TOYADD", 6, 6}, {"BADKAT", 6, 7}, {"padding", 7, 0}};
const uint32_t naeetc = 3;
const uint8_t naeeti[] = {5, 6, 7};

const naecdrv naecta[] = {
    {sum_verify, sum_compute, toy_init, toy_rekey, sum_length, toy_setkey, toy_term, toy_info,
     sum_scompute, sum_sverify, sum_ssetkey},
    {sum_verify, sum_compute, toy_init, toy_rekey, sum_length, toy_setkey, toy_term, toy_info,
     sum_scompute, sum_sverify, sum_ssetkey},
    {},
};
const naename naectn[] = {{"TOYSUM", 6, 1}, {"BADSUM", 6, 9}, {"padding", 7, 0}};
const uint32_t naectc = 2;
const uint8_t naecti[] = {1, 9};

const naeudrv naeetau[] = {
    {toy_term, u_setkey, u_init, u_decrypt, xor_encrypt, u_expansion, u_encrypt_checksum},
    {},
};
const naename naeetnu[] = {{"TOYXOR", 6, 2}, {"padding", 7, 0}};
const uint32_t naeetcu = 1;
const uint8_t naeetiu[] = {2};

const naetst naeettb[] = {TOY_ENTRY(5, kXorAnswer), TOY_ENTRY(6, kAddAnswer),
                          TOY_ENTRY(7, kWrongAnswer)};
const uint32_t naeettc = 3;
const naetst naecttb[] = {TOY_ENTRY(1, kSumAnswer), TOY_ENTRY(9, kWrongSum)};
const uint32_t naecttc = 2;

}  // extern "C"
