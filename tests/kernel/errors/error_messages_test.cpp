// Texts of stacked kernel errors, rendered from the kernel's message file
// in the installation home, and written to the user's output and trace.
#include <string.h>

#include <string>

#include "callif/kernel_services/kernel_services.h"
#include "kernel/errors/facility_fixture.h"

namespace {

// Checks how stacked kernel errors turn into text. Most tests push errors with the kgerec calls
// and read the rendered stack through all(), which goes through kgebem; the output test instead
// lets kgedes and kgedsa send it to the capture callbacks. Those append to the two strings here,
// which outlive a test, so SetUp empties them. The substitution tests and the direct formatting
// test bypass the stack and format straight into a caller's buffer.
std::string out_text, trace_text;
void cap_out(kgsmp*, const void* b, size_t n) { out_text.append(static_cast<const char*>(b), n); }
void cap_trc(kgsmp*, const void* b, size_t n) { trace_text.append(static_cast<const char*>(b), n); }
// Copies the 10 characters without a terminator, so the returned length is what marks the end of
// the name.
size_t trace_name(kgsmp*, char* buf) {
  memcpy(buf, "run_17.trc", 10);
  return 10;
}

class ErrorMessages : public kerneltest::NlsKernelTest {
 protected:
  void SetUp() override {
    NlsKernelTest::SetUp();
    vec.kgsfvslt[KGSF_OUT].kgsfvout = cap_out;
    vec.kgsfvslt[KGSF_TRC].kgsfvout = cap_trc;
    out_text.clear();
    trace_text.clear();
  }
  // A nonzero `every` renders the whole stack, newest first; 0 renders the newest entry alone. The
  // count must equal strlen, so it leaves out the terminator.
  std::string all(int every = 1) {
    char buf[2048];
    const size_t n = kgebem(ctx, every, buf, sizeof buf);
    EXPECT_EQ(n, strlen(buf));
    return std::string(buf, n);
  }
};

// The items are taken by value, so the pointers into them stay good for the whole call. The texts
// go over with explicit lengths.
std::string spf(kgsmp* ctx, const char* fmt, std::vector<std::string> items, size_t size = 256) {
  std::vector<const uint8_t*> ptrs;
  std::vector<size_t> lens;
  for (auto& s : items) {
    ptrs.push_back(reinterpret_cast<const uint8_t*>(s.data()));
    lens.push_back(s.size());
  }
  // The '#' filling makes a count larger than the bytes really written show up in the result.
  std::string buf(size, '#');
  const size_t n = kgespf(ctx, nullptr, buf.data(), size, fmt, static_cast<int>(items.size()),
                          ptrs.data(), lens.data());
  return buf.substr(0, n);
}

// Indexes count from zero: with items a and b, "%1!s%s%s" gives b for the index, then a and b from
// the sequential counter.
TEST_F(ErrorMessages, Substitution) {
  struct Case {
    const char* fmt;
    const char* want;
  } cases[] = {
      {"<%s>-<%1!s>", "<a>-<b>"},       // sequential, then indexed item 1
      {"%1!s%s%s", "bab"},             // an indexed item leaves the counter alone
      {"[%9!s]", "[]"},                // an item beyond the items gives nothing
      {"%d and %x", "%d and %x"},      // other letters are copied with the percent
      {"100%%", "100%"},
      {"a\\tb\\nc\\Td", "a\tb\nc\td"},
      {"q\\\"z", "q\"z"},
      {"end\\", "end\\"},              // a last character is copied as it is
      {"%s%s%s", "ab"},                // a third sequential item does not exist
      {"%", "%"},
  };
  for (const Case& c : cases) EXPECT_EQ(spf(ctx, c.fmt, {"a", "b"}), c.want) << c.fmt;
  // The expected string needs its length of 3, since a plain literal would end at the embedded
  // null byte.
  EXPECT_EQ(spf(ctx, "x\\0y", {}), std::string("x\0y", 3));
}

TEST_F(ErrorMessages, SubstitutionIsBoundedAndCountsWithSizeZero) {
  // "abc " takes 4 of the 6 bytes, which leaves 2 for the item. The result fills the buffer with
  // no terminator.
  EXPECT_EQ(spf(ctx, "abc %s def", {"123456"}, 6), "abc 12");
  const uint8_t* item = reinterpret_cast<const uint8_t*>("123456");
  size_t len = 6;
  char untouched = '#';
  // Size zero only measures: 4 + 6 + 4 = 14 bytes, with nothing stored.
  EXPECT_EQ(kgespf(ctx, nullptr, &untouched, 0, "abc %s def", 1, &item, &len), 14u);
  EXPECT_EQ(untouched, '#');
}

TEST_F(ErrorMessages, MultiByteItemsAreNotSplit) {
  lxhnd utf8{};
  lx_langid lang = lxhlntoid("AMERICAN_AMERICA.UTF8", 21, &utf8, &glo);
  ASSERT_NE(lang, nullptr);
  // One byte, a three-byte character, one byte: 5 in all. The literal is split because "\xa5b"
  // would be read as a single hex escape.
  const std::string item = "a\xe6\x97\xa5" "b";
  const uint8_t* p = reinterpret_cast<const uint8_t*>(item.data());
  size_t len = item.size();
  char buf[8];
  // After "a" 2 bytes are left, too few for the three-byte character, so the item stops at 1. With
  // room for 4 the character fits and only "b" is dropped.
  EXPECT_EQ(kgespf(ctx, lang, buf, 3, "%s", 1, &p, &len), 1u);
  EXPECT_EQ(kgespf(ctx, lang, buf, 4, "%s", 1, &p, &len), 4u);
  EXPECT_EQ(kgespf(ctx, nullptr, buf, 3, "%s", 1, &p, &len), 3u) << "byte by byte without a handle";
  EXPECT_EQ(kgespf(ctx, lang, nullptr, 0, "<%s>", 1, &p, &len), 7u);
}

TEST_F(ErrorMessages, MessageFromTheFileWithItsItems) {
  kgerec2(ctx, nullptr, KGE_E_OSSTATUS, KGETXT("open", 4), KGETXT("13", 2));
  EXPECT_EQ(all(), "ZEL-27300: OS dependent operation:open failed with status: 13\n");
}

TEST_F(ErrorMessages, MissingMessageListsItsArguments) {
  kgerec2(ctx, nullptr, 17098, KGETXT("first", 5), KGENUM(42));
  EXPECT_EQ(all(),
            "ZEL-17098: Message 17098 not found;  product=VIZUV; facility=ZEL; arguments: [first] [42]\n");
}

TEST_F(ErrorMessages, MessageNumberMapperIsAskedForMissingMessages) {
  // The mapped number supplies only the text: the message of 17099 appears, but the prefix still
  // says 17098.
  vec.kgsfvslt[KGESF_ALT].kgsfvalt = [](kgsmp*, int32_t n) { return n == 17098 ? 17099 : 0; };
  kgerec0(ctx, nullptr, 17098);
  EXPECT_EQ(all(), "ZEL-17098: error frames closed out of order\n");
}

TEST_F(ErrorMessages, OwnTextIsPrintedWithoutPrefix) {
  kgerem(ctx, nullptr, 20000, "the whole message", 17);
  EXPECT_EQ(all(), "the whole message\n");
}

TEST_F(ErrorMessages, OperatingSystemEntryUsesTheSystemText) {
  slerc rec{};
  rec.slercoer = 7236;
  rec.slercerrno = 2;
  kgersc(ctx, &rec);
  const std::string text = all();
  // rfind from position 0 can match only at the start, so this is a prefix test. The wording after
  // the prefix belongs to the system and is left open.
  EXPECT_EQ(text.rfind("Linux Error: ", 0), 0u) << text;
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(ErrorMessages, NewestFirstOnlyNewestOrNothing) {
  kgerec0(ctx, nullptr, KGE_E_NOTHING);
  kgerec0(ctx, nullptr, KGE_E_LEVEL);
  kgerec1(ctx, nullptr, KGE_E_PROTECTED, KGENUM(600));
  EXPECT_EQ(all(0), "ZEL-17092: cannot reset over protected error 600\n");
  EXPECT_EQ(all(), "ZEL-17092: cannot reset over protected error 600\n"
                   "ZEL-17091: assertion level out of range\n"
                   "ZEL-17090: no error on the stack to signal again\n");
  char one = 'x';
  // A single byte has room for the terminator alone, hence a count of 0.
  EXPECT_EQ(kgebem(ctx, 1, &one, 1), 0u);
  EXPECT_EQ(one, '\0');
  // A message cut by the buffer still ends in a newline.
  char small[12];
  // Of 12 bytes one goes to the terminator and one to the newline, which leaves 10 for
  // "ZEL-17092:".
  EXPECT_EQ(kgebem(ctx, 1, small, sizeof small), 11u);
  EXPECT_STREQ(small, "ZEL-17092:\n");
}

TEST_F(ErrorMessages, FormatterOverrideRendersStackedMessages) {
  // Returning 0 declines a message, which then gets its usual text, as 27303 does. A nonzero
  // length replaces the whole line, prefix included; *n arrives as 1, the number of arguments
  // pushed.
  vec.kgsfvslt[KGESF_GEN].kgsfvgen = [](kgsmp*, char* out, size_t room, int32_t num, int32_t* n,
                                        const uint8_t* const*, const size_t*) -> size_t {
    if (num != 27301) return 0;
    return static_cast<size_t>(snprintf(out, room, "custom %d/%d", num, *n));
  };
  kgerec1(ctx, nullptr, KGE_E_OSMESSAGE, KGETXT("x", 1));
  kgerec1(ctx, nullptr, KGE_E_OSINFO, KGETXT("y", 1));
  EXPECT_EQ(all(), "ZEL-27303: additional information: y\ncustom 27301/1\n");
}

TEST_F(ErrorMessages, WrittenToOutputAndTrace) {
  kgerec1(ctx, nullptr, KGE_E_OSLOCATION, KGETXT("here", 4));
  kgedes(ctx);
  EXPECT_EQ(out_text, "ZEL-27302: failure occurred at: here\n");
  EXPECT_EQ(trace_text, out_text);

  out_text.clear();
  trace_text.clear();
  vec.kgsfvslt[KGSF_TRCNAME].kgsfvtrn = trace_name;
  // The stack was not consumed by the first kgedes, so the same error is written again. The name
  // callback adds its header line to the trace only.
  kgedes(ctx);
  EXPECT_EQ(trace_text, "Errors in file run_17.trc:\nZEL-27302: failure occurred at: here\n");

  out_text.clear();
  trace_text.clear();
  // kgedsa writes to the trace alone, and without the header even though the name callback is
  // still set.
  kgedsa(ctx);
  EXPECT_EQ(out_text, "");
  EXPECT_EQ(trace_text, "ZEL-27302: failure occurred at: here\n");
}

TEST_F(ErrorMessages, DirectFormattingLeavesTheStackAlone) {
  char buf[128];
  // Unlike the stack rendering, direct formatting adds no newline.
  const size_t n = kgemem2(ctx, buf, sizeof buf, nullptr, KGE_E_OSSTATUS, KGETXT("read", 4), KGENUM(5));
  EXPECT_EQ(n, strlen(buf));
  EXPECT_STREQ(buf, "ZEL-27300: OS dependent operation:read failed with status: 5");
  EXPECT_EQ(kgegec(ctx, 1), 0);

  // Internal errors: the vector's internal number, the code first.
  vec.kgsfvslt[KGESF_INT].kgsfvnum = 17098;
  kgemim1(ctx, buf, sizeof buf, nullptr, 4711, KGETXT("arg", 3));
  EXPECT_STREQ(buf, "ZEL-17098: Message 17098 not found;  product=VIZUV; facility=ZEL; arguments: [4711] [arg]");

  // The last byte is given up for the terminator.
  char small[8];
  EXPECT_EQ(kgemem0(ctx, small, sizeof small, nullptr, KGE_E_FRAME), 7u);
  EXPECT_STREQ(small, "ZEL-170");
}

}  // namespace
