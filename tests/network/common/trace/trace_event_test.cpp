// Trace calls as events for trace collection: starting collection, the
// event record and its serialised arguments (64-bit ones at full width),
// hex dumps, the out-of-memory event, registrations and timed events. A
// stand-in row of collection calls keeps what the engine hands over.
#include <stdint.h>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "network/common/trace/trace_support.h"

namespace {

using tracetest::Collection;
using tracetest::rd16;
using tracetest::rd32;
using tracetest::rd64;
using tracetest::top;
using tracetest::TraceFile;
using tracetest::TraceTest;

// The collection's records are static and outlive a test, so SetUp clears them after the base
// fixture's own set-up; without that, a test would count events left by the one before.
class TraceEvent : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    Collection::reset();
  }
  // A context whose calls go to the stand-in collection, started at level.
  nldtcx *collecting(TraceFile &f, uint32_t level) {
    nldtcx *cx = make(f, "support");
    if (cx == nullptr) return nullptr;
    cx->nldtcxepc = &Collection::row;
    cx->use_evcoll_nldtcx = 1;
    // A check that stops the test can't be used in a function returning a value, so a failed start
    // is reported here and the context handed back all the same. Callers test only for null.
    EXPECT_EQ(0, nldtotinit(cx, "QRM", level, "/trc/cli_42.trc", "/adm/wirlex.fdf"));
    return cx;
  }
};

// The message part of a text event: what follows the message number.
std::vector<uint8_t> message_part(const std::vector<uint8_t> &d) {
  // The 16-bit length at offset 8 counts the 4-byte message number at offset 10 as well as the
  // text from offset 14. A length of 4 therefore gives an empty part; a smaller one would turn the
  // range round, so callers must pass a complete text event.
  uint16_t len = rd16(d, 8);
  return std::vector<uint8_t>(d.begin() + 14, d.begin() + 14 + (len - 4));
}

TEST_F(TraceEvent, StartsCollectionByLevel) {
  TraceFile f(dir_.path().string(), "cli.trc");
  nldtcx *cx = collecting(f, 6);
  ASSERT_NE(nullptr, cx);
  EXPECT_NE(0, cx->nldtcxflag & NLDT_FLAG_EVCOLL);
  EXPECT_EQ(Collection::block, cx->nldtcxevents);
  EXPECT_EQ(77u, cx->nldtcxepcfctx);
  // The collection takes the trace file's name with its directory but without the .trc ending.
  EXPECT_EQ("/trc/cli_42", Collection::collect_name);
  // At level 6 entries 0, 3 and 4 are off and the other eleven on. The whole array is compared, so
  // an entry switched on by mistake fails as well.
  const uint32_t want[NLDT_EPC_CFITEMS] = {0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(0, memcmp(want, Collection::vector, sizeof want));
  nlepe pe = {};
  nldtdestroy(&pe, &cx);

  // Each row fails one step and leaves the other status at 0. From the first step 67 becomes 512
  // and 6 becomes 515; from the second 43 becomes 513, 11 becomes 514 and 99 becomes 515.
  struct {
    int32_t init, collect, result;
  } cases[] = {{6, 0, 515}, {67, 0, 512}, {0, 43, 513}, {0, 11, 514}, {0, 99, 515}};
  for (const auto &c : cases) {
    Collection::reset();
    Collection::init_status = c.init;
    Collection::collect_status = c.collect;
    cx = make(f, "support");
    cx->nldtcxepc = &Collection::row;
    cx->use_evcoll_nldtcx = 1;
    EXPECT_EQ(c.result, nldtotinit(cx, nullptr, 16, "cli.trc", "d")) << c.init << c.collect;
    // A failed start must leave neither the flag nor the event block behind, since the flag is
    // what tells later calls that collection is running.
    EXPECT_EQ(0, cx->nldtcxflag & NLDT_FLAG_EVCOLL);
    EXPECT_EQ(nullptr, cx->nldtcxevents);
    nldtdestroy(&pe, &cx);
  }
  // Level 0 registers but collects nothing; missing arguments give 512.
  cx = make(f, "off");
  cx->nldtcxepc = &Collection::row;
  cx->use_evcoll_nldtcx = 1;
  Collection::reset();
  EXPECT_EQ(0, nldtotinit(cx, nullptr, 0, "cli.trc", "d"));
  EXPECT_EQ(0, cx->nldtcxflag & NLDT_FLAG_EVCOLL);
  // The level is 4 here because a start at level 0 succeeds without collecting. The file name, the
  // definition file and the context are left out in turn; the null second argument is no error, as
  // the start above shows.
  EXPECT_EQ(NLDT_ERR_COLLARGS, nldtotinit(cx, nullptr, 4, nullptr, "d"));
  EXPECT_EQ(NLDT_ERR_COLLARGS, nldtotinit(cx, nullptr, 4, "x", nullptr));
  EXPECT_EQ(NLDT_ERR_COLLARGS, nldtotinit(nullptr, nullptr, 4, "x", "d"));
  nldtdestroy(&pe, &cx);
}

TEST_F(TraceEvent, SwitchOffKeepsTheTextStream) {
  // With trace collection switched off in the process (EPC_DISABLED at
  // registration) the context stays on its stream: the start succeeds
  // and every call is a text line. The switch is process-wide: a child.
  EXPECT_EQ(0, tracetest::in_child([&] {
    setenv("EPC_DISABLED", "TRUE", 1);
    TraceFile f(dir_.path().string(), "cli.trc");
    nldtcx *cx = make(f, "support");
    CHILD_CHECK(cx != nullptr);
    CHILD_CHECK(&nldtepcon == cx->nldtcxepc);
    CHILD_CHECK(nldtotinit(cx, "QRM", 16, "cli.trc", "wirlex.fdf") == 0);
    CHILD_CHECK(cx->use_evcoll_nldtcx == 0);
    CHILD_CHECK((cx->nldtcxflag & NLDT_FLAG_EVCOLL) == 0);
    // Asked for all the same, the collection answers that it is off.
    cx->use_evcoll_nldtcx = 1;
    CHILD_CHECK(nldtotinit(cx, "QRM", 16, "cli.trc", "wirlex.fdf") == NLDT_ERR_COLLOTHER);
    nlepe pe = {};
    CHILD_CHECK(nldtotrc(&pe, cx, nullptr, NLDT_FN_TRACE, 1, 0, 0, NLDT_MSG_ENTRY, nullptr) == 0);
    CHILD_CHECK(f.text() == "");  // in use but not started: nothing at all
    // Clearing the use switch alone brings the text stream back. The file then holds just this
    // call's line, so the earlier call was dropped and not merely delayed.
    cx->use_evcoll_nldtcx = 0;
    CHILD_CHECK(nldtotrc(&pe, cx, nullptr, NLDT_FN_TRACE, 1, 0, 0, NLDT_MSG_ENTRY, nullptr) == 0);
    CHILD_CHECK(f.text() == "nldtotrc: entry\n");
    const uint8_t id[8] = {};
    CHILD_CHECK(nldtotCF3(cx, id, 1) == NLDT_ERR_NOCOLL);
    nldtdestroy(&pe, &cx);
    return 0;
  }));
}

TEST_F(TraceEvent, TextEventRecord) {
  TraceFile f(dir_.path().string(), "cli.trc");
  nldtcx *cx = collecting(f, 16);
  ASSERT_NE(nullptr, cx);
  nlepe pe = {};
  uint32_t ectx[3] = {1, 2, 3};
  // The bytes of both wide values all differ, so a value cut to 32 bits or with its halves swapped
  // can't pass.
  long wide = 0x0123456789ABCDEFL;
  unsigned long uwide = 0xFEDCBA9876543210UL;
  int *p = nullptr;
  // After the level, 6, comes a list of bit numbers ended by 0, here 3 and 9, and only then the
  // message number, the format and its arguments. Leaving out the 0 would make the message number
  // count as a bit.
  EXPECT_EQ(0, nldtotrc(&pe, cx, ectx, 1002, 883, 6, 3, 9, 0, 1005, "%c|%5d|%ld|%p|%lu|%s|%s|%x",
                        'Q', -2, wide, static_cast<void *>(p), uwide, "ab", static_cast<char *>(nullptr),
                        0xCAFEu));
  ASSERT_EQ(1u, Collection::events.size());
  const auto &ev = Collection::events[0];
  EXPECT_EQ(uint32_t{NLDT_EV_ADMIN}, ev.id);
  EXPECT_TRUE(ev.ectx);
  const auto &d = ev.data;
  EXPECT_EQ(1002u, rd32(d, 0));
  EXPECT_EQ(883u, rd32(d, 4));
  EXPECT_EQ(1005u, rd32(d, 10));
  // The text part is the format with its terminator, then the raw arguments in order without
  // padding; the width in %5d has no effect on the four bytes stored. Here that makes 27 + 1 + 4 +
  // 8 + 8 + 3 + 7 + 4 = 62 bytes, and a length field of 66.
  std::string fmt = "%c|%5d|%ld|%p|%lu|%s|%s|%x";
  std::vector<uint8_t> want(fmt.begin(), fmt.end());
  want.push_back(0);
  want.push_back('Q');                                       // %c: one byte
  int32_t i = -2;
  want.insert(want.end(), reinterpret_cast<uint8_t *>(&i), reinterpret_cast<uint8_t *>(&i) + 4);
  want.insert(want.end(), reinterpret_cast<uint8_t *>(&wide), reinterpret_cast<uint8_t *>(&wide) + 8);
  // Nothing is expected for %p between the two wide values. Its argument must still be taken off
  // the list, or %lu would pick up the null pointer.
  want.insert(want.end(), reinterpret_cast<uint8_t *>(&uwide), reinterpret_cast<uint8_t *>(&uwide) + 8);
  for (char c : std::string("ab")) want.push_back(static_cast<uint8_t>(c));
  want.push_back(0);
  for (char c : std::string("(null)")) want.push_back(static_cast<uint8_t>(c));
  want.push_back(0);
  uint32_t x = 0xCAFE;
  want.insert(want.end(), reinterpret_cast<uint8_t *>(&x), reinterpret_cast<uint8_t *>(&x) + 4);
  EXPECT_EQ(want, message_part(d));
  EXPECT_EQ(4 + want.size(), rd16(d, 8));
  // Behind the text come a 16-bit size and a 64-byte bit mask. With 62 bytes of text the size lies
  // at offset 76 and the record is 142 bytes long. Bit n is in mask byte n / 8, at position n % 8.
  size_t end = 14 + want.size();
  ASSERT_EQ(end + 2 + 64, d.size());
  EXPECT_EQ(64, rd16(d, end));
  EXPECT_EQ(0x08, d[end + 2]);      // bit 3
  EXPECT_EQ(0x02, d[end + 2 + 1]);  // bit 9
  EXPECT_EQ(0x0123456789ABCDEFull, rd64(d, 14 + fmt.size() + 1 + 1 + 4));
  EXPECT_EQ(1, Collection::flushes);
  EXPECT_EQ("", f.text());  // an event, never a line as well
  EXPECT_EQ(0, pe.nlepenerrs);
  nldtdestroy(&pe, &cx);
}

TEST_F(TraceEvent, EventIdsHexDumpsAndFilters) {
  TraceFile f(dir_.path().string(), "cli.trc");
  nldtcx *cx = collecting(f, 16);
  ASSERT_NE(nullptr, cx);
  nlepe pe = {};
  // The event expected for each level from 0 to 16: levels 0 and 1 give 12, level 2 gives 13, 3
  // and 4 give 1, 5 and 6 give 2, and all from 7 up give 3.
  const uint32_t ids[17] = {12, 12, 13, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  for (uint32_t lv = 0; lv <= 16; lv++)
    nldtotrc(&pe, cx, nullptr, 1, lv, lv, 0, NLDT_MSG_ENTRY, "");
  ASSERT_EQ(17u, Collection::events.size());
  for (uint32_t lv = 0; lv <= 16; lv++) {
    EXPECT_EQ(ids[lv], Collection::events[lv].id) << lv;
    EXPECT_EQ(4, rd16(Collection::events[lv].data, 8));  // an empty format adds nothing
    EXPECT_EQ(14u + 2 + 64, Collection::events[lv].data.size());
  }
  Collection::reset();
  const uint8_t bytes[3] = {7, 8, 9};
  // With the hex dump bit in the list, a byte count and an address follow the message number in
  // place of a format.
  nldtotrc(&pe, cx, nullptr, 5, 6, 16, NLDT_BIT_HEXDUMP, 0, 1004, 3, bytes);
  ASSERT_EQ(1u, Collection::events.size());
  const auto &d = Collection::events[0].data;
  EXPECT_EQ(uint32_t{NLDT_EV_HEXDUMP}, Collection::events[0].id);
  EXPECT_EQ(4, rd16(d, 8));
  // The dump has a 16-bit count of its own at offset 14 and its bytes at 16 to 18, which moves the
  // mask's size to 19 and the mask to 21. The message length stays 4, as the dump isn't part of
  // it.
  EXPECT_EQ(3, rd16(d, 14));
  EXPECT_EQ(7, d[16]);
  EXPECT_EQ(9, d[18]);
  EXPECT_EQ(64, rd16(d, 19));
  EXPECT_EQ(0x40, d[21 + 1]);  // bit 14
  // Below the level: nothing is posted.
  ASSERT_EQ(0, nldtlvlalter(&pe, cx, 2));
  Collection::reset();
  nldtotrc(&pe, cx, nullptr, 5, 6, 4, 0, NLDT_MSG_ENTRY, "");
  EXPECT_TRUE(Collection::events.empty());
  // A call filtered out by level doesn't fall back to the text stream either.
  EXPECT_EQ("", f.text());
  nldtdestroy(&pe, &cx);
}

TEST_F(TraceEvent, LongArgumentsGrowTheRecordWithinItsLength) {
  TraceFile f(dir_.path().string(), "cli.trc");
  nldtcx *cx = collecting(f, 16);
  ASSERT_NE(nullptr, cx);
  nlepe pe = {};
  std::string mid(20000, 'm');  // past the local buffer
  nldtotrc(&pe, cx, nullptr, 1, 2, 16, 0, 1004, "%s%d", mid.c_str(), 7);
  ASSERT_EQ(1u, Collection::events.size());
  auto part = message_part(Collection::events[0].data);
  // Five bytes of format, 20001 of string and four of integer, each string with its terminator.
  // The integer behind the long string shows that enlarging the record loses neither earlier bytes
  // nor the place in the argument list.
  ASSERT_EQ(5 + 20001 + 4, part.size());
  int32_t seven;
  memcpy(&seven, part.data() + 5 + 20001, 4);
  EXPECT_EQ(7, seven);
  // Past what the 16-bit length counts: cut, terminated, and the count true.
  Collection::reset();
  std::string huge(70000, 'h');
  nldtotrc(&pe, cx, nullptr, 1, 2, 16, 0, 1004, "%s%d", huge.c_str(), 7);
  ASSERT_EQ(1u, Collection::events.size());
  const auto &d = Collection::events[0].data;
  // The length field stops at 65535, which leaves 65531 bytes for the text: the format's 5, then
  // 65525 of the string and a terminator. The integer no longer fits, and the mask follows the cut
  // text directly.
  EXPECT_EQ(0xFFFF, rd16(d, 8));
  EXPECT_EQ(14u + 0xFFFF - 4 + 2 + 64, d.size());
  EXPECT_EQ(0, d[14 + 0xFFFF - 4 - 1]);
  EXPECT_EQ(64, rd16(d, 14 + 0xFFFF - 4));
  // No memory for the larger record: 502, and an event telling so.
  Collection::reset();
  // The string must be the long one: a short one fits the local buffer and needs no allocation
  // that could fail. The failure is switched off again straight after the call, before anything
  // else allocates.
  slallocfailnth(1);
  EXPECT_EQ(NLDT_ERR_NOMEM, nldtotrc(&pe, cx, nullptr, 1, 2, 16, 0, 1004, "%s", mid.c_str()));
  slallocfailnth(0);
  EXPECT_EQ(NLDT_ERR_NOMEM, top(pe));
  ASSERT_EQ(1u, Collection::events.size());
  const auto &e = Collection::events[0];
  EXPECT_EQ(uint32_t{NLDT_EV_SUPPORT}, e.id);
  // This event is the bare 14-byte header, with no text and no mask, and it carries the trace
  // function's own number instead of the caller's 1.
  ASSERT_EQ(14u, e.data.size());
  EXPECT_EQ(uint32_t{NLDT_FN_TRACE}, rd32(e.data, 0));
  EXPECT_EQ(883u, rd32(e.data, 4));
  EXPECT_EQ(4, rd16(e.data, 8));
  EXPECT_EQ(uint32_t{NLDT_MSG_EVNOMEM}, rd32(e.data, 10));
  nldtdestroy(&pe, &cx);
}

TEST_F(TraceEvent, RegistrationsAndTimedEvents) {
  TraceFile f(dir_.path().string(), "cli.trc");
  nldtcx *cx = collecting(f, 16);
  ASSERT_NE(nullptr, cx);
  const uint8_t id[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  Collection::reset();
  EXPECT_EQ(0, nldtotCF3(cx, id, 55));
  EXPECT_EQ(55u, Collection::items[2]);
  ASSERT_EQ(1u, Collection::regs.size());
  // nldtotCF3 registers the identifier in upper-case hex digits, while nldtotset below uses lower
  // case. Both store the caller's number as the third item, at index 2.
  EXPECT_EQ("0123456789ABCDEF", Collection::regs[0]);
  ASSERT_EQ(1u, Collection::events.size());
  EXPECT_EQ(uint32_t{NLDT_EV_REGID}, Collection::events[0].id);
  EXPECT_EQ(std::vector<uint8_t>(id, id + 8), Collection::events[0].data);
  EXPECT_EQ(1, Collection::flushes);
  EXPECT_EQ(NLDT_ERR_NOCOLL, nldtotCF3(cx, nullptr, 1));
  EXPECT_EQ(NLDT_ERR_NOCOLL, nldtotCF3(nullptr, id, 1));

  nlepe pe = {};
  // The pointer starts at an address that can't be the answer, so the checks below show that
  // nldtotset stored the items' address on success and null on failure.
  uint32_t *items = reinterpret_cast<uint32_t *>(&pe);
  Collection::reset();
  EXPECT_EQ(0, nldtotset(&pe, cx, id, 66, &items));
  EXPECT_EQ(Collection::items, items);
  EXPECT_EQ(66u, items[2]);
  EXPECT_EQ("0123456789abcdef", Collection::regs[0]);
  EXPECT_EQ(NLDT_ERR_NOCOLL, nldtotset(&pe, nullptr, id, 66, &items));
  EXPECT_EQ(nullptr, items);
  // Without a context the returned code and the recorded error differ: the caller gets
  // NLDT_ERR_NOCOLL, the error record NLDT_ERR_NOCONTEXT.
  EXPECT_EQ(NLDT_ERR_NOCONTEXT, top(pe));

  uint32_t seq = 0;
  uint32_t ectx[3] = {4, 5, 6};
  // As with nldtotrc, a bit list ended by 0, here 10 and 221, comes before the number and the
  // address of the sequence.
  EXPECT_EQ(0, nldtotbegin(&pe, cx, ectx, 0, 0, 0, 10, 221, 0, 12345u, &seq));
  EXPECT_EQ(12345u, Collection::timed_number);
  EXPECT_TRUE(Collection::timed_cfv);
  EXPECT_EQ(0, nldtotend(&pe, cx, nullptr, 0, 0, 0, 0, 54321u, &seq));
  EXPECT_EQ(54321u, Collection::timed_number);
  EXPECT_FALSE(Collection::timed_cfv);
  EXPECT_EQ(2u, seq);
  EXPECT_EQ(38, nldtotend(&pe, cx, nullptr, 0, 0, 0, 0, 1u, static_cast<uint32_t *>(nullptr)));

  uint32_t target[3] = {0, 0, 0};
  // Deregistering copies the caller's three items to the target and removes the registration
  // nldtotset made, the only one since the last reset.
  EXPECT_EQ(0, nldtotdereg(&pe, cx, ectx, target));
  EXPECT_EQ(6u, target[2]);
  EXPECT_TRUE(Collection::regs.empty());
  EXPECT_EQ(NLDT_ERR_NOCOLL, nldtotdereg(&pe, cx, ectx, nullptr));
  // Cleared so that the error found below must come from this call and not from the earlier
  // nldtotset without a context.
  pe = {};
  EXPECT_EQ(NLDT_ERR_NOCOLL, nldtotdereg(&pe, nullptr, ectx, target));
  EXPECT_EQ(NLDT_ERR_NOCONTEXT, top(pe));
  // Not started: nothing reaches collection.
  cx->nldtcxflag &= static_cast<uint8_t>(~NLDT_FLAG_EVCOLL);
  // Only the started flag was cleared; the row and the use switch are still set. The flag alone
  // makes these calls refuse.
  EXPECT_EQ(NLDT_ERR_NOCOLL, nldtotbegin(&pe, cx, ectx, 0, 0, 0, 0, 1u, &seq));
  EXPECT_EQ(NLDT_ERR_NOCOLL, nldtotset(&pe, cx, id, 1, &items));
  EXPECT_EQ(NLDT_ERR_NOCOLL, nldtotdereg(&pe, cx, ectx, target));
  nldtdestroy(&pe, &cx);
}

}  // namespace
