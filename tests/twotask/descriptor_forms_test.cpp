// Column descriptors, describe-select entries and the row header in their
// wire records: hand-built wire bytes of the version 6, 7 and full forms,
// maximum lengths converted both ways, the presence byte of the full form,
// and the describe answers scaled between host and wire records.
#include <gtest/gtest.h>

#include <string.h>

#include "nls/boot/nls_objects.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask_pair.h"

namespace {

constexpr uint8_t R_CLR = 1, R_BUR = 2, R_OAC = 6, R_OA7 = 7, R_OA6 = 15, R_UD7 = 21,
                  R_RXH7 = 23;

// Both sides carry element 39 through the given routine.
void Use39(TwoTaskPair &p, uint8_t r) {
  p.a->tti[TTC_T_OAC] = r;
  p.b->tti[TTC_T_OAC] = r;
}

oacdef Oac(uint8_t dty, uint8_t flg, uint32_t mxl) {
  oacdef o{};
  o.oacdty = dty;
  o.oacflg = flg;
  o.oacpre = 5;
  o.oacscl = -2;
  o.oacmxl = mxl;
  o.oacmal = 0x01020304;
  o.oacfl2 = 0x10;
  return o;
}

}  // namespace

TEST(DescriptorForms, VersionSixTakesSixBytesARecordAndComesBackWithoutSecondFlags) {
  TwoTaskPair p(4096, 4096, 4, 1);
  Use39(p, R_OA6);
  oacdef in[3] = {Oac(1, 0, 100), Oac(2, 0, 22), Oac(23, 0x80, 0x1234)};
  ASSERT_EQ(0, ttcmove(p.A(), in, sizeof in, TTC_T_OAC, TTC_SEND, nullptr));
  // Types 1, 2 and 23 go raw, so their wire lengths equal the host lengths.
  EXPECT_EQ(B({1, 0, 5, 0xfe, 100, 0, 2, 0, 5, 0xfe, 22, 0, 23, 0x80, 5, 0xfe, 0x34, 0x12}),
            p.wire());
  oacdef out[3];
  memset(out, 0xAB, sizeof out);
  ASSERT_EQ(0, ttcmove(p.B(), out, sizeof out, TTC_T_OAC, TTC_RECEIVE, nullptr));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(in[i].oacdty, out[i].oacdty) << i;
    EXPECT_EQ(in[i].oacflg, out[i].oacflg) << i;
    EXPECT_EQ(5, out[i].oacpre) << i;
    EXPECT_EQ(-2, out[i].oacscl) << i;
    EXPECT_EQ(in[i].oacmxl, out[i].oacmxl) << i;
    EXPECT_EQ(0u, out[i].oacfl2) << i;
    // The wire bytes that filled the array never remain as a pointer.
    EXPECT_EQ(nullptr, out[i].oactoid) << i;
    EXPECT_EQ(0u, out[i].oactoidl) << i;
  }
}

TEST(DescriptorForms, VersionSevenCarriesEveryFieldAndTheUnconvertedFlagKeepsTheLength) {
  TwoTaskPair p(4096, 4096, 4, 1);
  Use39(p, R_OA7);
  // An integer define of 4 host bytes is a 22-byte number on the wire;
  // with oacflg 0x80 its length is left as it stands, both ways.
  oacdef in[2] = {Oac(3, 0, 4), Oac(3, 0x80, 4)};
  in[0].oactoidl = 7;  // not part of the version 7 record
  ASSERT_EQ(0, ttcmove(p.A(), in, sizeof in, TTC_T_OAC, TTC_SEND, nullptr));
  EXPECT_EQ(B({3, 0,    5, 0xfe, 22, 0, 0, 0, 4, 3, 2, 1, 0x10, 0, 0, 0,
               3, 0x80, 5, 0xfe, 4,  0, 0, 0, 4, 3, 2, 1, 0x10, 0, 0, 0}),
            p.wire());
  oacdef out[2];
  memset(out, 0xAB, sizeof out);
  ASSERT_EQ(0, ttcmove(p.B(), out, sizeof out, TTC_T_OAC, TTC_RECEIVE, nullptr));
  EXPECT_EQ(4u, out[0].oacmxl);  // 22 on the wire is 4 host bytes again
  EXPECT_EQ(4u, out[1].oacmxl);
  for (const oacdef &o : out) {
    EXPECT_EQ(0x01020304u, o.oacmal);
    EXPECT_EQ(0x10u, o.oacfl2);
    EXPECT_EQ(nullptr, o.oactoid);
    EXPECT_EQ(0u, o.oactoidl);
    EXPECT_EQ(0u, o.oaccsi);
  }
}

TEST(DescriptorForms, MaximumLengthAboveSixteenBitsOnlyInVersionSeven) {
  TwoTaskPair p(4096, 4096, 4, 1);
  oacdef in[1] = {Oac(23, 0, 70000)};
  Use39(p, R_OA6);
  EXPECT_EQ(TTC_ERR_MAXLEN6, ttcmove(p.A(), in, sizeof in, TTC_T_OAC, TTC_SEND, nullptr));
  EXPECT_TRUE(p.wire().empty());
  // The refusal released its frame.
  EXPECT_EQ(reinterpret_cast<ttsdef *>(p.a->stack), p.A()->hsttts);
  Use39(p, R_OA7);
  ASSERT_EQ(0, ttcmove(p.A(), in, sizeof in, TTC_T_OAC, TTC_SEND, nullptr));
  EXPECT_EQ(B({0x70, 0x11, 1, 0}), Slice(p.wire(), 4, 4));
}

TEST(DescriptorForms, DataTypeAboveTheTableIsRefused) {
  TwoTaskPair p(4096, 4096, 4, 1);
  for (uint8_t r : {R_OA6, R_OA7, R_OAC}) {
    Use39(p, r);
    oacdef in[1] = {Oac(180, 0, 10)};
    EXPECT_EQ(TTC_ERR_DATATYPE, ttcmove(p.A(), in, sizeof in, TTC_T_OAC, TTC_SEND, nullptr))
        << int(r);
    EXPECT_EQ(reinterpret_cast<ttsdef *>(p.a->stack), p.A()->hsttts) << int(r);
  }
}

TEST(DescriptorForms, FullFormScalesCharacterLengthsToTheServerSet) {
  TwoTaskPair p(4096, 4096, 5, 1);
  Use39(p, R_OAC);
  p.A()->hstflg |= HST_SAMEPLAT;
  p.B()->hstflg |= HST_SAMEPLAT;
  ttclx *lx = hst_lx(p.A());
  // A server database set of 2 bytes a character (the interchange set);
  // the column's own set is single-byte (id 1).
  lx->ttc8scst = LXCS_INTERCHANGE_ID;
  oacdef in[1] = {Oac(1, 0, 10)};
  in[0].oaccsi = 1;
  in[0].oacfl2 = 0x08;
  ASSERT_EQ(0, ttcmove(p.A(), in, sizeof in, TTC_T_OAC, TTC_SEND, nullptr));
  const std::vector<uint8_t> w = p.wire();
  ASSERT_EQ(29u, w.size());
  EXPECT_EQ(1, w[0]);  // presence byte: no object id, the 28-byte image follows
  EXPECT_EQ(B({1, 0, 5, 0xfe, 20, 0, 0, 0, 4, 3, 2, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
               LXCS_INTERCHANGE_ID & 0xff, LXCS_INTERCHANGE_ID >> 8, 0, 0}),
            Slice(w, 1, 28));
  // The caller's descriptor is left as it was.
  EXPECT_EQ(10u, in[0].oacmxl);
  EXPECT_EQ(1u, in[0].oaccsi);
  // A set without a fixed width cannot count characters.
  in[0].oaccsi = 870;
  EXPECT_EQ(TTC_ERR_CHARWIDTH, ttcmove(p.A(), in, sizeof in, TTC_T_OAC, TTC_SEND, nullptr));
  // Below protocol 5 the length is the ordinary wire length.
  ttcpeer_clear_sent(p.link);
  p.A()->hstpro = 4;
  in[0].oaccsi = 1;
  ASSERT_EQ(0, ttcmove(p.A(), in, sizeof in, TTC_T_OAC, TTC_SEND, nullptr));
  EXPECT_EQ(10, p.wire()[4]);
}

TEST(DescriptorForms, FullFormThereAndBackThroughTheImageAndTheRecordRoutine) {
  TwoTaskPair p(4096, 4096, 5, 1);
  Use39(p, R_OAC);
  p.A()->hstflg |= HST_SAMEPLAT;
  p.B()->hstflg |= HST_SAMEPLAT;
  uint8_t toid[16];
  for (int i = 0; i < 16; ++i) toid[i] = static_cast<uint8_t>(0xA0 + i);
  oacdef in[2] = {Oac(23, 0, 300), Oac(108, 0x80, 4000)};
  in[1].oactoid = toid;
  in[1].oactoidl = 16;
  in[1].oacvsn = 3;
  ASSERT_EQ(0, ttcmove(p.A(), in, sizeof in, TTC_T_OAC, TTC_SEND, nullptr));
  const std::vector<uint8_t> w = p.wire();
  EXPECT_EQ(1, w[0]);
  EXPECT_EQ(0, w[29]);  // an object id: the record routine carries it
  oacdef out[2];
  memset(out, 0, sizeof out);
  ASSERT_EQ(0, ttcmove(p.B(), out, sizeof out, TTC_T_OAC, TTC_RECEIVE, nullptr));
  EXPECT_EQ(23, out[0].oacdty);
  EXPECT_EQ(300u, out[0].oacmxl);
  EXPECT_EQ(nullptr, out[0].oactoid);
  EXPECT_EQ(108, out[1].oacdty);
  EXPECT_EQ(4000u, out[1].oacmxl);
  ASSERT_EQ(16u, out[1].oactoidl);
  ASSERT_NE(nullptr, out[1].oactoid);
  EXPECT_EQ(0, memcmp(toid, out[1].oactoid, 16));
  EXPECT_EQ(3u, out[1].oacvsn);
  free(out[1].oactoid);
}

TEST(DescriptorForms, AnImageNeverTakesAnObjectIdFromTheWire) {
  TwoTaskPair p(4096, 4096, 5, 1);
  Use39(p, R_OAC);
  p.B()->hstflg |= HST_SAMEPLAT;
  // Presence byte 1, then an image whose pointer bytes and object id
  // length are set.
  std::vector<uint8_t> img = Cat({B({1, 23, 0x80, 0, 0, 8, 0, 0, 0}), std::vector<uint8_t>(8, 0),
                                  B({0x11, 0x22, 0x33, 0x44, 16, 0}), std::vector<uint8_t>(6, 0)});
  ASSERT_EQ(29u, img.size());
  ASSERT_EQ(0, ttcsndb(p.A(), img.data(), static_cast<uint32_t>(img.size())));
  ttcpeer_flush(p.A());
  oacdef out[1];
  memset(out, 0, sizeof out);
  EXPECT_EQ(TTC_ERR_PROTOCOL, ttcmove(p.B(), out, sizeof out, TTC_T_OAC, TTC_RECEIVE, nullptr));
  EXPECT_EQ(nullptr, out[0].oactoid);
  EXPECT_EQ(reinterpret_cast<ttsdef *>(p.b->stack), p.B()->hsttts);
  // The same image without an object id length is taken, the pointer null.
  img[21] = 0;
  ASSERT_EQ(0, ttcsndb(p.A(), img.data(), static_cast<uint32_t>(img.size())));
  ttcpeer_flush(p.A());
  ASSERT_EQ(0, ttcmove(p.B(), out, sizeof out, TTC_T_OAC, TTC_RECEIVE, nullptr));
  EXPECT_EQ(nullptr, out[0].oactoid);
  EXPECT_EQ(8u, out[0].oacmxl);
}

TEST(DescriptorForms, RowHeaderNarrowsItsCountInVersionSeven) {
  TwoTaskPair p(4096, 4096, 4, 1);
  p.a->tti[TTC_T_RXH] = R_RXH7;
  p.b->tti[TTC_T_RXH] = R_RXH7;
  rxhdef h{};
  h.rxhflg = 3;
  h.rxhcnt = 300;
  h.rxhitn = 0x0102;
  h.rxhnit = 0x0304;
  h.rxhacl = 0x0506;
  ASSERT_EQ(0, ttcmove(p.A(), &h, sizeof h, TTC_T_RXH, TTC_SEND, nullptr));
  EXPECT_EQ(B({3, 44, 2, 1, 4, 3, 6, 5}), p.wire());
  rxhdef back;
  memset(&back, 0xEE, sizeof back);
  ASSERT_EQ(0, ttcmove(p.B(), &back, sizeof back, TTC_T_RXH, TTC_RECEIVE, nullptr));
  EXPECT_EQ(3, back.rxhflg);
  EXPECT_EQ(44, back.rxhcnt);
  EXPECT_EQ(0x0102, back.rxhitn);
  EXPECT_EQ(0x0304, back.rxhnit);
  EXPECT_EQ(0x0506, back.rxhacl);
  // The same through the record routine of the narrow header.
  p.a->tti[37] = R_BUR;
  p.b->tti[37] = R_BUR;
  ttcpeer_clear_sent(p.link);
  ASSERT_EQ(0, ttcmove(p.A(), &h, sizeof h, TTC_T_RXH, TTC_SEND, nullptr));
  EXPECT_EQ(B({3, 44, 2, 1, 4, 3, 6, 5}), p.wire());
  memset(&back, 0xEE, sizeof back);
  ASSERT_EQ(0, ttcmove(p.B(), &back, sizeof back, TTC_T_RXH, TTC_RECEIVE, nullptr));
  EXPECT_EQ(44, back.rxhcnt);
  EXPECT_EQ(0x0506, back.rxhacl);
}

TEST(DescriptorForms, DescribeEntriesGoAsThirtyTwoBytesWithoutTheirNames) {
  for (uint8_t r66 : {R_CLR, R_BUR}) {
    TwoTaskPair p(4096, 4096, 4, 1);
    p.a->tti[TTC_T_UDS] = R_UD7;
    p.b->tti[TTC_T_UDS] = R_UD7;
    p.a->tti[66] = r66;
    p.b->tti[66] = r66;
    p.a->tti[120] = R_BUR;
    p.b->tti[120] = R_BUR;
    // Field by field, the entry's descriptor is an element 39 of its own.
    Use39(p, R_OAC);
    char name[] = "ENAME";
    udsdef in[2] = {};
    in[0].udsoac = Oac(1, 0, 20);
    in[0].udsnul = 1;
    in[0].udscnl = 5;
    in[0].udscolnm = name;
    in[0].udscolnl = 5;
    in[1].udsoac = Oac(2, 0, 22);
    in[1].udsnul = 0;
    ASSERT_EQ(0, ttcmove(p.A(), in, sizeof in, TTC_T_UDS, TTC_SEND, nullptr)) << int(r66);
    if (r66 == R_CLR) {
      EXPECT_EQ(Cat({B({1, 0, 5, 0xfe, 20, 0, 0, 0, 4, 3, 2, 1, 0x10, 0, 0, 0}),
                     std::vector<uint8_t>(12, 0), B({1, 5, 0, 0})}),
                Slice(p.wire(), 0, 32));
      EXPECT_EQ(64u, p.wire().size());
    }
    ttcpeer_flush(p.A());
    udsdef out[2];
    memset(out, 0x5A, sizeof out);
    ASSERT_EQ(0, ttcmove(p.B(), out, sizeof out, TTC_T_UDS, TTC_RECEIVE, nullptr)) << int(r66);
    EXPECT_EQ(20u, out[0].udsoac.oacmxl);
    EXPECT_EQ(0x10u, out[0].udsoac.oacfl2);
    EXPECT_EQ(1, out[0].udsnul);
    EXPECT_EQ(5, out[0].udscnl);
    EXPECT_EQ(2, out[1].udsoac.oacdty);
    for (const udsdef &u : out) {
      EXPECT_EQ(nullptr, u.udscolnm);
      EXPECT_EQ(0, u.udscolnl);
      EXPECT_EQ(nullptr, u.udssnm);
      EXPECT_EQ(0u, u.udssnl);
      EXPECT_EQ(nullptr, u.udstnm);
      EXPECT_EQ(0u, u.udstnl);
      EXPECT_EQ(nullptr, u.udsoac.oactoid);
    }
  }
}

TEST(DescriptorForms, DescribeAnswersScaleBetweenHostAndWireRecords) {
  TwoTaskPair p(4096, 4096, 4, 1);
  hstdef *h = p.A();
  p.a->tti[38] = R_CLR;
  p.a->tti[93] = R_CLR;
  p.a->tti[37] = R_CLR;
  p.a->tti[66] = R_BUR;
  const int32_t OAC = sizeof(oacdef), UDS = sizeof(udsdef), RXH = sizeof(rxhdef);
  struct Case {
    ttcrtn routine;
    uint8_t type;
    int32_t length;
    int32_t answer;
  } cases[] = {
      // Two 6-byte records: ttcclr answers -12, two host descriptors.
      {ttcoa6, TTC_T_OAC, -2, -2 * OAC},
      {ttcoa6, TTC_T_OAC, 3 * OAC, 3},
      {ttcoa7, TTC_T_OAC, -2, -2 * OAC},
      {ttcoa7, TTC_T_OAC, 2 * OAC, 2},
      {ttcrxh7, TTC_T_RXH, -1, -RXH},
      {ttcrxh7, TTC_T_RXH, RXH, 1},
      {ttcud7, TTC_T_UDS, -3, -3 * UDS},
  };
  for (const Case &c : cases) {
    int32_t word = 0;
    uint8_t area[2] = {0, 0};
    ASSERT_EQ(0, c.routine(h, area, c.length, c.type, TTC_DESCRIBE, &word)) << c.length;
    EXPECT_EQ(c.answer, word) << int(c.type) << " " << c.length;
  }
  // Each answers only for its own host element.
  uint8_t area[2];
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcoa6(h, area, 0, TTC_T_UDS, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcoac(h, area, 0, 38, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcud7(h, area, 0, TTC_T_OAC, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcrxh7(h, area, 0, 37, TTC_DESCRIBE, nullptr));
  // The announcement is the wire element's.
  ASSERT_EQ(0, ttcoa6(h, area, 0, TTC_T_OAC, TTC_DESCRIBE, nullptr));
  EXPECT_EQ(38, area[0]);
  // A word is taken only when it holds 0; ttcoac takes none.
  oacdef o[1] = {Oac(23, 0x80, 1)};
  int32_t word = 5;
  EXPECT_EQ(TTC_ERR_WORD, ttcoa6(h, o, sizeof o, TTC_T_OAC, TTC_SEND, &word));
  word = 0;
  EXPECT_EQ(TTC_ERR_WORD, ttcoac(h, o, sizeof o, TTC_T_OAC, TTC_SEND, &word));
}

TEST(DescriptorForms, SendsResumeAfterEveryStop) {
  for (uint8_t r : {R_OA6, R_OA7, R_OAC}) {
    TwoTaskPair ref(4096, 4096, 5, 1);
    TwoTaskPair p(4, 4096, 5, 1);
    Use39(ref, r);
    Use39(p, r);
    ref.A()->hstflg |= HST_SAMEPLAT;
    p.A()->hstflg |= HST_SAMEPLAT;
    oacdef in[4] = {Oac(1, 0, 10), Oac(2, 0, 22), Oac(23, 0x80, 5), Oac(96, 0, 30)};
    ASSERT_EQ(0, ttcmove(ref.A(), in, sizeof in, TTC_T_OAC, TTC_SEND, nullptr));
    int stops = 0;
    ASSERT_EQ(0, RunStopping(p, &stops, [&] {
                return ttcmove(p.A(), in, sizeof in, TTC_T_OAC, TTC_SEND, nullptr);
              })) << int(r);
    EXPECT_GT(stops, 1);
    EXPECT_EQ(ref.wire(), p.wire()) << int(r);
  }
}
