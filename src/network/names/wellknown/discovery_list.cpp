// The discovery list: a parameter file in the installation home's
// network/names directory naming one names server per line, fastest first.
// The reader hands the names client its first servers; the writer pings
// every server, sorts them and replaces the file as a whole, so that a
// reader sees either the old list or the new one.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/os/os_alloc.h"
#include "network/common/errors/error_stack.h"
#include "network/common/files/file_names.h"
#include "network/common/files/os_files.h"
#include "network/common/paramscan/param_scan.h"
#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"
#include "network/names/wellknown/wellknown_internal.h"
#include "network/session/connect/session_connect.h"
#include "network/session/global/session_errors.h"
#include "network/session/open/session_close.h"

namespace {

const char kPingData[] = "(CONNECT_DATA=(COMMAND=ping))";
// The local names server, always first in the list the writer makes.
const char kLocalServer[] = "(ADDRESS=(PROTOCOL=IPC)(KEY=KELDIR))";
// The connect time-out of a ping (the session layer's unit).
const int32_t kPingTimeout = 60;
// Room for the list's file name.
const size_t kNameSize = 512;

// The list's file name; false when none can be built.
bool list_name(char *buf, size_t size, size_t *len) {
  nlfn fn{};
  fn.nlfnprod = "NETWORK";
  fn.nlfnpsize = 7;
  fn.nlfnsprod = "names";
  fn.nlfnspsize = 5;
  fn.nlfnsname = ".sdns";
  fn.nlfnssize = 5;
  fn.nlfnename = "zel";
  fn.nlfnesize = 3;
  slerc err{};
  return nlfncons(&err, &fn, buf, size, len) == 0 && *len > 0 && *len < size;
}

// One call with the ping data: the call's return and its result record.
int call_ping(nsgbu *sgbl, const char *address, nscxd *cxd, nsres *res) {
  memset(cxd, 0, sizeof *cxd);
  memset(res, 0, sizeof *res);
  cxd->nscxdgbd.nsgbdgbh = sgbl;
  char text[NNGWK_ADDRSIZE];
  size_t len = strlen(address);
  if (len >= sizeof text) {
    res->nsresns = NSE_BUFSIZE;
    return -1;
  }
  memcpy(text, address, len);
  char data[sizeof kPingData];
  memcpy(data, kPingData, sizeof kPingData);
  nscnd addr{static_cast<uint32_t>(len), static_cast<uint32_t>(sizeof text),
             reinterpret_cast<uint8_t *>(text)};
  nscnd cd{static_cast<uint32_t>(sizeof kPingData - 1), static_cast<uint32_t>(sizeof data),
           reinterpret_cast<uint8_t *>(data)};
  nsinf inf{};
  inf.nsinfcto = kPingTimeout;
  return nscall(sgbl, cxd, &addr, &cd, nullptr, &inf, res);
}

// The reader's state, handed to the walker's callback.
struct reader {
  nngdrec **records;
  int32_t max;
  int32_t count;
};

// Raises the operating-system error of a failed step of the writer, after
// the temporary file is gone.
void raise_os(nlstdgd *gbl, const slerc *err, FILE *tmp, const char *tmpname) {
  if (tmp != nullptr) {
    slerc closing{};
    snlfchd(&closing, tmp);
  }
  if (tmpname != nullptr) unlink(tmpname);
  nlercss(gbl->nlsgdnsc, NNC_FACILITY, err);
}

}  // namespace

extern "C" {

int32_t nngwkcall(nsgbu *sgbl, const char *address) {
  nscxd cxd;
  nsres res;
  if (call_ping(sgbl, address, &cxd, &res) != 0) return res.nsresns != 0 ? res.nsresns : -1;
  nsclose(&cxd, 0, 0);
  return 0;
}

int32_t nngdpns_ping_ns(nsgbu *sgbl, const char *address, uint32_t *time) {
  *time = NNGD_NOTIME;
  uint32_t start = nncpclock();
  nscxd cxd;
  nsres res;
  int rc = call_ping(sgbl, address, &cxd, &res);
  // A listener answers a ping by refusing it: that refusal is the answer.
  if (rc != 0 && res.nsresns != NSE_REFUSE_SYSTEM) return res.nsresns != 0 ? res.nsresns : -1;
  *time = nncpclock() - start;
  if (rc == 0) nsclose(&cxd, 0, 0);
  return 0;
}

int nngdscm_srv_compare_metrics(const void *a, const void *b) {
  const nngdrec *x = *static_cast<nngdrec *const *>(a);
  const nngdrec *y = *static_cast<nngdrec *const *>(b);
  if (x->ping_nngdrec < y->ping_nngdrec) return -1;
  return static_cast<int>(x->ping_nngdrec - y->ping_nngdrec);
}

static void nngdnpc_nlpu_callback(nlstdgd *gd, const nlpusrc *, int32_t, char **keys,
                                  int32_t nkeys, nlpuent **entry, int32_t result, void *ctx) {
  reader *r = static_cast<reader *>(ctx);
  // Each key of an entry is a server of its own with the entry's value.
  for (int32_t k = 0; k < (result == 0 ? nkeys : 1); ++k) {
    if (result != 0 || r->count >= r->max) {
      if (gd->nlsgdnsc != nullptr) gd->nlsgdnsc->nlercxcd = 0;
      return;
    }
    size_t namelen = strlen(keys[k]);
    char addr[NNGD_ADDR];
    size_t addrlen = 0;
    // A name too long for a record is skipped rather than cut to another
    // server's name.
    if (namelen >= NNGD_NAME || entry == nullptr || *entry == nullptr ||
        nlpucrs(gd, (*entry)->val_nlpuent, addr, sizeof addr, &addrlen) != 0) {
      if (gd->nlsgdnsc != nullptr) gd->nlsgdnsc->nlercxcd = 0;
      continue;
    }
    nngdrec *rec = static_cast<nngdrec *>(slalloc(sizeof(nngdrec)));
    if (rec == nullptr) return;
    memset(rec, 0, sizeof *rec);
    memcpy(rec->name_nngdrec, keys[k], namelen);
    rec->namelen_nngdrec = static_cast<int32_t>(namelen);
    memcpy(rec->addr_nngdrec, addr, addrlen);
    rec->addrlen_nngdrec = static_cast<int32_t>(addrlen);
    r->records[r->count++] = rec;
  }
}

int32_t nngdrdl_read_discovery_list(nlstdgd *gbl, nngdrec **records, int32_t *count) {
  reader r{records, *count, 0};
  *count = 0;
  char name[kNameSize];
  size_t len = 0;
  if (!list_name(name, sizeof name, &len)) return 0;
  nlpusrc src{name, static_cast<int32_t>(len), NLPU_SRC_FILE};
  int32_t rc = nlpuiterate(gbl, &src, 0, nngdnpc_nlpu_callback, &r);
  *count = r.count;
  if (rc != 0) {
    if (gbl->nlsgdnsc != nullptr) gbl->nlsgdnsc->nlercxcd = 0;
    return -1;
  }
  return 0;
}

void nngdwdl_write_discovery_list(nlstdgd *gbl, nngdrec **records, int32_t count) {
  nsgbu *sgbl = nullptr;
  if (nsgblini(gbl, &sgbl, nullptr) != nullptr) {
    for (int32_t i = 0; i < count; ++i)
      nngdpns_ping_ns(sgbl, records[i]->addr_nngdrec, &records[i]->ping_nngdrec);
    nsgbltrm(sgbl);
  }
  if (count > 1)
    qsort(records, static_cast<size_t>(count), sizeof *records, nngdscm_srv_compare_metrics);

  char name[kNameSize];
  size_t len = 0;
  if (!list_name(name, sizeof name, &len)) return;
  // The new list is written beside the old one and renamed over it.
  char prefix[kNameSize];
  int n = snprintf(prefix, sizeof prefix, "%s.", name);
  char tmp[kNameSize + SNLFTMP_RESERVE] = {};
  size_t tmplen = 0;
  slerc err{};
  snlfohr out{};
  if (n < 0 || snlftmp(&err, prefix, static_cast<size_t>(n), tmp, sizeof tmp, &tmplen, &out) != 0) {
    raise_os(gbl, &err, nullptr, nullptr);
    return;
  }
  if (snlfprh(&err, out.snlfohrhdl, "/ = %s\n", kLocalServer) != 0) {
    raise_os(gbl, &err, out.snlfohrhdl, tmp);
    return;
  }
  for (int32_t i = 0; i < count; ++i)
    if (snlfprh(&err, out.snlfohrhdl, "%s = %s\n", records[i]->name_nngdrec,
                records[i]->addr_nngdrec) != 0) {
      raise_os(gbl, &err, out.snlfohrhdl, tmp);
      return;
    }
  if (snlfchd(&err, out.snlfohrhdl) != 0) {
    raise_os(gbl, &err, nullptr, tmp);
    return;
  }
  if (snlfrnm(&err, tmp, tmplen, name, len) != 0) raise_os(gbl, &err, nullptr, tmp);
}

}  // extern "C"
