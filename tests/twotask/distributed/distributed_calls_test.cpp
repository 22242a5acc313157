// Marshalling of the distributed-transaction operations: each request
// against its bytes written out by hand and read back by the server's
// half, each reply filled by the server's half and read by the client's.
#include "twotask/distributed/distributed_calls.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The length is explicit because the texts read back are pointers into the message with a count
// beside them, so nothing here relies on a terminating zero byte.
std::string S(const char *p, uint32_t n) { return std::string(p, n); }

// Builds an identifier with its two parts back to back: "gtrid" and "bq" become "gtridbq" with
// lengths 5 and 2, so the branch part starts at the global length. The two parts together must fit
// in k2xiddat, as nothing here checks that.
k2xid Xid(uint32_t fmt, const std::string &g, const std::string &b) {
  k2xid x;
  // The tests compare identifiers with memcmp over the whole structure, so the unused tail of
  // k2xiddat and any padding must hold known bytes.
  memset(&x, 0, sizeof x);
  x.k2xidfmt = fmt;
  x.k2xidgln = static_cast<int32_t>(g.size());
  x.k2xidbln = static_cast<int32_t>(b.size());
  memcpy(x.k2xiddat, g.data(), g.size());
  memcpy(x.k2xiddat + g.size(), b.data(), b.size());
  return x;
}

// The four halves have different values, so a reader that swapped the two halves of a stamp, or
// one stamp for the other, would show up in the comparisons.
const k2scn kStamp1{0x11, 0x22};
const k2scn kStamp2{0x33, 0x44};
// The second name holds a double quote, which the quoted text form has to mark: it travels as
// LINK'"1, one byte longer than the name.
const k2nam kNames{"SCOTT", 5, "LINK\"1", 6};
// The global part has a single quote inside. An identifier of this format sends its global part as
// a quoted text item, where that quote is doubled, and only its branch part as plain bytes.
const k2xid kOwnXid = Xid(K2_XID_OWN, "glob'al", "BR");
const k2xid kOtherXid = Xid(7, "gtrid", "bq");
// A printable character, since the end and detach requests carry this byte as a quoted text item
// of length one, while the log in and start replies carry it in the byte array.
const uint8_t kByte = 'y';

// What a request must have put into the record and its arrays.
struct Expected {
  uint32_t typ;
  int32_t cur;
  std::vector<int32_t> ints;
  std::string bytes;
  std::string text;
  // Rooms the request asks for in the reply: integers, bytes and text bytes. A 0 means that no
  // such output is prepared, and the test then expects its pointers not to be both set.
  int32_t o4l, o1l, osl;
};

// One round trip, run in field order: the request fills the client's area, serve_read looks at a
// copy of it, serve_reply writes through the client's own record, and read_reply takes the values
// out of that same area. The replies rely on the output rooms which the request set up, so a reply
// cannot be tried without its request.
struct Op {
  const char *name;
  std::function<int32_t(k2rwa *)> request;
  Expected expected;
  // The server reads the request back and checks what it got.
  std::function<void(k2rpc *)> serve_read;
  // The server fills the reply; the client reads it and checks.
  std::function<int32_t(k2rpc *)> serve_reply;
  std::function<void(k2rwa *)> read_reply;
};

// A null array gives an empty list whatever its count says, so an operation that sends no integers
// can be compared with {}.
std::vector<int32_t> Ints(const k2rpc &r) {
  return r.k2rpci4 == nullptr ? std::vector<int32_t>{}
                              : std::vector<int32_t>(r.k2rpci4, r.k2rpci4 + r.k2rpci4l);
}

// Checks the placement rule for the arrays: one that is present starts behind the record, inside
// the area and on a multiple of 4 bytes. Only the start is checked, not where the array ends.
void ExpectOffsets(const k2rwa &a) {
  const k2rpc &r = a.k2rwarpc;
  // The offsets count from the start of the whole area, so the lower bound of sizeof(k2rpc) keeps
  // the arrays off the record itself.
  const uint8_t *base = reinterpret_cast<const uint8_t *>(&a);
  const void *arrays[] = {r.k2rpci4, r.k2rpci1, r.k2rpcis, r.k2rpco4,
                          r.k2rpco4r, r.k2rpco1, r.k2rpco1r, r.k2rpcos, r.k2rpcosr};
  for (const void *p : arrays) {
    if (p == nullptr) continue;
    const ptrdiff_t off = static_cast<const uint8_t *>(p) - base;
    EXPECT_GE(off, static_cast<ptrdiff_t>(sizeof(k2rpc)));
    EXPECT_LT(off, static_cast<ptrdiff_t>(sizeof a));
    EXPECT_EQ(0, off % 4);
  }
}

std::vector<Op> Operations() {
  return {
      {"log in",
       [](k2rwa *a) {
         // The null second stamp still takes its two places as zeros, giving five integers, and
         // the null last text still takes its place as an empty pair of quotes, giving four items.
         // The reader goes by position, so neither may be left out.
         return k2mlgi(a, &kStamp1, 9, nullptr, &kNames, "conn", 4, nullptr, 0);
       },
       {K2_OP_LOGIN, 0, {0x11, 0x22, 9, 0, 0}, "", "\"SCOTT\"\"LINK'\"1\"\"conn\"\"\"", 3, 1, 292},
       [](k2rpc *r) {
         k2req q;
         ASSERT_EQ(0, k2ulgi(r, &q));
         EXPECT_EQ(0x11u, q.k2reqscn[0].k2scnbas);
         EXPECT_EQ(0x22u, q.k2reqscn[0].k2scnwrp);
         EXPECT_EQ(9, q.k2reqwrd[0]);
         // The names come back without quotes or marks: LINK'"1 in the message is again the six
         // bytes LINK"1, and the length counts those.
         EXPECT_EQ("SCOTT", S(q.k2reqnam.k2nam1, q.k2reqnam.k2nam1l));
         EXPECT_EQ("LINK\"1", S(q.k2reqnam.k2nam2, q.k2reqnam.k2nam2l));
         EXPECT_EQ("conn", S(q.k2reqtxt, q.k2reqtxl));
         EXPECT_EQ(0u, q.k2reqopl);
       },
       [](k2rpc *r) {
         // The reply takes three integers, the two halves of the stamp and then 77, which is the
         // room of 3 that the request asked for. The quote in DB'X tests that reply text is marked
         // and restored like request text.
         const k2nam back{"REMOTE", 6, "DB'X", 4};
         return k2mlgo(r, &back, kByte, &kStamp2, 77);
       },
       [](k2rwa *a) {
         k2nam n{};
         uint8_t b = 0;
         k2scn s{};
         int32_t third = 0;
         ASSERT_EQ(0, k2ulgo(a, &n, &b, &s, &third));
         EXPECT_EQ("REMOTE", S(n.k2nam1, n.k2nam1l));
         EXPECT_EQ("DB'X", S(n.k2nam2, n.k2nam2l));
         EXPECT_EQ(kByte, b);
         EXPECT_EQ(0x33u, s.k2scnbas);
         EXPECT_EQ(0x44u, s.k2scnwrp);
         EXPECT_EQ(77, third);
       }},
      {"begin, identifier of the database's own kind",
       [](k2rwa *a) { return k2mbgi(a, &kOwnXid, &kStamp1, 5); },
       {K2_OP_BEGIN, 0, {static_cast<int32_t>(K2_XID_OWN), 2, 0x11, 0x22, 5}, "BR",
        "\"glob''al\"", 3, 0, 0},
       [](k2rpc *r) {
         k2req q;
         ASSERT_EQ(0, k2ubgi(r, &q));
         // Comparing the full structure means the reader must also clear what lies behind the
         // identifier's own bytes, not just fill in the parts that travelled.
         EXPECT_EQ(0, memcmp(&kOwnXid, &q.k2reqxid, sizeof kOwnXid));
         EXPECT_EQ(5, q.k2reqwrd[0]);
         EXPECT_EQ(0x22u, q.k2reqscn[0].k2scnwrp);
       },
       [](k2rpc *r) { return k2mbgo(r, &kStamp2); },
       [](k2rwa *a) {
         k2scn s{};
         ASSERT_EQ(0, k2ubgo(a, &s));
         EXPECT_EQ(0x33u, s.k2scnbas);
         EXPECT_EQ(0x44u, s.k2scnwrp);
       }},
      {"recover, another kind of identifier",
       [](k2rwa *a) { return k2mrei(a, &kOtherXid, 3, nullptr); },
       {K2_OP_RECOVER, 0, {7, 2, 3, 0, 0}, "gtridbq", "", 3, 0, 0},
       [](k2rpc *r) {
         k2req q;
         ASSERT_EQ(0, k2urei(r, &q));
         // Only the branch length travels beside the format here, so the reader works out the
         // other one: seven bytes less a branch of 2 leaves a global part of 5.
         EXPECT_EQ(0, memcmp(&kOtherXid, &q.k2reqxid, sizeof kOtherXid));
         EXPECT_EQ(3, q.k2reqwrd[0]);
       },
       [](k2rpc *r) { return k2mreo(r, 12, &kStamp1); },
       [](k2rwa *a) {
         int32_t w = 0;
         k2scn s{};
         ASSERT_EQ(0, k2ureo(a, &w, &s));
         EXPECT_EQ(12, w);
         EXPECT_EQ(0x11u, s.k2scnbas);
       }},
      {"end with a byte and a text",
       [](k2rwa *a) { return k2meni(a, 4, &kStamp2, &kByte, "why", 3); },
       {K2_OP_END, 0, {4, 0x33, 0x44}, "", "\"y\"\"why\"", 3, 0, 0},
       [](k2rpc *r) {
         k2req q;
         ASSERT_EQ(0, k2ueni(r, &q));
         EXPECT_EQ(4, q.k2reqwrd[0]);
         // The presence flag, not the value of the byte, tells whether a byte was given. It
         // follows from the first text item being there.
         EXPECT_EQ(1, q.k2reqhbt);
         EXPECT_EQ(kByte, q.k2reqbyt);
         EXPECT_EQ("why", S(q.k2reqtxt, q.k2reqtxl));
       },
       [](k2rpc *r) { return k2meno(r, 8, &kStamp2); },
       [](k2rwa *a) {
         int32_t w = 0;
         k2scn s{};
         ASSERT_EQ(0, k2ueno(a, &w, &s));
         EXPECT_EQ(8, w);
         EXPECT_EQ(0x44u, s.k2scnwrp);
       }},
      {"end alone",
       [](k2rwa *a) { return k2meni(a, 4, nullptr, nullptr, nullptr, 0); },
       {K2_OP_END, 0, {4, 0, 0}, "", "", 3, 0, 0},
       [](k2rpc *r) {
         k2req q;
         ASSERT_EQ(0, k2ueni(r, &q));
         // With neither byte nor text the request has no text array at all, and the reader reports
         // this as flag 0 and a null pointer, not as an empty text.
         EXPECT_EQ(0, q.k2reqhbt);
         EXPECT_EQ(nullptr, q.k2reqtxt);
       },
       [](k2rpc *r) { return k2meno(r, 1, nullptr); },
       [](k2rwa *a) {
         int32_t w = 0;
         ASSERT_EQ(0, k2ueno(a, &w, nullptr));
         EXPECT_EQ(1, w);
       }},
      {"status",
       [](k2rwa *a) { return k2mgsi(a, &kOwnXid); },
       {K2_OP_STATUS, 0, {static_cast<int32_t>(K2_XID_OWN), 2}, "BR", "\"glob''al\"", 2, 0, 0},
       [](k2rpc *r) {
         k2req q;
         ASSERT_EQ(0, k2ugsi(r, &q));
         EXPECT_EQ(0, memcmp(&kOwnXid, &q.k2reqxid, sizeof kOwnXid));
       },
       [](k2rpc *r) { return k2mgso(r, &kStamp1); },
       [](k2rwa *a) {
         k2scn s{};
         ASSERT_EQ(0, k2ugso(a, &s));
         EXPECT_EQ(0x22u, s.k2scnwrp);
       }},
      {"execute under a branch",
       [](k2rwa *a) {
         // The first word does not go among the integers: 6 travels as k2rpccur, and only 1 and 2
         // lead the integer array.
         const int32_t words[3] = {6, 1, 2};
         return k2mexi(a, words, &kStamp1, &kStamp2);
       },
       {K2_OP_EXECUTE, 6, {1, 2, 0x11, 0x22, 0x33, 0x44}, "", "", 2, 0, 0},
       [](k2rpc *r) {
         // K2_OP_EXECUTE is also the operation of the start and detach requests, so k2rpctyp alone
         // does not tell the three apart and the caller has to pick the matching reader.
         k2req q;
         ASSERT_EQ(0, k2uexi(r, &q));
         EXPECT_EQ(6, q.k2reqcur);
         // The words keep the index they had in the caller's array, so the two that travelled come
         // back at 1 and 2, while the first is found in k2reqcur.
         EXPECT_EQ(1, q.k2reqwrd[1]);
         EXPECT_EQ(2, q.k2reqwrd[2]);
         EXPECT_EQ(0x44u, q.k2reqscn[1].k2scnwrp);
       },
       [](k2rpc *r) { return k2mexo(r, &kStamp2); },
       [](k2rwa *a) {
         k2scn s{};
         ASSERT_EQ(0, k2uexo(a, &s));
         EXPECT_EQ(0x33u, s.k2scnbas);
       }},
      {"start under a manager with the extra word",
       [](k2rwa *a) {
         // The flag before 99 decides whether the extra word travels. With it the request has
         // eight integers and asks for five back; without it, seven and four. Missing names are
         // sent as two empty items, so "t" stays the third item.
         return k2mxasi(a, 1, 2, &kStamp1, &kOtherXid, 1, 99, nullptr, "t", 1);
       },
       {K2_OP_EXECUTE, 0, {1, 2, 0x11, 0x22, 7, 5, 2, 99}, "gtridbq", "\"\"\"\"\"t\"", 5, 1, 292},
       [](k2rpc *r) {
         k2req q;
         ASSERT_EQ(0, k2uxasi(r, &q));
         // Here both lengths travel, 7, 5, 2 for format, global and branch, unlike in the recover
         // request, which sends the branch length alone.
         EXPECT_EQ(0, memcmp(&kOtherXid, &q.k2reqxid, sizeof kOtherXid));
         EXPECT_EQ(1, q.k2reqext);
         EXPECT_EQ(99, q.k2reqxwd);
         EXPECT_EQ(0u, q.k2reqnam.k2nam1l);
         EXPECT_EQ("t", S(q.k2reqtxt, q.k2reqtxl));
       },
       [](k2rpc *r) { return k2mxaso(r, &kNames, kByte, &kStamp2, 5, 6, 1, 42); },
       [](k2rwa *a) {
         k2nam n{};
         uint8_t b = 0;
         k2scn s{};
         int32_t w1 = 0, w2 = 0, x = 0;
         // The flag passed to the reader must match the one used in the request, since it decides
         // whether a fifth integer is required in the reply.
         ASSERT_EQ(0, k2uxaso(a, &n, &b, &s, &w1, &w2, 1, &x));
         EXPECT_EQ("LINK\"1", S(n.k2nam2, n.k2nam2l));
         EXPECT_EQ(0x33u, s.k2scnbas);
         EXPECT_EQ(5, w1);
         EXPECT_EQ(6, w2);
         EXPECT_EQ(42, x);
       }},
      {"start under a manager without it",
       [](k2rwa *a) {
         // The 99 is passed but the flag is 0, so it must not appear among the integers: they end
         // with the branch length.
         return k2mxasi(a, 1, 2, nullptr, &kOtherXid, 0, 99, &kNames, nullptr, 0);
       },
       {K2_OP_EXECUTE, 0, {1, 2, 0, 0, 7, 5, 2}, "gtridbq", "\"SCOTT\"\"LINK'\"1\"\"\"", 4, 1,
        292},
       [](k2rpc *r) {
         k2req q;
         ASSERT_EQ(0, k2uxasi(r, &q));
         EXPECT_EQ(0, q.k2reqext);
         EXPECT_EQ("SCOTT", S(q.k2reqnam.k2nam1, q.k2reqnam.k2nam1l));
       },
       [](k2rpc *r) { return k2mxaso(r, &kNames, kByte, &kStamp2, 5, 6, 0, 0); },
       [](k2rwa *a) {
         // Starts at 0 so that the 1 checked below can only have come from the reader, which gives
         // that value when the reply has no extra word.
         int32_t x = 0;
         ASSERT_EQ(0, k2uxaso(a, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &x));
         EXPECT_EQ(1, x);
       }},
      {"detach under a manager",
       [](k2rwa *a) {
         // The request asks for the same rooms as a start with the extra word (5, 1 and 292),
         // although the reply read back below is just two integers. A reply may therefore use less
         // than its room.
         return k2mxadi(a, 3, 4, &kStamp2, 1, 8, &kByte, "tx", 2, "buf'", 4);
       },
       {K2_OP_EXECUTE, 0, {3, 4, 0x33, 0x44, 8}, "", "\"y\"\"tx\"\"buf''\"", 5, 1, 292},
       [](k2rpc *r) {
         k2req q;
         ASSERT_EQ(0, k2uxadi(r, &q));
         EXPECT_EQ(1, q.k2reqext);
         EXPECT_EQ(8, q.k2reqxwd);
         EXPECT_EQ(kByte, q.k2reqbyt);
         EXPECT_EQ("tx", S(q.k2reqtxt, q.k2reqtxl));
         EXPECT_EQ("buf'", S(q.k2reqopt, q.k2reqopl));
       },
       [](k2rpc *r) { return k2mdcso(r, 21, 22); },
       [](k2rwa *a) {
         int32_t w1 = 0, w2 = 0;
         ASSERT_EQ(0, k2udcso(a, &w1, &w2));
         EXPECT_EQ(21, w1);
         EXPECT_EQ(22, w2);
       }},
  };
}

TEST(DistributedCalls, EachRequestIsItsBytesAndReadsBackOnTheServer) {
  for (Op &op : Operations()) {
    SCOPED_TRACE(op.name);
    auto area = std::make_unique<k2rwa>();
    // The area is filled with a nonzero pattern first, so a field of the record that the request
    // forgets to set shows as garbage and not as a convenient zero.
    memset(area.get(), 0xAB, sizeof *area);
    // The request.
    const int32_t written = op.request(area.get());
    k2rpc &r = area->k2rwarpc;
    const Expected &x = op.expected;
    EXPECT_EQ(x.typ, r.k2rpctyp);
    EXPECT_EQ(x.cur, r.k2rpccur);
    EXPECT_EQ(x.ints, Ints(r));
    EXPECT_EQ(x.bytes, r.k2rpci1 == nullptr ? "" : S(reinterpret_cast<char *>(r.k2rpci1),
                                                     static_cast<uint32_t>(r.k2rpci1l)));
    // A request returns the length of its text as it travels, quotes and marks included: the
    // status request gives 10 for "glob''al" although the global part has 7 bytes.
    EXPECT_EQ(static_cast<int32_t>(x.text.size()), written);
    EXPECT_EQ(x.text, r.k2rpcis == nullptr ? "" : S(r.k2rpcis, static_cast<uint32_t>(r.k2rpcisl)));
    EXPECT_EQ(x.o4l, r.k2rpco4l);
    EXPECT_EQ(x.o1l, r.k2rpco1l);
    EXPECT_EQ(x.osl, r.k2rpcosl);
    EXPECT_EQ(x.o4l != 0, r.k2rpco4 != nullptr && r.k2rpco4r != nullptr);
    EXPECT_EQ(x.o1l != 0, r.k2rpco1 != nullptr && r.k2rpco1r != nullptr);
    EXPECT_EQ(x.osl != 0, r.k2rpcos != nullptr && r.k2rpcosr != nullptr);
    ExpectOffsets(*area);

    // The server reads a copy of what travelled: the inputs, and the
    // outputs' rooms.
    auto server = std::make_unique<k2rwa>();
    // The input pointers in the copied record still point into the client's area and are moved
    // below. The output pointers are not moved, so the copy serves for reading only and the reply
    // has to go through r.
    memcpy(server.get(), area.get(), sizeof *area);
    k2rpc &s = server->k2rwarpc;
    // Keeps an array's distance from the start of its area and applies it to the copy's start. A
    // null pointer stays null, because an absent input must still look absent to the server.
    const auto move = [&](auto *p) {
      using T = decltype(p);
      return p == nullptr ? p
                          : reinterpret_cast<T>(reinterpret_cast<uint8_t *>(server.get()) +
                                                (reinterpret_cast<uint8_t *>(p) -
                                                 reinterpret_cast<uint8_t *>(area.get())));
    };
    s.k2rpci4 = move(s.k2rpci4);
    s.k2rpci1 = move(s.k2rpci1);
    s.k2rpcis = move(s.k2rpcis);
    // A failed ASSERT inside these functions leaves only the function itself, so the loop goes on
    // to the reply and to the next operation.
    op.serve_read(&s);

    // The server's reply into the client's prepared outputs.
    ASSERT_EQ(0, op.serve_reply(&r));
    op.read_reply(area.get());
  }
}

TEST(DistributedCalls, RepliesThatDoNotFitTheirOperationGive2072) {
  auto area = std::make_unique<k2rwa>();
  k2rpc &r = area->k2rwarpc;
  const k2nam two{"A", 1, "B", 1};
  // Too few integers, for each operation that reads them.
  struct Short {
    const char *what;
    std::function<void(k2rwa *)> request;
    // The largest integer count that must still be refused. The loop tries it and then one more,
    // which must be accepted, so both sides of the limit are pinned: for "end", 2 fails and 3
    // passes.
    int32_t returned;
    std::function<int32_t(k2rwa *)> reply;
  };
  const Short shorts[] = {
      {"end", [](k2rwa *a) { k2meni(a, 1, nullptr, nullptr, nullptr, 0); }, 2,
       [](k2rwa *a) { return k2ueno(a, nullptr, nullptr); }},
      {"recover", [](k2rwa *a) { k2mrei(a, &kOtherXid, 1, nullptr); }, 2,
       [](k2rwa *a) { return k2ureo(a, nullptr, nullptr); }},
      {"status", [](k2rwa *a) { k2mgsi(a, &kOtherXid); }, 1,
       [](k2rwa *a) { return k2ugso(a, nullptr); }},
      {"execute",
       [](k2rwa *a) {
         const int32_t w[3] = {1, 0, 0};
         k2mexi(a, w, nullptr, nullptr);
       },
       1, [](k2rwa *a) { return k2uexo(a, nullptr); }},
      {"branch status pair", [](k2rwa *a) { k2mgsi(a, &kOtherXid); }, 1,
       [](k2rwa *a) { return k2udcso(a, nullptr, nullptr); }},
  };
  for (const Short &c : shorts) {
    SCOPED_TRACE(c.what);
    // The request is made again for each case because it sets up the output rooms and the returned
    // count that the next lines write to. The integers are not filled in, since only their count
    // matters here.
    c.request(area.get());
    *r.k2rpco4r = static_cast<uint16_t>(c.returned);
    EXPECT_EQ(K2_E_FIT, c.reply(area.get()));
    *r.k2rpco4r = static_cast<uint16_t>(c.returned + 1);
    EXPECT_EQ(0, c.reply(area.get()));
  }

  // Log in: two integers, no byte, no text, three items, or items that
  // stop short of the text's end.
  const auto login = [&](int32_t ints, int32_t bytes, const std::string &text) {
    // A fresh request per call restores the record, so the cases do not depend on their order. The
    // text is copied without a length check and has to stay within the 292 bytes asked for.
    k2mlgi(area.get(), nullptr, 0, nullptr, &two, "", 0, nullptr, 0);
    *r.k2rpco4r = static_cast<uint16_t>(ints);
    r.k2rpco1[0] = 1;
    *r.k2rpco1r = static_cast<uint16_t>(bytes);
    memcpy(r.k2rpcos, text.data(), text.size());
    *r.k2rpcosr = static_cast<uint16_t>(text.size());
    k2nam n;
    return k2ulgo(area.get(), &n, nullptr, nullptr, nullptr);
  };
  EXPECT_EQ(0, login(3, 1, "\"A\"\"B\""));
  EXPECT_EQ(K2_E_FIT, login(2, 1, "\"A\"\"B\""));
  EXPECT_EQ(K2_E_FIT, login(3, 0, "\"A\"\"B\""));
  EXPECT_EQ(K2_E_FIT, login(3, 1, ""));
  EXPECT_EQ(K2_E_FIT, login(3, 1, "\"A\"\"B\"\"C\""));
  EXPECT_EQ(K2_E_FIT, login(3, 1, "\"A\"\"B\"x"));
  EXPECT_EQ(K2_E_FIT, login(3, 1, "\"A\"\"B"));
  // The second item has no opening quote: after "A" the reader meets a B where an item must begin.
  EXPECT_EQ(K2_E_FIT, login(3, 1, "\"A\"B\""));
  // Start: four integers without the extra word, five with it.
  k2mxasi(area.get(), 0, 0, nullptr, &kOtherXid, 1, 0, nullptr, nullptr, 0);
  *r.k2rpco4r = 4;
  r.k2rpco1[0] = 1;
  *r.k2rpco1r = 1;
  memcpy(r.k2rpcos, "\"\"\"\"", 4);
  *r.k2rpcosr = 4;
  // The same four integers are refused or accepted depending only on the flag given to the reader,
  // as the reply itself does not say which form it has.
  EXPECT_EQ(K2_E_FIT, k2uxaso(area.get(), nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr));
  EXPECT_EQ(0, k2uxaso(area.get(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr));

  // A begin reply without the mark leaves the stamp as it was.
  k2mbgi(area.get(), &kOtherXid, nullptr, 0);
  // The first integer of a begin reply is the mark and 5 is not its value. The call still returns
  // 0, so the return code does not tell a caller whether the stamp was taken.
  r.k2rpco4[0] = 5;
  *r.k2rpco4r = 3;
  k2scn s{1, 2};
  EXPECT_EQ(0, k2ubgo(area.get(), &s));
  EXPECT_EQ(1u, s.k2scnbas);
}

TEST(DistributedCalls, RequestsThatDoNotFitTheirOperationGive2072) {
  auto area = std::make_unique<k2rwa>();
  k2rpc &r = area->k2rwarpc;
  k2req q;
  k2mlgi(area.get(), nullptr, 0, nullptr, &kNames, "x", 1, nullptr, 0);
  r.k2rpci4l = 4;
  EXPECT_EQ(K2_E_FIT, k2ulgi(&r, &q));
  k2mlgi(area.get(), nullptr, 0, nullptr, &kNames, "x", 1, nullptr, 0);
  // The three bytes are the two quotes of the empty fourth item and the closing quote of "x", so
  // the third item is left open as well.
  r.k2rpcisl -= 3;  // the fourth item cut off
  EXPECT_EQ(K2_E_FIT, k2ulgi(&r, &q));
  // An identifier whose branch length does not match its bytes.
  k2mgsi(area.get(), &kOwnXid);
  // The identifier sent two branch bytes, "BR", so a stated length of 3 contradicts the byte
  // array.
  r.k2rpci4[1] = 3;
  EXPECT_EQ(K2_E_FIT, k2ugsi(&r, &q));
  k2mgsi(area.get(), &kOtherXid);
  // "gtrid" and "bq" make seven bytes for both parts, so a branch of 70 would leave a negative
  // global length. The reader must refuse this before it copies anything.
  r.k2rpci4[1] = 70;
  EXPECT_EQ(K2_E_FIT, k2ugsi(&r, &q));
  // An end whose first item is longer than one byte.
  k2meni(area.get(), 0, nullptr, &kByte, "x", 1);
  memcpy(r.k2rpcis, "\"ab\"\"x\"", 7);
  // Two items, "ab" with its quotes taking 4 bytes and "x" taking 3. The text itself is well
  // formed, so the refusal comes from the first item having two bytes where one is expected.
  r.k2rpcisl = 7;
  EXPECT_EQ(K2_E_FIT, k2ueni(&r, &q));
  const int32_t w[3] = {1, 0, 0};
  k2mexi(area.get(), w, nullptr, nullptr);
  // An execute request has six integers, two words and two stamps of two halves, so 5 cuts off the
  // last half.
  r.k2rpci4l = 5;
  EXPECT_EQ(K2_E_FIT, k2uexi(&r, &q));
}

TEST(DistributedCalls, ReplyTextLongerThanItsRoomGives2072) {
  auto area = std::make_unique<k2rwa>();
  k2mlgi(area.get(), nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, 0);
  k2rpc &r = area->k2rwarpc;
  // 292 bytes of room: two items of 143 and 144 bytes need 291; quotes
  // inside count twice.
  const std::string a(143, 'a'), b(144, 'b'), q(144, '\'');
  k2nam fits{a.data(), 143, b.data(), 144};
  EXPECT_EQ(0, k2mlgo(&r, &fits, 1, nullptr, 0));
  EXPECT_EQ(291, *r.k2rpcosr);
  k2nam over{a.data(), 143, q.data(), 144};
  EXPECT_EQ(K2_E_FIT, k2mlgo(&r, &over, 1, nullptr, 0));
  // The text fits again, but a log in reply needs three integers. The room for integers is checked
  // on its own and not implied by the text's.
  r.k2rpco4l = 2;
  EXPECT_EQ(K2_E_FIT, k2mlgo(&r, &fits, 1, nullptr, 0));
}

TEST(DistributedCalls, ArraysThatWouldPassTheAreaStayUnplaced) {
  auto area = std::make_unique<k2rwa>();
  // Four long items need more than the area's room: the text is not placed.
  const std::string big(1000, 'n');
  const k2nam names{big.data(), 1000, big.data(), 1000};
  // The call returns the number of text bytes written, so there is no separate error code for a
  // text that found no room. A caller has to look at k2rpcis to notice it.
  EXPECT_EQ(0, k2mlgi(area.get(), nullptr, 0, nullptr, &names, big.data(), 1000, nullptr, 0));
  const k2rpc &r = area->k2rwarpc;
  EXPECT_EQ(nullptr, r.k2rpcis);
  EXPECT_EQ(0, r.k2rpcisl);
  EXPECT_NE(nullptr, r.k2rpci4);
  // The outputs reuse the area after the record and are placed.
  EXPECT_NE(nullptr, r.k2rpcos);
  // The reply arrays start directly behind the record, in space the inputs also use, so a server
  // working in the same area must be done with the inputs before it writes a reply.
  EXPECT_EQ(sizeof(k2rpc), static_cast<size_t>(reinterpret_cast<const uint8_t *>(r.k2rpco4) -
                                                reinterpret_cast<const uint8_t *>(area.get())));
}

}  // namespace

namespace {

// Collects what the list callbacks of k2udio deliver, in order, as
// "list:integer,byte,number,number". An absent entry arrives as a null pointer and is kept as
// "list:none", so its position in the list is not lost.
struct Entries {
  std::vector<std::string> got;
  static void take(void *ctx, const k2dent *e, const char *list) {
    Entries *x = static_cast<Entries *>(ctx);
    if (e == nullptr) {
      x->got.push_back(std::string(list) + ":none");
      return;
    }
    char buf[128];
    snprintf(buf, sizeof buf, "%s:%d,%c,%g,%g", list, e->k2dentval, e->k2dentbyt, e->k2dentn1,
             e->k2dentn2);
    x->got.push_back(buf);
  }
  static void first(void *ctx, const k2dent *e) { take(ctx, e, "1"); }
  static void second(void *ctx, const k2dent *e) { take(ctx, e, "2"); }
};

// The second entry of the first list is marked absent, so its zeros must not travel. The second
// list is passed with a null presence array, which means that its entries are present.
const int32_t kFigures[4] = {10, 20, 30, 40};
const k2dent kList1[2] = {{5, 'a', 1.5, -2.25}, {0, 0, 0, 0}};
const uint8_t kPresent1[2] = {1, 0};
const k2dent kList2[1] = {{6, 'b', 100, 0.001}};

TEST(DistributedCalls, ADescribeAsksForItsOutputsAndReadsItsListsBack) {
  auto area = std::make_unique<k2rwd>();
  k2rpc &r = area->k2rwdrpc;
  ASSERT_EQ(0, k2mdii(area.get(), 0, 0x1234));
  EXPECT_EQ(0x1234, r.k2rpccur);
  EXPECT_EQ(0u, r.k2rpctyp);
  ASSERT_EQ(1, r.k2rpci1l);
  EXPECT_EQ(1, r.k2rpci1[0]);
  EXPECT_EQ(nullptr, r.k2rpci4);
  EXPECT_EQ(K2_DESCRIBE_INTS, r.k2rpco4l);
  EXPECT_EQ(K2_DESCRIBE_BYTES, r.k2rpco1l);
  ASSERT_NE(nullptr, r.k2rpco4);
  ASSERT_NE(nullptr, r.k2rpco1r);
  // The byte count is two bytes long and must end inside the area too. The cast comes before the
  // addition, so 2 counts bytes and not elements.
  EXPECT_LE(reinterpret_cast<uint8_t *>(r.k2rpco1r) + 2,
            reinterpret_cast<uint8_t *>(area.get()) + sizeof *area);
  k2req q;
  ASSERT_EQ(0, k2udii(&r, &q));
  EXPECT_EQ(0x1234, q.k2reqcur);

  for (int level : {4, 5}) {
    SCOPED_TRACE(level);
    k2mdii(area.get(), 0, 1);
    ASSERT_EQ(0, k2mdio(&r, level, kFigures, 7, kList1, kPresent1, 2, kList2, nullptr, 1));
    // The integers: the figures, then each present entry's integer (and
    // at level 5 the lists' counts before their entries).
    const std::vector<int32_t> ints(r.k2rpco4, r.k2rpco4 + *r.k2rpco4r);
    // At level 5 the first list's count is 2 although a single integer follows it, because the
    // absent entry is counted but sends none. At level 4 the counts travel in the byte array
    // instead.
    EXPECT_EQ(level < 5 ? std::vector<int32_t>({10, 20, 30, 40, 5, 6})
                        : std::vector<int32_t>({10, 20, 30, 40, 2, 5, 1, 6}),
              ints);
    // The bytes: 1, the flag, (the count,) the first entry's flag and byte
    // and 1.5 as a database number (C1 02 33 after its length).
    const std::vector<uint8_t> head(r.k2rpco1, r.k2rpco1 + 10);
    if (level < 5)
      EXPECT_EQ((std::vector<uint8_t>{1, 7, 2, 1, 'a', 3, 0xC1, 0x02, 0x33, 4}), head);
    else
      EXPECT_EQ((std::vector<uint8_t>{1, 7, 1, 'a', 3, 0xC1, 0x02, 0x33, 4, 0x3E}), head);
    k2dfig fig{};
    Entries e;
    ASSERT_EQ(0, k2udio(area.get(), level, &fig, Entries::first, Entries::second, &e));
    // The four integers land in fields of differing types: the first and third become
    // floating-point, the second and fourth stay integers.
    EXPECT_EQ(10.0, fig.k2dfig1);
    EXPECT_EQ(20, fig.k2dfig2);
    EXPECT_EQ(30.0, fig.k2dfig3);
    EXPECT_EQ(40, fig.k2dfig4);
    EXPECT_EQ(7, fig.k2dfigflg);
    EXPECT_EQ((std::vector<std::string>{"1:5,a,1.5,-2.25", "1:none", "2:6,b,100,0.001"}), e.got);
  }

  // An operation other than 0 asks for a byte and two integers.
  k2mdii(area.get(), 3, 9);
  EXPECT_EQ(3u, r.k2rpctyp);
  EXPECT_EQ(2, r.k2rpco4l);
  EXPECT_EQ(1, r.k2rpco1l);
  r.k2rpco1[0] = 1;
  *r.k2rpco1r = 1;
  r.k2rpco4[0] = 8;
  r.k2rpco4[1] = 9;
  *r.k2rpco4r = 2;
  k2dfig fig{};
  // Null callbacks are accepted here because this form of the reply has no lists. It fills only
  // the first two figures.
  ASSERT_EQ(0, k2udio(area.get(), 4, &fig, nullptr, nullptr, nullptr));
  EXPECT_EQ(8.0, fig.k2dfig1);
  EXPECT_EQ(9, fig.k2dfig2);
  *r.k2rpco4r = 1;
  EXPECT_EQ(K2_E_FIT, k2udio(area.get(), 4, &fig, nullptr, nullptr, nullptr));
}

TEST(DistributedCalls, ADescribeReplyWhoseListsRunPastWhatCameBackGives2072) {
  auto area = std::make_unique<k2rwd>();
  k2rpc &r = area->k2rwdrpc;
  struct Case {
    const char *what;
    int level;
    std::function<void(k2rpc &)> spoil;
  };
  const Case cases[] = {
      {"first byte not 1", 4, [](k2rpc &x) { x.k2rpco1[0] = 2; }},
      {"the last number cut short", 4, [](k2rpc &x) { --*x.k2rpco1r; }},
      {"the last entry's integer missing", 4, [](k2rpc &x) { --*x.k2rpco4r; }},
      {"figures missing", 4, [](k2rpc &x) { *x.k2rpco4r = 3; }},
      {"a byte count of more entries than came", 4, [](k2rpc &x) { x.k2rpco1[2] = 200; }},
      {"an integer count of more entries than came", 5, [](k2rpc &x) { x.k2rpco4[4] = 1000; }},
      {"a negative count", 5, [](k2rpc &x) { x.k2rpco4[4] = -1; }},
      {"no bytes at all", 4, [](k2rpc &x) { *x.k2rpco1r = 0; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    k2mdii(area.get(), 0, 1);
    ASSERT_EQ(0, k2mdio(&r, c.level, kFigures, 7, kList1, kPresent1, 2, kList2, nullptr, 1));
    c.spoil(r);
    Entries e;
    // These values differ from those in the reply (2 here, 20 there), so a figure stored before
    // the reply was found bad would be noticed. The reader therefore has to check the whole reply,
    // lists included, before it hands out anything.
    k2dfig fig{1.0, 2, 3.0, 4, 5};
    EXPECT_EQ(K2_E_FIT, k2udio(area.get(), c.level, &fig, Entries::first, Entries::second, &e));
    // No callback saw any of it, and the figures are as they were.
    EXPECT_TRUE(e.got.empty());
    EXPECT_EQ(2, fig.k2dfig2);
  }
  // A reply that does not fit its outputs' rooms is refused by the server.
  k2mdii(area.get(), 0, 1);
  // The first list's first entry alone runs past ten bytes, so the server has to measure against
  // k2rpco1l and refuse rather than write on.
  r.k2rpco1l = 10;
  EXPECT_EQ(K2_E_FIT, k2mdio(&r, 4, kFigures, 7, kList1, kPresent1, 2, kList2, nullptr, 1));
  k2req q;
  // The describe request carries a single byte that must be 1, and the server's reader turns down
  // any other value.
  r.k2rpci1[0] = 0;
  EXPECT_EQ(K2_E_FIT, k2udii(&r, &q));
}

TEST(DistributedCalls, ADamagedOneByteNumberIsReadWithinTheBytesThatCame) {
  // The reply's bytes in a block of exactly their length: an entry whose
  // two numbers are each one byte that is neither zero nor an infinity;
  // the first time the last of them is the block's last byte (and the
  // second list's count is missing), then the count follows.
  auto area = std::make_unique<k2rwd>();
  k2rpc &r = area->k2rwdrpc;
  k2mdii(area.get(), 0, 1);
  const uint8_t reply[] = {1, 7, 1, 1, 'a', 1, 0x07, 1, 0x07, 0};
  int32_t ints[5] = {10, 20, 30, 40, 5};
  for (uint16_t n : {static_cast<uint16_t>(sizeof reply - 1), static_cast<uint16_t>(sizeof reply)}) {
    SCOPED_TRACE(n);
    // The block has exactly n bytes, so a read past the reply leaves the allocation, where a
    // memory checker can see it. Inside the larger area such a read would go unnoticed.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[n]);
    memcpy(bytes.get(), reply, n);
    uint16_t nb = n, ni = 5;
    // The record is pointed at this block and at local counters for the length of the call. They
    // are set anew on each pass, since the block is gone when the pass ends.
    r.k2rpco1 = bytes.get();
    r.k2rpco1l = n;
    r.k2rpco1r = &nb;
    r.k2rpco4 = ints;
    r.k2rpco4l = 5;
    r.k2rpco4r = &ni;
    Entries e;
    const int32_t got = k2udio(area.get(), 4, nullptr, Entries::first, Entries::second, &e);
    // The short reply has a complete entry, yet nothing may be delivered: the count of the second
    // list is missing, which makes the whole reply unfit.
    if (n < sizeof reply) {
      EXPECT_EQ(K2_E_FIT, got);
      EXPECT_TRUE(e.got.empty());
    } else {
      ASSERT_EQ(0, got);
      ASSERT_EQ(1u, e.got.size());
      // Only the integer and the byte are compared. What a damaged number turns into is left open;
      // the test asks just that reading it stays within its one byte.
      EXPECT_EQ(0u, e.got[0].find("1:5,a,"));
    }
  }
}

TEST(DistributedCalls, ADebugRequestCarriesItsValuesLessTheBaseAndClipped) {
  auto area = std::make_unique<k2rwa>();
  k2rpc &r = area->k2rwarpc;
  const int32_t values[3] = {300, 5, -4};
  ASSERT_EQ(0, k2mdbgi(area.get(), 0, 9, values, 3, 2, 77));
  EXPECT_EQ(0u, r.k2rpctyp);
  // The integers are the values less the base of 2: 300, 5 and -4 become 298, 3 and -6.
  EXPECT_EQ((std::vector<int32_t>{298, 3, -6}), Ints(r));
  ASSERT_EQ(3, r.k2rpci1l);
  // The bytes come from the values before the base is taken off, limited to 0 through 255: 300
  // gives 255, 5 stays 5 and not 3, and -4 gives 0.
  EXPECT_EQ((std::vector<uint8_t>{255, 5, 0}), std::vector<uint8_t>(r.k2rpci1, r.k2rpci1 + 3));
  ASSERT_EQ(8, r.k2rpcisl);
  int32_t base = 0, word = 0;
  // The text array holds raw binary here, two 4-byte integers without quotes, so it is copied out
  // and not read as items.
  memcpy(&base, r.k2rpcis, 4);
  memcpy(&word, r.k2rpcis + 4, 4);
  EXPECT_EQ(2, base);
  EXPECT_EQ(77, word);
  EXPECT_EQ(1, r.k2rpco1l);
  EXPECT_EQ(K2_DEBUG_TEXT, r.k2rpcosl);
  EXPECT_EQ(nullptr, r.k2rpco4);
  k2req q;
  // The reader is given no capacity for this array, so it must have room for K2_DEBUG_MAX values,
  // the most a request can carry.
  int32_t back[K2_DEBUG_MAX];
  int32_t n = 0;
  ASSERT_EQ(0, k2udbgi(&r, &q, back, &n));
  // The exact values return by adding the base to the integers, 298 + 2 = 300. The clipped bytes
  // could not give back 300 or -4.
  EXPECT_EQ((std::vector<int32_t>{300, 5, -4}), std::vector<int32_t>(back, back + n));
  EXPECT_EQ(2, q.k2reqwrd[0]);
  EXPECT_EQ(77, q.k2reqwrd[1]);
  ASSERT_EQ(0, k2mdbgo(&r, "trace", 5, 3));
  const char *text = nullptr;
  uint32_t textl = 0;
  uint8_t byte = 0;
  ASSERT_EQ(0, k2udbgo(area.get(), &text, &textl, &byte));
  EXPECT_EQ("trace", S(text, textl));
  EXPECT_EQ(3, byte);
  *r.k2rpcosr = 0;
  EXPECT_EQ(K2_E_FIT, k2udbgo(area.get(), &text, &textl, &byte));

  // 800 values fill the area with the base and the word; more are cut.
  std::vector<int32_t> many(900, 1);
  // Surplus values are dropped and the call still returns 0. At 800 values the integers take 3200
  // bytes, the clipped bytes 800 and the base and word 8, together 4008.
  ASSERT_EQ(0, k2mdbgi(area.get(), 0, 0, many.data(), 900, 0, 0));
  EXPECT_EQ(K2_DEBUG_MAX, r.k2rpci4l);
  EXPECT_NE(nullptr, r.k2rpci4);
  EXPECT_NE(nullptr, r.k2rpci1);
  EXPECT_NE(nullptr, r.k2rpcis);
  ExpectOffsets(*area);
  // With the flag, the caller's operation and no inputs.
  ASSERT_EQ(0, k2mdbgi(area.get(), 1, 9, values, 3, 2, 77));
  EXPECT_EQ(9u, r.k2rpctyp);
  EXPECT_EQ(nullptr, r.k2rpci4);
  EXPECT_EQ(nullptr, r.k2rpcis);
  EXPECT_NE(nullptr, r.k2rpcos);
  // The length passed is one over the room while the text is a single character, so the refusal
  // has to come before any copying.
  EXPECT_EQ(K2_E_FIT, k2mdbgo(&r, "x", K2_DEBUG_TEXT + 1, 0));
}

}  // namespace
