// The host-name adapter ("HOSTNAME"): a name that resolves as a host gets
// a descriptor reaching the listener on that host at TCP port 1521, with
// the service named after the host's fully qualified name.
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "network/names/cache/answer_cache.h"
#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"
#include "network/names/common/names_trace.h"
#include "network/names/hostname/host_naming.h"

namespace {

const char kTemplate[] =
    "(DESCRIPTION=(CONNECT_DATA=(SID=*)(SERVICE_NAME=%s))"
    "(ADDRESS=(PROTOCOL=TCP)(HOST=%s)(PORT=1521)))";

// Builds the service name: the host name, with "." and the domain when it
// has no dot. 0, or -1 when it does not fit the buffer.
int build_service(const char *host, size_t len, char *out, size_t size) {
  char domain[NNFH_NAMESIZE];
  if (snnfhgdn_getdomainname(domain, sizeof domain) != 0) domain[0] = '\0';
  int n = memchr(host, '.', len) != nullptr
              ? snprintf(out, size, "%.*s", static_cast<int>(len), host)
              : snprintf(out, size, "%.*s.%s", static_cast<int>(len), host, domain);
  return n < 0 || static_cast<size_t>(n) >= size ? -1 : 0;
}

// Resolves the host and stores its descriptor, inside a frame: 0, or the
// error raised.
int32_t resolve_and_store(nlstdgd *gbl, nnfcactx *ctx, const char *const *types, uint32_t ntypes,
                          const char *host, size_t len, uint16_t *status) {
  nlercx *cx = gbl->nlsgdnsc;
  nlerfc fr;
  int32_t rc = slgset(&fr.nlerfcofr);
  if (rc != 0) return rc;
  fr.nlerfcprv = cx->nlercxtfr;
  cx->nlercxtfr = &fr;
  *status = 0;
  nnfcmmcl(gbl, &ctx->mem_nnfcactx);
  nnfcrcl(gbl, &ctx->cache_nnfcactx);
  char *type = nullptr;
  size_t tlen = 0;
  nncistx syntax = 0;
  nnfcactx_first_type(gbl, ctx, types, ntypes, &type, &tlen, &syntax);
  char service[NNFH_NAMESIZE] = {};
  if (snnfhghn_gethostbyname(host) != 0 || build_service(host, len, service, sizeof service) != 0)
    nlersec(cx, NNC_FACILITY, NNCE_NOSUCHNAME, 1, NLER_PTEXT, static_cast<unsigned>(len), host);
  char desc[NNFH_DESCSIZE];
  int n = snprintf(desc, sizeof desc, kTemplate, service, host);
  nnfcraa(gbl, &ctx->cache_nnfcactx, type, tlen, syntax, desc, static_cast<size_t>(n));
  cx->nlercxtfr = fr.nlerfcprv;
  return 0;
}

int32_t nnfhqnm(nlstdgd *gbl, nnfgsvc *svc, const char *name, size_t len_in,
                const char *const *types,
                uint32_t ntypes, uint16_t, uint16_t *status, uint32_t *count, char *qname,
                size_t qsize, size_t *qlen) {
  return nlu_trace_call(gbl, NNTR_HQNM, [&]() -> int32_t {
    nnfcactx *ctx = nullptr;
    int32_t rc = nnfciauto(gbl, svc, &ctx, nnfhinit);
    if (rc != 0) return rc;
    const size_t len = len_in == 0 ? strlen(name) : len_in;
    // Host names fit the service-name buffer or are not host names here.
    if (len >= NNFH_NAMESIZE) {
      nlerrec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_NOSUCHNAME, 1, NLER_PTEXT,
              static_cast<unsigned>(len), name);
      return NNCE_NOSUCHNAME;
    }
    char host[NNFH_NAMESIZE];
    memcpy(host, name, len);
    host[len] = '\0';
    rc = resolve_and_store(gbl, ctx, types, ntypes, host, len, status);
    if (rc != 0) return rc;
    *count = 1;
    rc = nncpcbf_copy_buffer(gbl, qname, qsize, host, len);
    if (rc != 0) return rc;
    *status = 0;
    *qlen = len;
    return 0;
  });
}

int32_t nnfhans(nlstdgd *gbl, nnfgsvc *svc, nncirr *array, uint32_t max, uint32_t *count) {
  return nlu_trace_call(gbl, NNTR_HANS,
                  [&] { return nnfcactx_answers(gbl, svc, nnfhinit, array, max, count); });
}

// Host names are used exactly as the caller wrote them.
int32_t nnfhqua(nlstdgd *gbl, nnfgsvc *, char *, size_t, size_t *, int32_t) {
  return nlu_trace_call(gbl, NNTR_HQUA, [] { return 0; });
}

// The adapter context goes with the answer cache's own release.
int32_t nnfhdei(nlstdgd *gbl, nnfgsvc *svc) {
  return nlu_trace_call(gbl, NNTR_HDEI, [&] { return nnfcactx_free(gbl, svc); });
}

const nnfgctab nnfhctab = {nnfhqnm, nullptr, nullptr, nullptr, nnfhans, nullptr,
                           nnfhqua, nullptr, nullptr, nullptr, nnfhdei};

}  // namespace

extern "C" {

void nnfhboot(nlstdgd *, nnfgsvc *svc) {
  svc->ops_nnfgsvc = &nnfhctab;
  svc->adctx_nnfgsvc = nullptr;
}

int32_t nnfhinit(nlstdgd *gbl, nnfgsvc *svc) { return nnfcactx_make(gbl, svc, 8); }

int32_t snnfhghn_gethostbyname(const char *name) {
  // Only whether the name resolves matters; getaddrinfo answers that
  // without the shared static result of gethostbyname.
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0) return -1;
  freeaddrinfo(res);
  return 0;
}

int32_t snnfhgdn_getdomainname(char *buf, size_t size) {
  if (buf == nullptr || size == 0) return -1;
  buf[0] = '\0';
  char name[NNFH_NAMESIZE] = {};
  if (getdomainname(name, sizeof name - 1) != 0) return -1;
  size_t n = strnlen(name, sizeof name);
  // "(none)" is how the system says that no domain name is set.
  if (strcmp(name, "(none)") == 0) return 0;
  if (n >= size) return -1;
  memcpy(buf, name, n + 1);
  return 0;
}

}  // extern "C"
