// Distinguished names and user identities: name texts parsed into typed
// parts, whole-name texts, kit name objects both ways, profiles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/toolkit/cert_builder.h"
#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/names/user_identity.h"

namespace {

using nztest::Bytes;
using nztest::Context;

// Checks how name texts turn into the typed parts of a user record, how one whole-name text is
// rebuilt from those parts, and how the parts travel into kit name objects and back. The fixture
// makes one context and one record before a test body runs and destroys the record after it. Small
// helpers copy the record's C fields into values with equality, so a test compares a full list in
// one step. A derived fixture takes names out of hand-built certificates, which can hold
// attributes and bytes a name text cannot bring in. The last two tests cover profiles and null
// arguments on contexts of their own.
struct Part {
  uint32_t type;
  std::string text;
  uint32_t flag;
  bool operator==(const Part &o) const {
    return type == o.type && text == o.text && flag == o.flag;
  }
};

// Reads just the counted slots, in order, so whatever lies in slots past the count has no effect
// on a comparison. The text goes in without a length and is therefore taken up to its terminator.
std::vector<Part> parts(const nzuserinfo *rec) {
  std::vector<Part> out;
  for (uint32_t i = 0; i < rec->nparts_nzuserinfo; ++i)
    out.push_back({rec->parts_nzuserinfo[i].type_nzduuipart, rec->parts_nzuserinfo[i].text_nzduuipart,
                   rec->parts_nzuserinfo[i].flag_nzduuipart});
  return out;
}

// A string must not be built from a null pointer, so an unset name is swapped for an empty
// literal. This needs a null text to go with length 0, since the constructor reads as many bytes
// as the length says.
std::string whole(const nzuserinfo *rec) {
  return std::string(rec->name_nzuserinfo.text_nzstring != nullptr ? rec->name_nzuserinfo.text_nzstring : "",
                     rec->name_nzuserinfo.len_nzstring);
}

class ToolkitNames : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests use rec without checking it.
  void SetUp() override {
    ASSERT_EQ(c.status, NZERROR_OK);
    ASSERT_EQ(nzduui1_create_ui(c.ctx, &rec), NZERROR_OK);
  }
  // Runs while c is still alive, because gtest calls it before the fixture's members are
  // destroyed; the record is freed through that context.
  void TearDown() override { EXPECT_EQ(nzduui2_destroy_ui(c.ctx, &rec), NZERROR_OK); }
  // The size is passed on its own, so a text with a NUL byte inside reaches the parser whole
  // instead of ending at that byte.
  nzerror parse(const std::string &text) {
    return nzduui7_parse_x509_name(c.ctx, rec, text.data(), static_cast<uint32_t>(text.size()));
  }
  Context c;
  nzuserinfo *rec = nullptr;
};

// The type numbers stand for the attributes: 2 is C, 3 O, 4 CN, 5 TUMBIX_NAME, 6 OU, 7 L and 8 ST.
// The flag is 1 where a part starts a relative name and 0 where it joins the one before. The whole
// text is put together from the parts, so blanks around commas vanish while quotes stay as part of
// the value.
TEST_F(ToolkitNames, NameTextsParseIntoTypedPartsAndOneWholeName) {
  struct Case {
    std::string text;
    nzerror status;
    std::vector<Part> parts;
    std::string whole;
  };
  // In the third row the value stands in double quotes, so its comma does not end the part and the
  // single quote within opens nothing; C=US is then the second part. Rows with an error status
  // leave parts and whole empty merely to fill the struct.
  const Case cases[] = {
      {"CN=Joe, O=Example", NZERROR_OK, {{4, "Joe", 1}, {3, "Example", 1}}, "CN=Joe,O=Example"},
      {"O='A, B'", NZERROR_OK, {{3, "'A, B'", 1}}, "O='A, B'"},
      {"O=\"x, 'y\", C=US", NZERROR_OK, {{3, "\"x, 'y\"", 1}, {2, "US", 1}}, "O=\"x, 'y\",C=US"},
      {"  C=US ,  ST= Ohio  ,L=Here,OU=Unit", NZERROR_OK,
       {{2, "US", 1}, {8, "Ohio", 1}, {7, "Here", 1}, {6, "Unit", 1}}, "C=US,ST=Ohio,L=Here,OU=Unit"},
      // The product attribute joins the relative name before it.
      {"CN=db,TUMBIX_NAME=prod", NZERROR_OK, {{4, "db", 1}, {5, "prod", 0}}, "CN=db,TUMBIX_NAME=prod"},
      // The first part starts a relative name, the product attribute too
      // (the fuzzer's input), also after an empty part that was skipped.
      {"TUMBIX_NAME=O", NZERROR_OK, {{5, "O", 1}}, "TUMBIX_NAME=O"},
      {"CN=,TUMBIX_NAME=O", NZERROR_OK, {{5, "O", 1}}, "TUMBIX_NAME=O"},
      // An empty value is no part.
      {"CN=,O=X", NZERROR_OK, {{3, "X", 1}}, "O=X"},
      {"", NZERROR_OK, {}, ""},
      {"cn=Joe", NZERROR_GENERIC, {}, ""},
      {"CN =Joe", NZERROR_GENERIC, {}, ""},
      {"CN", NZERROR_GENERIC, {}, ""},
      {"CN=Joe,E=joe@example.com", NZERROR_GENERIC, {}, ""},
      {"C=1,C=2,C=3,C=4,C=5,C=6,C=7,C=8,C=9,C=10", NZERROR_OK,
       {{2, "1", 1}, {2, "2", 1}, {2, "3", 1}, {2, "4", 1}, {2, "5", 1}, {2, "6", 1}, {2, "7", 1},
        {2, "8", 1}, {2, "9", 1}, {2, "10", 1}},
       "C=1,C=2,C=3,C=4,C=5,C=6,C=7,C=8,C=9,C=10"},
      // An eleventh attribute would not fit the ten slots: refused.
      {"C=1,C=2,C=3,C=4,C=5,C=6,C=7,C=8,C=9,C=10,C=11", NZERROR_GENERIC, {}, ""},
      {std::string("CN=a\0b", 6), NZERROR_GENERIC, {}, ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    // Empties the record but keeps it usable, so no row can pass on parts left by the row before
    // it.
    ASSERT_EQ(nzduuifu_free_ui(c.ctx, &rec), NZERROR_OK);
    ASSERT_EQ(parse(k.text), k.status);
    // After a refused text there is no new name to compare.
    if (k.status != NZERROR_OK) continue;
    EXPECT_EQ(parts(rec), k.parts);
    EXPECT_EQ(whole(rec), k.whole);
  }
}

TEST_F(ToolkitNames, AParseOverALongTextUsesAWorkAreaOfItsOwn) {
  // 600 characters: past the 512-byte area on the stack.
  const std::string value(590, 'x');
  // The prefix has 14 characters, so the text is 14 + 590 = 604 long. Comparing the full value
  // shows that nothing was cut where the short area would have ended.
  ASSERT_EQ(parse("O=Example, CN=" + value), NZERROR_OK);
  EXPECT_EQ(parts(rec), (std::vector<Part>{{3, "Example", 1}, {4, value, 1}}));
}

TEST_F(ToolkitNames, AWholeNameHoldsAtMost2047Characters) {
  // "CN=" and 2044 characters make 2047.
  ASSERT_EQ(parse("CN=" + std::string(2044, 'a')), NZERROR_OK);
  EXPECT_EQ(rec->name_nzuserinfo.len_nzstring, 2047u);
  // One character more, 3 + 2045 = 2048, is refused. The value is made of another letter so that
  // the checks below can tell the old name from a half-written new one.
  ASSERT_EQ(parse("CN=" + std::string(2045, 'b')), NZERROR_OUTPUT_BUFFER_TOO_SMALL);
  // The record keeps the name it had.
  EXPECT_EQ(rec->name_nzuserinfo.len_nzstring, 2047u);
  EXPECT_EQ(parts(rec)[0].text, std::string(2044, 'a'));
}

// Type 1 asks for the whole name and the other numbers for a single part. A type the name lacks
// (4) and one outside the table (9) get the same status.
TEST_F(ToolkitNames, PartsAreHandedOutByTypeAndTheWholeNameByType1) {
  ASSERT_EQ(parse("O=Example,OU=Sales,OU=East"), NZERROR_OK);
  struct Case {
    uint32_t type;
    nzerror status;
    std::string text;
  };
  const Case cases[] = {{1, NZERROR_OK, "O=Example,OU=Sales,OU=East"},
                        {3, NZERROR_OK, "Example"},
                        {6, NZERROR_OK, "Sales"},  // the first part of the type
                        {4, NZERROR_NAME_TYPE_NOT_FOUND, ""},
                        {9, NZERROR_NAME_TYPE_NOT_FOUND, ""}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.type);
    // Starts as a junk pointer that is never read, so the null check below proves that a failing
    // call resets it.
    char *text = reinterpret_cast<char *>(1);
    uint32_t len = 99;
    ASSERT_EQ(nzduui6_get_name(c.ctx, rec, k.type, &text, &len), k.status);
    if (k.status != NZERROR_OK) {
      EXPECT_EQ(text, nullptr);
      continue;
    }
    EXPECT_EQ(std::string(text, len), k.text);
    // The terminator follows the text and is not counted in the length.
    EXPECT_EQ(text[len], '\0');
    // Each successful call hands out a text that the caller must free through the same context.
    nzumfree(c.ctx, reinterpret_cast<void **>(&text));
  }
  char *text = nullptr;
  uint32_t len = 0;
  EXPECT_EQ(nzduui6_get_name(nullptr, rec, 1, &text, &len), NZERROR_NO_MEMORY);
}

// After the count come groups of four: type, text, length and flag. The count has to match the
// groups, since a variable argument list carries no length of its own. The middle group has length
// 0 and yields no part.
TEST_F(ToolkitNames, InitializeNameTakesGroupsAndSkipsEmptyOnes) {
  ASSERT_EQ(nzduui3_initialize_name(c.ctx, rec, 3, 2u, "US", 2u, 1u, 3u, "", 0u, 1u, 4u, "Ann", 3u,
                                    1u),
            NZERROR_OK);
  EXPECT_EQ(parts(rec), (std::vector<Part>{{2, "US", 1}, {4, "Ann", 1}}));
  EXPECT_EQ(whole(rec), "C=US,CN=Ann");
  // Type 9 lies outside the table and type 1 means the whole name, so neither can be given as a
  // part.
  EXPECT_EQ(nzduui3_initialize_name(c.ctx, rec, 1, 9u, "x", 1u, 1u), NZERROR_GENERIC);
  EXPECT_EQ(nzduui3_initialize_name(c.ctx, rec, 1, 1u, "x", 1u, 1u), NZERROR_GENERIC);
  EXPECT_EQ(nzduui3_initialize_name(c.ctx, nullptr, 0), NZERROR_NOT_INITIALIZED);
  EXPECT_EQ(nzduui3_initialize_name(nullptr, rec, 0), NZERROR_NOT_INITIALIZED);
  // What failed left the record as it was.
  EXPECT_EQ(whole(rec), "C=US,CN=Ann");
}

TEST_F(ToolkitNames, CatNameJoinsWithCommasAndStaysInItsArea) {
  char area[20];
  uint32_t pos = 0;
  ASSERT_EQ(nzduui4_cat_name(c.ctx, area, sizeof area, &pos, 2, "US", 2), NZERROR_OK);
  ASSERT_EQ(nzduui4_cat_name(c.ctx, area, sizeof area, &pos, 3, "Exa", 3), NZERROR_OK);
  // The position counts characters without the terminator: 4 for C=US, then a comma and 5 more,
  // which makes 10.
  EXPECT_EQ(std::string(area, pos), "C=US,O=Exa");
  // ",CN=abcdef" would need the area's last byte, kept for the terminator.
  EXPECT_EQ(nzduui4_cat_name(c.ctx, area, sizeof area, &pos, 4, "abcdef", 6),
            NZERROR_OUTPUT_BUFFER_TOO_SMALL);
  // Read up to the terminator this time: the refused call must leave both text and position alone,
  // as the next call appends at that position.
  EXPECT_EQ(std::string(area), "C=US,O=Exa");
  // This adds 9 characters, 10 + 9 = 19, and the terminator takes the twentieth and last byte.
  EXPECT_EQ(nzduui4_cat_name(c.ctx, area, sizeof area, &pos, 4, "abcde", 5), NZERROR_OK);
  EXPECT_EQ(std::string(area), "C=US,O=Exa,CN=abcde");
  EXPECT_EQ(pos, 19u);
  // The area is full by now, so this status also shows that the type is checked before the room.
  EXPECT_EQ(nzduui4_cat_name(c.ctx, area, sizeof area, &pos, 0, "x", 1), NZERROR_GENERIC);
  EXPECT_EQ(nzduui4_cat_name(nullptr, area, sizeof area, &pos, 2, "x", 1), NZERROR_NO_MEMORY);
}

// A name that begins with the product attribute reads back as it was made.
TEST_F(ToolkitNames, ALeadingProductPartSurvivesTheKitName) {
  ASSERT_EQ(parse("TUMBIX_NAME=O"), NZERROR_OK);
  nzkname *name = nullptr;
  ASSERT_EQ(nzdurcn_createname(c.ctx, &name, rec), NZERROR_OK);
  nzuserinfo *back = nullptr;
  ASSERT_EQ(nzduui1_create_ui(c.ctx, &back), NZERROR_OK);
  ASSERT_EQ(nzduui8_set_ui_name(c.ctx, back, name), NZERROR_OK);
  EXPECT_EQ(parts(back), parts(rec));
  // The flag is what could get lost: a product part that joins a name has 0, but here nothing
  // stands before it, so it must come back as 1. The literal list also catches both records being
  // wrong in the same way.
  EXPECT_EQ(parts(back), (std::vector<Part>{{5, "O", 1}}));
  nzduui2_destroy_ui(c.ctx, &back);
  nzk_name_destroy(&name);
}

TEST_F(ToolkitNames, KitNameObjectsCarryThePartsBothWays) {
  ASSERT_EQ(parse("C=US, O=Example, CN=Server, TUMBIX_NAME=db1"), NZERROR_OK);
  nzkname *name = nullptr;
  ASSERT_EQ(nzdurcn_createname(c.ctx, &name, rec), NZERROR_OK);
  uint32_t len = 0;
  // With no buffer the call just reports the length; the second call fills a buffer of that size.
  ASSERT_EQ(nzk_name_der(name, nullptr, 0, &len), NZK_OK);
  Bytes der(len);
  ASSERT_EQ(nzk_name_der(name, der.data(), len, &len), NZK_OK);
  // PrintableStrings; the product attribute shares the common name's set.
  using nztest::Attr;
  EXPECT_EQ(der, nztest::name({{Attr{nztest::oid_c(), "US"}},
                               {Attr{nztest::oid_o(), "Example"}},
                               {Attr{nztest::oid_cn(), "Server"}, Attr{nztest::oid_product(), "db1"}}}));
  nzuserinfo *back = nullptr;
  ASSERT_EQ(nzduui1_create_ui(c.ctx, &back), NZERROR_OK);
  ASSERT_EQ(nzduui8_set_ui_name(c.ctx, back, name), NZERROR_OK);
  EXPECT_EQ(parts(back), parts(rec));
  EXPECT_EQ(whole(back), "C=US,O=Example,CN=Server,TUMBIX_NAME=db1");
  nzduui2_destroy_ui(c.ctx, &back);
  nzk_name_destroy(&name);
  // A part of a type outside the table makes no name object.
  rec->parts_nzuserinfo[0].type_nzduuipart = 9;
  // The type was set by hand in the record, because the parser refuses attribute names it does not
  // know and so cannot produce it.
  EXPECT_EQ(nzdurcn_createname(c.ctx, &name, rec), NZERROR_GENERIC);
  EXPECT_EQ(name, nullptr);
}

// A kit name object made from hand-built DER through a certificate.
class ToolkitNamesFromCerts : public ToolkitNames {
 protected:
  // The subject of a certificate with the given subject, as the kit reads it.
  const nzkname *subject(const Bytes &subj) {
    // The name returned comes from the fields of the fixture's cert, so it is good until TearDown
    // destroys that certificate. A test calls this once, since the call stores a new certificate
    // in cert.
    nztest::CertSpec spec;
    spec.issuer = nztest::name({{{nztest::oid_cn(), "CA"}}});
    spec.subject = subj;
    spec.spki = spki();
    const Bytes der = spec.build();
    // Expectations are used here because gtest's fatal assertions work only in functions that
    // return nothing.
    EXPECT_EQ(nzk_cert_create(&cert), NZK_OK);
    EXPECT_EQ(nzk_cert_set_der(cert, der.data(), static_cast<uint32_t>(der.size())), NZK_OK);
    nzkcertfields f;
    EXPECT_EQ(nzk_cert_fields(cert, &f), NZK_OK);
    return f.subject_nzkcertfields;
  }
  // Makes a fresh key pair and keeps the encoded public key alone; the bytes are copied out before
  // both buffers are freed.
  Bytes spki() {
    nzpubkey pub{};
    nzprivkey priv{};
    EXPECT_EQ(nzddrck_create_keypair(c.ctx, &pub, &priv, nullptr, 0), NZERROR_OK);
    Bytes out(pub.der_nzpubkey, pub.der_nzpubkey + pub.derlen_nzpubkey);
    nzumfree(c.ctx, reinterpret_cast<void **>(&pub.der_nzpubkey));
    nzumfree(c.ctx, reinterpret_cast<void **>(&priv.der_nzprivkey));
    return out;
  }
  // The override replaces the base's TearDown, which is therefore called by hand; without that
  // call the record would never be destroyed.
  void TearDown() override {
    nzk_cert_destroy(&cert);
    ToolkitNames::TearDown();
  }
  nzkcert *cert = nullptr;
};

TEST_F(ToolkitNamesFromCerts, EveryAttributeOfTheTableBecomesAPart) {
  using nztest::Attr;
  const nzkname *n = subject(nztest::name(
      {{Attr{nztest::oid_c(), "DE"}}, {Attr{nztest::oid_ou(), "Ops", 0x0c}},
       {Attr{nztest::oid_cn(), "Host"}, Attr{nztest::oid_product(), "sid"}}}));
  ASSERT_EQ(nzddrsn_set_name(c.ctx, rec, nullptr, n), NZERROR_OK);
  // Host and sid came in one set, so sid reads back with flag 0, while the first attribute of each
  // set has 1.
  EXPECT_EQ(parts(rec), (std::vector<Part>{{2, "DE", 1}, {6, "Ops", 1}, {4, "Host", 1}, {5, "sid", 0}}));
  EXPECT_EQ(whole(rec), "C=DE,OU=Ops,CN=Host,TUMBIX_NAME=sid");
}

TEST_F(ToolkitNamesFromCerts, AnAttributeOutsideTheTableIsRefused) {
  using nztest::Attr;
  const nzkname *n = subject(nztest::name(
      {{Attr{nztest::oid_cn(), "Joe"}}, {Attr{nztest::oid_email(), "joe@example.com", 0x16}}}));
  EXPECT_EQ(nzddrsn_set_name(c.ctx, rec, nullptr, n), NZERROR_OBJECT_GET_FAILED);
  // The common name before the refused attribute was acceptable, yet the record gets no part at
  // all, so a caller does not see half a name.
  EXPECT_EQ(rec->nparts_nzuserinfo, 0u);
}

TEST_F(ToolkitNamesFromCerts, AValueWithANulByteIsRefused) {
  // "good.example\0.evil" would show one name whole and another as a part.
  using nztest::Attr;
  // The length 10 is spelled out because a string made from the literal alone would stop after
  // "good".
  const nzkname *n = subject(nztest::name({{Attr{nztest::oid_cn(), std::string("good\0.evil", 10), 0x0c}}}));
  EXPECT_EQ(nzddrsn_set_name(c.ctx, rec, nullptr, n), NZERROR_OBJECT_GET_FAILED);
}

// Rows 0 and 1 exist and differ in their signature algorithm, 7 and 6; row 2 is refused by both
// create calls. The free calls take the pointer's address and set it to null.
TEST(ToolkitProfiles, TwoRowsOfProfiles) {
  Context c;
  ASSERT_EQ(c.status, NZERROR_OK);
  nzduuiadm *adm = nullptr;
  ASSERT_EQ(nzduuica_create_adm(c.ctx, &adm, 0), NZERROR_OK);
  ASSERT_NE(adm->identity_nzduuiadm, nullptr);
  EXPECT_EQ(adm->profile_nzduuiadm->sigalg_nzdcprof, 7u);
  EXPECT_EQ(adm->profile_nzduuiadm->version_nzdcprof, 0u);
  EXPECT_EQ(adm->profile_nzduuiadm->validity_nzdcprof.len_nzstring, 0u);
  ASSERT_EQ(nzduuifa_free_admprof(c.ctx, &adm), NZERROR_OK);
  EXPECT_EQ(adm, nullptr);
  nzdcprof *prof = nullptr;
  ASSERT_EQ(nzduuicp_create_prof(c.ctx, &prof, 1), NZERROR_OK);
  EXPECT_EQ(prof->sigalg_nzdcprof, 6u);
  // Gives the profile an allocated text, so that the free below runs on a profile that owns
  // something.
  ASSERT_EQ(nzstr_alloc(c.ctx, &prof->validity_nzdcprof, "12/31/2030", 10), NZERROR_OK);
  ASSERT_EQ(nzduuifp_free_prof(c.ctx, &prof), NZERROR_OK);
  EXPECT_EQ(prof, nullptr);
  EXPECT_EQ(nzduuicp_create_prof(c.ctx, &prof, 2), NZERROR_GENERIC);
  EXPECT_EQ(nzduuica_create_adm(c.ctx, &adm, 2), NZERROR_GENERIC);
  EXPECT_EQ(prof, nullptr);
}

TEST(ToolkitUserInfo, NullContextsAndRecords) {
  Context c;
  ASSERT_EQ(c.status, NZERROR_OK);
  nzuserinfo *rec = nullptr;
  EXPECT_EQ(nzduui1_create_ui(nullptr, &rec), NZERROR_NO_MEMORY);
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(nzduui2_destroy_ui(nullptr, &rec), NZERROR_NO_MEMORY);
  // The record is still null here: destroying nothing counts as success, as does a null address,
  // as long as there is a context.
  EXPECT_EQ(nzduui2_destroy_ui(c.ctx, &rec), NZERROR_OK);
  EXPECT_EQ(nzduui2_destroy_ui(c.ctx, nullptr), NZERROR_OK);
  EXPECT_EQ(nzduui7_parse_x509_name(nullptr, rec, "CN=x", 4), NZERROR_NO_MEMORY);
  // Destroying a record with a password frees it too.
  ASSERT_EQ(nzduui1_create_ui(c.ctx, &rec), NZERROR_OK);
  ASSERT_EQ(nzstr_alloc(c.ctx, &rec->password_nzuserinfo, "secret", 6), NZERROR_OK);
  ASSERT_EQ(nzduui7_parse_x509_name(c.ctx, rec, "CN=x", 4), NZERROR_OK);
  // Freeing the name keeps the password.
  ASSERT_EQ(nzduuifu_free_ui(c.ctx, &rec), NZERROR_OK);
  // The call took the record's address but left the record in place; only the name is gone.
  EXPECT_EQ(rec->nparts_nzuserinfo, 0u);
  EXPECT_EQ(rec->password_nzuserinfo.len_nzstring, 6u);
  EXPECT_EQ(nzduui2_destroy_ui(c.ctx, &rec), NZERROR_OK);
  EXPECT_EQ(rec, nullptr);
}

}  // namespace
