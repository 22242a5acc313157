// The date calls: each runs one date adapter of the object layer in the
// call frame, finding the object environment through the error handle.
#include <string.h>

#include "callif/objects/call_frame.h"
#include "objects/datatypes/datatypes.h"

namespace {

// The casts in in() and out(), and so every adapter call that takes a date here, rest on the two
// records having one layout; a change to either that breaks these checks stops the build.
static_assert(sizeof(JQVDate) == sizeof(ldxg) && sizeof(JQVDate) == 8, "a JQVDate is the date library's record");
// Equal size would not reveal members that had moved, so the day and time offsets are compared
// too.
static_assert(offsetof(JQVDate, JQVDateDD) == offsetof(ldxg, ldxgda) &&
                  offsetof(JQVDate, JQVDateTime) == offsetof(ldxg, ldxgtim),
              "a JQVDate is the date library's record");

// Both helpers only change the pointer's type. An adapter therefore writes straight into the
// caller's record, and a caller passing one record as source and result gives the adapter the same
// memory twice.
const ldxg *in(const JQVDate *d) { return reinterpret_cast<const ldxg *>(d); }
ldxg *out(JQVDate *d) { return reinterpret_cast<ldxg *>(d); }

// Runs op in the frame of a date call.
template <typename Op>
int32_t date_call(JQVError *err, Op op) {
  vtuenv *oenv = nullptr;
  // A null err ends here with -2; an error handle without an object environment gets 21301
  // recorded and gives -1. In both cases op never runs.
  if (const int32_t rc = koofbege(err, &oenv); rc != 0) return rc;
  // With no held environment named, koofrun gives the mutex back through err's environment, the
  // same one oenv was found in.
  return koofrun(oenv, err, op);
}

}  // namespace

extern "C" {

// Runs outside the frame: no mutex is taken and no argument error can be recorded, so both
// pointers must be valid and the records must not overlap.
int32_t JQVDateAssign(JQVError *, const JQVDate *src, JQVDate *tgt) {
  memcpy(tgt, src, sizeof *tgt);
  return KOOF_SUCCESS;
}

int32_t JQVDateToText(JQVError *err, const JQVDate *date, const uint8_t *fmt, uint8_t fmtlen, const char *lang,
                      uint32_t langlen, uint32_t *bufsize, char *buf) {
  return date_call(err, [&](kgsmp *ctx) {
    // Positions count err as argument 1, so date is 2. A failed check jumps back into koofrun, and
    // nothing after it in the lambda runs.
    koofarg(ctx, 2, date);
    koofarg(ctx, 7, bufsize);
    // A size of zero is reported as an error in argument 7 by handing koofarg a null on purpose.
    // The pointer check must come first, since this line reads through it.
    if (*bufsize == 0) koofarg(ctx, 7, nullptr);
    // The size goes in as the buffer's capacity and is replaced by the result of kold2s; if the
    // conversion raises an error, the assignment is not reached.
    koofarg(ctx, 8, buf);
    *bufsize = static_cast<uint32_t>(kold2s(ctx, in(date), fmt, fmtlen, lang, langlen,
                                            static_cast<uint16_t>(*bufsize), reinterpret_cast<uint8_t *>(buf)));
  });
}

int32_t JQVDateFromText(JQVError *err, const char *text, uint32_t textlen, const uint8_t *fmt, uint8_t fmtlen,
                        const char *lang, uint32_t langlen, JQVDate *date) {
  return date_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, text);
    // Empty text is refused as an error in argument 3, the length, rather than in the text
    // pointer.
    if (textlen == 0) koofarg(ctx, 3, nullptr);
    koofarg(ctx, 8, date);
    kolds2d(ctx, reinterpret_cast<const uint8_t *>(text), textlen, fmt, fmtlen, lang, langlen, out(date));
  });
}

int32_t JQVDateCompare(JQVError *err, const JQVDate *a, const JQVDate *b, int32_t *result) {
  return date_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, a);
    koofarg(ctx, 3, b);
    koofarg(ctx, 4, result);
    *result = koldcmp(ctx, in(a), in(b));
  });
}

int32_t JQVDateAddMonths(JQVError *err, const JQVDate *date, int32_t months, JQVDate *res) {
  return date_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, date);
    // months is argument 3 and goes to the adapter unchecked, so the result is reported as 4.
    koofarg(ctx, 4, res);
    koldadm(ctx, in(date), months, out(res));
  });
}

int32_t JQVDateAddDays(JQVError *err, const JQVDate *date, int32_t days, JQVDate *res) {
  return date_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, date);
    koofarg(ctx, 4, res);
    koldadd(ctx, in(date), days, out(res));
  });
}

int32_t JQVDateLastDay(JQVError *err, const JQVDate *date, JQVDate *res) {
  return date_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, date);
    koofarg(ctx, 3, res);
    koldlst(ctx, in(date), out(res));
  });
}

int32_t JQVDateDaysBetween(JQVError *err, const JQVDate *a, const JQVDate *b, int32_t *days) {
  return date_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, a);
    koofarg(ctx, 3, b);
    koofarg(ctx, 4, days);
    *days = koldbtw(ctx, in(a), in(b));
  });
}

int32_t JQVDateZoneToZone(JQVError *err, const JQVDate *date, const char *zone1, uint32_t len1, const char *zone2,
                          uint32_t len2, JQVDate *res) {
  return date_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, date);
    koofarg(ctx, 3, zone1);
    // The lengths take positions 4 and 6 but are not checked here, unlike the text length in
    // JQVDateFromText.
    koofarg(ctx, 5, zone2);
    koofarg(ctx, 7, res);
    koldz2z(ctx, in(date), zone1, len1, zone2, len2, out(res));
  });
}

int32_t JQVDateNextDay(JQVError *err, const JQVDate *date, const char *day, uint32_t daylen, JQVDate *res) {
  return date_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, date);
    koofarg(ctx, 3, day);
    koofarg(ctx, 5, res);
    koldndy(ctx, in(date), day, daylen, out(res));
  });
}

// The return value tells only whether the check ran; its finding is in *valid.
int32_t JQVDateCheck(JQVError *err, const JQVDate *date, uint32_t *valid) {
  return date_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, date);
    koofarg(ctx, 3, valid);
    *valid = koldchk(ctx, in(date));
  });
}

int32_t JQVDateSysDate(JQVError *err, JQVDate *res) {
  return date_call(err, [&](kgsmp *ctx) {
    koofarg(ctx, 2, res);
    koldsys(ctx, out(res));
  });
}

}  // extern "C"
