// Describing object types: types defined in the session against the
// objects' fake data manager are described by REF record or as cached
// objects, and read as a program reads a describe tree.
#include "callif/describe/type_describe.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "callif/describe/describe_any.h"
#include "callif/describe/describe_reader.h"
#include "callif/describe/describe_trees.h"
#include "callif/objects/type_calls_fixture.h"
#include "core/child_check.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/client_data_manager.h"
#include "objects/environment/kernel_vector.h"
#include "objects/instances/object_instances.h"

namespace callif {
namespace {

class TypeDescribe : public TypeCalls, public describetest::Reader {
 protected:
  void SetUp() override {
    TypeCalls::SetUp();
    dsc = e.alloc<kpdDsc>(KPU_HTYPE_DESCRIBE);
    // A version-8 server: types are described through the object cache.
    srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
    srv->Hst_kpdSrv.hstpro = 5;
    svc->Server_kpdSvc = srv;
    reader_err = e.err;
    reader_dsc = dsc;
  }
  void TearDown() override {
    svc->Server_kpdSvc = nullptr;
    TypeCalls::TearDown();
  }
  // Describes a cached type descriptor.
  int32_t describe(JQVType *tdo) {
    return kpudsany(svc, tdo, 0, 0, dsc, e.err, KPUDS_OBJ_CACHED, KPCDS_TYPE);
  }
  void *root_of(JQVType *tdo) {
    EXPECT_EQ(describe(tdo), 0) << e.error();
    return root();
  }
  // A name as the type describe hands it out: a copy ending in a zero
  // byte, which its size counts.
  std::string text(void *prm, uint32_t a) {
    uint32_t size = 0;
    const char *p = attr<const char *>(prm, a, &size);
    if (p == nullptr) return "<null>";
    EXPECT_EQ(size, strlen(p) + 1) << "attribute " << a;
    return std::string(p);
  }
  // The error a refused attribute records.
  int32_t refused(void *prm, uint32_t a) {
    uint8_t buf[16] = {};
    EXPECT_EQ(kpugattr(prm, KPU_DTYPE_PARAM, buf, nullptr, a, e.err), KPU_ERROR) << "attribute " << a;
    return e.error();
  }
  static kpcds *node(void *prm) { return static_cast<kpcds *>(static_cast<kpdPrm *>(prm)->uni_kpdPrm); }
  uint16_t pins(const void *instance) { return kocdsof(instance)->kocdspin; }

  kpdDsc *dsc = nullptr;
  kpdSrv *srv = nullptr;
};

// Methods M, N, M: overload numbers 1, 1, 2 by name. The method list is
// one list of kind 6 whose slot 0 is unused, and every method descriptor
// pinned to build it is released once it is built.
TEST_F(TypeDescribe, MethodsGetOverloadNumbersByName) {
  JQVType *tdo = create("EMP_T");
  std::vector<JQVTypeMethod *> mdos = {method(tdo, "M", 0, true), method(tdo, "N", 0, false),
                                       method(tdo, "M", 0, false)};
  std::vector<uint16_t> before;
  for (JQVTypeMethod *m : mdos) before.push_back(pins(m));
  void *r = root_of(tdo);
  EXPECT_EQ(attr<uint8_t>(r, 123), KPCDS_TYPE);
  EXPECT_EQ(attr<uint16_t>(r, 230), 3);
  void *list = attr<void *>(r, 231);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list_of(list)->type_kpcdsl, KPCDSL_TYPE_METHODS);
  EXPECT_EQ(list_of(list)->num_kpcdsl, 4);
  const struct {
    const char *name;
    uint16_t overload;
  } expect[] = {{"M", 1}, {"N", 1}, {"M", 2}};
  for (uint32_t i = 0; i < 3; ++i) {
    void *m = slot(list, i + 1);
    EXPECT_EQ(attr<uint8_t>(m, 123), KPCDS_METHOD);
    EXPECT_EQ(text(m, 4), expect[i].name);
    EXPECT_EQ(attr<uint16_t>(m, 125), expect[i].overload) << i;
  }
  for (size_t i = 0; i < mdos.size(); ++i) EXPECT_EQ(pins(mdos[i]), before[i]) << "method " << i << " left pinned";
  void *none = nullptr;
  EXPECT_EQ(kpugparm(list, KPU_DTYPE_PARAM, e.err, &none, 0), KPU_ERROR);
  EXPECT_EQ(e.error(), KPUDS_E_POS);
  // The list is kept: asked again, the same nodes.
  EXPECT_EQ(node(attr<void *>(r, 231)), node(list));
  // A type whose methods are neither map nor order has neither node.
  EXPECT_EQ(attr<void *>(r, 232), nullptr);
  EXPECT_EQ(attr<void *>(r, 233), nullptr);
}

// The attribute list is built once: asking twice gives the same list.
// Each attribute node reads its descriptor: its name and types.
TEST_F(TypeDescribe, AttributeListIsBuiltOnceAndKept) {
  JQVType *tdo = create("EMP_T");
  attribute(tdo, "A");
  attribute(tdo, "B");
  void *r = root_of(tdo);
  EXPECT_EQ(text(r, 4), "EMP_T");
  EXPECT_EQ(text(r, 9), "SCOTT");
  EXPECT_EQ(text(r, 218), "$8.0");
  EXPECT_EQ(attr<uint16_t>(r, 216), KOTTC_OBJECT);
  EXPECT_EQ(attr<uint16_t>(r, 228), 2);
  void *first = attr<void *>(r, 229);
  void *second = attr<void *>(r, 229);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second) << "each request hands out a descriptor of its own";
  EXPECT_EQ(node(first), node(second)) << "of the same list";
  EXPECT_EQ(list_of(first)->type_kpcdsl, KPCDSL_TYPE_ATTRS);
  EXPECT_EQ(list_of(first)->num_kpcdsl, 3);
  const char *names[] = {"A", "B"};
  for (uint32_t i = 0; i < 2; ++i) {
    void *a = slot(first, i + 1);
    EXPECT_EQ(attr<uint8_t>(a, 123), KPCDS_TYPE_ATTR);
    EXPECT_EQ(text(a, 4), names[i]);
    EXPECT_EQ(attr<uint16_t>(a, 216), 2) << "a number attribute";
    EXPECT_EQ(attr<uint16_t>(a, 2), 2);
    // A type attribute has no position, level or mode of its own.
    EXPECT_EQ(refused(a, 11), KPUDS_E_ATTR);
    EXPECT_EQ(refused(a, 234), KPUDS_E_ATTR);
  }
  // Attributes a type node does not have.
  for (uint32_t a : {1u, 2u, 102u, 234u}) EXPECT_EQ(refused(r, a), KPUDS_E_ATTR) << a;
  // A type that is no collection has no element.
  EXPECT_EQ(refused(r, 217), KPUDS_E_NOTCOLL);
  EXPECT_EQ(refused(r, 227), KPUDS_E_NOTCOLL);
}

// A collection's element: built once, kind 13, position 0; it has no name
// (24328) but a number of elements and the element type's codes.
TEST_F(TypeDescribe, CollectionElement) {
  JQVType *nums = collection("NUMS", KOTTC_VARRAY, 10);
  void *r = root_of(nums);
  EXPECT_EQ(attr<uint16_t>(r, 216), KOTTC_NAMEDCOLL);
  EXPECT_EQ(attr<uint16_t>(r, 217), KOTTC_VARRAY);
  EXPECT_EQ(attr<void *>(r, 229), nullptr) << "a collection has no attribute list";
  void *elem = attr<void *>(r, 227);
  ASSERT_NE(elem, nullptr);
  EXPECT_EQ(node(attr<void *>(r, 227)), node(elem));
  EXPECT_EQ(attr<uint8_t>(elem, 123), KPCDS_COLL_ELEM);
  EXPECT_EQ(refused(elem, 4), KPUDS_E_ATTR);
  EXPECT_EQ(attr<uint32_t>(elem, 234), 10u);
  EXPECT_EQ(attr<uint16_t>(elem, 216), 2) << "the element's type is a number";
  EXPECT_EQ(attr<uint16_t>(elem, 2), 2);
  // Only an argument or a result has a position or mode.
  EXPECT_EQ(refused(elem, 11), KPUDS_E_ATTR);
  EXPECT_EQ(refused(elem, 213), KPUDS_E_ATTR);
}

// A method with a result and 2 parameters: a list of kind 8 with 3 slots,
// slot 0 the result (mode 2), slots 1 and 2 the parameters by position. A
// method without a result: kind 2, slot 0 unused.
TEST_F(TypeDescribe, MethodArgumentLists) {
  JQVType *tdo = create("EMP_T");
  JQVTypeMethod *f = method(tdo, "F", 0, true);
  kotsnum(ctx, 2, 8, 0, &ts);
  ASSERT_EQ(protect(ctx, [&] { kotapa(ctx, tdo, f, "X", 1, &ts, 0, 0, nullptr, 0, nullptr); }), 0);
  ASSERT_EQ(protect(ctx, [&] { kotapa(ctx, tdo, f, "Y", 1, &ts, 1, 0, "0", 1, nullptr); }), 0);
  method(tdo, "P", 0, false);
  void *r = root_of(tdo);
  void *methods = attr<void *>(r, 231);
  void *fm = slot(methods, 1);
  EXPECT_EQ(attr<uint32_t>(fm, 215), 2u);
  EXPECT_EQ(attr<uint8_t>(fm, 240), 1) << "F has a result";
  void *args = attr<void *>(fm, 108);
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(list_of(args)->type_kpcdsl, KPCDSL_METHOD_ARGS);
  EXPECT_EQ(list_of(args)->num_kpcdsl, 3);
  EXPECT_EQ(node(attr<void *>(fm, 108)), node(args)) << "built once";
  void *res = slot(args, 0);
  EXPECT_EQ(attr<uint8_t>(res, 123), KPCDS_METHOD_RES);
  EXPECT_EQ(attr<uint32_t>(res, 213), 2u);
  EXPECT_EQ(attr<uint16_t>(res, 11), 0);
  EXPECT_EQ(refused(res, 4), KPUDS_E_ATTR) << "a result has no name";
  const struct {
    const char *name;
    uint32_t mode;
    uint8_t has_default;
  } params[] = {{"X", JQV_TYPEPARAM_IN, 0}, {"Y", JQV_TYPEPARAM_OUT, 1}};
  for (uint32_t i = 0; i < 2; ++i) {
    void *p = slot(args, i + 1);
    EXPECT_EQ(attr<uint8_t>(p, 123), KPCDS_METHOD_ARG);
    EXPECT_EQ(text(p, 4), params[i].name);
    EXPECT_EQ(attr<uint16_t>(p, 11), i + 1);
    EXPECT_EQ(attr<uint32_t>(p, 213), params[i].mode);
    EXPECT_EQ(attr<uint8_t>(p, 212), params[i].has_default);
    EXPECT_EQ(attr<uint16_t>(p, 211), 0);
    // A method argument has no size, precision or scale.
    for (uint32_t a : {1u, 5u, 6u}) EXPECT_EQ(refused(p, a), KPUDS_E_ATTR) << a;
  }
  void *pm = slot(methods, 2);
  EXPECT_EQ(attr<uint8_t>(pm, 240), 0) << "P has no result";
  void *pargs = attr<void *>(pm, 108);
  EXPECT_EQ(list_of(pargs)->type_kpcdsl, KPCDSL_PROC_ARGS);
  EXPECT_EQ(list_of(pargs)->num_kpcdsl, 1);
  EXPECT_EQ(refused(pm, 999), KPUDS_E_ATTR);
}

// The map and order methods are found while the method list is built;
// their flags read as the method's flag bits.
TEST_F(TypeDescribe, MapAndOrderMethods) {
  JQVType *tdo = create("EMP_T");
  method(tdo, "PLAIN", 0, true);
  method(tdo, "BY_SAL", JQV_TYPEMETHOD_MAP, true);
  void *r = root_of(tdo);
  void *map = attr<void *>(r, 232);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(text(map, 4), "BY_SAL");
  EXPECT_EQ(attr<uint8_t>(map, 244), 1) << "the map bit";
  EXPECT_EQ(attr<uint8_t>(map, 245), 0) << "no order bit";
  EXPECT_EQ(attr<void *>(r, 233), nullptr);
  void *plain = slot(attr<void *>(r, 231), 1);
  EXPECT_EQ(attr<uint8_t>(plain, 244), 0);
  EXPECT_EQ(attr<uint32_t>(plain, 235), static_cast<uint32_t>(JQV_TYPEENCAP_PUBLIC));
}

// Each request pins the type for itself; attribute 127 hands the caller a
// pin of its own.
TEST_F(TypeDescribe, OnlyTheTypeDescriptorAttributeKeepsAPin) {
  JQVType *tdo = create("EMP_T");
  attribute(tdo, "A");
  void *r = root_of(tdo);
  const uint16_t before = pins(tdo);
  attr<void *>(r, 229);
  EXPECT_EQ(text(r, 4), "EMP_T");
  EXPECT_EQ(pins(tdo), before);
  EXPECT_EQ(attr<void *>(r, 127), tdo);
  EXPECT_EQ(pins(tdo), before + 1);
  kocunp(ctx, tdo, 0);
}

// By REF record: the root keeps a copy of the REF, and attribute 110
// gives it back as a REF record of the root's connection. A REF longer
// than the root's 50-byte copy is refused as an invalid argument.
TEST_F(TypeDescribe, ByRefRecord) {
  JQVType *tdo = create("EMP_T");
  korfc ref = {};
  ASSERT_EQ(protect(ctx, [&] { kocgor(ctx, tdo, &ref, 0); }), 0);
  ASSERT_NE(ref.korfcrfp, nullptr);
  ASSERT_EQ(kpudsany(svc, &ref, sizeof ref, 0, dsc, e.err, KPUDS_OBJ_REF, KPCDS_TYPE), 0) << e.error();
  void *r = root();
  EXPECT_EQ(text(r, 4), "EMP_T");
  EXPECT_EQ(node(r)->con_kpcds, con);
  korfc *back = attr<korfc *>(r, 110);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->korfccon, con);
  EXPECT_EQ(korfpequ(back->korfcrfp, ref.korfcrfp), 1);

  uint8_t longer[KORFP_BUFFER + 2] = {};
  longer[1] = KORFP_BUFFER;  // a length field saying 50 bytes follow
  korfc too_long = {};
  too_long.korfcrfp = longer;
  kpcds *kept = dsc->kpcds_kpdDsc;
  std::string msg;
  EXPECT_EQ(kpudsany(svc, &too_long, sizeof too_long, 0, dsc, e.err, KPUDS_OBJ_REF, KPCDS_TYPE), KPU_ERROR);
  EXPECT_EQ(e.error(&msg), KOOF_E_ARGUMENT);
  EXPECT_NE(msg.find('2'), std::string::npos) << msg;
  EXPECT_EQ(dsc->kpcds_kpdDsc, kept) << "the tree described before stays";
  // A REF of exactly 50 bytes fits.
  EXPECT_EQ(kpudstrf(con, &ref, dsc), 0);
  longer[1] = KORFP_BUFFER - 2;
  EXPECT_EQ(kpudstrf(con, &too_long, dsc), 0);
  EXPECT_EQ(node(root())->type_kpcds->refl_kpcdsty, KORFP_BUFFER);
  EXPECT_EQ(kpudstrf(con, nullptr, dsc), KOOF_E_ARGUMENT);
}

// A cached object must be a type descriptor.
TEST_F(TypeDescribe, CachedObjectMustBeATypeDescriptor) {
  JQVType *tdo = create("EMP_T");
  JQVTypeMethod *m = method(tdo, "M", 0, false);
  EXPECT_EQ(kpudsany(svc, m, 0, 0, dsc, e.err, KPUDS_OBJ_CACHED, KPCDS_TYPE), KPU_ERROR);
  EXPECT_EQ(e.error(), 24323);
  EXPECT_EQ(kpudsany(svc, nullptr, 0, 0, dsc, e.err, KPUDS_OBJ_CACHED, KPCDS_TYPE), KPU_ERROR);
  EXPECT_EQ(e.error(), KOOF_E_ARGUMENT);
  EXPECT_EQ(dsc->kpcds_kpdDsc, nullptr);
}

// An object instance made outside the cache that starts like a type
// descriptor has no cache descriptor: refused, not followed.
TEST_F(TypeDescribe, AnUncachedInstanceIsNoCachedTypeDescriptor) {
  void *value = nullptr;
  kohty ty{};
  ASSERT_EQ(protect(ctx,
                    [&] {
                      value = kohatd(ctx, 108, 0, &ty, nullptr, nullptr, nullptr, nullptr, nullptr, sizeof(kottd),
                                     KOHD_SESSION, "uncached", nullptr, nullptr, nullptr, nullptr, 0, 0);
                    }),
            0);
  ASSERT_NE(value, nullptr);
  ASSERT_NE(kohmtof(value)->kohmttyp & KOHMT_KOBJECT, 0);
  ASSERT_EQ(kocdsof(value), nullptr);
  const uint32_t marker = KOTTD_KIND;
  memcpy(value, &marker, sizeof marker);
  EXPECT_EQ(kpudsany(svc, value, 0, 0, dsc, e.err, KPUDS_OBJ_CACHED, KPCDS_TYPE), KPU_ERROR);
  EXPECT_EQ(e.error(), 24323);
  EXPECT_EQ(dsc->kpcds_kpdDsc, nullptr);
}

// A pin that fails inside a request is the request's error, moved into
// the error handle: a root whose REF names no stored object.
TEST_F(TypeDescribe, APinFailureIsTheRequestsError) {
  objtest::RefBytes missing = objtest::object_ref(0x7777);
  korfc ref = {};
  ref.korfcrfp = missing.data();
  ASSERT_EQ(kpudstrf(con, &ref, dsc), 0);
  void *r = root();
  EXPECT_EQ(refused(r, 4), KOC_E_NOTFOUND);
  EXPECT_EQ(refused(r, 229), KOC_E_NOTFOUND);
  EXPECT_EQ(node(r)->type_kpcds->attr_kpcdsty, nullptr) << "nothing built";
}

// A type node read without an object environment (the tree outlived it,
// or was made without one): 21301.
TEST_F(TypeDescribe, NodesNeedTheObjectEnvironment) {
  JQVType *tdo = create("EMP_T");
  void *r = root_of(tdo);
  e.env->objenv_kpdEnv = nullptr;
  EXPECT_EQ(refused(r, 4), KPU_E_NOOBJECTS);
  e.env->objenv_kpdEnv = e.oenv;
  EXPECT_EQ(text(r, 4), "EMP_T");
}

// The set of a complex object component's type reference (attribute 50)
// goes through the object service vector of object mode, which is
// process-wide: the test runs in a child, on a type defined there. The
// component receives the object id of the given type in its 16 bytes;
// what is no cached type descriptor fails and leaves them as they were.
struct ObjectModeTypes : TypeDescribe {
  void TestBody() override {}
  using TypeDescribe::create;
  using TypeDescribe::ctx;
  using TypeDescribe::e;
  using TypeDescribe::SetUp;
  using TypeDescribe::con;
  using TypeDescribe::store;
  using TypeDescribe::svc;
};

void *plain_alloc(void *, size_t n) { return malloc(n); }
void *plain_realloc(void *, void *p, size_t n) { return realloc(p, n); }
void plain_free(void *, void *p) { free(p); }

TEST(TypeDescribeObjectMode, ComplexObjectComponentTypeReference) {
  expect_in_child([] {
    CHILD_CHECK(kpupin(KPUMM_OBJECT, nullptr, plain_alloc, plain_realloc, plain_free) == 0);
    ObjectModeTypes t;
    t.SetUp();
    CHILD_CHECK(!::testing::Test::HasFailure());
    CHILD_CHECK(t.e.env->osc_kpdEnv == kpuobjsv());
    JQVType *tdo = t.create("EMP_T");
    CHILD_CHECK(tdo != nullptr);
    auto *cod = t.e.desc<kpdCod>(KPU_DTYPE_COMPLEXOBJCOMP);
    CHILD_CHECK(kpusattr(cod, KPU_DTYPE_COMPLEXOBJCOMP, tdo, 0, 50, t.e.err) == 0);
    korfc ref = {};
    CHILD_CHECK(protect(t.ctx, [&] { kocgor(t.ctx, tdo, &ref, 0); }) == 0);
    const uint8_t *oid = nullptr;
    CHILD_CHECK(korfpoid(ref.korfcrfp, &oid) == KOIDF_SIZE);
    CHILD_CHECK(memcmp(cod->typref_kpdCod, oid, KOIDF_SIZE) == 0);
    uint8_t *got = nullptr;
    CHILD_CHECK(kpugattr(cod, KPU_DTYPE_COMPLEXOBJCOMP, &got, nullptr, 50, t.e.err) == 0);
    CHILD_CHECK(got == cod->typref_kpdCod);
    // Plain memory is no cached type descriptor.
    alignas(16) uint8_t plain[256] = {};
    uint8_t kept[KPU_TYPREF_SIZE];
    memcpy(kept, cod->typref_kpdCod, sizeof kept);
    CHILD_CHECK(kpusattr(cod, KPU_DTYPE_COMPLEXOBJCOMP, plain + 128, 0, 50, t.e.err) == KPU_ERROR);
    CHILD_CHECK(t.e.error() == KOKO_E_NOTTYPE);
    CHILD_CHECK(memcmp(cod->typref_kpdCod, kept, sizeof kept) == 0);
    CHILD_CHECK(!::testing::Test::HasFailure());
  });
}

// A statement column's type REF (attribute 110) in object mode: the
// column's type object id in the table of type descriptors, whose id the
// client's data manager takes from the REF of SYS.KOTTD$, pinned by name
// on the statement's connection and released again. A column without a
// 16-byte type id has no REF (22804); an environment without objects
// answers 21301.
TEST(TypeDescribeObjectMode, StatementColumnTypeRef) {
  expect_in_child([] {
    CHILD_CHECK(kpupin(KPUMM_OBJECT, nullptr, plain_alloc, plain_realloc, plain_free) == 0);
    ObjectModeTypes t;
    t.SetUp();
    CHILD_CHECK(!::testing::Test::HasFailure());
    // The connection's new REFs are completed as the client's data
    // manager completes them.
    static kodmsu_row rows[2] = {service_row(), {}};
    rows[0].koudini = koudini;
    const kodmsu_row *kept_rows = kodopp(t.ctx)->kodoptab;
    kodopp(t.ctx)->kodoptab = rows;
    const objtest::RefBytes table = objtest::object_ref(0x50000);
    t.store.objects[table].value = 0;
    t.store.names["KOTTD$"] = table;
    const int lookups = t.store.lookups;

    auto *stm = t.e.alloc<kpdStm>(KPU_HTYPE_STMT);
    uint8_t toid[KOIDF_SIZE];
    for (uint8_t i = 0; i < KOIDF_SIZE; ++i) toid[i] = static_cast<uint8_t>(0xA0 + i);
    udsdef col = {};
    col.udsoac.oacdty = 108;
    col.udsoac.oactoid = toid;
    col.udsoac.oactoidl = sizeof toid;
    kpdPrm prm{gh(stm), t.svc, 1, &col};
    korfc *ref = nullptr;
    CHILD_CHECK(kpugattr(&prm, KPU_DTYPE_PARAM, &ref, nullptr, 110, t.e.err) == 0);
    CHILD_CHECK(t.store.lookups == lookups + 1);
    CHILD_CHECK(ref != nullptr && ref->korfccon == t.con && ref->korfchdl == nullptr);
    const korfp *body = ref->korfcrfp;
    CHILD_CHECK(body != nullptr && korfplen(body) == KORFP_HEADER + 2 * KOIDF_SIZE);
    const uint8_t *oid = nullptr;
    CHILD_CHECK(korfpoid(body, &oid) == KOIDF_SIZE && memcmp(oid, toid, KOIDF_SIZE) == 0);
    const uint8_t *table_id = nullptr;
    CHILD_CHECK(korfpoid(table.data(), &table_id) == KOIDF_SIZE);
    CHILD_CHECK((body[3] & KORFP_TABLEID) != 0);
    CHILD_CHECK(memcmp(body + KORFP_HEADER + KOIDF_SIZE, table_id, KOIDF_SIZE) == 0);
    // The table's descriptor is no longer pinned: a pin of our own is its
    // only one.
    uint8_t buf[KORFP_BUFFER] = {};
    memcpy(buf, table.data(), table.size());
    korfc rec = {};
    rec.korfccon = t.con;
    rec.korfcrfp = buf;
    void *pinned = nullptr;
    CHILD_CHECK(protect(t.ctx, [&] {
                  pinned = kocpin(t.ctx, &rec, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_CALL, KOC_LOCK_NONE, 0);
                }) == 0);
    CHILD_CHECK(pinned != nullptr && kocdsof(pinned)->kocdspin == 1);
    CHILD_CHECK(protect(t.ctx, [&] { kocunp(t.ctx, pinned, 0); }) == 0);

    const struct {
      uint8_t *id;
      uint16_t len;
    } without[] = {{nullptr, 0}, {nullptr, KOIDF_SIZE}, {toid, 8}};
    for (const auto &c : without) {
      col.udsoac.oactoid = c.id;
      col.udsoac.oactoidl = c.len;
      ref = nullptr;
      CHILD_CHECK(kpugattr(&prm, KPU_DTYPE_PARAM, &ref, nullptr, 110, t.e.err) == KPU_ERROR);
      CHILD_CHECK(t.e.error() == KPUDS_E_NOREF && ref == nullptr);
    }
    col.udsoac.oactoid = toid;
    col.udsoac.oactoidl = sizeof toid;
    t.e.env->objenv_kpdEnv = nullptr;
    CHILD_CHECK(kpugattr(&prm, KPU_DTYPE_PARAM, &ref, nullptr, 110, t.e.err) == KPU_ERROR);
    CHILD_CHECK(t.e.error() == KPU_E_NOOBJECTS);
    t.e.env->objenv_kpdEnv = t.e.oenv;
    // Refused before any look-up.
    CHILD_CHECK(t.store.lookups == lookups + 1);
    kodopp(t.ctx)->kodoptab = kept_rows;
    CHILD_CHECK(!::testing::Test::HasFailure());
  });
}

}  // namespace
}  // namespace callif
