// The security toolkit's database storage method over the library's own
// cursor calls, as a program that links the library gets it: it logs on to
// the stand-in server through the listener, and the blocks it sends run the
// security server's packages that the stand-in serves. A certificate and a
// certificate request stored come back as they went in.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "network/toolkit/certs/trust_points.h"
#include "network/toolkit/database/database_method.h"
#include "network/toolkit/database/server_connection.h"
#include "network/toolkit/self_made.h"
#include "testbed/standin/standin_fixture.h"

namespace toolkitstorage {
namespace {

using standintest::in_child;
using standintest::StandinSuite;

using ToolkitStorage = StandinSuite;

TEST_F(ToolkitStorage, CertificatesAndRequestsRoundTripThroughTheStandIn) {
  EXPECT_EQ(0, in_child(*home, [] {
    // Nothing installed: the toolkit runs on the library's cursor calls.
    SI_CHECK(nzdogcc_get_cursor_calls() == &nzdo_cursor_interface, 1);
    nztest::Tracker t;
    nzinitparams p{};
    t.fill(p);
    nztest::Context c(&p);
    SI_CHECK(c.status == NZERROR_OK, 2);
    nzctx *ctx = c.ctx;
    const size_t before = t.live.size();
    nzdpmctx m{};
    m.method_nzdpmctx = NZ_METHOD_DATABASE;
    m.keys_nzdpmctx[0] = {const_cast<char *>("scott"), 5};
    m.keys_nzdpmctx[1] = {const_cast<char *>("tiger"), 5};
    m.keys_nzdpmctx[2] = {const_cast<char *>("standin"), 7};
    ctx->connmode_nzctx = 0;

    // A certificate stored under its subject and type is read back whole.
    {
      nztest::SelfMade made(ctx, "Stored");
      SI_CHECK(made.ok, 3);
      SI_CHECK(nziocopen(ctx, &m) == NZERROR_OK, 4);
      nzirrecl one{1, made.cert};
      SI_CHECK(nziocstore(ctx, &m, &one) == NZERROR_OK, 5);
      const std::string subject = "CN=Stored", type = "X.509v1";
      nzikfld fields[2] = {
          {NZIK_CERT_TYPE, reinterpret_cast<uint8_t *>(const_cast<char *>(type.c_str())), 7},
          {NZIK_SUBJECT, reinterpret_cast<uint8_t *>(const_cast<char *>(subject.c_str())), 9}};
      nzikcd key{2, fields};
      nzirrecl out{};
      SI_CHECK(nziocretrieve(ctx, &m, &key, &out) == NZERROR_OK, 6);
      auto *cert = static_cast<nzcertctx *>(out.records_nzirrecl);
      SI_CHECK(nztest::ber_of(ctx, cert) == made.der, 7);
      nzdcfcx_free_cert_ctx(ctx, &cert);
      // A subject the server does not know is the package's refusal.
      const std::string unknown = "CN=Nobody";
      fields[1].bytes_nzikfld = reinterpret_cast<uint8_t *>(const_cast<char *>(unknown.c_str()));
      SI_CHECK(nziocretrieve(ctx, &m, &key, &out) == NZERROR_OBJECT_GET_FAILED, 8);
      SI_CHECK(nziocclose(ctx, &m) == NZERROR_OK, 9);
      made.release();
    }

    // A certificate request stored by its name comes back by that name: the
    // retrieve's eleven binds, most of them coming back only.
    SI_CHECK(nzdocon(ctx, &m) == NZERROR_OK, 10);
    nzdccertreq req{};
    nzstring texts[7] = {};
    for (uint32_t i = 0; i < 7; ++i) req.texts_nzdccertreq[i] = &texts[i];
    texts[0] = {const_cast<char *>("req"), 3};
    texts[3] = {const_cast<char *>("fourth"), 6};
    nzirrecl one{1, &req};
    SI_CHECK(nziorstore(ctx, &m, &one) == NZERROR_OK, 11);
    nzirrecl out{};
    nzikfld named{NZIK_REQUEST, reinterpret_cast<uint8_t *>(const_cast<char *>("req")), 3};
    nzikcd by_name{1, &named};
    SI_CHECK(nziorretrieve(ctx, &m, &by_name, &out) == NZERROR_OK, 12);
    auto *first = static_cast<nzdccertreq *>(out.records_nzirrecl);
    nzdcrd_destroy_certreq(ctx, &first);
    // Without a name the block has no value to send with the call: the
    // server asks for the row, and the client sends it.
    nzikcd none{0, nullptr};
    out = {};
    SI_CHECK(nziorretrieve(ctx, &m, &none, &out) == NZERROR_OK, 17);
    auto *got = static_cast<nzdccertreq *>(out.records_nzirrecl);
    SI_CHECK(got != nullptr, 13);
    const nzstring *fourth = got->texts_nzdccertreq[3];
    SI_CHECK(fourth != nullptr && std::string(fourth->text_nzstring, fourth->len_nzstring) == "fourth", 14);
    nzdcrd_destroy_certreq(ctx, &got);
    SI_CHECK(nzdodis(ctx, &m) == NZERROR_OK, 15);
    SI_CHECK(t.live.size() == before, 16);
    return 0;
  }));
}

}  // namespace
}  // namespace toolkitstorage
