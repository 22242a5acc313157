// Internal errors: numbered by the facility (or the service vector), with
// a code or a name as their first item; recorded, signalled, fatal or
// asserted by level.
#include "kernel/errors/error_area_internal.h"

namespace {

// The event pre-check of the signalling internal families: a level of 999
// for event code + 30000 silences the error.
constexpr int32_t kEventBase = 30000;
constexpr int32_t kSilenced = 999;

// For code 100 the event asked for is 30100. A null or zero kgsdtf skips the service vector, so
// the usual case costs two tests.
bool silenced(kgsmp* ctx, int32_t code) {
  if (ctx->kgsdtf == nullptr || *ctx->kgsdtf == 0) return false;
  const kgsfpecfn pec = kgsfslot(ctx, KGSF_EVENT)->kgsfvpec;
  return pec != nullptr && pec(ctx, code + kEventBase) == kSilenced;
}

// Records an internal error, numbered by the facility; hook and dump follow.
int32_t record_internal(kgsmp* ctx, kgefa* fac, kgeitems* it, const char* fullmsg) {
  // The number is fixed before recording and returned even when kgeade finds the stack full and
  // adds nothing, so callers can still signal it.
  const int32_t num = kgeintn(ctx, fac);
  kgeade(ctx, fac, num, it);
  kgehook(ctx, num);
  kgedmpg(ctx, fullmsg);
  return num;
}

// An internal error with a numeric code (none for 0) as its first item.
int32_t record_code(kgsmp* ctx, kgefa* fac, int32_t code, int n, va_list* ap) {
  kgeitems it;
  // Kind 0 makes kgeade pack no leading item, so code 0 leaves the caller's arguments as the first
  // items.
  it.codekind = code != 0 ? KGE_ITEM_DIGITS : 0;
  it.code = static_cast<uint32_t>(code);
  it.n = n;
  it.ap = ap;
  return record_internal(ctx, fac, &it, kgedmp_riv);
}

// An internal error identified by a name (none for null).
int32_t record_name(kgsmp* ctx, kgefa* fac, const char* name, int n, va_list* ap) {
  kgeitems it;
  it.codekind = name != nullptr ? KGE_ITEM_BYTES : 0;
  it.name = name;
  it.n = n;
  it.ap = ap;
  return record_internal(ctx, fac, &it, kgedmp_rniv);
}

// The check comes before recording, so a silenced error leaves no entry, runs no hook or dump, and
// signals nothing. The kgeric calls go straight to record_code and ignore silencing.
void signal_code(kgsmp* ctx, kgefa* fac, int32_t code, int n, va_list* ap) {
  if (silenced(ctx, code)) return;
  kgepop(ctx, fac, record_code(ctx, fac, code, n, ap));
}

}  // namespace

extern "C" void kgeriv(kgsmp* ctx, kgefa* fac, int32_t code, int n, va_list ap) {
  va_list cp;
  // The copy leaves the caller's list unread. It is also needed for the address: where va_list is
  // an array type, the parameter is really a pointer, and &ap would not be a va_list*.
  va_copy(cp, ap);
  record_code(ctx, fac, code, n, &cp);
  va_end(cp);
}

extern "C" void kgesiv(kgsmp* ctx, kgefa* fac, int32_t code, int n, va_list ap) {
  va_list cp;
  va_copy(cp, ap);
  signal_code(ctx, fac, code, n, &cp);
  va_end(cp);
}

extern "C" void kgerinv(kgsmp* ctx, kgefa* fac, const char* name, int n, va_list ap) {
  va_list cp;
  va_copy(cp, ap);
  record_name(ctx, fac, name, n, &cp);
  va_end(cp);
}

// Errors identified by a name have no code to form an event number from, so nothing can silence
// them here, unlike kgesiv.
extern "C" void kgesinv(kgsmp* ctx, kgefa* fac, const char* name, int n, va_list ap) {
  va_list cp;
  va_copy(cp, ap);
  kgepop(ctx, fac, record_name(ctx, fac, name, n, &cp));
}

extern "C" void kgeric0(kgsmp* ctx, kgefa* fac, int32_t code) {
  record_code(ctx, fac, code, 0, nullptr);
}

extern "C" void kgesic0(kgsmp* ctx, kgefa* fac, int32_t code) {
  signal_code(ctx, fac, code, 0, nullptr);
}

KGE_FAMILY7(kgeric, record_code)
KGE_FAMILY7(kgesic, signal_code)

extern "C" void kgesicu(kgsmp* ctx, kgefa* fac, int32_t code, int n, ...) {
  va_list ap;
  va_start(ap, n);
  signal_code(ctx, fac, code, n, &ap);
  va_end(ap);
  // Reached when signal_code returns, as it does for a silenced code. The internal error number is
  // then signalled anyway, without an entry having been recorded for it.
  kgepop(ctx, fac, kgeintn(ctx, fac));
}

extern "C" void kgerin(kgsmp* ctx, kgefa* fac, const char* name, int n, ...) {
  va_list ap;
  va_start(ap, n);
  record_name(ctx, fac, name, n, &ap);
  va_end(ap);
}

extern "C" void kgesin(kgsmp* ctx, kgefa* fac, const char* name, int n, ...) {
  va_list ap;
  va_start(ap, n);
  kgepop(ctx, fac, record_name(ctx, fac, name, n, &ap));
}

extern "C" void kgeasnmierr(kgsmp* ctx, kgefa* fac, const char* name, int n, ...) {
  va_list ap;
  va_start(ap, n);
  kgepop(ctx, fac, record_name(ctx, fac, name, n, &ap));
}

extern "C" void kgesinw(kgsmp* ctx, const char* name, int n, ...) {
  va_list ap;
  va_start(ap, n);
  kgepop(ctx, ctx->kgefac, record_name(ctx, ctx->kgefac, name, n, &ap));
}

extern "C" void kgefic(kgsmp* ctx, kgefa* fac, int32_t code) {
  // With code 0 nothing is added to the stack, and the error ends in kgefatal all the same. kgefin
  // treats a null name alike.
  if (code != 0) record_code(ctx, fac, code, 0, nullptr);
  kgefatal(ctx, fac, 0, kgedmp_riv);
}

extern "C" void kgefin(kgsmp* ctx, kgefa* fac, const char* name) {
  if (name != nullptr) record_name(ctx, fac, name, 0, nullptr);
  kgefatal(ctx, fac, 0, kgedmp_rniv);
}

extern "C" void kgeasi(kgsmp* ctx, kgefa* fac, int32_t code, int32_t level, int n, ...) {
  va_list ap;
  va_start(ap, n);
  switch (level) {
    case KGEASI_FATAL:
      va_end(ap);
      kgefic(ctx, fac, code);
    case KGEASI_SIGNAL:
    case KGEASI_RECORD: {
      // Silencing covers both the signal and the record level, so at KGEASI_RECORD this differs
      // from kgeric0, which records whatever the event says.
      if (silenced(ctx, code)) break;
      const int32_t num = record_code(ctx, fac, code, n, &ap);
      if (level == KGEASI_SIGNAL) kgepop(ctx, fac, num);
      break;
    }
    // Only the hook runs, with the internal error number held in the service vector. No entry is
    // made, and code and the arguments are not used.
    case KGEASI_EVENT:
      kgehook(ctx, static_cast<int32_t>(kgsfslot(ctx, KGESF_INT)->kgsfvnum));
      break;
    // An unknown level is treated as an error of the caller and raised as KGE_E_LEVEL under the
    // context's own facility, not under fac.
    default:
      va_end(ap);
      kgefic(ctx, ctx->kgefac, KGE_E_LEVEL);
  }
  va_end(ap);
}
