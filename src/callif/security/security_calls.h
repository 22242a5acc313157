// The security toolkit for programs of the handle interface: each call
// takes a security handle and an error handle ahead of the toolkit
// operation's own arguments, runs the operation on the handle's toolkit
// context with those arguments unchanged, and returns 0; a toolkit error
// is recorded in the error handle under the toolkit's own number (its text
// from the message file) and the call returns -1. A null or invalid
// security or error handle gives -2 and runs nothing.
//
// The calls take no lock: a security handle's toolkit context is used by
// one thread at a time.
#ifndef MORVEX_CALLIF_SECURITY_SECURITY_CALLS_H
#define MORVEX_CALLIF_SECURITY_SECURITY_CALLS_H

#include <stdint.h>

#include "callif/handles/handle_records.h"
#include "morvex/security_toolkit.h"
#include "network/toolkit/common/toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// Wallets and personas.
int32_t kpuzwOpenWallet(kpdSec *sec, kpdErr *err, uint32_t wrllen, const char *wrl, uint32_t pwdlen,
                        const char *pwd, nzttWallet *wallet);
int32_t kpuzwCloseWallet(kpdSec *sec, kpdErr *err, nzttWallet *wallet);
int32_t kpuzwCreateWallet(kpdSec *sec, kpdErr *err, uint32_t wrllen, const char *wrl, uint32_t pwdlen,
                          const char *pwd, nzttWallet *wallet);
int32_t kpuzwDestroyWallet(kpdSec *sec, kpdErr *err, uint32_t wrllen, const char *wrl, uint32_t pwdlen,
                           const char *pwd);
int32_t kpuzeStorePersona(kpdSec *sec, kpdErr *err, nzttPersona **persona, nzttWallet *wallet);
int32_t kpuzeOpenPersona(kpdSec *sec, kpdErr *err, nzttPersona *persona);
int32_t kpuzeClosePersona(kpdSec *sec, kpdErr *err, nzttPersona *persona);
int32_t kpuzeRemovePersona(kpdSec *sec, kpdErr *err, nzttPersona **persona);
int32_t kpuzeCreatePersona(kpdSec *sec, kpdErr *err, nzttIdentType itype, nzttCipherType ctype,
                           nzttPersonaDesc *desc, nzttPersona **persona);
int32_t kpuzeSetProtection(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttcef func, nztttdufmt fmt,
                           nzttProtInfo *info);
int32_t kpuzeGetProtection(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttcef func, nztttdufmt *fmt,
                           nzttProtInfo *info);

// Identities.
int32_t kpuziRemoveIdentity(kpdSec *sec, kpdErr *err, nzttIdentity **identity);
int32_t kpuziCreateIdentity(kpdSec *sec, kpdErr *err, nzttIdentType type, const nzttIdentityDesc *desc,
                            nzttIdentity **identity);
int32_t kpuziAbortIdentity(kpdSec *sec, kpdErr *err, nzttIdentity **identity);
int32_t kpuziStoreTrustedIdentity(kpdSec *sec, kpdErr *err, nzttIdentity *identity, nzttPersona *persona);
// Clears the caller's pointer first, then frees the identity's content
// (the record's own block stays the caller's to free, as with the
// toolkit's own call): the pointer is null whatever the toolkit answers.
int32_t kpuzfiFreeIdentity(kpdSec *sec, kpdErr *err, nzttIdentity **identity);
// The identity of the certificate stored for the name.
int32_t kpuzgiGetIdentity(kpdSec *sec, kpdErr *err, uint32_t namelen, const char *name,
                          nzttIdentity **identity);

// Signatures.
int32_t kpuzSign(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                 const uint8_t *in, nzttBufferBlock *block);
int32_t kpuzxSignExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, nztttdufmt fmt, uint32_t inlen,
                           uint32_t *tdulen);
int32_t kpuzVerify(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                   const uint8_t *in, nzttBufferBlock *content, uint32_t *verified, uint32_t *validated,
                   nzttIdentity **signer);
int32_t kpuzValidate(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttIdentity *identity,
                     uint32_t *validated);
int32_t kpuzsd_SignDetached(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                            const uint8_t *in, nzttBufferBlock *block);
int32_t kpuzxsd_SignDetachedExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, nztttdufmt fmt,
                                      uint32_t inlen, uint32_t *tdulen);
int32_t kpuzved_VerifyDetached(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state,
                               uint32_t contentlen, const uint8_t *content, uint32_t siglen,
                               const uint8_t *sig, uint32_t *verified, uint32_t *validated,
                               nzttIdentity **signer);

// Public-key and symmetric encryption, envelopes.
int32_t kpuzkec_PKEncrypt(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t nrecipients,
                          nzttIdentity *recipients, nzttces state, uint32_t inlen, const uint8_t *in,
                          nzttBufferBlock *out);
int32_t kpuzxkec_PKEncryptExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t nrecipients,
                                    uint32_t inlen, uint32_t *outlen);
int32_t kpuzkdc_PKDecrypt(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                          const uint8_t *in, nzttBufferBlock *out);
int32_t kpuzEncrypt(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                    const uint8_t *in, nzttBufferBlock *out);
int32_t kpuzxEncryptExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t inlen,
                              uint32_t *outlen);
int32_t kpuzDecrypt(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                    const uint8_t *in, nzttBufferBlock *out);
int32_t kpuzEnvelope(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t nrecipients,
                     nzttIdentity *recipients, nztttdufmt fmt, uint32_t inlen, const uint8_t *in,
                     nzttBufferBlock *out);
int32_t kpuzDeEnvelope(kpdSec *sec, kpdErr *err, nzttPersona *persona, nztttdufmt fmt, uint32_t inlen,
                       const uint8_t *in, uint32_t *outlen, uint8_t **out, uint32_t *verified,
                       nzttValState *validity, nzttIdentity **sender);

// Hashes and random numbers.
int32_t kpuzKeyedHash(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                      const uint8_t *in, nzttBufferBlock *out);
int32_t kpuzxKeyedHashExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t inlen,
                                uint32_t *outlen);
int32_t kpuzHash(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                 const uint8_t *in, nzttBufferBlock *digest);
int32_t kpuzxHashExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t inlen,
                           uint32_t *outlen);
int32_t kpuzSeedRandom(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t len, const uint8_t *seed);
int32_t kpuzrb_RandomBytes(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t count,
                           nzttBufferBlock *block);
int32_t kpuzrn_RandomNumber(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t *number);

// Buffer blocks.
int32_t kpuzibInitBlock(kpdSec *sec, kpdErr *err, nzttBufferBlock *block);
int32_t kpuzrbReuseBlock(kpdSec *sec, kpdErr *err, nzttBufferBlock *block);
int32_t kpuzpbPurgeBlock(kpdSec *sec, kpdErr *err, nzttBufferBlock *block);
int32_t kpuzsbSetBlock(kpdSec *sec, kpdErr *err, uint32_t flags, uint32_t buflen, uint32_t usedlen,
                       uint8_t *buffer, nzttBufferBlock *block);

// kpuzfiFreeIdentity with the release given: in the call itself the
// toolkit's nztific_FreeIdentityContent, then the record's own block.
typedef nzerror (*kpuzfic_fn)(nzctx *ctx, nzttIdentity *identity);
int32_t kpuzfi_free_identity(kpdSec *sec, kpdErr *err, nzttIdentity **identity, kpuzfic_fn release);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_SECURITY_SECURITY_CALLS_H
