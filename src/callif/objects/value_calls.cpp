// The string, raw and reference calls: each runs one operation of the
// object datatypes in the call frame, in the session duration.
#include "callif/objects/call_frame.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"

namespace {

// The duration the calls allocate in: the default, taken as the session.
constexpr uint16_t kDuration = KOHD_DEFAULT;

}  // namespace

extern "C" {

// Neither src nor its nullness is checked here: kolvass gets it as passed. Only tgt, the place the
// result goes, is required.
int32_t JQVStringAssign(JQVEnv *env, JQVError *err, const JQVString *src, JQVString **tgt) {
  vtuenv *oenv = nullptr;
  // When koofbeg fails, its code goes back as it is and no argument has been looked at yet.
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp *ctx) {
    // The number is the argument's position counted from 1 with env, so tgt is 4. The check runs
    // inside the frame, so that its error lands in err.
    koofarg(ctx, 4, tgt);
    kolvass(ctx, src, kDuration, tgt);
  });
}

// The length comes from len alone; the text is not measured here.
int32_t JQVStringAssignText(JQVEnv *env, JQVError *err, const char *text, uint32_t len, JQVString **tgt) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp *ctx) {
    koofarg(ctx, 5, tgt);
    kolvats(ctx, text, len, kDuration, tgt);
  });
}

// *str is both input and output. It is stored only once kolvrsz has returned, so a raised error
// leaves the caller's pointer as it was.
int32_t JQVStringResize(JQVEnv *env, JQVError *err, uint32_t size, JQVString **str) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp *ctx) {
    koofarg(ctx, 4, str);
    *str = kolvrsz(ctx, size, kDuration, *str);
  });
}

// Derived from the size of the heap memory rather than from the string's length field, less the 4
// bytes of the length word: 24 bytes of memory give 20.
int32_t JQVStringAllocSize(JQVEnv *env, JQVError *err, const JQVString *str, uint32_t *size) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp *ctx) {
    koofarg(ctx, 4, size);
    *size = static_cast<uint32_t>(kohlnm(ctx, str, nullptr, nullptr) - 4);
  });
}

// This and the other calls without an error handle run outside the call frame and have no way to
// report an error. A null string counts as length 0.
uint32_t JQVStringSize(JQVEnv *, const JQVString *str) { return str != nullptr ? str->len_kolvstr : 0; }

// Points into the string itself, not at a copy, so writing through it changes the string.
char *JQVStringPtr(JQVEnv *, const JQVString *str) {
  return str != nullptr ? const_cast<char *>(str->data_kolvstr) : nullptr;
}

// A null src is no argument error: it is handed on as null bytes of length 0, through the same
// kolwabr call that JQVRawAssignBytes uses.
int32_t JQVRawAssignRaw(JQVEnv *env, JQVError *err, const JQVRaw *src, JQVRaw **tgt) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp *ctx) {
    koofarg(ctx, 4, tgt);
    kolwabr(ctx, src != nullptr ? src->data_kolraw : nullptr, src != nullptr ? src->len_kolraw : 0, kDuration,
            tgt);
  });
}

int32_t JQVRawAssignBytes(JQVEnv *env, JQVError *err, const uint8_t *bytes, uint32_t len, JQVRaw **tgt) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp *ctx) {
    koofarg(ctx, 5, tgt);
    kolwabr(ctx, bytes, len, kDuration, tgt);
  });
}

int32_t JQVRawResize(JQVEnv *env, JQVError *err, uint32_t size, JQVRaw **raw) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp *ctx) {
    koofarg(ctx, 4, raw);
    *raw = kolwrsz(ctx, size, kDuration, *raw);
  });
}

int32_t JQVRawAllocSize(JQVEnv *env, JQVError *err, const JQVRaw *raw, uint32_t *size) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  // A null raw has no heap memory to measure, so it is answered with 0 before kohlnm is reached.
  if (raw == nullptr) {
    // The frame is entered here only to have the null size reported as argument 4.
    if (size == nullptr) return koofrun(oenv, err, [&](kgsmp *ctx) { koofarg(ctx, 4, size); });
    *size = 0;
    return KOOF_SUCCESS;
  }
  return koofrun(oenv, err, [&](kgsmp *ctx) {
    koofarg(ctx, 4, size);
    *size = static_cast<uint32_t>(kohlnm(ctx, raw, nullptr, nullptr) - 4);
  });
}

uint32_t JQVRawSize(JQVEnv *, const JQVRaw *raw) { return raw != nullptr ? raw->len_kolraw : 0; }

uint8_t *JQVRawPtr(JQVEnv *, const JQVRaw *raw) {
  return raw != nullptr ? const_cast<uint8_t *>(raw->data_kolraw) : nullptr;
}

// The target REF is reused when *tgt holds one; its body is enlarged first if the source's would
// not fit. *tgt then takes what kolrcpy returns.
int32_t JQVRefAssign(JQVEnv *env, JQVError *err, const JQVRef *src, JQVRef **tgt) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, src);
    koofarg(ctx, 4, tgt);
    korfc *t = *tgt;
    // Growing needs a body on both sides: one to measure and one to resize.
    if (t != nullptr && src->korfcrfp != nullptr && t->korfcrfp != nullptr) {
      const uint32_t need = korfplen(src->korfcrfp);
      // With a 40-byte source body, a target body of 36 bytes is resized to 40, while one of 48 is
      // kept.
      if (static_cast<uint16_t>(kohlnm(ctx, t->korfcrfp, nullptr, nullptr)) < need) {
        // The resize works through a local pointer and may move the memory, so the result must be
        // stored back before the copy uses it.
        void *p = t->korfcrfp;
        kohrsc(ctx, need, &p, KOHD_SESSION, 0, "kol ref", nullptr, nullptr);
        t->korfcrfp = static_cast<korfp *>(p);
      }
    }
    *tgt = kolrcpy(ctx, src, t);
  });
}

// *size is read as the room in out and then overwritten with kolr2h's result, so the caller must
// set it before each call.
int32_t JQVRefToHex(JQVEnv *env, JQVError *err, const JQVRef *ref, char *out, uint32_t *size) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, ref);
    koofarg(ctx, 4, out);
    koofarg(ctx, 5, size);
    *size = kolr2h(ctx, ref, out, *size);
  });
}

int32_t JQVRefFromHex(JQVEnv *env, JQVError *err, const JQVSvcCtx *svc, const char *text, uint32_t len,
                      JQVRef **ref) {
  // Tested before koofbeg, so this return records nothing in err. The service context is needed
  // below for the connection the new REF is made with.
  if (svc == nullptr) return KOOF_INVALID;
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, [&](kgsmp *ctx) {
    koofarg(ctx, 4, text);
    koofarg(ctx, 6, ref);
    kolrh2r(ctx, koofsvccon(ctx, svc), text, len, ref);
  });
}

int32_t JQVRefIsNull(JQVEnv *, const JQVRef *ref) { return kolrnul(ref); }

int32_t JQVRefIsEqual(JQVEnv *, const JQVRef *a, const JQVRef *b) { return kolrequ(a, b); }

uint32_t JQVRefHexSize(JQVEnv *, const JQVRef *ref) { return kolrhsz(ref); }

void JQVRefClear(JQVEnv *, JQVRef *ref) { kolrclr(ref); }

}  // extern "C"
