// The handle interface's forwarding calls to the security toolkit.
#include "callif/security/security_calls.h"

#include <type_traits>

#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "network/toolkit/interface/buffer_blocks.h"
#include "network/toolkit/interface/call_interface.h"

namespace {

// Tests sec first and stops there if it fails, so err is looked at only behind a good security
// handle. When either test fails there may be no usable error handle, which is why callers answer
// with the invalid-handle code and record nothing.
bool handles_valid(const kpdSec *sec, const kpdErr *err) {
  return kpuhvld(sec, KPU_HTYPE_SECURITY) && kpuhvld(err, KPU_HTYPE_ERROR);
}

// The toolkit's answer as the call's result: a success leaves the error
// handle as it was.
int32_t kpuz_result(kpdErr *err, nzerror st) {
  // The return value tells only success from failure. Whatever non-zero number the toolkit gave,
  // the caller sees the same KPU_ERROR and has to read the error handle to learn which error it
  // was.
  if (st == NZERROR_OK) return KPU_SUCCESS;
  (void)kpusebf(err, st, 0);
  return KPU_ERROR;
}

// Runs the toolkit operation on the handle's context with the caller's
// arguments as they came.
template <typename... Args>
int32_t kpuz_forward(kpdSec *sec, kpdErr *err, nzerror (*op)(nzctx *, Args...),
                     std::type_identity_t<Args>... args) {
  // This check has to stay ahead of the next line, which dereferences sec to fetch the toolkit
  // context. On failure op never runs, so the caller's output arguments stay as they were.
  if (!handles_valid(sec, err)) return KPU_INVALID_HANDLE;
  // Args is deduced from op alone: std::type_identity_t keeps the trailing arguments out of
  // deduction, so each converts to the type that the toolkit's parameter has. A wrapper whose
  // argument count or types do not fit its operation therefore fails to compile. Arguments are
  // passed by value, so results come back only through the pointers among them.
  return kpuz_result(err, op(sec->vkf_context_kpdSec, args...));
}

}  // namespace

extern "C" {

// Wallet locator and password each travel as a length followed by a pointer. Neither text is read
// or measured here, so the lengths must be right when they arrive.
int32_t kpuzwOpenWallet(kpdSec *sec, kpdErr *err, uint32_t wrllen, const char *wrl, uint32_t pwdlen,
                        const char *pwd, nzttWallet *wallet) {
  return kpuz_forward(sec, err, nztwOpenWallet, wrllen, wrl, pwdlen, pwd, wallet);
}

// Takes the record by plain pointer, so the caller's own wallet pointer keeps its value after the
// call and must not be taken as a sign that the wallet is still open.
int32_t kpuzwCloseWallet(kpdSec *sec, kpdErr *err, nzttWallet *wallet) {
  return kpuz_forward(sec, err, nztwCloseWallet, wallet);
}

int32_t kpuzwCreateWallet(kpdSec *sec, kpdErr *err, uint32_t wrllen, const char *wrl, uint32_t pwdlen,
                          const char *pwd, nzttWallet *wallet) {
  return kpuz_forward(sec, err, nztwCreateWallet, wrllen, wrl, pwdlen, pwd, wallet);
}

// Names the wallet by locator and password rather than by an nzttWallet record, so no record of
// the caller's is passed or updated.
int32_t kpuzwDestroyWallet(kpdSec *sec, kpdErr *err, uint32_t wrllen, const char *wrl, uint32_t pwdlen,
                           const char *pwd) {
  return kpuz_forward(sec, err, nztwDestroyWallet, wrllen, wrl, pwdlen, pwd);
}

// The persona goes by address of the caller's pointer, unlike in the open and close calls, so the
// toolkit is able to replace that pointer. Reload any copy of it held elsewhere after the call.
int32_t kpuzeStorePersona(kpdSec *sec, kpdErr *err, nzttPersona **persona, nzttWallet *wallet) {
  return kpuz_forward(sec, err, nzteStorePersona, persona, wallet);
}

int32_t kpuzeOpenPersona(kpdSec *sec, kpdErr *err, nzttPersona *persona) {
  return kpuz_forward(sec, err, nzteOpenPersona, persona);
}

int32_t kpuzeClosePersona(kpdSec *sec, kpdErr *err, nzttPersona *persona) {
  return kpuz_forward(sec, err, nzteClosePersona, persona);
}

int32_t kpuzeRemovePersona(kpdSec *sec, kpdErr *err, nzttPersona **persona) {
  return kpuz_forward(sec, err, nzteRemovePersona, persona);
}

// The new persona comes back through the last argument. If the handle check fails, *persona is not
// written, so set it to null beforehand if it is tested later.
int32_t kpuzeCreatePersona(kpdSec *sec, kpdErr *err, nzttIdentType itype, nzttCipherType ctype,
                           nzttPersonaDesc *desc, nzttPersona **persona) {
  return kpuz_forward(sec, err, nzteCreatePersona, itype, ctype, desc, persona);
}

int32_t kpuzeSetProtection(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttcef func, nztttdufmt fmt,
                           nzttProtInfo *info) {
  return kpuz_forward(sec, err, nzteSetProtection, persona, func, fmt, info);
}

// Here fmt is a pointer, where kpuzeSetProtection takes the value itself: the format is a result
// of this call, as is what the toolkit puts in info.
int32_t kpuzeGetProtection(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttcef func, nztttdufmt *fmt,
                           nzttProtInfo *info) {
  return kpuz_forward(sec, err, nzteGetProtection, persona, func, fmt, info);
}

// Nothing in this layer clears *identity, in contrast to kpuzfiFreeIdentity. What the caller's
// pointer holds afterwards is decided by the toolkit operation.
int32_t kpuziRemoveIdentity(kpdSec *sec, kpdErr *err, nzttIdentity **identity) {
  return kpuz_forward(sec, err, nztiRemoveIdentity, identity);
}

int32_t kpuziCreateIdentity(kpdSec *sec, kpdErr *err, nzttIdentType type, const nzttIdentityDesc *desc,
                            nzttIdentity **identity) {
  return kpuz_forward(sec, err, nztiCreateIdentity, type, desc, identity);
}

int32_t kpuziAbortIdentity(kpdSec *sec, kpdErr *err, nzttIdentity **identity) {
  return kpuz_forward(sec, err, nztiAbortIdentity, identity);
}

int32_t kpuziStoreTrustedIdentity(kpdSec *sec, kpdErr *err, nzttIdentity *identity, nzttPersona *persona) {
  return kpuz_forward(sec, err, nztiStoreTrustedIdentity, identity, persona);
}

// Does not go through kpuz_forward, because the caller's pointer has to be cleared between the
// handle check and the toolkit call. With an invalid handle it returns before that step, so the
// pointer survives and the identity can still be freed by a later call.
int32_t kpuzfi_free_identity(kpdSec *sec, kpdErr *err, nzttIdentity **identity, kpuzfic_fn release) {
  if (!handles_valid(sec, err)) return KPU_INVALID_HANDLE;
  nzttIdentity *id = nullptr;
  // The caller's pointer goes first, so that it is null whatever the
  // toolkit then answers.
  if (identity != nullptr) {
    // The address is copied before the pointer is cleared; from here on id is the only way to
    // reach the identity.
    id = *identity;
    *identity = nullptr;
  }
  // Runs even when identity or *identity was null, and release then receives a null id, so any
  // function passed as release has to accept null.
  return kpuz_result(err, release(sec->vkf_context_kpdSec, id));
}

namespace {

// The identity handed over is the toolkit's whole: its content, then its
// record, which the caller, its pointer cleared, can no longer reach.
nzerror kpuz_free_whole_identity(nzctx *ctx, nzttIdentity *identity) {
  // Content goes before the record, since it is reached through the record. This status is the one
  // returned: if freeing the content fails, the record is still dropped, the caller gets
  // KPU_ERROR, and its pointer is already null.
  const nzerror st = nztific_FreeIdentityContent(ctx, identity);
  // &identity is the address of this function's own parameter, so a change the toolkit makes to it
  // never reaches the caller. The status is discarded so that it cannot hide the one from the
  // content.
  if (identity != nullptr) (void)nztiAbortIdentity(ctx, &identity);
  return st;
}

}  // namespace

// Supplies the release step that frees both content and record; the handle check, the clearing of
// the pointer and the error recording are done by kpuzfi_free_identity.
int32_t kpuzfiFreeIdentity(kpdSec *sec, kpdErr *err, nzttIdentity **identity) {
  return kpuzfi_free_identity(sec, err, identity, kpuz_free_whole_identity);
}

int32_t kpuzgiGetIdentity(kpdSec *sec, kpdErr *err, uint32_t namelen, const char *name,
                          nzttIdentity **identity) {
  return kpuz_forward(sec, err, nztifdn, namelen, name, identity);
}

// The state value is handed on unread, and this layer keeps nothing between calls. Any progress of
// an operation spread over several calls lives in what the caller passes again: the handle, the
// persona and the block.
int32_t kpuzSign(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                 const uint8_t *in, nzttBufferBlock *block) {
  return kpuz_forward(sec, err, nztSign, persona, state, inlen, in, block);
}

// Takes the input's length but not its bytes, so it can be called before the data is at hand.
int32_t kpuzxSignExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, nztttdufmt fmt, uint32_t inlen,
                           uint32_t *tdulen) {
  return kpuz_forward(sec, err, nztxSignExpansion, persona, fmt, inlen, tdulen);
}

// A return of 0 says only that the toolkit operation ran without error. The outcomes in *verified
// and *validated are separate results, which the caller has to read as well.
int32_t kpuzVerify(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                   const uint8_t *in, nzttBufferBlock *content, uint32_t *verified, uint32_t *validated,
                   nzttIdentity **signer) {
  return kpuz_forward(sec, err, nztVerify, persona, state, inlen, in, content, verified, validated, signer);
}

int32_t kpuzValidate(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttIdentity *identity,
                     uint32_t *validated) {
  return kpuz_forward(sec, err, nztValidate, persona, identity, validated);
}

int32_t kpuzsd_SignDetached(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                            const uint8_t *in, nzttBufferBlock *block) {
  return kpuz_forward(sec, err, nztsd_SignDetached, persona, state, inlen, in, block);
}

int32_t kpuzxsd_SignDetachedExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, nztttdufmt fmt,
                                      uint32_t inlen, uint32_t *tdulen) {
  return kpuz_forward(sec, err, nztxsd_SignDetachedExpansion, persona, fmt, inlen, tdulen);
}

// Content and signature are two length-and-pointer pairs of identical types, so swapping them
// compiles without complaint. Keep the content pair first, here and in the toolkit call.
int32_t kpuzved_VerifyDetached(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state,
                               uint32_t contentlen, const uint8_t *content, uint32_t siglen,
                               const uint8_t *sig, uint32_t *verified, uint32_t *validated,
                               nzttIdentity **signer) {
  return kpuz_forward(sec, err, nztved_VerifyDetached, persona, state, contentlen, content, siglen, sig,
                      verified, validated, signer);
}

// recipients points to the first of nrecipients identity records lying one after another, not to
// an array of pointers. The count is not checked against anything here.
int32_t kpuzkec_PKEncrypt(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t nrecipients,
                          nzttIdentity *recipients, nzttces state, uint32_t inlen, const uint8_t *in,
                          nzttBufferBlock *out) {
  return kpuz_forward(sec, err, nztkec_PKEncrypt, persona, nrecipients, recipients, state, inlen, in, out);
}

// Needs the number of recipients but not their identities, as well as the input length.
int32_t kpuzxkec_PKEncryptExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t nrecipients,
                                    uint32_t inlen, uint32_t *outlen) {
  return kpuz_forward(sec, err, nztxkec_PKEncryptExpansion, persona, nrecipients, inlen, outlen);
}

int32_t kpuzkdc_PKDecrypt(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                          const uint8_t *in, nzttBufferBlock *out) {
  return kpuz_forward(sec, err, nztkdc_PKDecrypt, persona, state, inlen, in, out);
}

int32_t kpuzEncrypt(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                    const uint8_t *in, nzttBufferBlock *out) {
  return kpuz_forward(sec, err, nztEncrypt, persona, state, inlen, in, out);
}

int32_t kpuzxEncryptExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t inlen,
                              uint32_t *outlen) {
  return kpuz_forward(sec, err, nztxEncryptExpansion, persona, inlen, outlen);
}

int32_t kpuzDecrypt(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                    const uint8_t *in, nzttBufferBlock *out) {
  return kpuz_forward(sec, err, nztDecrypt, persona, state, inlen, in, out);
}

int32_t kpuzEnvelope(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t nrecipients,
                     nzttIdentity *recipients, nztttdufmt fmt, uint32_t inlen, const uint8_t *in,
                     nzttBufferBlock *out) {
  return kpuz_forward(sec, err, nztEnvelope, persona, nrecipients, recipients, fmt, inlen, in, out);
}

// The output is a length and a pointer that the toolkit fills in, not a buffer block as in the
// decrypt calls, so the block calls below do not apply to it.
int32_t kpuzDeEnvelope(kpdSec *sec, kpdErr *err, nzttPersona *persona, nztttdufmt fmt, uint32_t inlen,
                       const uint8_t *in, uint32_t *outlen, uint8_t **out, uint32_t *verified,
                       nzttValState *validity, nzttIdentity **sender) {
  return kpuz_forward(sec, err, nztDeEnvelope, persona, fmt, inlen, in, outlen, out, verified, validity,
                      sender);
}

int32_t kpuzKeyedHash(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                      const uint8_t *in, nzttBufferBlock *out) {
  return kpuz_forward(sec, err, nztKeyedHash, persona, state, inlen, in, out);
}

int32_t kpuzxKeyedHashExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t inlen,
                                uint32_t *outlen) {
  return kpuz_forward(sec, err, nztxKeyedHashExpansion, persona, inlen, outlen);
}

int32_t kpuzHash(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                 const uint8_t *in, nzttBufferBlock *digest) {
  return kpuz_forward(sec, err, nztHash, persona, state, inlen, in, digest);
}

int32_t kpuzxHashExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t inlen,
                           uint32_t *outlen) {
  return kpuz_forward(sec, err, nztxHashExpansion, persona, inlen, outlen);
}

int32_t kpuzSeedRandom(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t len, const uint8_t *seed) {
  return kpuz_forward(sec, err, nztSeedRandom, persona, len, seed);
}

// count is the number of bytes asked for, and they arrive in a buffer block; kpuzrn_RandomNumber
// instead writes one 32-bit number straight to the caller's variable.
int32_t kpuzrb_RandomBytes(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t count,
                           nzttBufferBlock *block) {
  return kpuz_forward(sec, err, nztrb_RandomBytes, persona, count, block);
}

int32_t kpuzrn_RandomNumber(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t *number) {
  return kpuz_forward(sec, err, nztrn_RandomNumber, persona, number);
}

// Block calls need valid handles like the rest: with an invalid one the block is left untouched,
// and so still uninitialised.
int32_t kpuzibInitBlock(kpdSec *sec, kpdErr *err, nzttBufferBlock *block) {
  return kpuz_forward(sec, err, nztbbInitBlock, block);
}

int32_t kpuzrbReuseBlock(kpdSec *sec, kpdErr *err, nzttBufferBlock *block) {
  return kpuz_forward(sec, err, nztbbReuseBlock, block);
}

int32_t kpuzpbPurgeBlock(kpdSec *sec, kpdErr *err, nzttBufferBlock *block) {
  return kpuz_forward(sec, err, nztbbPurgeBlock, block);
}

// buflen and usedlen have the same type and stand side by side, so their order matters: size of
// the buffer first, then the part in use. They are not compared here.
int32_t kpuzsbSetBlock(kpdSec *sec, kpdErr *err, uint32_t flags, uint32_t buflen, uint32_t usedlen,
                       uint8_t *buffer, nzttBufferBlock *block) {
  return kpuz_forward(sec, err, nztbbSetBlock, flags, buflen, usedlen, buffer, block);
}

}  // extern "C"
