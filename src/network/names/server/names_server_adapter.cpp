// The names-server naming adapter ("KELDIR" and "PYVT"): each operation
// forwards to the names client interface, which asks the names servers of
// the request state. The adapter keeps no context of its own.
#include <string.h>

#include "network/names/common/names_errors.h"
#include "network/names/common/names_trace.h"
#include "network/names/interface/interface_internal.h"
#include "network/names/switch/naming_switch.h"

namespace {

// The service slot goes unused, as in every operation here: the request state comes from the
// global alone. The interface takes one pointer more than the switch supplies, which is passed as
// null.
int32_t nnfoqnm(nlstdgd *gbl, nnfgsvc *, const char *name, size_t len, const char *const *types,
                uint32_t ntypes, uint16_t flags, uint16_t *status, uint32_t *count, char *qname,
                size_t qsize, size_t *qlen) {
  return nlu_trace_call(gbl, NNTR_OQNM, [&] {
    return nnciqnm(gbl, name, len, types, ntypes, flags, status, count, nullptr, qname, qsize,
                   qlen);
  });
}

int32_t nnfodel(nlstdgd *gbl, nnfgsvc *, const char *name, size_t len, uint16_t flags,
                uint16_t *status) {
  return nlu_trace_call(gbl, NNTR_ODEL, [&] { return nncidnm(gbl, name, len, flags, status); });
}

int32_t nnforen(nlstdgd *gbl, nnfgsvc *, const char *name, size_t len, const char *newname,
                size_t newlen, uint16_t flags, uint16_t *status) {
  return nlu_trace_call(gbl, NNTR_OREN, [&] {
    // The 0 fills an interface argument for which the switch's rename has no counterpart.
    return nnciunm(gbl, name, len, newname, newlen, 0, flags, status);
  });
}

// The switch's 16-bit word after the descriptor is the interface's option
// word.
int32_t nnfoupd(nlstdgd *gbl, nnfgsvc *, const char *name, size_t len, const struct nncimd *mod,
                uint16_t options, uint16_t *status, char *qname, size_t qsize, size_t *qlen) {
  return nlu_trace_call(gbl, NNTR_OUPD, [&] {
    return nnciurr(gbl, name, len, 0, mod, options, status, qname, qsize, qlen);
  });
}

int32_t nnfoans(nlstdgd *gbl, nnfgsvc *, nncirr *array, uint32_t max, uint32_t *count) {
  return nlu_trace_call(gbl, NNTR_OANS, [&] { return nncians(gbl, array, max, count); });
}

// The switch's section callback and its user data, relayed through the
// interface's callback, which also passes the object's TTL.
struct relay {
  nnfgseccb callback;
  void *user;
};

// Unpacks the relay that nnfosec set up, drops the TTL, which the switch's callback has no
// parameter for, and hands the callback's result back unchanged.
int32_t nnfosrl_sec_relay(void *user, int32_t index, const char *name, size_t namelen, uint32_t,
                          nncirr *records, uint32_t count) {
  const relay *r = static_cast<const relay *>(user);
  return r->callback(r->user, index, name, namelen, records, count);
}

int32_t nnfosec(nlstdgd *gbl, nnfgsvc *, int32_t section, nnfgseccb callback, void *user) {
  return nlu_trace_call(gbl, NNTR_OSEC, [&] {
    // The relay lives in this call's frame, so its address is good only until nncisec returns.
    relay r{callback, user};
    // A null callback is passed on as null; wrapped in the relay function it would be called
    // through a null pointer.
    return nncisec(gbl, section, callback != nullptr ? nnfosrl_sec_relay : nullptr, &r);
  });
}

// With flag 0 the name in buf is qualified by nnciqdn. Otherwise the default domain is fetched
// first and handed to nnciqd1 explicitly.
int32_t nnfoqua(nlstdgd *gbl, nnfgsvc *, char *buf, size_t size, size_t *len, int32_t flag) {
  return nlu_trace_call(gbl, NNTR_OQUA, [&]() -> int32_t {
    if (flag == 0) return nnciqdn(gbl, buf, size, len);
    char dom[1024];
    size_t dlen = 0;
    int32_t rc = nncigdd(gbl, dom, sizeof dom, &dlen);
    // A failed fetch returns its own code before dom is used, and nnciqd1 is then not called.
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

// Nothing is released, since nnfoboot stores no adapter context; the call still goes through the
// trace wrapper and yields 0.
int32_t nnfodei(nlstdgd *gbl, nnfgsvc *) {
  return nlu_trace_call(gbl, NNTR_ODEI, [] { return 0; });
}

// The entries are matched to the table's members by position. nnfovdn and nnfosdd have the same
// signature, so swapping them would still compile and would send each operation to the wrong
// function.
const nnfgctab nnfoctab = {nnfoqnm, nnfodel, nnforen, nnfoupd, nnfoans, nnfosec,
                           nnfoqua, nnfovdn, nnfosdd, nnfogdd, nnfodei};

}  // namespace

// Must run before the switch calls through the slot, as it installs the operations. The table is
// constant and static, so any number of slots can share it.
extern "C" void nnfoboot(nlstdgd *, nnfgsvc *svc) {
  svc->ops_nnfgsvc = &nnfoctab;
  svc->adctx_nnfgsvc = nullptr;
}
