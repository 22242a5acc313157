// A key pair with a self-made certificate over it, and the small helpers
// of the tests that store certificates in files: counted texts, a handle
// opened on a file source, a certificate's DER.
#ifndef MORVEX_TESTS_NETWORK_TOOLKIT_SELF_MADE_H
#define MORVEX_TESTS_NETWORK_TOOLKIT_SELF_MADE_H

#include <string.h>

#include <string>

#include "network/toolkit/cert_builder.h"
#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/keys/key_records.h"
#include "network/toolkit/storage/repository.h"
#include "network/toolkit/toolkit_support.h"

namespace nztest {

inline nzstring text(const char *s) { return {const_cast<char *>(s), static_cast<uint32_t>(strlen(s))}; }

inline nzerror open_file(nzctx *ctx, nzirhdl **h, uint32_t kind, uint32_t mode, const std::string &path) {
  nzirad ad{NZ_METHOD_FILE, text(path.c_str()), {}, {}, {}, 0};
  return nziropen(ctx, h, kind, mode, 1, &ad);
}

inline Bytes ber_of(nzctx *ctx, nzcertctx *cert) {
  uint8_t buf[3000];
  uint32_t len = 0;
  if (nzdcgb_get_ber(ctx, cert, buf, sizeof buf, &len) != NZERROR_OK) return {};
  return Bytes(buf, buf + len);
}

// A key pair and a self-made certificate over it for one common name.
struct SelfMade {
  nzctx *ctx;
  nzpubkey pub{};
  nzprivkey priv{};
  Bytes der;
  nzcertctx *cert = nullptr;
  bool ok = false;

  SelfMade(nzctx *c, const std::string &cn) : ctx(c) {
    if (nzddrck_create_keypair(ctx, &pub, &priv, nullptr, 0) != NZERROR_OK) return;
    nztest::CertSpec spec;
    spec.issuer = nztest::name({{Attr{nztest::oid_cn(), cn}}});
    spec.subject = spec.issuer;
    spec.spki = Bytes(pub.der_nzpubkey, pub.der_nzpubkey + pub.derlen_nzpubkey);
    der = spec.build();
    ok = load(der, &cert);
  }
  // A certificate context read from DER.
  bool load(const Bytes &bytes, nzcertctx **out) const {
    return nzdcccx_create_certctx(ctx, out) == NZERROR_OK &&
           nzddrdc_DER_to_cert(ctx, bytes.data(), static_cast<uint32_t>(bytes.size()), *out) ==
               NZERROR_OK;
  }
  void release() {
    if (cert != nullptr) nzdcfcx_free_cert_ctx(ctx, &cert);
    if (pub.der_nzpubkey != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&pub.der_nzpubkey));
    if (priv.der_nzprivkey != nullptr) nzumfree(ctx, reinterpret_cast<void **>(&priv.der_nzprivkey));
  }
  ~SelfMade() { release(); }
};

}  // namespace nztest

#endif  // MORVEX_TESTS_NETWORK_TOOLKIT_SELF_MADE_H
