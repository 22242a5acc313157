#include <string.h>

#include <string>
#include <vector>

#include "objects/datatypes/datatypes.h"
#include "objects/fake_data_manager.h"
#include "objects/heap/object_heap.h"
#include "objects/object_env_fixture.h"

namespace {

using objtest::ObjectEnv;
using objtest::protect;
using Bytes = std::vector<uint8_t>;

using objtest::bytes_of;
// A REF record over body memory of the heap holding the given body.
korfc* make_ref(kgsmp* ctx, const Bytes& body, uint8_t con = 0) {
  korfc* r = kolralo(ctx);
  void* p = nullptr;
  kohrsc(ctx, static_cast<int64_t>(body.size()), &p, KOHD_SESSION, 0, "test ref", nullptr, nullptr);
  memcpy(p, body.data(), body.size());
  r->korfcrfp = static_cast<korfp*>(p);
  r->korfccon = con;
  return r;
}

void free_ref(kgsmp* ctx, korfc* r) {
  if (r == nullptr) return;
  if (r->korfcrfp != nullptr) kohfrm(ctx, r->korfcrfp, "test ref", nullptr, nullptr);
  kohfrm(ctx, r, "test ref", nullptr, nullptr);
}

// An object-id REF body whose length field is 20: flags set, 16 id bytes
// ending in last, and a 2-byte tail.
Bytes oid_body(uint8_t last = 1) {
  Bytes b = {0, 20, KORFP_SET, 0};
  for (int i = 0; i < 15; i++) b.push_back(static_cast<uint8_t>(0xA0 + i));
  b.push_back(last);
  b.push_back(0);
  b.push_back(0);
  return b;
}

TEST_F(ObjectEnv, RefNullTestAndEquality) {
  EXPECT_EQ(kolrnul(nullptr), 1);
  korfc bare{};
  EXPECT_EQ(kolrnul(&bare), 1) << "no body";
  korfc* a = make_ref(ctx, oid_body(1));
  korfc* b = make_ref(ctx, oid_body(1));
  korfc* c = make_ref(ctx, oid_body(2));
  EXPECT_EQ(kolrnul(a), 0);
  EXPECT_EQ(kolrequ(a, b), 1);
  EXPECT_EQ(kolrequ(a, c), 0);
  b->korfccon = 3;
  EXPECT_EQ(kolrequ(a, b), 0) << "other connection";
  b->korfccon = 0;
  // Bound REFs: equal exactly when handle and increment match.
  int h1 = 0;
  int h2 = 0;
  a->korfcflg = c->korfcflg = KORFC_TRANSIENT;
  a->korfchdl = c->korfchdl = &h1;
  a->korfcinc = c->korfcinc = 4;
  EXPECT_EQ(kolrequ(a, c), 1) << "bodies differ, identity the same";
  c->korfcinc = 5;
  EXPECT_EQ(kolrequ(a, c), 0);
  c->korfchdl = &h2;
  c->korfcinc = 4;
  EXPECT_EQ(kolrequ(a, c), 0);
  EXPECT_EQ(kolrequ(a, b), 0) << "bound against unbound";
  // Clear: the null body in the memory kept.
  korfp* mem = b->korfcrfp;
  kolrclr(b);
  EXPECT_EQ(b->korfcrfp, mem);
  EXPECT_EQ(bytes_of(mem, 4), Bytes({0, 2, 0, 0}));
  EXPECT_EQ(kolrnul(b), 1);
  EXPECT_EQ(kolrequ(b, b), 0) << "null REFs are never equal";
  kolrclr(nullptr);
  free_ref(ctx, a);
  free_ref(ctx, b);
  free_ref(ctx, c);
}

TEST_F(ObjectEnv, RefCopyGrowsShortBodies) {
  // A record whose body was sized for a short REF receives a longer one
  // with a table id and row hint: its body memory grows first.
  korfc* tgt = make_ref(ctx, Bytes{0, 2, 0, 0});
  Bytes longer = oid_body(7);
  longer[1] = 20 + 16 + 6;
  longer[3] = KORFP_TABLEID | KORFP_ROWHINT;
  for (int i = 0; i < 22; i++) longer.push_back(static_cast<uint8_t>(i));
  korfc* src = make_ref(ctx, longer, 2);
  EXPECT_EQ(kolrcpy(ctx, src, tgt), tgt);
  EXPECT_GE(kohlnm(ctx, tgt->korfcrfp, nullptr, nullptr), longer.size());
  EXPECT_EQ(bytes_of(tgt->korfcrfp, longer.size()), longer);
  EXPECT_EQ(tgt->korfccon, 2);
  // A copy into a surrogate's REF keeps that flag; a bound one is refused.
  tgt->korfcflg = KORFC_SURROGATE;
  kolrcpy(ctx, src, tgt);
  EXPECT_EQ(tgt->korfcflg, KORFC_SURROGATE);
  src->korfcflg = KORFC_TRANSIENT;
  EXPECT_EQ(objtest::internal_code(ctx, [&] { kolrcpy(ctx, src, tgt); }), KOL_I_BOUNDCOPY);
  // No target: a new record with its own body.
  src->korfcflg = 0;
  korfc* made = kolrcpy(ctx, src, nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made->korfcrfp, src->korfcrfp);
  EXPECT_EQ(kolrequ(made, src), 1);
  free_ref(ctx, made);
  free_ref(ctx, src);
  free_ref(ctx, tgt);
}

TEST_F(ObjectEnv, RefHexText) {
  korfc* r = make_ref(ctx, oid_body(0x5C));
  EXPECT_EQ(kolrhsz(r), 46u);
  char text[64];
  EXPECT_EQ(protect(ctx, [&] { kolr2h(ctx, r, text, 45); }), KOL_E_HEXROOM);
  EXPECT_EQ(objtest::last_argument(), 45u);
  EXPECT_EQ(objtest::last_code(), 46u);
  EXPECT_EQ(kolr2h(ctx, r, text, sizeof text), 46u);
  EXPECT_EQ(std::string(text, 46), "0000140200A0A1A2A3A4A5A6A7A8A9AAABACADAE5C0000");
  korfc nul{};
  EXPECT_EQ(kolr2h(ctx, &nul, text, 0), 0u);
  free_ref(ctx, r);
}

// A data manager whose REF check accepts every body but one whose flags
// byte is 0xEE.
uint8_t check_ref(kodcx*, void*, void*, const korfp* ref, uint32_t, uint8_t) { return ref[2] != 0xEE; }

TEST_F(ObjectEnv, RefFromHexRoundTrip) {
  static kodmsu_row rows[2];
  rows[0] = objtest::fake_row;
  rows[0].koudpvl = check_ref;
  rows[1] = objtest::fake_table[1];
  kodopgi(ctx, rows);
  objtest::FakeStore store;
  uint8_t con = KODM_NOCONNECTION;
  kodmcon(ctx, &store, "FAKE", 5, &con);
  ASSERT_NE(con, KODM_NOCONNECTION);
  korfc* r = make_ref(ctx, oid_body(0x3D), con);
  char text[64];
  const uint32_t n = kolr2h(ctx, r, text, sizeof text);
  korfc* back = nullptr;
  kolrh2r(ctx, con, text, n, &back);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(kolrequ(back, r), 1);
  // Lower case is accepted; the body memory is reused when it is big enough.
  std::string lower(text, n);
  for (char& ch : lower) ch = static_cast<char>(tolower(ch));
  korfp* mem = back->korfcrfp;
  kolrh2r(ctx, con, lower.data(), static_cast<uint32_t>(lower.size()), &back);
  EXPECT_EQ(back->korfcrfp, mem);
  EXPECT_EQ(kolrequ(back, r), 1);
  struct Case {
    std::string text;
    int32_t error;
  };
  std::string bad_digit(text, n);
  bad_digit[10] = 'G';
  std::string leading(text, n);
  leading[1] = '1';
  std::string rejected(text, n);
  rejected[6] = 'E';
  rejected[7] = 'E';
  const Case cases[] = {
      {"00", KOL_E_HEXSHORT}, {bad_digit, KOL_E_HEXBAD}, {leading, KOL_E_HEXBAD},
      {rejected, KOL_E_HEXBAD}, {"00000", KOL_E_HEXBAD}, {std::string(text, n - 2), KOL_E_HEXBAD},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(protect(ctx, [&] { kolrh2r(ctx, con, c.text.data(), static_cast<uint32_t>(c.text.size()), &back); }),
              c.error)
        << c.text;
  }
  free_ref(ctx, back);
  free_ref(ctx, r);
  kodmtrm(ctx, con);
}

TEST_F(ObjectEnv, PrimitiveValues) {
  auto* num = static_cast<uint8_t*>(kolpalc(ctx, 2, KOHD_DEFAULT));
  Bytes want(22, 0);
  want[0] = 1;
  want[1] = 0x80;
  EXPECT_EQ(bytes_of(num, 22), want);
  auto* d = static_cast<uint8_t*>(kolpalc(ctx, 12, KOHD_DEFAULT));
  EXPECT_EQ(bytes_of(d, 8), Bytes(8, 0));
  EXPECT_GE(kohlnm(ctx, d, nullptr, nullptr), 8u);
  EXPECT_EQ(objtest::internal_code(ctx, [&] { kolpalc(ctx, 9, KOHD_DEFAULT); }), KOL_I_TYPECODE);
  EXPECT_EQ(objtest::last_code(), 9u);
  kohfrm(ctx, num, "t", nullptr, nullptr);
  kohfrm(ctx, d, "t", nullptr, nullptr);
}

}  // namespace
