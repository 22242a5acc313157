/*
 * Exercises the calls on strings, raws, references and dates, and first the frame they share: null
 * handles, a missing object environment, argument positions and the mutex of a threaded
 * environment. A test builds an ObjEnv, makes calls with its handles and reads the recorded error
 * back from it. Objects are created by passing a null pointer as the target. The tests also look
 * below the interface, at the object environment's mutex fields and at heap memory that backs a
 * reference.
 */
#include <string.h>

#include <string>
#include <vector>

#include "callif/objects/object_calls_fixture.h"
#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"

namespace callif {
namespace {

// The time defaults to midnight, so a date given without one is the start of its day.
JQVDate date(int16_t y, uint8_t m, uint8_t d, uint8_t hh = 0, uint8_t mi = 0, uint8_t ss = 0) {
  return JQVDate{y, m, d, {hh, mi, ss}};
}

// ---------------------------------------------------------------------------
// The frame.

TEST(ObjectCallFrame, NullHandlesWriteNothing) {
  ObjEnv e;
  JQVString *s = nullptr;
  JQVDate a = date(2024, 1, 1);
  // 77 is none of the comparison results, so an untouched output can be told from a written one.
  int32_t r = 77;
  EXPECT_EQ(JQVDateCompare(nullptr, &a, &a, &r), KOOF_INVALID);
  EXPECT_EQ(r, 77);
  EXPECT_EQ(JQVStringAssignText(nullptr, e.err, "a", 1, &s), KOOF_INVALID);
  EXPECT_EQ(JQVStringAssignText(e.env, nullptr, "a", 1, &s), KOOF_INVALID);
  EXPECT_EQ(s, nullptr);
  // -77 is what the error handle yields while no error has been put into it. The calls above did
  // get this handle or lacked only the environment, and still left it empty.
  EXPECT_EQ(e.error(), -77) << "nothing recorded";
  JQVRef *ref = nullptr;
  // A null service context counts as a null handle, not as a bad argument: the status is
  // KOOF_INVALID and no position is recorded.
  EXPECT_EQ(JQVRefFromHex(e.env, e.err, nullptr, "0000", 4, &ref), KOOF_INVALID);
  EXPECT_EQ(e.error(), -77);
}

TEST(ObjectCallFrame, NoObjectEnvironmentBeforeAnyArgument) {
  // The plain Env leaves out the object environment that ObjEnv would place. The null target in
  // the first call would be an argument error otherwise, so the number recorded shows which check
  // runs first.
  Env e;  // no object environment
  JQVString *s = nullptr;
  EXPECT_EQ(JQVStringAssignText(e.env, e.err, "a", 1, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.error(), KPU_E_NOOBJECTS) << "not the argument error";
  int32_t r = 0;
  EXPECT_EQ(JQVDateCompare(e.err, nullptr, nullptr, &r), KOOF_ERROR);
  EXPECT_EQ(e.error(), KPU_E_NOOBJECTS);
  uint32_t size = 9;
  EXPECT_EQ(JQVRawAllocSize(e.env, e.err, nullptr, &size), KOOF_ERROR);
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(s, nullptr);
}

TEST(ObjectCallFrame, ArgumentPositionsInCallOrder) {
  ObjEnv e;
  const JQVDate a = date(2024, 1, 1);
  int32_t r = 0;
  EXPECT_EQ(JQVDateCompare(e.err, &a, nullptr, &r), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  EXPECT_EQ(JQVDateCompare(e.err, nullptr, nullptr, &r), KOOF_ERROR);
  EXPECT_EQ(e.position(), 2);
  uint32_t zero = 0;
  char buf[8];
  // Both the date and the size are bad, and the date at position 2 is reported. Once the date is
  // valid, the call below gets as far as the zero size at position 7.
  EXPECT_EQ(JQVDateToText(e.err, nullptr, nullptr, 0, nullptr, 0, &zero, buf), KOOF_ERROR);
  EXPECT_EQ(e.position(), 2);
  EXPECT_EQ(JQVDateToText(e.err, &a, nullptr, 0, nullptr, 0, &zero, buf), KOOF_ERROR);
  EXPECT_EQ(e.position(), 7);
  JQVDate out{};
  EXPECT_EQ(JQVDateFromText(e.err, "x", 0, nullptr, 0, nullptr, 0, &out), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  // Source and target are both null, yet position 4 is named: a null source is allowed and stands
  // for an empty string. The raw calls below likewise accept a null source and complain about the
  // output.
  EXPECT_EQ(JQVStringAssign(e.env, e.err, nullptr, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
  EXPECT_EQ(JQVRawAssignBytes(e.env, e.err, nullptr, 0, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 5);
  EXPECT_EQ(JQVStringResize(e.env, e.err, 5, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
  EXPECT_EQ(JQVRawAllocSize(e.env, e.err, nullptr, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
}

// The mutex of a threaded object environment: taken within a call, given
// back after it, also after an error; a call from inside the owner's
// recursion only counts.
TEST(ObjectCallFrame, MutexRestoredAfterEveryCall) {
  ObjEnv e(1);
  vtuenv *o = e.oenv;
  ASSERT_NE(o->gblflag_vtuenv & VTUENV_THREADED, 0u);
  const JQVDate a = date(2024, 1, 1);
  const JQVDate b = date(2024, 1, 2);
  int32_t r = 0;
  EXPECT_EQ(JQVDateCompare(e.err, &a, &b, &r), 0);
  EXPECT_EQ(r, -1);
  // A count of 0 together with the null thread id means that nobody holds the mutex. The same pair
  // is checked after a refused call, because an error path that skipped the release would block
  // other threads.
  EXPECT_EQ(o->mxctr_vtuenv, 0);
  EXPECT_EQ(o->tid_vtuenv.flg_sltstidr & 0xFF, static_cast<uintptr_t>(sltstidNull));
  EXPECT_EQ(JQVDateCompare(e.err, &a, nullptr, &r), KOOF_ERROR);
  EXPECT_EQ(o->mxctr_vtuenv, 0);
  EXPECT_EQ(o->tid_vtuenv.flg_sltstidr & 0xFF, static_cast<uintptr_t>(sltstidNull));
  // Inside the owner's recursion.
  koofacq(o);
  // The mutex is now held by the test itself. The calls that follow run on the same thread, so
  // they may only raise the count and lower it again; the count is 0 while the outer owner holds
  // the mutex once.
  EXPECT_EQ(o->tid_vtuenv.flg_sltstidr & 0xFF, static_cast<uintptr_t>(sltstidDefault));
  EXPECT_EQ(JQVDateCompare(e.err, &b, &a, &r), 0);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(JQVDateCompare(e.err, nullptr, &a, &r), KOOF_ERROR);
  EXPECT_EQ(o->mxctr_vtuenv, 0) << "the outer owner's count";
  EXPECT_EQ(o->tid_vtuenv.flg_sltstidr & 0xFF, static_cast<uintptr_t>(sltstidDefault)) << "still taken";
  koofrel(o);
  EXPECT_EQ(o->tid_vtuenv.flg_sltstidr & 0xFF, static_cast<uintptr_t>(sltstidNull));
}

// ---------------------------------------------------------------------------
// Strings and raws.

TEST(ObjectStringCalls, AssignResizeAndSizes) {
  ObjEnv e;
  JQVString *s = nullptr;
  ASSERT_EQ(JQVStringAssignText(e.env, e.err, "abc", 3, &s), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(JQVStringSize(nullptr, s), 3u);
  EXPECT_STREQ(JQVStringPtr(nullptr, s), "abc");
  uint32_t room = 0;
  EXPECT_EQ(JQVStringAllocSize(e.env, e.err, s, &room), 0);
  EXPECT_GE(room, 4u) << "three letters and the zero";
  JQVString *copy = nullptr;
  EXPECT_EQ(JQVStringAssign(e.env, e.err, s, &copy), 0);
  EXPECT_STREQ(JQVStringPtr(e.env, copy), "abc");
  // A null source empties an existing string but keeps it: the size is 0 and the text is "", not
  // null. Assigning empty text to a target that is still null, as below, creates nothing.
  EXPECT_EQ(JQVStringAssign(e.env, e.err, nullptr, &copy), 0);
  EXPECT_EQ(JQVStringSize(e.env, copy), 0u);
  EXPECT_STREQ(JQVStringPtr(e.env, copy), "");
  JQVString *none = nullptr;
  EXPECT_EQ(JQVStringAssignText(e.env, e.err, "", 0, &none), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(JQVStringSize(e.env, nullptr), 0u);
  EXPECT_EQ(JQVStringPtr(e.env, nullptr), nullptr);
  // Resizing makes room and drops the content, so the size is 0 even though 100 bytes are
  // available.
  EXPECT_EQ(JQVStringResize(e.env, e.err, 100, &s), 0);
  EXPECT_EQ(JQVStringSize(e.env, s), 0u);
  EXPECT_EQ(JQVStringAllocSize(e.env, e.err, s, &room), 0);
  EXPECT_GE(room, 100u);
  std::string text;
  // 0x7ffffffc is 2147483644, one more than the limit of 2147483643. Both figures must appear in
  // the message.
  EXPECT_EQ(JQVStringResize(e.env, e.err, 0x7ffffffc, &s), KOOF_ERROR);
  EXPECT_EQ(e.error(&text), KOL_E_TOOLONG);
  EXPECT_NE(text.find("2147483644"), std::string::npos) << text;
  EXPECT_NE(text.find("2147483643"), std::string::npos) << text;
  // A size of 0 gives the string back and sets the pointer to null. The same call on copy releases
  // the second string before the environment ends.
  EXPECT_EQ(JQVStringResize(e.env, e.err, 0, &s), 0);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(JQVStringResize(e.env, e.err, 0, &copy), 0);
  // The allocated size of no string: the object heap's internal error.
  EXPECT_EQ(JQVStringAllocSize(e.env, e.err, nullptr, &room), KOOF_ERROR);
  EXPECT_EQ(e.error(&text), 21500);
  EXPECT_NE(text.find("19183"), std::string::npos) << text;
}

TEST(ObjectRawCalls, AssignResizeAndSizes) {
  ObjEnv e;
  JQVRaw *r = nullptr;
  const uint8_t three[3] = {1, 2, 3};
  ASSERT_EQ(JQVRawAssignBytes(e.env, e.err, three, 3, &r), 0);
  EXPECT_EQ(JQVRawSize(e.env, r), 3u);
  EXPECT_EQ(memcmp(JQVRawPtr(e.env, r), three, 3), 0);
  JQVRaw *copy = nullptr;
  EXPECT_EQ(JQVRawAssignRaw(e.env, e.err, r, &copy), 0);
  EXPECT_EQ(JQVRawSize(e.env, copy), 3u);
  EXPECT_EQ(JQVRawAssignRaw(e.env, e.err, nullptr, &copy), 0);
  EXPECT_EQ(JQVRawSize(e.env, copy), 0u);
  uint32_t room = 5;
  // Unlike a null string, a null raw has a proper answer: success and a size of 0, which replaces
  // the 5.
  EXPECT_EQ(JQVRawAllocSize(e.env, e.err, nullptr, &room), 0);
  EXPECT_EQ(room, 0u);
  EXPECT_EQ(JQVRawAllocSize(e.env, e.err, r, &room), 0);
  EXPECT_GE(room, 3u);
  EXPECT_EQ(JQVRawSize(e.env, nullptr), 0u);
  EXPECT_EQ(JQVRawPtr(e.env, nullptr), nullptr);
  EXPECT_EQ(JQVRawResize(e.env, e.err, 0x7ffffffc, &r), KOOF_ERROR);
  EXPECT_EQ(e.error(), KOL_E_TOOLONG);
  // The refusal comes before the old value is touched, so r still points at its three bytes.
  EXPECT_EQ(JQVRawSize(e.env, r), 3u) << "unchanged";
  EXPECT_EQ(JQVRawResize(e.env, e.err, 0, &r), 0);
  EXPECT_EQ(JQVRawResize(e.env, e.err, 0, &copy), 0);
  EXPECT_EQ(r, nullptr);
}

// ---------------------------------------------------------------------------
// References.

TEST(ObjectRefCalls, HexAndNullAndClear) {
  ObjEnv e;
  kgsmp *ctx = e.oenv->pga_vtuenv;
  korfc *ref = kolralo(ctx);
  // The first two bytes hold the length of what follows: 20 for a body of 22. The loop fills the
  // rest with differing values, so a byte copied to the wrong place would show in memcmp.
  uint8_t body[22] = {0, 20, KORFP_SET, 0};
  for (int i = 4; i < 22; i++) body[i] = static_cast<uint8_t>(i);
  void *p = nullptr;
  // The body has to come from the object heap and not from the stack, since the reference takes it
  // over: an assignment may replace it, and the loop at the end frees it.
  kohrsc(ctx, sizeof body, &p, KOHD_SESSION, 0, "test", nullptr, nullptr);
  memcpy(p, body, sizeof body);
  ref->korfcrfp = static_cast<korfp *>(p);
  EXPECT_EQ(JQVRefIsNull(e.env, ref), 0);
  EXPECT_EQ(JQVRefHexSize(e.env, ref), 46u);
  char text[64];
  // 45 is one less than the 46 digits needed, and the message has to name both sizes.
  uint32_t size = 45;
  std::string msg;
  EXPECT_EQ(JQVRefToHex(e.env, e.err, ref, text, &size), KOOF_ERROR);
  EXPECT_EQ(e.error(&msg), KOL_E_HEXROOM);
  EXPECT_NE(msg.find("45"), std::string::npos) << msg;
  EXPECT_NE(msg.find("46"), std::string::npos) << msg;
  size = sizeof text;
  EXPECT_EQ(JQVRefToHex(e.env, e.err, ref, text, &size), 0);
  EXPECT_EQ(size, 46u);
  EXPECT_EQ(std::string(text, 4), "0000");
  // Assign into a record whose body is too short for the source.
  JQVRef *tgt = kolralo(ctx);
  void *small = nullptr;
  // This body holds 4 bytes, with 2 as its length, against the 22 of the source. The assignment
  // therefore has to provide a larger one, and the check reads it through tgt rather than through
  // small, which may no longer be valid.
  kohrsc(ctx, 4, &small, KOHD_SESSION, 0, "test", nullptr, nullptr);
  memcpy(small, "\0\2\0\0", 4);
  tgt->korfcrfp = static_cast<korfp *>(small);
  EXPECT_EQ(JQVRefAssign(e.env, e.err, ref, &tgt), 0);
  EXPECT_EQ(memcmp(tgt->korfcrfp, body, sizeof body), 0);
  EXPECT_EQ(JQVRefIsEqual(e.env, tgt, ref), 1);
  JQVRef *fresh = nullptr;
  EXPECT_EQ(JQVRefAssign(e.env, e.err, ref, &fresh), 0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(JQVRefIsEqual(e.env, fresh, ref), 1);
  // A null source is an argument error here, whereas the string and raw calls take it as empty.
  EXPECT_EQ(JQVRefAssign(e.env, e.err, nullptr, &fresh), KOOF_ERROR);
  EXPECT_EQ(e.position(), 3);
  // Clear: null, body memory kept with the null body.
  JQVRefClear(e.env, tgt);
  EXPECT_EQ(JQVRefIsNull(e.env, tgt), 1);
  // A null reference is not equal to anything, not even to itself. Its text has no digits, so a
  // room of 0 is enough just below.
  EXPECT_EQ(JQVRefIsEqual(e.env, tgt, tgt), 0);
  EXPECT_EQ(JQVRefHexSize(e.env, tgt), 0u);
  size = 0;
  EXPECT_EQ(JQVRefToHex(e.env, e.err, tgt, text, &size), 0);
  EXPECT_EQ(size, 0u);
  JQVRefClear(e.env, nullptr);
  EXPECT_EQ(JQVRefIsNull(e.env, nullptr), 1);
  // From text: positions, short and bad texts (before any data manager).
  kpdSvc *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  JQVRef *back = nullptr;
  EXPECT_EQ(JQVRefFromHex(e.env, e.err, svc, nullptr, 4, &back), KOOF_ERROR);
  EXPECT_EQ(e.position(), 4);
  EXPECT_EQ(JQVRefFromHex(e.env, e.err, svc, "0000", 4, nullptr), KOOF_ERROR);
  EXPECT_EQ(e.position(), 6);
  EXPECT_EQ(JQVRefFromHex(e.env, e.err, svc, "00", 2, &back), KOOF_ERROR);
  EXPECT_EQ(e.error(), KOL_E_HEXSHORT);
  // The Z in the sixth place is no hexadecimal digit, while the length of the text is enough to
  // get past the check that refused "00".
  EXPECT_EQ(JQVRefFromHex(e.env, e.err, svc, "00001Z0200", 10, &back), KOOF_ERROR);
  EXPECT_EQ(e.error(), KOL_E_HEXBAD);
  // The body is freed before its record, because the record holds the only pointer to it. A
  // cleared reference still owns its body, and back is skipped if it stayed null.
  for (JQVRef *r : {ref, tgt, fresh, back}) {
    if (r == nullptr) continue;
    if (r->korfcrfp != nullptr) kohfrm(ctx, r->korfcrfp, "test", nullptr, nullptr);
    kohfrm(ctx, r, "test", nullptr, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Dates.

TEST(ObjectDateCalls, Members) {
  ObjEnv e;
  struct Between {
    JQVDate a, b;
    int32_t days;
  };
  const Between between[] = {
      {date(2024, 1, 2, 23, 59, 59), date(2024, 1, 1), 1},
      {date(2024, 1, 1, 23, 59, 59), date(2024, 1, 2), -1},
  };
  // Only the calendar days count, not the time. The first pair is almost two days apart and gives
  // 1; the second is one second apart and gives -1.
  for (const Between &c : between) {
    int32_t days = 0;
    EXPECT_EQ(JQVDateDaysBetween(e.err, &c.a, &c.b, &days), 0);
    EXPECT_EQ(days, c.days);
  }
  int32_t r = 0;
  // The two dates differ by a single second, so the comparison has to reach the last field.
  const JQVDate s1 = date(2024, 5, 6, 10, 0, 1);
  const JQVDate s2 = date(2024, 5, 6, 10, 0, 2);
  EXPECT_EQ(JQVDateCompare(e.err, &s1, &s2, &r), 0);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(JQVDateCompare(e.err, &s2, &s1, &r), 0);
  EXPECT_EQ(r, 1);
  // 6 May 2024 is a Monday: the next Monday is a week on, same time.
  JQVDate out{};
  // The search starts after the given day, so a Monday yields the 13th and not the 6th itself.
  EXPECT_EQ(JQVDateNextDay(e.err, &s1, "MONDAY", 6, &out), 0);
  EXPECT_EQ(out.JQVDateMM, 5);
  EXPECT_EQ(out.JQVDateDD, 13);
  EXPECT_EQ(out.JQVDateTime.JQVTimeHH, 10);
  EXPECT_EQ(out.JQVDateTime.JQVTimeSS, 1);
  EXPECT_EQ(JQVDateZoneToZone(e.err, &s1, "NOWHERE", 7, "GMT", 3, &out), KOOF_ERROR);
  EXPECT_EQ(e.error(), LDXE_ZONE);
  EXPECT_EQ(JQVDateAddMonths(e.err, &s1, 1, &out), 0);
  EXPECT_EQ(out.JQVDateMM, 6);
  // Six days before 6 May is 30 April, so the negative count has to carry into the month before.
  EXPECT_EQ(JQVDateAddDays(e.err, &s1, -6, &out), 0);
  EXPECT_EQ(out.JQVDateMM, 4);
  EXPECT_EQ(out.JQVDateDD, 30);
  EXPECT_EQ(JQVDateLastDay(e.err, &s1, &out), 0);
  EXPECT_EQ(out.JQVDateDD, 31);
  // The check reports through valid, where 0 stands for no fault found; starting at 9 shows that
  // it was written.
  uint32_t valid = 9;
  EXPECT_EQ(JQVDateCheck(e.err, &s1, &valid), 0);
  EXPECT_EQ(valid, 0u);
  EXPECT_EQ(JQVDateSysDate(e.err, &out), 0);
  // The clock moves on, so the year can only be checked against a lower bound.
  EXPECT_GE(out.JQVDateYYYY, 2024);
  // Assign needs no error handle.
  JQVDate copy{};
  EXPECT_EQ(JQVDateAssign(nullptr, &s1, &copy), 0);
  EXPECT_EQ(memcmp(&copy, &s1, sizeof copy), 0);
  // Text both ways with a format.
  const uint8_t fmt[] = "YYYY-MM-DD HH24:MI:SS";
  char buf[64];
  uint32_t size = sizeof buf;
  // The format length leaves out the closing zero of the array. The room of 64 comes back as the
  // text length, 19.
  ASSERT_EQ(JQVDateToText(e.err, &s1, fmt, sizeof fmt - 1, nullptr, 0, &size, buf), 0);
  EXPECT_EQ(std::string(buf, size), "2024-05-06 10:00:01");
  EXPECT_EQ(JQVDateFromText(e.err, "2023-02-03 04:05:06", 19, fmt, sizeof fmt - 1, nullptr, 0, &out), 0);
  EXPECT_EQ(out.JQVDateYYYY, 2023);
  EXPECT_EQ(out.JQVDateDD, 3);
  EXPECT_EQ(out.JQVDateTime.JQVTimeSS, 6);
  // A size of 65536 reaches the date library as 0: nothing fits.
  size = 65536;
  EXPECT_EQ(JQVDateToText(e.err, &s1, fmt, sizeof fmt - 1, nullptr, 0, &size, buf), KOOF_ERROR);
}

}  // namespace
}  // namespace callif
