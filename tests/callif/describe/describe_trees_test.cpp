// Describe trees of a version-7 server and reading them through parameter
// descriptors: column lists of tables and views, argument lists of
// procedures and functions, and the statement's own select-list columns.
#include "callif/describe/describe_trees.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "callif/attributes/attributes.h"
#include "callif/callif_fixture.h"
#include "callif/describe/describe_attributes.h"
#include "callif/describe/parameter_get.h"
#include "callif/describe/describe_reader.h"
#include "objects/refs/object_refs.h"

namespace {

using callif::Env;
using callif::gh;

struct Described : describetest::Reader {
  Env e;
  kpdDsc *dsc = nullptr;
  Described() {
    dsc = e.alloc<kpdDsc>(KPU_HTYPE_DESCRIBE);
    reader_err = e.err;
    reader_dsc = dsc;
  }
  // The root's descriptor, as a program reaches it through the handle.
  void *root(kpcds *r) {
    dsc->kpcds_kpdDsc = r;
    return Reader::root();
  }
};

udsdef column(const char *name, uint8_t dty, uint32_t maxlen) {
  udsdef u{};
  u.udsoac.oacdty = dty;
  u.udsoac.oacmxl = maxlen;
  u.udsoac.oaccsi = 31;
  u.udsoac.oaccsfrm = 1;
  u.udsnul = 1;
  u.udscolnm = const_cast<char *>(name);
  u.udscolnl = static_cast<uint8_t>(strlen(name));
  return u;
}

TEST(DescribeTrees, TableAndViewHoldAColumnListFromSlotOne) {
  for (int is_table : {1, 0}) {
    Described d;
    udsdef cols[3] = {column("ID", 2, 22), column("NAME", 1, 30), column("RID", 11, 10)};
    kpcds *root = nullptr;
    ASSERT_EQ(kpuds_DescTable(d.dsc, d.e.err, cols, 3, is_table, &root), 0);
    void *r = d.root(root);
    EXPECT_EQ(d.attr<uint8_t>(r, 123), is_table ? 1 : 2);
    EXPECT_EQ(d.attr<uint16_t>(r, 102), 3);
    void *list = d.attr<void *>(r, 103);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(d.attr<uint8_t>(list, 123), 11);
    EXPECT_EQ(describetest::Reader::list_of(list)->num_kpcdsl, 4);
    EXPECT_EQ(d.attr<uint16_t>(list, 121), 3);
    void *c2 = d.slot(list, 2);
    EXPECT_EQ(d.name(c2, 4), "NAME");
    EXPECT_EQ(d.attr<uint16_t>(c2, 1), 30);
    EXPECT_EQ(d.attr<uint16_t>(c2, 31), 31);
    // A row id column is reported by its external type and reference size.
    void *c3 = d.slot(list, 3);
    EXPECT_EQ(d.attr<uint16_t>(c3, 2), 104);
    EXPECT_EQ(d.attr<uint16_t>(c3, 1), 4);
    // Slot 0 is unused, and nothing lies past the last column.
    for (uint32_t bad : {0u, 4u}) {
      void *p = reinterpret_cast<void *>(1);
      EXPECT_EQ(kpugparm(list, KPU_DTYPE_PARAM, d.e.err, &p, bad), -1);
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(d.e.error(), 24334);
    }
    // An attribute the node kind does not have.
    uint16_t v = 0;
    EXPECT_EQ(kpugattr(r, KPU_DTYPE_PARAM, &v, nullptr, 108, d.e.err), -1);
    EXPECT_EQ(d.e.error(), 24328);
  }
}

TEST(DescribeTrees, ProcedureAndFunctionArgumentLists) {
  // Two arguments of each; a function's argument 0 is its return value.
  const int16_t ovl[2] = {1, 1}, pos[2] = {0, 1}, lvl[2] = {0, 0}, types[2] = {2, 1}, prec[2] = {10, 0},
                scale[2] = {2, 0};
  char names[2 * KPUDS_NAME_SLOT] = {};
  memcpy(names + KPUDS_NAME_SLOT, "P_NAME", 6);
  const uint16_t namels[2] = {0, 6};
  const uint8_t defs[2] = {0, 1}, modes[2] = {1, 0}, radix[2] = {10, 0};
  const int32_t sizes[2] = {22, 40}, spare[2] = {0, 0};
  struct Case {
    int is_proc;
    uint8_t root_kind, list_kind;
    uint16_t slots, elements;
    uint32_t first;
  } cases[] = {{1, 3, 2, 3, 2, 1}, {0, 4, 3, 2, 2, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.is_proc);
    Described d;
    kpcds *root = nullptr;
    ASSERT_EQ(kpuds_DescProc(d.dsc, d.e.err, "TAX", 3, ovl, pos, lvl, names, namels, types, defs, modes, sizes,
                             prec, scale, radix, spare, 2, c.is_proc, &root),
              0);
    void *r = d.root(root);
    EXPECT_EQ(d.attr<uint8_t>(r, 123), c.root_kind);
    EXPECT_EQ(d.name(r, 4), "TAX");
    EXPECT_EQ(d.attr<uint16_t>(r, 125), 1);
    void *list = d.attr<void *>(r, 108);
    const kpcdsl *l = describetest::Reader::list_of(list);
    EXPECT_EQ(l->type_kpcdsl, c.list_kind);
    EXPECT_EQ(l->num_kpcdsl, c.slots);
    EXPECT_EQ(d.attr<uint16_t>(list, 121), c.elements);
    void *a0 = d.slot(list, c.first);
    EXPECT_EQ(d.attr<uint8_t>(a0, 123), 10);
    EXPECT_EQ(d.attr<uint16_t>(a0, 2), 2);
    EXPECT_EQ(d.attr<uint8_t>(a0, 5), 10);
    EXPECT_EQ(d.attr<int8_t>(a0, 6), 2);
    EXPECT_EQ(d.attr<uint32_t>(a0, 213), 1u);
    EXPECT_EQ(d.name(a0, 4), "");  // the unnamed first argument or return value
    void *a1 = d.slot(list, c.first + 1);
    EXPECT_EQ(d.name(a1, 4), "P_NAME");
    EXPECT_EQ(d.attr<uint16_t>(a1, 11), 1);
    EXPECT_EQ(d.attr<uint8_t>(a1, 212), 1);
    EXPECT_EQ(d.attr<uint32_t>(a1, 1), 40u);
    // No REF is stored for a version-7 argument.
    uint8_t ref[16];
    EXPECT_EQ(kpugattr(a1, KPU_DTYPE_PARAM, ref, nullptr, 110, d.e.err), -1);
    EXPECT_EQ(d.e.error(), 22804);
  }
}

TEST(DescribeTrees, ArgumentNamesStayInsideTheirSlots) {
  Described d;
  const int16_t zero16[1] = {0}, one[1] = {1};
  char names[KPUDS_NAME_SLOT];
  memset(names, 'A', sizeof names);
  const uint16_t namels[1] = {200};  // more than a slot holds
  const uint8_t zero8[1] = {0};
  const int32_t zero32[1] = {0};
  kpcds *root = nullptr;
  ASSERT_EQ(kpuds_DescProc(d.dsc, d.e.err, "P", 1, one, one, zero16, names, namels, one, zero8, zero8, zero32,
                           zero16, zero16, zero8, zero32, 1, 1, &root),
            0);
  void *a = d.slot(d.attr<void *>(d.root(root), 108), 1);
  EXPECT_EQ(d.name(a, 4), std::string(KPUDS_NAME_SLOT, 'A'));
}

TEST(DescribeTrees, StatementColumnsNeedAnExecuteOrDescribe) {
  Env e;
  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  udsdef cols[2] = {column("C", 102, 0), column("N", 2, 22)};
  cols[1].udsoac.oacpre = 10;
  stm->uds_kpdStm = cols;
  stm->numCols_kpdStm = 2;
  void *p = nullptr;
  // Neither executed nor described: nothing, and no error.
  EXPECT_EQ(kpugparm(stm, KPU_HTYPE_STMT, e.err, &p, 1), 0);
  EXPECT_EQ(p, nullptr);
  gh(stm)->Flags_kpdGH |= KPU_STM_EXECUTED;
  EXPECT_EQ(kpugparm(stm, KPU_HTYPE_STMT, e.err, &p, 0), -1);
  EXPECT_EQ(e.error(), 24334);
  EXPECT_EQ(kpugparm(stm, KPU_HTYPE_STMT, e.err, &p, 3), -1);
  ASSERT_EQ(kpugparm(stm, KPU_HTYPE_STMT, e.err, &p, 1), 0);
  uint16_t v = 0;
  uint32_t size = 0;
  ASSERT_EQ(kpugattr(p, KPU_DTYPE_PARAM, &v, nullptr, 2, e.err), 0);
  EXPECT_EQ(v, 116);  // a cursor column
  ASSERT_EQ(kpugattr(p, KPU_DTYPE_PARAM, &v, &size, 1, e.err), 0);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(size, 2u);
  uint8_t kind = 0;
  ASSERT_EQ(kpugattr(p, KPU_DTYPE_PARAM, &kind, nullptr, 123, e.err), 0);
  EXPECT_EQ(kind, 9);
  EXPECT_EQ(kpugattr(p, KPU_DTYPE_PARAM, &v, nullptr, 104, e.err), -1);
  EXPECT_EQ(e.error(), 24316);
  void *n = nullptr;
  ASSERT_EQ(kpugparm(stm, KPU_HTYPE_STMT, e.err, &n, 2), 0);
  ASSERT_EQ(kpugattr(n, KPU_DTYPE_PARAM, &v, nullptr, 5, e.err), 0);
  EXPECT_EQ(v, 10);
  // Another handle type as the list owner is refused.
  EXPECT_EQ(kpugparm(stm, KPU_HTYPE_ENV, e.err, &p, 1), -2);
  EXPECT_EQ(e.error(), 24337);
  kpufdesc(p, KPU_DTYPE_PARAM);
  kpufdesc(n, KPU_DTYPE_PARAM);
  stm->uds_kpdStm = nullptr;  // the test's own array
  stm->numCols_kpdStm = 0;
}

// Nodes a version-8 server's describe brings: packages, synonyms and
// sequences answer from their records; a type and the nodes below it come
// with the object layer's type describe.
TEST(DescribeTrees, PackageSynonymSequenceAndTypeNodes) {
  Described d;
  kpcdsh hdr[4] = {};
  kpcds list{};
  kpcdsk pkg{&list, 1};
  char schema[] = "SCOTT", name[] = "EMP", link[] = "REMOTE";
  kpcdsy syn{77, schema, 5, name, 3, link, 6};
  uint8_t min[] = {0xc1, 0x02}, max[] = {0xc2, 0x0a}, one[] = {0xc1, 0x02}, cache[] = {0xc1, 0x15},
          hwm[] = {0xc1, 0x03};
  kpcdsq seq{88, min, 2, max, 2, one, 2, cache, 2, 1, hwm, 2};
  kpcds nodes[4] = {};
  const uint8_t kinds[4] = {KPCDS_PKG, KPCDS_SYN, KPCDS_SEQ, KPCDS_TYPE};
  for (int i = 0; i < 4; ++i) {
    hdr[i].type_kpcdsh = kinds[i];
    nodes[i].header_kpcds = &hdr[i];
  }
  nodes[0].pkg_kpcds = &pkg;
  nodes[1].synonym_kpcds = &syn;
  nodes[2].seq_kpcds = &seq;
  kpdPrm prm{gh(d.dsc), nullptr, 2, &nodes[0]};
  void *sub = d.attr<void *>(&prm, 109);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(static_cast<kpdPrm *>(sub)->uni_kpdPrm, &list);
  kpufdesc(sub, KPU_DTYPE_PARAM);
  prm.uni_kpdPrm = &nodes[1];
  EXPECT_EQ(d.name(&prm, 4), "EMP");
  EXPECT_EQ(d.name(&prm, 9), "SCOTT");
  EXPECT_EQ(d.name(&prm, 111), "REMOTE");
  EXPECT_EQ(d.attr<uint32_t>(&prm, 122), 77u);
  prm.uni_kpdPrm = &nodes[2];
  struct Bytes {
    uint32_t attr;
    const uint8_t *value;
  } numbers[] = {{112, min}, {113, max}, {114, one}, {115, cache}, {117, hwm}};
  for (const Bytes &b : numbers) {
    uint32_t len = 0;
    EXPECT_EQ(d.attr<const uint8_t *>(&prm, b.attr, &len), b.value) << b.attr;
    EXPECT_EQ(len, 2u);
  }
  EXPECT_EQ(d.attr<uint8_t>(&prm, 116), 1);
  EXPECT_EQ(d.attr<uint32_t>(&prm, 122), 88u);
  uint32_t v = 0;
  EXPECT_EQ(kpugattr(&prm, KPU_DTYPE_PARAM, &v, nullptr, 102, d.e.err), -1);
  EXPECT_EQ(d.e.error(), 24328);
  // A type node: its kind reads; without its type record it is no node to
  // read. With one, its REF comes back as a REF record of the node's
  // connection, while every property read from the type descriptor needs
  // the object environment.
  prm.uni_kpdPrm = &nodes[3];
  EXPECT_EQ(d.attr<uint8_t>(&prm, 123), KPCDS_TYPE);
  korfc *ref = nullptr;
  EXPECT_EQ(kpugattr(&prm, KPU_DTYPE_PARAM, &ref, nullptr, 110, d.e.err), -2);
  uint8_t type_ref[] = {0x00, 0x02, 0x00, 0x00};
  kpcdsty type{};
  type.ref_kpcdsty = type_ref;
  type.refl_kpcdsty = sizeof type_ref;
  nodes[3].type_kpcds = &type;
  nodes[3].con_kpcds = 3;
  ASSERT_EQ(kpugattr(&prm, KPU_DTYPE_PARAM, &ref, nullptr, 110, d.e.err), 0);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->korfccon, 3);
  EXPECT_NE(ref->korfcrfp, type_ref) << "a copy";
  EXPECT_EQ(memcmp(ref->korfcrfp, type_ref, sizeof type_ref), 0);
  const char *text = nullptr;
  EXPECT_EQ(kpugattr(&prm, KPU_DTYPE_PARAM, &text, nullptr, 4, d.e.err), -1);
  EXPECT_EQ(d.e.error(), 21301);
  // Records missing from a node are no node to read.
  kpcds bare{};
  bare.header_kpcds = &hdr[1];
  prm.uni_kpdPrm = &bare;
  EXPECT_EQ(kpugattr(&prm, KPU_DTYPE_PARAM, &v, nullptr, 122, d.e.err), -2);
}

// A column's or argument's stored REF comes back as a REF record of the
// node's connection around a copy of the REF bytes; none stored: 22804.
TEST(DescribeTrees, StoredRefsComeBackAsRefRecords) {
  Described d;
  uint8_t bytes[] = {0x00, 0x06, 0x02, 0x00, 0x11, 0x22, 0x33, 0x44};
  kpcdsh col_hdr{KPCDS_COL, nullptr, 0}, arg_hdr{KPCDS_ARG, nullptr, 0};
  kpcdsc col{};
  kpcdsa arg{};
  kpcds nodes[2] = {};
  nodes[0].header_kpcds = &col_hdr;
  nodes[0].column_kpcds = &col;
  nodes[1].header_kpcds = &arg_hdr;
  nodes[1].argument_kpcds = &arg;
  for (kpcds &n : nodes) {
    SCOPED_TRACE(n.header_kpcds->type_kpcdsh);
    n.con_kpcds = 2;
    kpdPrm prm{gh(d.dsc), nullptr, 2, &n};
    korfc *ref = nullptr;
    EXPECT_EQ(kpugattr(&prm, KPU_DTYPE_PARAM, &ref, nullptr, 110, d.e.err), KPU_ERROR);
    EXPECT_EQ(d.e.error(), 22804);
    if (&n == &nodes[0]) {
      col.ref_kpcdsc = bytes;
      col.refl_kpcdsc = sizeof bytes;
    } else {
      arg.ref_kpcdsa = bytes;
      arg.refl_kpcdsa = sizeof bytes;
    }
    ASSERT_EQ(kpugattr(&prm, KPU_DTYPE_PARAM, &ref, nullptr, 110, d.e.err), 0);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->korfccon, 2);
    EXPECT_NE(ref->korfcrfp, bytes);
    EXPECT_EQ(memcmp(ref->korfcrfp, bytes, sizeof bytes), 0);
  }
}

}  // namespace
