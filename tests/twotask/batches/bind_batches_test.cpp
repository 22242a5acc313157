// Batches of binds and defines, and the unpacking of batched describe
// replies.
#include "twotask/batches/bind_batches.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "twotask/deferred/access_descriptors.h"
#include "twotask/deferred/deferred_host.h"

namespace {

using deferredtest::Host;

// Bind entries over values of the given sizes (character type; 0 is an
// empty value).
struct Binds {
  // The entries point into these strings and at points into entries, so a copied Binds would still
  // refer to the vectors of the one it was copied from.
  std::vector<std::string> values;
  std::vector<bdlbnd> entries;
  bdlbnd *at = nullptr;

  explicit Binds(const std::vector<int32_t> &sizes) {
    values.reserve(sizes.size());
    for (int32_t s : sizes) values.emplace_back(static_cast<size_t>(s), 'v');
    entries.resize(sizes.size());
    // Addresses are taken only once all the strings exist: a short string may keep its characters
    // inside the object itself, so growing the vector afterwards would leave the entries pointing
    // at old storage.
    for (size_t i = 0; i < sizes.size(); ++i) {
      bdlbnd &b = entries[i];
      memset(&b, 0, sizeof b);
      // An empty value is shown as a null pointer with size 0, the form that the value-kind cuts
      // and the array-form check are tested with.
      b.bdlbndval = sizes[i] == 0 ? nullptr : values[i].data();
      b.bdlbndsiz = sizes[i];
      b.bdlbndtyp = 1;
    }
    at = entries.data();
  }
  // Hands out the address of at rather than at itself, so that the fetch callback can move it
  // along the list. The place is kept between calls, which is why a second run over the same sizes
  // takes a fresh Binds.
  void *ctx() { return &at; }
  // The number of binds fetched so far, which tells a bind left for the next batch from one
  // already taken.
  size_t used() const { return static_cast<size_t>(at - entries.data()); }
};

// What a round trip was asked to send.
struct Sent {
  uint32_t fcode;
  int32_t cursor;
  int32_t pos;
  int32_t count;
  int32_t length;
  // Whether the record carried a pointer to descriptor images, not whether those images were
  // right.
  bool values;
};
std::vector<Sent> g_sent;
// Index of the round trip that is to fail, counted from 0; a negative value lets them all succeed.
int32_t g_fail_at = -1;

int32_t record_trip(hstdef *, uint32_t fcode, void *record) {
  // The failing trip returns before it is recorded, so g_sent holds the successful ones alone and
  // its size is also the index of the current trip.
  if (g_fail_at >= 0 && static_cast<int32_t>(g_sent.size()) == g_fail_at) return 3113;
  if (fcode == BDL_FC_BIND) {
    const brpdef *r = static_cast<const brpdef *>(record);
    g_sent.push_back({fcode, r->brpcid, r->brppos, r->brpnac, r->brpacl, r->brpacp != nullptr});
  } else {
    // Any code other than BDL_FC_BIND is read as a define record, so this callback fits only
    // callers that send these two kinds.
    const dfndef *r = static_cast<const dfndef *>(record);
    g_sent.push_back({fcode, r->dfncid, r->dfnpos, r->dfnnac, r->dfnacl, r->dfnacp != nullptr});
  }
  return 0;
}

// The batch sizes bdlbba cuts a list into.
std::vector<int32_t> batch_counts(hstdef *h, Binds &b, int32_t *error = nullptr) {
  // Even with one bind in each batch the table has an entry to spare.
  std::vector<bdltbe> table(b.entries.size() + 1);
  std::vector<oacdef> oacs(b.entries.size());
  // UAC_SIZE bytes for each bind leave the cuts to the level, the value kind and the long-value
  // limit, not to the room for images.
  std::vector<uint8_t> values(b.entries.size() * UAC_SIZE);
  int32_t n = 0;
  const int32_t e = bdlbba(h, static_cast<int32_t>(b.entries.size()), bdlfbc, b.ctx(),
                           table.data(), oacs.data(), values.data(), &n, upiacp,
                           static_cast<uint32_t>(values.size()));
  if (error != nullptr) *error = e;
  std::vector<int32_t> counts;
  // Positions count from 1 and the batches must join without a gap. For counts 9, 9 and 2 they
  // start at 1, 10 and 19, with their descriptors at oacs[0], oacs[9] and oacs[18].
  int32_t pos = 1;
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(pos, table[i].bdltbepos);
    EXPECT_EQ(oacs.data() + (pos - 1), table[i].bdltbeoac);
    pos += table[i].bdltbecnt;
    counts.push_back(table[i].bdltbecnt);
  }
  return counts;
}

TEST(BindBatches, BindBatchesAreCutByLevelValueKindAndTheLongValueLimit) {
  struct Case {
    const char *what;
    int level;
    bool convert;
    std::vector<int32_t> sizes;
    std::vector<int32_t> batches;
  };
  const std::vector<int32_t> twenty(20, 10);
  const std::vector<int32_t> sixty(60, 10);
  // The limits are tried on both sides. At level 3, {10, 2000, 2001, 10} gives {2, 1, 1}: 2000
  // still shares a batch with the 10 before it, 2001 goes alone, and the last 10 starts anew. With
  // conversion at level 4 the limit is 4000 / 5 = 800, so 800 stays and 801 is cut off. Empty and
  // full values do not mix, but two empty ones in a row share a batch.
  const Case cases[] = {
      {"level 1 keeps 9 binds a batch", 1, false, twenty, {9, 9, 2}},
      {"level 2 keeps 51", 2, false, sixty, {51, 9}},
      {"an empty first value and a full second", 4, false, {0, 10}, {1, 1}},
      {"a full first value and an empty second", 4, false, {10, 0, 0}, {1, 2}},
      {"exactly L at level 4 stays", 4, false, {10, 4000, 10}, {3}},
      {"L + 1 at level 4 goes alone", 4, false, {10, 4001, 10}, {1, 1, 1}},
      {"a long first value ends its batch", 4, false, {4001, 10, 10}, {1, 2}},
      {"L is 2000 below level 4", 3, false, {10, 2000, 2001, 10}, {2, 1, 1}},
      {"a fifth with character conversion", 4, true, {10, 800, 801}, {2, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Host host(c.level);
    // The flag has to be set before the first bind is batched, since it lowers the long-value
    // limit that decides the cuts.
    if (c.convert) host.ext()->hx1osi.hxoclx.ttcflags |= TTCLX_CONVERT;
    Binds b(c.sizes);
    // Starts at a value that is not success, so the check for 0 also proves that the result was
    // stored.
    int32_t e = -1;
    EXPECT_EQ(c.batches, batch_counts(host.h, b, &e));
    EXPECT_EQ(0, e);
    // All binds must have been fetched; right batch sizes alone would not show one that was
    // fetched and then dropped.
    EXPECT_EQ(c.sizes.size(), b.used());
    // bdlhmb counts the same batches without arrays.
    Binds again(c.sizes);
    int32_t n = -1;
    EXPECT_EQ(0, bdlhmb(host.h, static_cast<int32_t>(c.sizes.size()), bdlfbc, again.ctx(), &n,
                        upiacp, 0));
    EXPECT_EQ(static_cast<int32_t>(c.batches.size()), n);
  }
}

TEST(BindBatches, OneBatchLaysTheDescriptorsAndTheirImagesEndToEnd) {
  Host host(4);
  Binds b({5, 7});
  int ind = 0;
  // Only the second bind gets an indicator, so the two images differ in length and a fixed step
  // between them would be noticed.
  b.entries[1].bdlbndind = &ind;
  oacdef oacs[2];
  uint8_t values[80];
  // The fill makes any byte written past the images visible: the two take 12 + 16 = 28 bytes, so
  // values[28] must still be 0xEE at the end.
  memset(values, 0xEE, sizeof values);
  uint32_t total = 0;
  int32_t items = 0;
  ASSERT_EQ(0, bdladb(host.h, BDL_FC_BIND, 2, bdlfbc, b.ctx(), oacs, values, nullptr, &total,
                      &items, upiacp, sizeof values));
  EXPECT_EQ(2, items);
  // 12 bytes for a plain descriptor, 16 with an indicator.
  EXPECT_EQ(28u, total);
  EXPECT_EQ(1, oacs[0].oacdty);
  EXPECT_EQ(5u, oacs[0].oacmxl);
  EXPECT_EQ(7u, oacs[1].oacmxl);
  EXPECT_EQ(5u, uacget32(values, UAC_OFF_BFL));
  // The second image starts at byte 12, right behind the first, and not at UAC_SIZE.
  EXPECT_EQ(UAC_IND, uacget16(values + 12, UAC_OFF_FLG) & UAC_IND);
  EXPECT_EQ(7u, uacget32(values + 12, UAC_OFF_BFL));
  EXPECT_EQ(0xEE, values[28]);
}

TEST(BindBatches, AnImageThatDoesNotFitTheRoomWaitsForTheNextBatch) {
  Host host(4);
  Binds b({5, 5, 5});
  // Two plain images take 24 of the 30 bytes; a third would need 36.
  uint8_t values[30];
  oacdef oacs[3];
  uint32_t total = 0;
  int32_t items = 0;
  ASSERT_EQ(0, bdladb(host.h, BDL_FC_BIND, 3, bdlfbc, b.ctx(), oacs, values, nullptr, &total,
                      &items, upiacp, sizeof values));
  EXPECT_EQ(2, items);
  EXPECT_EQ(24u, total);
  // The third bind was not consumed, so the next batch can start with it.
  EXPECT_EQ(2u, b.used());
  // A room that holds no image at all cannot make progress.
  Binds c({5});
  // The single image needs 12 bytes and the room given below is 8. An error has to come back here,
  // because a batch of no binds would leave the list where it was.
  int32_t n = 0;
  bdltbe table[2];
  EXPECT_EQ(BDL_E_ARGS,
            bdlbba(host.h, 1, bdlfbc, c.ctx(), table, oacs, values, &n, upiacp, 8));
}

TEST(BindBatches, DefineBatchesTakeEveryKindAndAreBoundByTheRoom) {
  Host host(4);
  // Defines of both kinds and a long one stay together; the long one ends
  // the batch.
  Binds b({10, 0, 4001, 10});
  oacdef oacs[4];
  uint8_t values[4 * UAC_SIZE];
  uint32_t total = 0;
  int32_t items = 0;
  ASSERT_EQ(0, bdladb(host.h, BDL_FC_DEFINE, 4, bdlfbc, b.ctx(), oacs, values, nullptr, &total,
                      &items, upiacp, sizeof values));
  EXPECT_EQ(3, items);
  // At most room / 40 defines a batch.
  Binds c({1, 1, 1, 1});
  // The room passed in is what counts, not the size of the array: 80 / 40 = 2 of the four defines.
  ASSERT_EQ(0, bdladb(host.h, BDL_FC_DEFINE, 4, bdlfbc, c.ctx(), oacs, values, nullptr, &total,
                      &items, upiacp, 80));
  EXPECT_EQ(2, items);
}

TEST(BindBatches, AllBatchesAreSentAsBindOrDefineRecords) {
  Host host(1);
  // At level 1 a batch holds 9 binds, so twelve make one of 9 and one of 3.
  Binds b(std::vector<int32_t>(12, 3));
  std::vector<oacdef> oacs(12);
  std::vector<uint8_t> values(12 * UAC_SIZE);
  g_sent.clear();
  g_fail_at = -1;
  ASSERT_EQ(0, bdlabo(host.h, 7, BDL_FC_BIND, 12, 1, bdlfbc, b.ctx(), record_trip, upiacp,
                      static_cast<uint32_t>(values.size()), oacs.data(), values.data()));
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(7, g_sent[0].cursor);
  EXPECT_EQ(1, g_sent[0].pos);
  EXPECT_EQ(9, g_sent[0].count);
  // The length is that of the images actually laid down, 9 of 12 bytes each, and not the room that
  // was offered.
  EXPECT_EQ(9 * 12, g_sent[0].length);
  // The first batch started at 1 and took 9, so the second starts at 10.
  EXPECT_EQ(10, g_sent[1].pos);
  EXPECT_EQ(3, g_sent[1].count);

  // A room of 80 holds two defines, so three of them starting at position 4 go out as positions 4
  // and 6. This shows that the starting position is carried into the records and need not be 1.
  Binds d({3, 3, 3});
  g_sent.clear();
  ASSERT_EQ(0, bdlabo(host.h, 7, BDL_FC_DEFINE, 3, 4, bdlfbc, d.ctx(), record_trip, upiacp, 80,
                      oacs.data(), values.data()));
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(BDL_FC_DEFINE, g_sent[0].fcode);
  EXPECT_EQ(4, g_sent[0].pos);
  EXPECT_EQ(6, g_sent[1].pos);

  // Missing arrays, and a failing round trip that ends the work.
  EXPECT_EQ(BDL_E_ARGS, bdlabo(host.h, 7, BDL_FC_BIND, 3, 1, bdlfbc, d.ctx(), record_trip,
                               upiacp, 80, nullptr, values.data()));
  Binds f(std::vector<int32_t>(12, 3));
  g_sent.clear();
  // The first batch goes through and the second trip fails. The trip's own code, 3113, must come
  // back, with one record kept in g_sent.
  g_fail_at = 1;
  EXPECT_EQ(3113, bdlabo(host.h, 7, BDL_FC_BIND, 12, 1, bdlfbc, f.ctx(), record_trip, upiacp,
                         static_cast<uint32_t>(values.size()), oacs.data(), values.data()));
  EXPECT_EQ(1u, g_sent.size());
  // The setting is shared by the tests that use record_trip, so it is put back to "no failure".
  g_fail_at = -1;
}

TEST(BindBatches, RecordedBatchesGoLastFirstWithoutTheEmptyOnes) {
  Host host(4);
  oacdef oacs[4];
  // The call below covers the table from index 1, so the entry at position 1 is left out. Index 1
  // has a count of 0 and is skipped; index 3 (position 4) then goes before index 2 (position 3).
  const bdltbe table[] = {{1, &oacs[0], 2}, {3, &oacs[2], 0}, {3, &oacs[2], 1}, {4, &oacs[3], 1}};
  g_sent.clear();
  g_fail_at = -1;
  ASSERT_EQ(0, bdlbbo(host.h, 5, table, 1, 4, record_trip));
  ASSERT_EQ(2u, g_sent.size());
  EXPECT_EQ(4, g_sent[0].pos);
  EXPECT_EQ(3, g_sent[1].pos);
  // bdlbbo is given descriptors but no images, and the record shows that by a null image pointer.
  EXPECT_FALSE(g_sent[0].values);
}

// Has the parameters of upiacp so that it can be passed in its place; it fails at once and writes
// to none of its outputs.
int32_t failing_conversion(int32_t, void *, int32_t, int32_t, void *, void *, void *, void *,
                           uint32_t, const char *, int32_t, oacdef *, uacdef *, uacmem *,
                           uint32_t *) {
  return 1084;
}

TEST(BindBatches, AConversionErrorEndsTheBatchWithIt) {
  Host host(4);
  Binds b({1, 2});
  int32_t n = 0;
  // Both callers must hand on the conversion's code unchanged instead of turning it into one of
  // their own.
  EXPECT_EQ(1084, bdlhmb(host.h, 2, bdlfbc, b.ctx(), &n, failing_conversion, 0));
  EXPECT_EQ(1084, bdlsbp(host.h, bdlfbc, b.ctx(), nullptr, 2, 0, failing_conversion));
}

TEST(BindBatches, ArrayFormNeedsOneSuitableBind) {
  struct Case {
    const char *what;
    int16_t type;
    int32_t size;
    std::vector<uint8_t> flags;
    int32_t expected;
  };
  // The size cases sit on either side of a minimum: type 5 needs 2 bytes and type 9 needs 3. The
  // flag cases show that bit 2 refuses the array form when two flags are given, while a lone flag
  // of 2 is accepted.
  const Case cases[] = {
      {"character", 1, 10, {}, 0},
      {"empty value", 1, 0, {}, BDL_E_NOARRAY},
      {"type 5 of 1 byte", 5, 1, {}, BDL_E_NOARRAY},
      {"type 5 of 2 bytes", 5, 2, {}, 0},
      {"type 9 of 2 bytes", 9, 2, {}, BDL_E_NOARRAY},
      {"type 9 of 3 bytes", 9, 3, {}, 0},
      {"type 8", 8, 10, {}, 0},
      {"too long", 1, 4001, {}, BDL_E_NOARRAY},
      {"a flag with bit 2", 1, 10, {0, 2}, BDL_E_NOARRAY},
      {"flags without bit 2", 1, 10, {1, 1}, 0},
      {"one flag is not looked at", 1, 10, {2}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Host host(4);
    // Two equal binds, because the call below says there are two.
    Binds b({c.size, c.size});
    for (bdlbnd &e : b.entries) e.bdlbndtyp = c.type;
    // No flags are passed as a null pointer with a count of 0, so the cases without flags test
    // that form as well.
    const uint8_t *flags = c.flags.empty() ? nullptr : c.flags.data();
    EXPECT_EQ(c.expected, bdlsbp(host.h, bdlfbc, b.ctx(), flags, 2,
                                 static_cast<int32_t>(c.flags.size()), upiacp));
  }
  Host host(4);
  Binds none({});
  EXPECT_EQ(BDL_E_NOARRAY, bdlsbp(host.h, bdlfbc, none.ctx(), nullptr, 0, 0, upiacp));
}

TEST(BindBatches, OptionsAndDirectionFlags) {
  // Bits 2 and 8 are each accepted alone but refused together, as are 4 and 16 together; bit 1 may
  // accompany 4 or 8.
  const struct {
    uint32_t options;
    int32_t expected;
  } options[] = {{0, 0}, {2, 0}, {4 | 1, 0}, {8, 0}, {2 | 8, BDL_E_OPTIONS}, {4 | 16, BDL_E_OPTIONS},
                 {1 | 8, 0}};
  for (const auto &o : options) EXPECT_EQ(o.expected, bdlvbo(o.options)) << o.options;

  // All four values of the two low bits. With a fourth argument of 1, bit 1 becomes 0x20 and bit 2
  // becomes 0x10, so 3 gives 0x30.
  const uint8_t flags[] = {0, 1, 2, 3};
  uint8_t out[4];
  int32_t marker = -1;
  bdlxio(flags, out, 4, 1, &marker);
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x20, 0x10, 0x30}), std::vector<uint8_t>(out, out + 4));
  EXPECT_EQ(1, marker);
  // The fourth argument changes the mapping: the flag value 2 gave 0x10 above with 1, and gives
  // 0x30 here with 0.
  bdlxio(flags + 2, out, 1, 0, &marker);
  EXPECT_EQ(0x30, out[0]);
  EXPECT_EQ(1, marker);
  // A flag of 0 with a fourth argument of 0 turns the marker from 1 back to 0, so the marker is
  // written and not merely left alone.
  bdlxio(flags, out, 1, 0, &marker);
  EXPECT_EQ(0, marker);
}

// The counts run on over all calls of the two callbacks, so the test can tell that a second call
// of bdlbmp used neither.
int g_opens = 0, g_sends = 0;
// The cursor number 42 is checked again in send_record, which proves that the opened cursor
// reached the record before it was sent.
int32_t open_cursor(void *, int32_t *cursor, int32_t size) {
  ++g_opens;
  EXPECT_EQ(-1, size);
  *cursor = 42;
  return 0;
}
// A null arg means success; otherwise arg points to the error code to return.
int32_t send_record(void *, bdlpnd *record, void *arg) {
  ++g_sends;
  EXPECT_EQ(42, record->bdlpndcur);
  return arg != nullptr ? *static_cast<int32_t *>(arg) : 0;
}

TEST(BindBatches, APendingRecordIsSentOnce) {
  // The record has no cursor yet, so it must be opened first. The extra bit 0x10 and the words 5
  // and 6 are there to show what a successful send clears: the pending bit and both words, but not
  // the other bit.
  bdlpnd r{BDL_PND_PENDING | 0x10, 0, 5, 6};
  int32_t opened = -1;
  ASSERT_EQ(0, bdlbmp(nullptr, &r, &opened, open_cursor, send_record, nullptr));
  EXPECT_EQ(1, opened);
  EXPECT_EQ(0x10u, r.bdlpndflg);
  EXPECT_EQ(0u, r.bdlpndw3);
  EXPECT_EQ(0u, r.bdlpndw4);
  // The pending bit is gone, so this call succeeds without opening or sending, and opened is set
  // to 0 instead of keeping its earlier 1.
  ASSERT_EQ(0, bdlbmp(nullptr, &r, &opened, open_cursor, send_record, nullptr));
  EXPECT_EQ(0, opened);
  EXPECT_EQ(1, g_opens);
  EXPECT_EQ(1, g_sends);
  // A failed send keeps the record pending.
  int32_t fail = 3114;
  // Only the flag and one word are set again. The record still has cursor 42 from the first call,
  // so the failing send is reached without another open.
  r.bdlpndflg = BDL_PND_PENDING;
  r.bdlpndw3 = 9;
  EXPECT_EQ(3114, bdlbmp(nullptr, &r, &opened, open_cursor, send_record, &fail));
  EXPECT_EQ(0, opened);
  EXPECT_EQ(BDL_PND_PENDING, r.bdlpndflg);
  EXPECT_EQ(9u, r.bdlpndw3);
}

struct Columns {
  std::vector<int32_t> pos;
  std::vector<bdlcol> cols;
  std::vector<std::string> names;
  // Called through a plain function pointer, so the collecting object comes in as ctx, which must
  // point to a Columns.
  static void take(int32_t pos, const bdlcol *col, void *ctx) {
    Columns *c = static_cast<Columns *>(ctx);
    c->pos.push_back(pos);
    c->cols.push_back(*col);
    // The name is copied by its length because names lie packed one after another, with no
    // terminator between them.
    c->names.emplace_back(col->bdlcolnam, static_cast<size_t>(col->bdlcolnml));
  }
};

// Flattens a bind into "position/flag:name,indicator" so that whole lists can be compared at once;
// an absent indicator leaves nothing after the comma, as in "5/1:ABC,".
struct Names {
  std::vector<std::string> got;
  static void take(int32_t pos, int32_t flag, const char *name, int32_t namel, const char *iname,
                   int32_t inamel, void *ctx) {
    static_cast<Names *>(ctx)->got.push_back(std::to_string(pos) + "/" + std::to_string(flag) +
                                             ":" + std::string(name, namel) + "," +
                                             std::string(iname, inamel));
  }
};

TEST(BindBatches, BindNamesAreHandedOutWithinWhatTheServerSent) {
  // The last two numbers are the lengths of the name and of its indicator name. The names are cut
  // from the packed text by them: 3 and 2 split "ABCXY" into ABC and XY, and only the second bind
  // has an indicator, of 4 bytes.
  const udbdef descs[] = {{1, 9, 3, 0}, {0, 9, 2, 4}};
  const char names[] = "ABCXY";
  const char inames[] = "IND1";
  Names n;
  ASSERT_EQ(0, bdldbc(5, 2, descs, names, 5, inames, 4, Names::take, &n));
  EXPECT_EQ((std::vector<std::string>{"5/1:ABC,", "6/0:XY,IND1"}), n.got);
  // A name that runs past the names that came back.
  Names cut;
  // The second name would end at byte 5 and only 4 came. The first one fits and has already been
  // handed out when the error is found, so the caller gets one name as well as the error.
  EXPECT_EQ(BDL_E_NAMES, bdldbc(5, 2, descs, names, 4, inames, 4, Names::take, &cut));
  EXPECT_EQ(1u, cut.got.size());
  EXPECT_EQ(BDL_E_NAMES, bdldbc(5, 2, descs, names, 5, inames, 3, Names::take, &cut));

  // The converting form needs the host extension; one character set on
  // both sides leaves the names as they came.
  Names none;
  EXPECT_EQ(BDL_E_NOEXT, bdldb7(1, 2, descs, names, 5, inames, 4, Names::take, &none, nullptr));
  EXPECT_TRUE(none.got.empty());
  Host host(4);
  Names same;
  ASSERT_EQ(0, bdldb7(1, 2, descs, names, 5, inames, 4, Names::take, &same, host.ext()));
  EXPECT_EQ((std::vector<std::string>{"1/1:ABC,", "2/0:XY,IND1"}), same.got);

  // A server in UTF8 (870) and a client in WE8ISO8859P1 (31): the names
  // arrive as UTF-8 and are handed out as Latin-1 with their new lengths.
  ttclx &lx = host.ext()->hx1osi.hxoclx;
  lx.ttclcst = 31;
  lx.ttcricst = 870;
  // The lengths count bytes as they arrived: two 2-byte letters and a T make 5, and shrink to 3 in
  // Latin-1. The indicator name goes from 2 bytes to 1.
  const udbdef wide[] = {{0, 1, 5, 2}};
  Names conv;
  ASSERT_EQ(0, bdldb7(1, 1, wide, "\xC3\xA9T\xC3\xA9", 5, "\xC3\x89", 2, Names::take,
                      &conv, host.ext()));
  EXPECT_EQ((std::vector<std::string>{"1/0:\xE9T\xE9,\xC9"}), conv.got);
  Columns cols;
  udsdef col[1];
  memset(col, 0, sizeof col);
  // Select-list names go through the same conversion; the name length is the only field this check
  // needs.
  col[0].udscnl = 5;
  ASSERT_EQ(0, bdldd7(2, 1, col, "\xC3\xA9T\xC3\xA9", 5, Columns::take, &cols, host.ext()));
  EXPECT_EQ((std::vector<std::string>{"\xE9T\xE9"}), cols.names);
}

// Precision 7 and the negative scale -2 are fixed so that the test can see both passed on, the
// scale with its sign.
udsdef column(uint8_t type, uint32_t size, uint8_t namel) {
  udsdef u;
  memset(&u, 0, sizeof u);
  u.udsoac.oacdty = type;
  u.udsoac.oacmxl = size;
  u.udsoac.oacpre = 7;
  u.udsoac.oacscl = -2;
  u.udsnul = 1;
  u.udscnl = namel;
  return u;
}

TEST(BindBatches, SelectListItemsShowTheirDisplaySizes) {
  struct Case {
    uint8_t type;
    uint32_t size;
    uint16_t maxsize;
    uint16_t display;
  };
  // Type 23 shows two characters for a byte, up to 255: 127 gives 254, while 128 would give 256
  // and is held at 255. A size of 70000 does not fit the 16-bit fields and becomes 65534 in both.
  const Case cases[] = {{2, 22, 22, 40},   {14, 8, 8, 40},      {11, 16, 16, 18},
                        {12, 7, 7, 75},    {13, 7, 7, 75},      {23, 100, 100, 200},
                        {23, 127, 127, 254}, {23, 128, 128, 255}, {23, 200, 200, 255},
                        {1, 30, 30, 30},   {1, 70000, 65534, 65534}, {106, 30, 30, 255}};
  std::vector<udsdef> descs;
  std::string names;
  for (const Case &c : cases) {
    descs.push_back(column(c.type, c.size, 1));
    // One-letter names in column order, so a name taken from the wrong offset shows up as the
    // wrong letter.
    names += static_cast<char>('A' + descs.size() - 1);
  }
  Columns got;
  ASSERT_EQ(0, bdlddc(3, static_cast<int32_t>(descs.size()), descs.data(), names.data(),
                      static_cast<uint32_t>(names.size()), Columns::take, &got));
  ASSERT_EQ(descs.size(), got.cols.size());
  for (size_t i = 0; i < descs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<int32_t>(3 + i), got.pos[i]);
    EXPECT_EQ(cases[i].maxsize, got.cols[i].bdlcolmxs);
    EXPECT_EQ(cases[i].display, got.cols[i].bdlcoldsz);
    EXPECT_EQ(cases[i].type, got.cols[i].bdlcoltyp);
    EXPECT_EQ(1, got.cols[i].bdlcolnul);
    EXPECT_EQ(7, got.cols[i].bdlcolpre);
    EXPECT_EQ(-2, got.cols[i].bdlcolscl);
    EXPECT_EQ(std::string(1, static_cast<char>('A' + i)), got.names[i]);
  }
  Columns cut;
  // Two descriptors of one byte each with a single byte of names, so the second one runs out.
  EXPECT_EQ(BDL_E_NAMES, bdlddc(1, 2, descs.data(), "A", 1, Columns::take, &cut));
  EXPECT_EQ(BDL_E_NOEXT, bdldd7(1, 1, descs.data(), "A", 1, Columns::take, &cut, nullptr));
}

// A server of a select list of g_columns items named C1, C2, ...
int32_t g_columns = 0;
// The first position of each request, in order, which shows how the select list was split into
// round trips.
std::vector<int32_t> g_asked;
int32_t describe_trip(hstdef *, uint32_t fcode, void *record) {
  EXPECT_EQ(BDL_FC_DESCRIBE, fcode);
  dsadef *r = static_cast<dsadef *>(record);
  g_asked.push_back(r->dsapos);
  int32_t n = 0;
  uint32_t used = 0;
  // Stops at the end of the select list, at the room for descriptors or after 32 items, whichever
  // comes first, and counts the items in n for the reply.
  for (int32_t p = r->dsapos; p <= g_columns && n < r->dsanuds && n < 32; ++p, ++n) {
    const std::string name = "C" + std::to_string(p);
    // A name that would not fit ends the reply before its descriptor is written, so descriptors
    // and names always agree in number.
    if (used + name.size() > static_cast<uint32_t>(r->dsanml)) break;
    memcpy(r->dsanmb + used, name.data(), name.size());
    used += static_cast<uint32_t>(name.size());
    r->dsauds[n] = column(2, 22, static_cast<uint8_t>(name.size()));
  }
  *r->dsarnuds = static_cast<uint16_t>(n);
  *r->dsarnml = static_cast<uint16_t>(used);
  *r->dsarnit = static_cast<uint16_t>(g_columns);
  return 0;
}

TEST(BindBatches, AFullDescribeAsksThirtyTwoItemsPerRoundTrip) {
  for (int level : {2, 4}) {
    SCOPED_TRACE(level);
    Host host(level);
    udsdef uds[32];
    char names[400];
    // total goes in as the capacity, 1000, and comes back from the server as the real number of
    // items, 70. That is what ends the requests after 1, 33 and 65: the last brings 6 items, and
    // 97 lies past the end.
    uint16_t total = 1000, nuds = 0, nml = 0;
    dsadef rec{3, 0, &total, uds, 32, &nuds, names, sizeof names, &nml};
    g_columns = 70;
    g_asked.clear();
    Columns got;
    ASSERT_EQ(0, bdlfdd(host.h, &rec, Columns::take, &got, describe_trip));
    EXPECT_EQ((std::vector<int32_t>{1, 33, 65}), g_asked);
    ASSERT_EQ(70u, got.pos.size());
    EXPECT_EQ(70, got.pos.back());
    EXPECT_EQ("C70", got.names.back());
  }
  // A capacity below the first position asks nothing; a level-3 describe
  // without a host extension fails with 1041.
  Host host(4);
  udsdef uds[32];
  char names[400];
  // The record stands at position 5, so the first item to ask for would be 6, above the capacity
  // of 5.
  uint16_t total = 5, nuds = 0, nml = 0;
  dsadef rec{3, 5, &total, uds, 32, &nuds, names, sizeof names, &nml};
  g_asked.clear();
  Columns got;
  EXPECT_EQ(0, bdlfdd(host.h, &rec, Columns::take, &got, describe_trip));
  EXPECT_TRUE(g_asked.empty());
  // Set up by upiinh alone, without the Host helper, to get a host that has no extension.
  alignas(16) uint8_t bare[MORVEX_HDA_SIZE];
  hstdef *h = upiinh(bare);
  h->hstpro = 3;
  // Back to the start, so that there are items to ask for; otherwise the call could end with 0 as
  // the one before it did.
  rec.dsapos = 0;
  EXPECT_EQ(BDL_E_NOEXT, bdlfdd(h, &rec, Columns::take, &got, describe_trip));
  EXPECT_EQ(BDL_E_NOEXT, h->hstoer.oerrcd);
  EXPECT_TRUE(g_asked.empty());
}

int32_t count_binds(void *, bdlbvr *, int32_t *count) {
  *count = 4;
  return 0;
}
int32_t name_bind(void *, bdlbvr *r) {
  gbvdef &g = r->bdlbvrgbv;
  // The caller's buffer has 64 bytes, yet the request must offer only 30 for the name.
  EXPECT_EQ(30, g.gbvvrml);
  const std::string name = "B" + std::to_string(g.gbvpos);
  memcpy(g.gbvvrn, name.data(), name.size());
  *g.gbvvrcl = static_cast<uint16_t>(name.size());
  *g.gbvidcl = 0;
  *g.gbvtype = 2;
  return 0;
}

TEST(BindBatches, BindNamesOneByOneAfterTheLastPosition) {
  char name[64], iname[64];
  uint16_t namel = 0, inamel = 0;
  uint8_t type = 0;
  // Starts after position 1 with the count not yet known: count_binds says 4, so positions 2, 3
  // and 4 are asked for and bdlbvrlst ends at 4.
  bdlbvr r{1, 0, gbvdef{3, 0, name, 64, &namel, iname, 64, &inamel, &type}};
  Names n;
  ASSERT_EQ(0, bdlfbd(nullptr, &r, Names::take, &n, 0, count_binds, name_bind));
  // The number after the slash is the type that name_bind returned, and the indicator is empty
  // because its length came back as 0.
  EXPECT_EQ((std::vector<std::string>{"2/2:B2,", "3/2:B3,", "4/2:B4,"}), n.got);
  EXPECT_EQ(4, r.bdlbvrlst);
  // With the count known nothing is asked for it.
  bdlbvr known{0, 1, gbvdef{3, 0, name, 64, &namel, iname, 64, &inamel, &type}};
  Names k;
  // The count callback is null, so the call can only work if it is never used; with a count of 1,
  // just the first bind is named.
  ASSERT_EQ(0, bdlfbd(nullptr, &known, Names::take, &k, 1, nullptr, name_bind));
  EXPECT_EQ((std::vector<std::string>{"1/2:B1,"}), k.got);
}

}  // namespace
