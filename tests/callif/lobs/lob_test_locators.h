// Locator images as a server hands them out, and a service context whose
// connection has a host extension but no transport, for the LOB tests.
#ifndef MORVEX_TESTS_CALLIF_LOBS_LOB_TEST_LOCATORS_H
#define MORVEX_TESTS_CALLIF_LOBS_LOB_TEST_LOCATORS_H

#include <stdint.h>
#include <string.h>

#include "callif/callif_fixture.h"
#include "callif/lobs/lob_calls.h"
#include "twotask/host/host_context.h"

namespace lobtest {

using callif::Env;
using callif::gh;

inline void put16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

enum Kind : uint8_t { BLOB = 0x01, CLOB = 0x02, NCLOB = 0x04, BFILE = 0x08 };

struct Loc {
  uint8_t b[KOLL_FILE_SIZE] = {};
  // An initialised LOB locator of the kind and character-set form (1 or 2
  // for character LOBs), with a character set id and a LOB id.
  static Loc lob(uint8_t kind, uint8_t form = 1, uint16_t csid = 871) {
    Loc l;
    put16(l.b, KOLL_LOB_SIZE - 2);
    l.b[4] = kind;
    l.b[5] = KOLL_F2_INIT;
    if (kind != BLOB) l.b[5] |= static_cast<uint8_t>((form - 1) << 6);
    put16(l.b + 32, csid);
    memcpy(l.b + 10, "LOBID12345", 10);
    return l;
  }
  // An initialised file locator naming alias/name.
  static Loc file(const char *alias, const char *name) {
    Loc l;
    const uint32_t a = static_cast<uint32_t>(strlen(alias));
    const uint32_t n = static_cast<uint32_t>(strlen(name));
    put16(l.b, 18 + a + n);
    l.b[4] = BFILE;
    l.b[5] = KOLL_F2_INIT;
    put16(l.b + 16, a);
    memcpy(l.b + 18, alias, a);
    put16(l.b + 18 + a, n);
    memcpy(l.b + 20 + a, name, n);
    return l;
  }
  kollloc *p() { return b; }
};

// A service context whose server handle's connection has a host
// extension but no transport: only calls that end before the round trip
// run on it.
struct Unattached {
  Env e;
  kpdSvc *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
  kpdSrv *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  kpdUsr *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  hstex1 *ext = new hstex1{};
  Unattached() {
    svc->Server_kpdSvc = srv;
    svc->User_kpdSvc = usr;
    srv->Hst_kpdSrv.hstflg |= HST_HANDLE;
    srv->Hst_kpdSrv.hsteun.hstext = ext;
  }
  ~Unattached() {
    srv->Hst_kpdSrv.hstflg &= ~static_cast<uint32_t>(HST_HANDLE);
    srv->Hst_kpdSrv.hsteun.hstext = nullptr;
    delete ext;
  }
  Unattached(const Unattached &) = delete;
  Unattached &operator=(const Unattached &) = delete;
};

}  // namespace lobtest

#endif  // MORVEX_TESTS_CALLIF_LOBS_LOB_TEST_LOCATORS_H
