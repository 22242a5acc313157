// The object datatype calls: strings, raws, references, dates, numbers and
// collections of the object layer for programs of the handle interface. Each framed call
// returns 0 on success, -1 with the error in the error handle, or -2 when a
// required handle is null (nothing is written then). The calls need an
// environment that holds an object environment; without one they answer
// error 21301.
#ifndef MORVEX_OBJECT_CALLS_H
#define MORVEX_OBJECT_CALLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kpdEnv JQVEnv;
typedef struct kpdErr JQVError;
typedef struct kpdSvc JQVSvcCtx;
typedef struct kolvstr JQVString;
typedef struct kolraw JQVRaw;
typedef struct korfc JQVRef;
// A collection (varray, nested table or index-by table); JQVTable names the
// same record where an operation needs a table. An iterator walks one.
typedef struct kolcol JQVColl;
typedef struct kolcol JQVTable;
typedef struct kolcitr JQVIter;

// A date: year, month, day and the time of day (8 bytes).
typedef struct JQVTime {
  uint8_t JQVTimeHH;
  uint8_t JQVTimeMI;
  uint8_t JQVTimeSS;
} JQVTime;
typedef struct JQVDate {
  int16_t JQVDateYYYY;
  uint8_t JQVDateMM;
  uint8_t JQVDateDD;
  JQVTime JQVDateTime;
} JQVDate;

// Strings and raws (duration of the session).
int32_t JQVStringAssign(JQVEnv *env, JQVError *err, const JQVString *src, JQVString **tgt);
int32_t JQVStringAssignText(JQVEnv *env, JQVError *err, const char *text, uint32_t len, JQVString **tgt);
int32_t JQVStringResize(JQVEnv *env, JQVError *err, uint32_t size, JQVString **str);
int32_t JQVStringAllocSize(JQVEnv *env, JQVError *err, const JQVString *str, uint32_t *size);
uint32_t JQVStringSize(JQVEnv *env, const JQVString *str);
char *JQVStringPtr(JQVEnv *env, const JQVString *str);
int32_t JQVRawAssignRaw(JQVEnv *env, JQVError *err, const JQVRaw *src, JQVRaw **tgt);
int32_t JQVRawAssignBytes(JQVEnv *env, JQVError *err, const uint8_t *bytes, uint32_t len, JQVRaw **tgt);
int32_t JQVRawResize(JQVEnv *env, JQVError *err, uint32_t size, JQVRaw **raw);
int32_t JQVRawAllocSize(JQVEnv *env, JQVError *err, const JQVRaw *raw, uint32_t *size);
uint32_t JQVRawSize(JQVEnv *env, const JQVRaw *raw);
uint8_t *JQVRawPtr(JQVEnv *env, const JQVRaw *raw);

// References.
int32_t JQVRefAssign(JQVEnv *env, JQVError *err, const JQVRef *src, JQVRef **tgt);
int32_t JQVRefToHex(JQVEnv *env, JQVError *err, const JQVRef *ref, char *out, uint32_t *size);
int32_t JQVRefFromHex(JQVEnv *env, JQVError *err, const JQVSvcCtx *svc, const char *text, uint32_t len,
                      JQVRef **ref);
int32_t JQVRefIsNull(JQVEnv *env, const JQVRef *ref);
int32_t JQVRefIsEqual(JQVEnv *env, const JQVRef *a, const JQVRef *b);
uint32_t JQVRefHexSize(JQVEnv *env, const JQVRef *ref);
void JQVRefClear(JQVEnv *env, JQVRef *ref);

// Dates.
int32_t JQVDateAssign(JQVError *err, const JQVDate *src, JQVDate *tgt);
int32_t JQVDateToText(JQVError *err, const JQVDate *date, const uint8_t *fmt, uint8_t fmtlen, const char *lang,
                      uint32_t langlen, uint32_t *bufsize, char *buf);
int32_t JQVDateFromText(JQVError *err, const char *text, uint32_t textlen, const uint8_t *fmt, uint8_t fmtlen,
                        const char *lang, uint32_t langlen, JQVDate *out);
int32_t JQVDateCompare(JQVError *err, const JQVDate *a, const JQVDate *b, int32_t *result);
int32_t JQVDateAddMonths(JQVError *err, const JQVDate *date, int32_t months, JQVDate *out);
int32_t JQVDateAddDays(JQVError *err, const JQVDate *date, int32_t days, JQVDate *out);
int32_t JQVDateLastDay(JQVError *err, const JQVDate *date, JQVDate *out);
int32_t JQVDateDaysBetween(JQVError *err, const JQVDate *a, const JQVDate *b, int32_t *days);
int32_t JQVDateZoneToZone(JQVError *err, const JQVDate *in, const char *zone1, uint32_t len1, const char *zone2,
                          uint32_t len2, JQVDate *out);
int32_t JQVDateNextDay(JQVError *err, const JQVDate *date, const char *day, uint32_t daylen, JQVDate *out);
int32_t JQVDateCheck(JQVError *err, const JQVDate *date, uint32_t *valid);
int32_t JQVDateSysDate(JQVError *err, JQVDate *out);

// Numbers: 22 bytes, a length byte (1 to 21) and the number's bytes.
typedef struct JQVNumber {
  uint8_t JQVNumberPart[22];
} JQVNumber;

// Sign flags of the integer conversions.
#define JQV_NUMBER_UNSIGNED 0
#define JQV_NUMBER_SIGNED 2

int32_t JQVNumberAdd(JQVError *err, const JQVNumber *a, const JQVNumber *b, JQVNumber *res);
int32_t JQVNumberSub(JQVError *err, const JQVNumber *a, const JQVNumber *b, JQVNumber *res);
int32_t JQVNumberMul(JQVError *err, const JQVNumber *a, const JQVNumber *b, JQVNumber *res);
int32_t JQVNumberDiv(JQVError *err, const JQVNumber *dividend, const JQVNumber *divisor, JQVNumber *res);
int32_t JQVNumberMod(JQVError *err, const JQVNumber *dividend, const JQVNumber *divisor, JQVNumber *res);
int32_t JQVNumberIntPower(JQVError *err, const JQVNumber *base, int32_t exponent, JQVNumber *res);
int32_t JQVNumberNeg(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberAbs(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberCeil(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberFloor(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberSqrt(JQVError *err, const JQVNumber *number, JQVNumber *res);
// The text goes into buf; *bufsize gives its size and receives the text's
// length. The text is terminated when the buffer has room for the zero.
int32_t JQVNumberToText(JQVError *err, const JQVNumber *number, const char *fmt, uint32_t fmtlen, const char *nls,
                        uint32_t nlslen, uint32_t *bufsize, char *buf);
int32_t JQVNumberFromText(JQVError *err, const char *text, uint32_t textlen, const char *fmt, uint32_t fmtlen,
                          const char *nls, uint32_t nlslen, JQVNumber *number);
int32_t JQVNumberToInt(JQVError *err, const JQVNumber *number, uint32_t len, uint32_t sign, void *dst);
int32_t JQVNumberFromInt(JQVError *err, const void *src, uint32_t len, uint32_t sign, JQVNumber *number);
int32_t JQVNumberToReal(JQVError *err, const JQVNumber *number, uint32_t len, void *dst);
int32_t JQVNumberFromReal(JQVError *err, const void *src, uint32_t len, JQVNumber *number);
int32_t JQVNumberCmp(JQVError *err, const JQVNumber *a, const JQVNumber *b, int32_t *result);
int32_t JQVNumberIsZero(JQVError *err, const JQVNumber *number, int32_t *result);
int32_t JQVNumberSign(JQVError *err, const JQVNumber *number, int32_t *result);
int32_t JQVNumberAssign(JQVError *err, const JQVNumber *src, JQVNumber *tgt);
// Needs no error handle; a null number is left alone.
void JQVNumberSetZero(JQVError *err, JQVNumber *number);
int32_t JQVNumberTrunc(JQVError *err, const JQVNumber *number, int32_t places, JQVNumber *res);
int32_t JQVNumberRound(JQVError *err, const JQVNumber *number, int32_t places, JQVNumber *res);
int32_t JQVNumberSin(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberArcSin(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberHypSin(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberCos(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberArcCos(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberHypCos(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberTan(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberArcTan(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberArcTan2(JQVError *err, const JQVNumber *a, const JQVNumber *b, JQVNumber *res);
int32_t JQVNumberHypTan(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberExp(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberLn(JQVError *err, const JQVNumber *number, JQVNumber *res);
int32_t JQVNumberPower(JQVError *err, const JQVNumber *base, const JQVNumber *exponent, JQVNumber *res);
int32_t JQVNumberLog(JQVError *err, const JQVNumber *base, const JQVNumber *number, JQVNumber *res);

// Collections. Indexes, sizes and counts are signed 32-bit; exists, end and
// beginning flags are 0 or 1. Element and indicator pointers point into the
// collection: they stay valid until the element changes. A null indicator
// out-pointer is allowed where the element is read. The collection and
// table calls serialise on the service context of the collection's
// connection (its session, transaction and server too) before the object
// environment; the iterator calls on the object environment only.
int32_t JQVCollSize(JQVEnv *env, JQVError *err, JQVColl *coll, int32_t *size);
// Frame-less: the bound of a varray, 0 for the other kinds (and for null).
int32_t JQVCollMax(JQVEnv *env, const JQVColl *coll);
int32_t JQVCollGetElem(JQVEnv *env, JQVError *err, JQVColl *coll, int32_t index, int32_t *exists, void **elem,
                       void **elemind);
int32_t JQVCollAssignElem(JQVEnv *env, JQVError *err, int32_t index, const void *elem, const void *elemind,
                          JQVColl *coll);
int32_t JQVCollAssign(JQVEnv *env, JQVError *err, JQVColl *src, JQVColl *tgt);
int32_t JQVCollAppend(JQVEnv *env, JQVError *err, const void *elem, const void *elemind, JQVColl *coll);
int32_t JQVCollTrim(JQVEnv *env, JQVError *err, int32_t count, JQVColl *coll);

// Iterators live in the collection's duration; delete sets *itr to null.
int32_t JQVIterCreate(JQVEnv *env, JQVError *err, JQVColl *coll, JQVIter **itr);
int32_t JQVIterDelete(JQVEnv *env, JQVError *err, JQVIter **itr);
int32_t JQVIterInit(JQVEnv *env, JQVError *err, JQVColl *coll, JQVIter *itr);
int32_t JQVIterGetCurrent(JQVEnv *env, JQVError *err, JQVIter *itr, void **elem, void **elemind);
int32_t JQVIterNext(JQVEnv *env, JQVError *err, JQVIter *itr, void **elem, void **elemind, int32_t *eoc);
int32_t JQVIterPrev(JQVEnv *env, JQVError *err, JQVIter *itr, void **elem, void **elemind, int32_t *boc);

// Tables (nested and index-by): the elements that exist, deleted ones not
// counted. A null exists argument of Next and Prev is not written.
int32_t JQVTableSize(JQVEnv *env, JQVError *err, JQVTable *tbl, int32_t *size);
int32_t JQVTableExists(JQVEnv *env, JQVError *err, JQVTable *tbl, int32_t index, int32_t *exists);
int32_t JQVTableDelete(JQVEnv *env, JQVError *err, int32_t index, JQVTable *tbl);
int32_t JQVTableFirst(JQVEnv *env, JQVError *err, JQVTable *tbl, int32_t *index);
int32_t JQVTableLast(JQVEnv *env, JQVError *err, JQVTable *tbl, int32_t *index);
int32_t JQVTableNext(JQVEnv *env, JQVError *err, int32_t index, JQVTable *tbl, int32_t *next, int32_t *exists);
int32_t JQVTablePrev(JQVEnv *env, JQVError *err, int32_t index, JQVTable *tbl, int32_t *prev, int32_t *exists);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECT_CALLS_H
