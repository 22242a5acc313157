// Fuzz target: transport ADDRESS texts (ntacbnd2addr), dotted numbers
// (nttdot2ip) and characteristic lists (ntl2cha). Host names would go to
// the resolver, so texts naming a HOST are only converted when the host is
// a dotted number. Checked properties:
//  - a conversion succeeds or fails with 501, 503, 508 or 515, and on
//    success the address names an adapter;
//  - a TCP/IP address prints back (ntacaddr2bnd) and converts again to the
//    same IPv4 address, port and DEV name;
//  - a dotted number printed in decimal reads back as itself.
#include <arpa/inet.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "fuzz_support.h"
#include "network/transport/tcp/tcp_adapter.h"

namespace {

nlstdgd *global() {
  static nlstdgd *gd = nullptr;
  if (gd == nullptr) {
    nlstdini(&gd);
    ntgblini(gd, nullptr);
  }
  return gd;
}

void convert(const char *text, size_t len) {
  ntaddr addr;
  ntres res;
  int rc = ntacbnd2addr(global(), text, len, &addr, &res);
  if (rc != 0) {
    int32_t e = res.ntresnt[0];
    FUZZ_CHECK(e == NTE_NOMEM || e == NTE_BADADDR || e == NTE_NOADAPTER || e == NTE_NOTAVAIL);
    return;
  }
  FUZZ_CHECK(addr.ntadddrv != nullptr && addr.ntaddnml < NTADD_NAMESIZE);
  if (strcmp(addr.ntadddrv->ntpades, "tcp") != 0 || (addr.ntaddflg & NTADD_PARTIAL)) return;
  char buf[512];
  size_t blen = sizeof buf;
  FUZZ_CHECK(ntacaddr2bnd(global(), &addr, buf, &blen, &res) == 0 ||
             res.ntresnt[0] == NTE_NOMEM);
  if (res.ntresnt[0] != 0) return;
  ntaddr again;
  FUZZ_CHECK(ntacbnd2addr(global(), buf, blen, &again, &res) == 0);
  FUZZ_CHECK(again.ntaddu.ntaddutcp.nttadip == addr.ntaddu.ntaddutcp.nttadip);
  FUZZ_CHECK(again.ntaddu.ntaddutcp.nttadport == addr.ntaddu.ntaddutcp.nttadport);
  FUZZ_CHECK(again.ntaddnml == addr.ntaddnml &&
             memcmp(again.ntaddnam, addr.ntaddnam, addr.ntaddnml) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  const char *cstr = text.c_str();  // cut at the first NUL for the C-string parsers
  uint32_t ip = nttdot2ip(cstr);
  if (ip != INADDR_NONE) {
    struct in_addr in;
    in.s_addr = ip;
    char dotted[INET_ADDRSTRLEN];
    FUZZ_CHECK(inet_ntop(AF_INET, &in, dotted, sizeof dotted) != nullptr);
    FUZZ_CHECK(nttdot2ip(dotted) == ip);
    std::string address = std::string("(ADDRESS=(PROTOCOL=tcp)(HOST=") + dotted + ")(PORT=1))";
    convert(address.data(), address.size());
  }
  (void)ntl2cha(cstr);
  bool names_host = false;
  for (size_t i = 0; i + 3 <= size; ++i)
    if (strncasecmp(text.data() + i, "HOS", 3) == 0) names_host = true;
  if (!names_host) convert(text.data(), text.size());
  return 0;
}
