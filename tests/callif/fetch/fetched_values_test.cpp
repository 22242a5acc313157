// The null and truncation rule of fetched values and the buffers a
// dynamic define's or out-bind's callback gives.
#include <gtest/gtest.h>

#include "callif/defines/defines.h"
#include "callif/fetch/fetch.h"

namespace {

struct Column {
  kpdStm stm{};
  kpdDfn dfn{};
  kpdBnd bnd{};
  kpuuc col{};
  Column() {
    dfn.Gen_kpdDfn.Type_kpdGH = KPU_HTYPE_DEFINE;
    bnd.Gen_kpdBnd.Type_kpdGH = KPU_HTYPE_BIND;
    bnd.Gen_kpdBnd.Parent_kpdGH = reinterpret_cast<kpdGH *>(&stm);
    col.kpuuchdl = &dfn;
  }
  uint32_t &flags() { return reinterpret_cast<kpdGH *>(&stm)->Flags_kpdGH; }
};

TEST(FetchedValues, NullAndTruncationRule) {
  struct Case {
    const char *name;
    uint32_t dfnflags;   // 0x2 indicator array, 0x4000 return codes
    int16_t ind;         // as received
    int32_t lenind;      // the conversion's
    int32_t result;
    int16_t ind_after;
    uint16_t rc_after;
    uint32_t stmflags;
  } cases[] = {
      {"null, no indicator", 0, -1, 0, KPUF_E_NULL, -1, 0, KPUF_S_NULLNOIND},
      {"null, no indicator, return codes", KPUD_F_RCODE, -1, 0, KPUF_E_NULL, -1, 1405, KPUF_S_NULLNOIND},
      {"null with indicator", KPUD_F_IND, -1, 0, 0, -1, 0, 0},
      {"null with indicator and return codes", KPUD_F_IND | KPUD_F_RCODE, -1, 0, 0, -1, 1405, 0},
      {"whole", KPUD_F_IND, 0, 0, 0, 0, 0, 0},
      {"cut, no return codes", KPUD_F_IND, 0, 20, KPUF_E_TRUNC, 20, 0, KPUF_S_TRUNCATED},
      {"cut, return codes", KPUD_F_IND | KPUD_F_RCODE, 0, 20, 0, 20, 1406, KPUF_S_REPORTED},
      {"cut as the server said", KPUD_F_RCODE, 12, 0, 0, 12, 1406, KPUF_S_REPORTED},
  };
  for (const Case &c : cases) {
    Column x;
    x.dfn.Gen_kpdDfn.Flags_kpdGH = c.dfnflags;
    int16_t ind = c.ind;
    uint16_t rc = 0;
    EXPECT_EQ(c.result, kpufSetIndRc(c.lenind, &ind, &rc, &x.col, &x.stm)) << c.name;
    EXPECT_EQ(c.ind_after, ind) << c.name;
    EXPECT_EQ(c.rc_after, rc) << c.name;
    EXPECT_EQ(c.stmflags, x.flags()) << c.name;
  }
}

// A define callback's buffer, length slot, piece and slots.
struct Given {
  char buf[8] = {};
  uint32_t len = 8;
  int16_t ind = 0;
  uint16_t rc = 0;
  uint8_t piece = 0;
  bool with_ind = true, with_rc = false;
  int32_t result = KPU_CALLBACK_DONE;
  uint8_t asked = 99;
  static int32_t define(void *ctx, kpdDfn *, uint32_t, void **bufpp, uint32_t **alenpp, uint8_t *piecep,
                        void **indpp, uint16_t **rcodepp) {
    auto *g = static_cast<Given *>(ctx);
    g->asked = *piecep;
    *bufpp = g->buf;
    *alenpp = &g->len;
    *piecep = g->piece;
    *indpp = g->with_ind ? &g->ind : nullptr;
    *rcodepp = g->with_rc ? &g->rc : nullptr;
    return g->result;
  }
  static int32_t bind(void *ctx, kpdBnd *, uint32_t, uint32_t, void **bufpp, uint32_t **alenpp,
                      uint8_t *piecep, void **indpp, uint16_t **rcodepp) {
    return define(ctx, nullptr, 0, bufpp, alenpp, piecep, indpp, rcodepp);
  }
};

TEST(FetchedValues, ADefineCallbackGivesTheNextBuffer) {
  Column x;
  int32_t obtained = 7;
  // No callback: nothing obtained.
  EXPECT_EQ(0, kpufGetRcvInfo(&x.col, &obtained));
  EXPECT_EQ(0, obtained);
  Given g;
  x.dfn.ocbfp_kpdDfn = reinterpret_cast<void *>(&Given::define);
  x.dfn.octxp_kpdDfn = &g;
  x.dfn.dty_kpdDfn = 1;
  x.dfn.Gen_kpdDfn.Flags_kpdGH = KPUD_F_RCODE;
  x.col.kpuucpce = 2;
  g.piece = 2;
  EXPECT_EQ(0, kpufGetRcvInfo(&x.col, &obtained));
  EXPECT_EQ(1, obtained);
  EXPECT_EQ(2, g.asked);
  EXPECT_EQ(g.buf, x.col.kpuucbvp);
  EXPECT_EQ(&g.len, x.col.kpuucblp);
  EXPECT_EQ(&g.ind, x.col.kpuucmem.uacind);
  EXPECT_EQ(nullptr, x.col.kpuucmem.uacrcp);
  // An indicator given sets the define's flag, a return code not given
  // clears its flag.
  EXPECT_EQ(KPUD_F_IND, x.dfn.Gen_kpdDfn.Flags_kpdGH & (KPUD_F_IND | KPUD_F_RCODE));
  // A descriptor type's length is the descriptor's.
  x.dfn.dty_kpdDfn = 112;
  g.piece = 0;
  EXPECT_EQ(0, kpufGetRcvInfo(&x.col, &obtained));
  EXPECT_EQ(86u, g.len);
  // Pieces of a number, a REF without object context, another answer.
  x.dfn.dty_kpdDfn = 2;
  g.piece = 1;
  EXPECT_EQ(KPUF_E_PIECETYPE, kpufGetRcvInfo(&x.col, &obtained));
  x.dfn.dty_kpdDfn = 110;
  g.piece = 0;
  EXPECT_EQ(KPUF_E_PIECETYPE, kpufGetRcvInfo(&x.col, &obtained));
  x.dfn.dty_kpdDfn = 1;
  g.result = 0;
  EXPECT_EQ(KPUF_E_CALLBACK, kpufGetRcvInfo(&x.col, &obtained));
}

TEST(FetchedValues, AnOutBindCallbackGivesTheNextBuffer) {
  Column x;
  x.col.kpuuchdl = &x.bnd;
  x.col.kpuucuac.uacdty = 1;
  int32_t obtained = 7;
  EXPECT_EQ(0, kpufGetRcvInfo(&x.col, &obtained));
  EXPECT_EQ(0, obtained);
  // A RETURNING statement's bind needs its callback.
  x.flags() |= KPUF_S_RETURNING;
  EXPECT_EQ(KPUF_E_NOCALLBACK, kpufGetRcvInfo(&x.col, &obtained));
  Given g;
  g.with_ind = false;
  x.bnd.ocbfp2_kpdBnd = reinterpret_cast<void *>(&Given::bind);
  x.bnd.octxp2_kpdBnd = &g;
  EXPECT_EQ(0, kpufGetRcvInfo(&x.col, &obtained));
  EXPECT_EQ(1, obtained);
  EXPECT_EQ(g.buf, x.col.kpuucbvp);
  // Slots the callback left out go to the bind's discard words.
  EXPECT_EQ(&x.bnd.dscInd_kpdBnd, x.col.kpuucmem.uacind);
  EXPECT_EQ(&x.bnd.dscRc_kpdBnd, x.col.kpuucmem.uacrcp);
}

}  // namespace
