// The names-server naming adapter ("KELDIR" and "PYVT"): it forwards the
// operations to the names client. The exchange with names servers is not
// part of this library yet, so the operations that need a server answer as
// a names client without servers does: NNC 406 with the name.
#include <string.h>

#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"
#include "network/names/common/names_trace.h"
#include "network/names/switch/naming_switch.h"

namespace {

int32_t no_server(nlstdgd *gbl, const char *name, size_t len) {
  nncpctx *ctx = nullptr;
  int32_t rc = nncpcin_maybe_init(gbl, &ctx, 0);
  if (rc != 0) return rc;
  if (len == 0 && name != nullptr) len = strlen(name);
  nlerrec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_NOSUCHNAME, 1, NLER_PTEXT, static_cast<unsigned>(len),
          name);
  return NNCE_NOSUCHNAME;
}

int32_t nnfoqnm(nlstdgd *gbl, nnfgsvc *, const char *name, size_t len, const char *const *,
                uint32_t, uint16_t, uint16_t *status, uint32_t *count, char *, size_t, size_t *) {
  return nlu_trace_call(gbl, NNTR_OQNM, [&] {
    if (status != nullptr) *status = 0;
    if (count != nullptr) *count = 0;
    return no_server(gbl, name, len);
  });
}

int32_t nnfodel(nlstdgd *gbl, nnfgsvc *, const char *name, size_t len, uint16_t, uint16_t *status) {
  return nlu_trace_call(gbl, NNTR_ODEL, [&] {
    if (status != nullptr) *status = 0;
    return no_server(gbl, name, len);
  });
}

int32_t nnforen(nlstdgd *gbl, nnfgsvc *, const char *name, size_t len, const char *, size_t,
                uint16_t, uint16_t *status) {
  return nlu_trace_call(gbl, NNTR_OREN, [&] {
    if (status != nullptr) *status = 0;
    return no_server(gbl, name, len);
  });
}

int32_t nnfoupd(nlstdgd *gbl, nnfgsvc *, const char *name, size_t len, const struct nncimd *,
                uint16_t, uint16_t *status, char *, size_t, size_t *) {
  return nlu_trace_call(gbl, NNTR_OUPD, [&] {
    if (status != nullptr) *status = 0;
    return no_server(gbl, name, len);
  });
}

// Without a response there are no answers and no sections.
int32_t nnfoans(nlstdgd *gbl, nnfgsvc *, nncirr *, uint32_t, uint32_t *count) {
  return nlu_trace_call(gbl, NNTR_OANS, [&] {
    nncpctx *ctx = nullptr;
    *count = 0;
    return nncpcin_maybe_init(gbl, &ctx, 0);
  });
}

int32_t nnfosec(nlstdgd *gbl, nnfgsvc *, int32_t section, nnfgseccb, void *) {
  return nlu_trace_call(gbl, NNTR_OSEC, [&]() -> int32_t {
    nncpctx *ctx = nullptr;
    int32_t rc = nncpcin_maybe_init(gbl, &ctx, 0);
    if (rc != 0) return rc;
    if (section < 1 || section > 4) return nncpper_push_err(gbl, 415);
    return 0;
  });
}

int32_t nnfoqua(nlstdgd *gbl, nnfgsvc *, char *buf, size_t size, size_t *len, int32_t flag) {
  return nlu_trace_call(gbl, NNTR_OQUA, [&]() -> int32_t {
    if (flag == 0) return nnciqdn(gbl, buf, size, len);
    char dom[1024];
    size_t dlen = 0;
    int32_t rc = nncigdd(gbl, dom, sizeof dom, &dlen);
    return rc != 0 ? rc : nnciqd1(gbl, buf, size, len, dom, dlen);
  });
}

int32_t nnfovdn(nlstdgd *gbl, nnfgsvc *, const char *name, size_t len) {
  return nlu_trace_call(gbl, NNTR_OVDN, [&] { return nncivdn(gbl, name, len); });
}

int32_t nnfosdd(nlstdgd *gbl, nnfgsvc *, const char *d, size_t len) {
  return nlu_trace_call(gbl, NNTR_OSDD, [&] { return nncisdd(gbl, d, len); });
}

int32_t nnfogdd(nlstdgd *gbl, nnfgsvc *, char *buf, size_t size, size_t *len) {
  return nlu_trace_call(gbl, NNTR_OGDD, [&] { return nncigdd(gbl, buf, size, len); });
}

int32_t nnfodei(nlstdgd *gbl, nnfgsvc *) {
  return nlu_trace_call(gbl, NNTR_ODEI, [] { return 0; });
}

const nnfgctab nnfoctab = {nnfoqnm, nnfodel, nnforen, nnfoupd,
                           nnfoans, nnfosec, nnfoqua,  nnfovdn, nnfosdd, nnfogdd, nnfodei};

}  // namespace

extern "C" void nnfoboot(nlstdgd *, nnfgsvc *svc) {
  svc->ops_nnfgsvc = &nnfoctab;
  svc->adctx_nnfgsvc = nullptr;
}
