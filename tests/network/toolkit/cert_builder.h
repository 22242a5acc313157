// Certificates and names built by hand in DER for the toolkit tests, field
// by field, so that each test states exactly the bytes it hands over. The
// signature is filler: decoding a certificate checks no signature.
#ifndef MORVEX_TESTS_NETWORK_TOOLKIT_CERT_BUILDER_H
#define MORVEX_TESTS_NETWORK_TOOLKIT_CERT_BUILDER_H

#include <string>
#include <vector>

#include "network/toolkit/toolkit_support.h"

namespace nztest {

// Attribute types: content bytes of their object identifiers.
inline Bytes oid_c() { return hex("550406"); }
inline Bytes oid_o() { return hex("55040a"); }
inline Bytes oid_cn() { return hex("550403"); }
inline Bytes oid_ou() { return hex("55040b"); }
inline Bytes oid_product() { return bytes("TUMBIX_NAME"); }
inline Bytes oid_email() { return hex("2a864886f70d010901"); }

// md5WithRSAEncryption and sha1WithRSAEncryption.
inline Bytes alg_md5_rsa() { return der(0x30, cat({der(0x06, hex("2a864886f70d010104")), der(0x05, {})})); }
inline Bytes alg_sha1_rsa() { return der(0x30, cat({der(0x06, hex("2a864886f70d010105")), der(0x05, {})})); }

struct Attr {
  Bytes type;
  std::string value;
  uint8_t tag = 0x13;  // PrintableString
};
using Rdn = std::vector<Attr>;

// A Name: each relative name a SET of its attributes (given in DER order).
inline Bytes name(const std::vector<Rdn> &rdns) {
  Bytes body;
  for (const Rdn &rdn : rdns) {
    Bytes set;
    for (const Attr &a : rdn) {
      const Bytes ava = der(0x30, cat({der(0x06, a.type), der(a.tag, bytes(a.value))}));
      set.insert(set.end(), ava.begin(), ava.end());
    }
    const Bytes s = der(0x31, set);
    body.insert(body.end(), s.begin(), s.end());
  }
  return der(0x30, body);
}

// The parts of a certificate.
struct CertSpec {
  int version = -1;  // -1: the field left out (version 1)
  Bytes serial = hex("01");
  Bytes sigalg = alg_md5_rsa();
  Bytes issuer;
  std::string not_before = "991231235958Z";  // UTCTime unless 15 characters
  std::string not_after = "491231235959Z";
  Bytes subject;
  Bytes spki;
  size_t signature_len = 64;

  Bytes tbs() const {
    Bytes v;
    if (version >= 0) v = der(0xa0, der(0x02, Bytes{static_cast<uint8_t>(version)}));
    auto time = [](const std::string &t) {
      return der(t.size() == 15 ? 0x18 : 0x17, bytes(t));
    };
    return der(0x30, cat({v, der(0x02, serial), sigalg, issuer,
                          der(0x30, cat({time(not_before), time(not_after)})), subject, spki}));
  }
  Bytes build() const {
    Bytes sig(signature_len + 1, 0x5a);
    sig[0] = 0;
    return der(0x30, cat({tbs(), sigalg, der(0x03, sig)}));
  }
};

}  // namespace nztest

#endif  // MORVEX_TESTS_NETWORK_TOOLKIT_CERT_BUILDER_H
