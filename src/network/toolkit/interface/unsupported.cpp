// The call interface's operations that this system does not offer:
// encryption, enveloping, keyed hashes, the size estimates that go with
// them and public-key encryption. Each answers 28841 and touches nothing,
// so a caller learns at once that the operation is not available.
#include "network/toolkit/interface/call_interface.h"

extern "C" {

// The size stays unwritten, so a caller must not read it after this result. nztSign needs no
// estimate, as it grows its block while appending: with an 800-byte certificate the head takes 12
// + 800 + 4 + 4 = 820 bytes, then come content and signature.
nzerror nztxSignExpansion(nzctx *, nzttPersona *, nztttdufmt, uint32_t, uint32_t *) {
  return NZERROR_UNSUPPORTED;
}

// A detached head has no signature length word, so the same 800-byte certificate gives 816 bytes
// before the signature.
nzerror nztxsd_SignDetachedExpansion(nzctx *, nzttPersona *, nztttdufmt, uint32_t, uint32_t *) {
  return NZERROR_UNSUPPORTED;
}

// The state is ignored and no slot is started. A loop that feeds pieces while it gets
// NZERROR_TK_CE_STATE, as nztSign returns between pieces, must stop on this code.
nzerror nztEncrypt(nzctx *, nzttPersona *, nzttces, uint32_t, const uint8_t *, nzttBufferBlock *) {
  return NZERROR_UNSUPPORTED;
}

nzerror nztxEncryptExpansion(nzctx *, nzttPersona *, uint32_t, uint32_t *) {
  return NZERROR_UNSUPPORTED;
}

nzerror nztDecrypt(nzctx *, nzttPersona *, nzttces, uint32_t, const uint8_t *, nzttBufferBlock *) {
  return NZERROR_UNSUPPORTED;
}

nzerror nztEnvelope(nzctx *, nzttPersona *, uint32_t, nzttIdentity *, nztttdufmt, uint32_t,
                    const uint8_t *, nzttBufferBlock *) {
  return NZERROR_UNSUPPORTED;
}

// The output pointers keep their earlier values, so a caller that frees them afterwards has to set
// them to null first.
nzerror nztDeEnvelope(nzctx *, nzttPersona *, nztttdufmt, uint32_t, const uint8_t *, uint32_t *,
                      uint8_t **, uint32_t *, nzttValState *, nzttIdentity **) {
  return NZERROR_UNSUPPORTED;
}

nzerror nztKeyedHash(nzctx *, nzttPersona *, nzttces, uint32_t, const uint8_t *,
                     nzttBufferBlock *) {
  return NZERROR_UNSUPPORTED;
}

nzerror nztxKeyedHashExpansion(nzctx *, nzttPersona *, uint32_t, uint32_t *) {
  return NZERROR_UNSUPPORTED;
}

// Only the estimate is refused; nztHash itself works and takes its digest block without one.
nzerror nztxHashExpansion(nzctx *, nzttPersona *, uint32_t, uint32_t *) {
  return NZERROR_UNSUPPORTED;
}

nzerror nztkec_PKEncrypt(nzctx *, nzttPersona *, uint32_t, nzttIdentity *, nzttces, uint32_t,
                         const uint8_t *, nzttBufferBlock *) {
  return NZERROR_UNSUPPORTED;
}

nzerror nztxkec_PKEncryptExpansion(nzctx *, nzttPersona *, uint32_t, uint32_t, uint32_t *) {
  return NZERROR_UNSUPPORTED;
}

nzerror nztkdc_PKDecrypt(nzctx *, nzttPersona *, nzttces, uint32_t, const uint8_t *,
                         nzttBufferBlock *) {
  return NZERROR_UNSUPPORTED;
}

nzerror nztwCreateWallet(nzctx *, uint32_t, const char *, uint32_t, const char *, nzttWallet *) {
  return NZERROR_UNSUPPORTED;
}

nzerror nztwDestroyWallet(nzctx *, uint32_t, const char *, uint32_t, const char *) {
  return NZERROR_UNSUPPORTED;
}

// The persona pointer is neither cleared nor replaced, so the caller still holds the persona
// afterwards.
nzerror nzteStorePersona(nzctx *, nzttPersona **, nzttWallet *) { return NZERROR_UNSUPPORTED; }

nzerror nzteRemovePersona(nzctx *, nzttPersona **) { return NZERROR_UNSUPPORTED; }

nzerror nzteCreatePersona(nzctx *, nzttIdentType, nzttCipherType, nzttPersonaDesc *,
                          nzttPersona **) {
  return NZERROR_UNSUPPORTED;
}

// The signing, verifying and hashing calls set up their slots with NZTTTDUFMT_TUMBIXv1 whatever
// format is passed here.
nzerror nzteSetProtection(nzctx *, nzttPersona *, nzttcef, nztttdufmt, nzttProtInfo *) {
  return NZERROR_UNSUPPORTED;
}

nzerror nzteGetProtection(nzctx *, nzttPersona *, nzttcef, nztttdufmt *, nzttProtInfo *) {
  return NZERROR_UNSUPPORTED;
}

nzerror nztiRemoveIdentity(nzctx *, nzttIdentity **) { return NZERROR_UNSUPPORTED; }

// Nothing is added to the store that nztValidate searches, so this call cannot make a signer count
// as validated.
nzerror nztiStoreTrustedIdentity(nzctx *, nzttIdentity *, nzttPersona *) {
  return NZERROR_UNSUPPORTED;
}

}  // extern "C"
