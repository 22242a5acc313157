// Fuzz target: domain names and hexadecimal octets as names servers and
// callers hand them in. The input up to the first NUL is a name, the rest a
// default domain. Checked properties:
//  - a name that qualifies is a valid name of at most 254 characters, and
//    the record holds its text with a NUL;
//  - a name the check accepts makes a DOMAIN buffer holding the same text;
//  - hexadecimal text makes exactly (length - 2) / 2 bytes, or nothing;
//  - everything made is released (the sanitizers see leaks).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "network/names/data/names_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string all(reinterpret_cast<const char *>(data), size);
  size_t cut = all.find('\0');
  std::string name = all.substr(0, cut);
  std::string dom = cut == std::string::npos ? "" : all.substr(cut + 1);
  nncpctx ctx{};
  nngxdn *d = nullptr;
  nngxdn *q = nullptr;
  nncidbuf *buf = nullptr;
  bool dom_ok = nngxidn_init_dname(&ctx, dom.data(), dom.size(), &d) == 1;
  if (dom_ok && nngxqdn_qualify_dname(&ctx, name.data(), name.size(), d, &q) == 1) {
    FUZZ_CHECK(q->len_nngxdn <= 254);
    FUZZ_CHECK(q->text_nngxdn[q->len_nngxdn] == '\0');
    FUZZ_CHECK(nngxvdn_validate_dname(&ctx, q) == 1);
  }
  if (nngxvdt_validate_dtext(&ctx, name.data(), name.size()) == 1 && !name.empty()) {
    FUZZ_CHECK(nngxidb_init_dname_datbuf(&ctx, name.data(), name.size(), &buf) == 1);
    FUZZ_CHECK(buf->un_nncidbuf.dn_nncidbuf.size_nncidn == name.size());
    FUZZ_CHECK(memcmp(buf->un_nncidbuf.dn_nncidbuf.data_nncidn, name.data(), name.size()) == 0);
  }
  nncidbuf *hex = nullptr;
  if (!name.empty() && nngxihx_init_hex(&ctx, name.data(), name.size(), &hex) == 1)
    FUZZ_CHECK(hex->un_nncidbuf.ub_nncidbuf.size_nnciub == (name.size() - 2) / 2);
  else
    FUZZ_CHECK(hex == nullptr);
  free(hex);
  free(buf);
  free(q);
  free(d);
  return 0;
}
