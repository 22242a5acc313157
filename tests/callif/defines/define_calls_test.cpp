// The define calls: the statement's list of defines, what a define keeps,
// object, dynamic and array defines, and the column record a define fills
// once the statement has its columns.
#include <string.h>

#include <vector>

#include "callif/callif_fixture.h"
#include "callif/defines/defines.h"
#include "nls/boot/nls_objects.h"

namespace {

using callif::Env;
using callif::gh;

// Walks the list from its head without sorting, so the result shows the order in which the defines
// are linked.
std::vector<uint32_t> positions(const kpdStm *stm) {
  std::vector<uint32_t> out;
  for (const kpdDfn *d = stm->DfnList_kpdStm; d != nullptr; d = d->next_kpdDfn) out.push_back(d->Posn_kpdDfn);
  return out;
}

// A bare statement with no service context and no columns, so a define made on it can only be
// recorded. The environment must stay declared before the handle, because the handle's initializer
// allocates from it.
struct Stmt {
  Env e;
  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  // The handle is passed by address: a null one comes back filled, and the same variable may be
  // used again for another position. The defaults stand for a define without indicator, length or
  // return code arrays in the plain mode.
  int32_t define(kpdDfn **d, uint32_t pos, void *buf, int32_t size, uint16_t dty, void *ind = nullptr,
                 void *len = nullptr, void *rc = nullptr, uint32_t mode = 0) {
    return kpudfn(stm, d, e.err, pos, buf, size, dty, ind, len, rc, mode);
  }
};

// A statement that was described: columns of the given types and lengths,
// at protocol level 5.
struct Described : Stmt {
  kpdSvc *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  kpdSrv *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  std::vector<udsdef> uds;
  std::vector<kpuuc> cols;
  // Each pair is a column's type and its maximum length, in position order, so {2, 22} placed
  // first describes column 1.
  Described(std::initializer_list<std::pair<uint8_t, uint32_t>> columns) {
    for (const auto &c : columns) {
      udsdef u{};
      u.udsoac.oacdty = c.first;
      u.udsoac.oacmxl = c.second;
      uds.push_back(u);
    }
    cols.resize(uds.size());
    // Records start as zeros, so whatever a test later finds in them was put there by the define
    // or by the test itself.
    memset(cols.data(), 0, cols.size() * sizeof(kpuuc));
    srv->Hst_kpdSrv.hstpro = 5;
    svc->Server_kpdSvc = srv;
    stm->SvcCtx_kpdStm = svc;
    // The statement only borrows these arrays. Their addresses are taken after the last push_back
    // and resize, since growing a vector may move its storage.
    stm->uds_kpdStm = uds.data();
    stm->kpuuc_kpdStm = cols.data();
    stm->numCols_kpdStm = static_cast<uint32_t>(uds.size());
  }
  // This body runs before the vectors are destroyed and before the base's environment goes, so the
  // statement never holds pointers to freed columns.
  ~Described() {
    // The columns belong to the test, not to the statement's heap.
    stm->uds_kpdStm = nullptr;
    stm->kpuuc_kpdStm = nullptr;
    stm->SvcCtx_kpdStm = nullptr;
  }
};

// A second define at a position reuses the first one's handle and replaces its buffer, size and
// type, so the list still has one entry.
TEST(DefineCalls, OneHandlePerPositionWithTheLastValues) {
  Stmt s;
  char a[10], b[20];
  kpdDfn *d1 = nullptr, *d2 = nullptr;
  ASSERT_EQ(s.define(&d1, 3, a, sizeof a, 1), 0);
  ASSERT_EQ(s.define(&d2, 3, b, sizeof b, 96), 0);
  EXPECT_EQ(d1, d2);
  EXPECT_EQ(positions(s.stm), std::vector<uint32_t>{3});
  EXPECT_EQ(d2->valuep_kpdDfn, b);
  EXPECT_EQ(d2->value_sz_kpdDfn, 20);
  EXPECT_EQ(d2->dty_kpdDfn, 96);
  // One handle at position 3 gives 3: the field follows the highest position and does not count
  // the handles.
  EXPECT_EQ(s.stm->NumDfns_kpdStm, 3u);
  EXPECT_NE(s.stm->V7StmtHndl_kpdStm.kpucxflg & 0x10u, 0u);
}

TEST(DefineCalls, ListedByPosition) {
  Stmt s;
  char buf[8];
  kpdDfn *d = nullptr;
  // The positions arrive as 3, 1, 2, so neither appending nor pushing at the head would give the
  // expected order.
  for (uint32_t pos : {3u, 1u, 2u}) ASSERT_EQ(s.define(&d, pos, buf, sizeof buf, 1), 0);
  EXPECT_EQ(positions(s.stm), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(DefineCalls, WhatADefineKeeps) {
  Stmt s;
  char buf[10];
  int16_t ind[4];
  uint16_t len[4], rc[4];
  kpdDfn *d = nullptr;
  // A CLOB locator: the locator's size and no length array.
  ASSERT_EQ(s.define(&d, 1, buf, 10, 112, ind, len, rc), 0);
  // The caller's size of 10 is replaced by the locator's own.
  EXPECT_EQ(d->value_sz_kpdDfn, 86);
  // A length array was passed, yet the define points at the statement's own length field. The skip
  // of 0 keeps every row on that one field.
  EXPECT_EQ(d->rlenp_kpdDfn, &s.stm->rlenB_kpdStm);
  EXPECT_EQ(d->rlskip_kpdDfn, 0u);
  // The caller's array holds pointers to locators, so the step from row to row is a pointer's size
  // and not the 86 bytes.
  EXPECT_EQ(d->pvskip_kpdDfn, sizeof(void *));
  EXPECT_EQ(d->indp_kpdDfn, ind);
  EXPECT_EQ(d->indskip_kpdDfn, 2u);
  EXPECT_EQ(d->rcskip_kpdDfn, 2u);
  EXPECT_EQ(d->Gen_kpdDfn.Flags_kpdGH & (KPUD_F_IND | KPUD_F_RCODE), KPUD_F_IND | KPUD_F_RCODE);

  // Here kept is the value size the define ends up with and pvskip the step to the next row's
  // value. They can differ: type 104 given size 3 keeps 16 but steps by a pointer.
  struct Case {
    uint16_t dty;
    int32_t size;
    bool withlen;
    uint32_t mode;
    int32_t kept;
    uint32_t pvskip;
    bool blankpad;
  } cases[] = {
      {1, 10, false, 0, 10, 10, true},    {96, 10, true, 0, 10, 10, false},
      {97, 10, false, KPUD_MODE_DYNAMIC, 10, 10, false},
      {2, 22, false, 0, 22, 22, false},   {104, 3, true, 0, 16, sizeof(void *), false},
      {114, 1, false, 0, 530, sizeof(void *), false}, {116, 9, false, 0, 4, sizeof(void *), false},
      {155, 9, false, 0, 9, sizeof(void *), false}, {108, 9, true, 0, 9, 0, false},
  };
  // All the cases go through position 2 and so through one handle, which means each define must
  // also clear what the one before it set. Blank padding from the first case has to be gone in the
  // second, and the dynamic flag of the third in the fourth.
  for (const Case &c : cases) {
    ASSERT_EQ(s.define(&d, 2, buf, c.size, c.dty, ind, c.withlen ? len : nullptr, nullptr, c.mode), 0);
    EXPECT_EQ(d->value_sz_kpdDfn, c.kept) << c.dty;
    EXPECT_EQ(d->pvskip_kpdDfn, c.pvskip) << c.dty;
    EXPECT_EQ((d->Gen_kpdDfn.Flags_kpdGH & KPUD_F_BLANKPAD) != 0, c.blankpad) << c.dty;
    EXPECT_EQ((d->Gen_kpdDfn.Flags_kpdGH & KPUD_F_DYNAMIC) != 0, c.mode != 0) << c.dty;
    EXPECT_EQ(d->rcodep_kpdDfn, &s.stm->rcodeB_kpdStm) << c.dty;
  }
  // An object define has neither indicator nor length array.
  EXPECT_EQ(d->indp_kpdDfn, &s.stm->indB_kpdStm);
  // The handle still holds the last case, type 108, which was given both arrays; neither was kept.
  EXPECT_EQ(d->rlenp_kpdDfn, &s.stm->rlenB_kpdStm);
}

TEST(DefineCalls, ReceiveBufferAndLongSizeGrow) {
  Stmt s;
  char buf[300];
  kpdDfn *d = nullptr;
  ASSERT_EQ(s.define(&d, 1, buf, 100, 1), 0);
  EXPECT_GE(s.stm->tempSize_kpdStm, 100u);
  // The intermediate buffer is held to twice the define's 100 bytes.
  EXPECT_GE(s.stm->intermSize_kpdStm, 200u);
  ASSERT_EQ(s.define(&d, 2, buf, 40, 1), 0);
  EXPECT_EQ(s.stm->maxLongSize_kpdStm, 100u);
  // The smaller define of 40 does not shrink the buffer that the first one needs.
  EXPECT_EQ(s.stm->tempSize_kpdStm, 100u);
  // A dynamic define leaves the receive buffer as it is.
  ASSERT_EQ(s.define(&d, 3, buf, 300, 1, nullptr, nullptr, nullptr, KPUD_MODE_DYNAMIC), 0);
  EXPECT_EQ(s.stm->tempSize_kpdStm, 100u);
  // The long size does follow a dynamic define, unlike the receive buffer.
  EXPECT_EQ(s.stm->maxLongSize_kpdStm, 300u);
}

TEST(DefineCalls, BadHandles) {
  Stmt s;
  char buf[4];
  kpdDfn *d = nullptr;
  // A real handle of the wrong kind is passed, so the call has to check the kind and not just for
  // null.
  EXPECT_EQ(kpudfn(reinterpret_cast<kpdStm *>(s.e.err), &d, s.e.err, 1, buf, 4, 1, nullptr, nullptr, nullptr, 0),
            KPU_INVALID_HANDLE);
  EXPECT_EQ(kpudfn(s.stm, &d, reinterpret_cast<kpdErr *>(s.stm), 1, buf, 4, 1, nullptr, nullptr, nullptr, 0),
            KPU_INVALID_HANDLE);
  EXPECT_EQ(kpudefn(s.stm, reinterpret_cast<kpdDfn *>(s.stm), s.e.err, 1, buf, 4, 1, nullptr, nullptr, nullptr, 0),
            KPU_INVALID_HANDLE);
  EXPECT_EQ(kpudndt(nullptr, s.e.err, nullptr, nullptr, nullptr, nullptr, nullptr), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpuddf(nullptr, s.e.err, nullptr, nullptr), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpudarr(nullptr, s.e.err, 1, 1, 1, 1), KPU_INVALID_HANDLE);
  // None of the refused calls left a define on the statement.
  EXPECT_EQ(s.stm->DfnList_kpdStm, nullptr);
}

TEST(DefineCalls, ObjectDynamicAndArrayDefines) {
  Stmt s;
  char buf[16];
  kpdDfn *d = nullptr;
  int tdo = 0;
  void *objs[2] = {};
  uint32_t sizes[2] = {}, indsz[2] = {};
  void *inds[2] = {};

  ASSERT_EQ(s.define(&d, 1, buf, sizeof buf, 1), 0);
  // Type 1 is not an object type, so the call fails and no object context is attached.
  EXPECT_EQ(kpudndt(d, s.e.err, &tdo, objs, sizes, inds, indsz), KPU_ERROR);
  EXPECT_EQ(s.e.error(), 24307);
  EXPECT_EQ(d->objctx_kpdDfn, nullptr);

  ASSERT_EQ(s.define(&d, 1, buf, sizeof buf, 108), 0);
  // Type 108 does need a type descriptor; the same call succeeds once one is given.
  EXPECT_EQ(kpudndt(d, s.e.err, nullptr, objs, sizes, inds, indsz), KPU_ERROR);
  EXPECT_EQ(s.e.error(), 24360);
  ASSERT_EQ(kpudndt(d, s.e.err, &tdo, objs, sizes, inds, indsz), 0);
  ASSERT_NE(d->objctx_kpdDfn, nullptr);
  EXPECT_EQ(d->objctx_kpdDfn->tdo_kpcoc, &tdo);
  EXPECT_EQ(d->objctx_kpdDfn->indpp_kpcoc, static_cast<void *>(inds));
  EXPECT_EQ(d->objctx_kpdDfn->inds_kpcoc, sizeof(void *));
  EXPECT_NE(d->Gen_kpdDfn.Flags_kpdGH & KPUD_F_OBJCTX, 0u);
  // For an object define the value, indicator and length steps go to the object context, while the
  // return code step stays on the define.
  ASSERT_EQ(kpudarr(d, s.e.err, 40, 8, 4, 6), 0);
  EXPECT_EQ(d->objctx_kpdDfn->pvs_kpcoc, 40u);
  EXPECT_EQ(d->objctx_kpdDfn->inds_kpcoc, 8u);
  EXPECT_EQ(d->objctx_kpdDfn->lens_kpcoc, 4u);
  EXPECT_EQ(d->rcskip_kpdDfn, 6u);

  // A REF needs no type descriptor and keeps no indicators.
  kpdDfn *r = nullptr;
  ASSERT_EQ(s.define(&r, 2, buf, sizeof buf, 110), 0);
  ASSERT_EQ(kpudndt(r, s.e.err, nullptr, objs, sizes, inds, indsz), 0);
  EXPECT_EQ(r->objctx_kpdDfn->indpp_kpcoc, nullptr);
  EXPECT_EQ(r->objctx_kpdDfn->inds_kpcoc, 0u);

  kpdDfn *c = nullptr;
  ASSERT_EQ(s.define(&c, 3, buf, sizeof buf, 1), 0);
  // Without an object context the same call sets the steps on the define itself.
  ASSERT_EQ(kpudarr(c, s.e.err, 64, 8, 4, 2), 0);
  EXPECT_EQ(c->pvskip_kpdDfn, 64u);
  EXPECT_EQ(c->indskip_kpdDfn, 8u);
  EXPECT_EQ(c->rlskip_kpdDfn, 4u);
  int cbctx = 0;
  // The function's address serves only as a recognizable pointer; the test compares it and does
  // not have it called.
  ASSERT_EQ(kpuddf(c, s.e.err, &cbctx, reinterpret_cast<void *>(&positions)), 0);
  EXPECT_EQ(c->octxp_kpdDfn, &cbctx);
  EXPECT_EQ(c->ocbfp_kpdDfn, reinterpret_cast<void *>(&positions));
}

TEST(DefineCalls, DefinedColumnOfADescribedStatement) {
  Described s({{2, 22}, {1, 30}, {8, 0}});
  char buf[40];
  int16_t ind[1];
  kpdDfn *d = nullptr;
  ASSERT_EQ(s.define(&d, 2, buf, sizeof buf, 1, ind), 0);
  // Positions count from one and the records from zero, so position 2 is cols[1].
  const kpuuc &col = s.cols[1];
  EXPECT_EQ(d->DfnCtx_kpdDfn, &col);
  EXPECT_EQ(col.kpuuchdl, d);
  EXPECT_EQ(col.kpuucvnm, 2);
  EXPECT_EQ(col.kpuucmem.uacbfp, buf);
  EXPECT_EQ(col.kpuucmem.uacind, ind);
  // Only an indicator array was passed, yet the length and return code flags are set as well.
  EXPECT_EQ(col.kpuucuac.uacflg, UAC_IND | UAC_ALN | UAC_RCP);
  EXPECT_EQ(col.kpuucuac.uacdty, 1);
  EXPECT_EQ(col.kpuucuac.uacbfl, s.stm->tempSize_kpdStm);
  EXPECT_EQ(col.kpuuctyp & (KPUUC_DEFINE | KPUUC_DESCRIBED), KPUUC_DEFINE | KPUUC_DESCRIBED);
  EXPECT_EQ(d->convFcn_kpdDfn, nullptr);

  // A NUMBER column defined as CHAR converts on the client.
  ASSERT_EQ(s.define(&d, 1, buf, sizeof buf, 96), 0);
  EXPECT_EQ(d->convFcn_kpdDfn, reinterpret_cast<void *>(&kpudcn2c));
  // The record keeps the column's type 2 and not the 96 asked for: the value is received as a
  // number, and the conversion then makes the text.
  EXPECT_EQ(s.cols[0].kpuucuac.uacdty, 2);
  EXPECT_EQ(s.cols[0].kpuucoac.oacpre, 0);

  // A LONG column: the long size becomes this define's, and the record
  // receives as character.
  ASSERT_EQ(s.define(&d, 3, buf, 25, 1, nullptr, nullptr, nullptr, KPUD_MODE_DYNAMIC), 0);
  // The value is exactly 25 although the earlier defines passed 40 bytes.
  EXPECT_EQ(s.stm->maxLongSize_kpdStm, 25u);
  EXPECT_EQ(s.cols[2].kpuucuac.uacdty, 1);
  EXPECT_EQ(s.cols[2].kpuucuac.uacbfl, 25u);
  EXPECT_NE(s.cols[2].kpuuctyp & KPUUC_DYNAMIC, 0);
  EXPECT_EQ(s.cols[2].kpuucpce, 1);
}

TEST(DefineCalls, DefineErrorsOfADescribedStatement) {
  Described s({{2, 22}, {1, 30}, {12, 7}});
  char buf[40];
  kpdDfn *d = nullptr;
  // The statement has three columns, so position 4 is out of range.
  EXPECT_EQ(s.define(&d, 4, buf, sizeof buf, 1), KPU_ERROR);
  EXPECT_EQ(s.e.error(), 1007);
  // A NUMBER defined as a date has no client conversion.
  EXPECT_EQ(s.define(&d, 1, buf, sizeof buf, 12), KPU_ERROR);
  EXPECT_EQ(s.e.error(), 932);
  // A ROWID-less date column defined as character converts on the client.
  ASSERT_EQ(s.define(&d, 3, buf, sizeof buf, 1), 0);
  EXPECT_EQ(d->convFcn_kpdDfn, reinterpret_cast<void *>(&kpudcd2c));
}

TEST(DefineCalls, ReattachBeforeExecute) {
  Described s({{1, 30}, {24, 0}});
  char buf[40];
  kpdDfn *d1 = nullptr, *d2 = nullptr;
  // Defined before the columns were known.
  s.stm->kpuuc_kpdStm = nullptr;
  ASSERT_EQ(s.define(&d1, 1, buf, sizeof buf, 1), 0);
  ASSERT_EQ(s.define(&d2, 2, buf, 12, 23), 0);
  // This flag and the prefetch flag below are set by hand so that the reattach has something to
  // clear.
  d1->Gen_kpdDfn.Flags_kpdGH |= KPUD_F_PIECECOPY;
  s.stm->kpuuc_kpdStm = s.cols.data();
  s.cols[0].kpuucuac.uacflg = UAC_PREFETCH;
  ASSERT_EQ(kpudKpuucToDefine(s.stm, &s.srv->Hst_kpdSrv), 0);
  EXPECT_EQ(d1->Gen_kpdDfn.Flags_kpdGH & KPUD_F_PIECECOPY, 0u);
  EXPECT_EQ(s.cols[0].kpuucuac.uacflg & UAC_PREFETCH, 0);
  EXPECT_EQ(s.cols[0].kpuucuac.uacbfl, s.stm->tempSize_kpdStm);
  EXPECT_EQ(d1->chrsetForm_kpdDfn, 1);
  // The 12 comes from the define on the type 24 column; the 40 bytes of the character define do
  // not count here.
  EXPECT_EQ(s.stm->maxLongSize_kpdStm, 12u);
  EXPECT_EQ(s.cols[1].kpuucuac.uacdty, 23);
  EXPECT_EQ(s.cols[1].kpuucuac.uacbfl, 12u);
  EXPECT_EQ(s.cols[1].kpuuchdl, d2);
}

}  // namespace

namespace {

// A character define that names no set takes its environment's, by the
// set's id, which the conversions look up (the language handle holds only
// the set's place in the language data).
TEST(DefineCalls, ACharacterDefineTakesItsEnvironmentsSetById) {
  Stmt s;
  kpdDfn *d = nullptr;
  char buf[8];
  ASSERT_EQ(s.define(&d, 1, buf, sizeof buf, 1), 0);
  kpdEnv *env = s.e.env;
  ASSERT_NE(env->lxh_kpdEnv, nullptr);
  const int32_t id = lxhcsn(env->lxh_kpdEnv, &env->glo_kpdEnv);
  // A positive id keeps the comparison below from passing on two zeros.
  ASSERT_GT(id, 0);
  kpudckcsinfo(d);
  EXPECT_EQ(d->chrsetForm_kpdDfn, 1);
  EXPECT_EQ(d->chrsetId_kpdDfn, id);
  EXPECT_NE(lxhci2h(d->chrsetId_kpdDfn, &env->glo_kpdEnv), nullptr);
}

}  // namespace
