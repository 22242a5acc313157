// The operation switch: every names-service operation goes to the current
// adapter's entry in its operation table; an adapter that does not offer
// the operation answers NNF 4 with its name.
#include <string.h>

#include "network/names/common/names_errors.h"
#include "network/names/common/names_trace.h"
#include "network/names/switch/naming_switch.h"

namespace {

// The slot's entry of an operation table, or null.
const void *slot_of(const nnfgctab *t, uint32_t slot) {
  // An adapter whose boot stored no table is treated as offering no operation at all.
  if (t == nullptr) return nullptr;
  // The numbers are those the forwarders below pass to current, and they follow the member order
  // of nnfgctab. A slot moved or added must be changed in the table, here and in its forwarder
  // together. The converted pointer serves only for the null test; the forwarders call through the
  // typed member.
  switch (slot) {
    case 0: return reinterpret_cast<const void *>(t->qnm);
    case 1: return reinterpret_cast<const void *>(t->del);
    case 2: return reinterpret_cast<const void *>(t->ren);
    case 3: return reinterpret_cast<const void *>(t->upd);
    case 4: return reinterpret_cast<const void *>(t->ans);
    case 5: return reinterpret_cast<const void *>(t->sec);
    case 6: return reinterpret_cast<const void *>(t->qua);
    case 7: return reinterpret_cast<const void *>(t->vdn);
    case 8: return reinterpret_cast<const void *>(t->sdd);
    case 9: return reinterpret_cast<const void *>(t->gdd);
    case 10: return reinterpret_cast<const void *>(t->dei);
    default: return nullptr;
  }
}

// The current adapter when it offers the slot's operation.
int32_t current(nlstdgd *gbl, uint32_t slot, nnfgsvc **svc) {
  nnfggbl *g = nullptr;
  const void *fn = nullptr;
  // The global and the entry pointer are dropped because the forwarders need only the record. A
  // return of 0 guarantees that the record's table and the asked slot are non-null, which is why
  // they call through it without a test of their own.
  return nnfgast(gbl, &g, svc, slot, &fn);
}

}  // namespace

extern "C" {

void nnfgnoteans(nlstdgd *gbl, uint32_t count) {
  // Does nothing when the context is null or its slot holds no global with the right check word,
  // so callers need not test first.
  nnfggbl *g = static_cast<nnfggbl *>(gbl != nullptr ? gbl->nnfg_nlstdgd : nullptr);
  if (g != nullptr && g->check_nnfggbl == NNFG_CHECK) g->anscount_nnfggbl = count;
}

int32_t nnfgast(nlstdgd *gbl, nnfggbl **global, nnfgsvc **adapter, uint32_t slot, const void **fn) {
  return nlu_trace_call(gbl, NNTR_AST, [&]() -> int32_t {
    // The global is made on first use, so any forwarded operation may be the first call on a
    // context. After a return of 0 the slot holds a valid global, and the cast below needs no
    // further check.
    int32_t rc = nnfgainit(gbl);
    if (rc != 0) return rc;
    nnfggbl *g = static_cast<nnfggbl *>(gbl->nnfg_nlstdgd);
    nnfgsvc *cur = g->cur_nnfggbl;
    *global = g;
    *adapter = cur;
    *fn = slot_of(cur->ops_nnfgsvc, slot);
    // The outputs are already written at this point, so on NNFE_NOOP the caller still gets the
    // global and the adapter, with a null entry. The error carries the adapter's name with an
    // explicit length.
    if (*fn == nullptr) {
      nlerrec(gbl->nlsgdnsc, NNF_FACILITY, NNFE_NOOP, 1, NLER_PTEXT, cur->namelen_nnfgsvc,
              cur->row_nnfgsvc->name_nnfgtrow);
      return NNFE_NOOP;
    }
    return 0;
  });
}

int32_t nnfgqnm(nlstdgd *gbl, const char *name, size_t len, const char *const *types,
                uint32_t ntypes, uint16_t flags, uint16_t *status, uint32_t *count, char *qname,
                size_t qsize, size_t *qlen) {
  return nlu_trace_call(gbl, NNTR_GQNM, [&] {
    nnfgsvc *s = nullptr;
    int32_t rc = current(gbl, 0, &s);
    if (rc != 0) return rc;
    // The adapter writes to a local count, so the caller's count may be null while nnfganc still
    // gets its bound.
    uint32_t answers = 0;
    rc = s->ops_nnfgsvc->qnm(gbl, s, name, len, types, ntypes, flags, status, &answers, qname,
                             qsize, qlen);
    // A failed query sets the bound to 0, so a later nnfganc does not hand out answers under an
    // older query's count. When current fails instead, the function has already returned and the
    // earlier bound stands.
    nnfgnoteans(gbl, rc == 0 ? answers : 0);
    if (count != nullptr) *count = answers;
    return rc;
  });
}

int32_t nnfgdnm(nlstdgd *gbl, const char *name, size_t len, uint16_t flags, uint16_t *status) {
  return nlu_trace_call(gbl, NNTR_GDNM, [&] {
    nnfgsvc *s = nullptr;
    int32_t rc = current(gbl, 1, &s);
    // The table is touched only when current returned 0; after an error s may still be null. The
    // other forwarders use the same order.
    return rc != 0 ? rc : s->ops_nnfgsvc->del(gbl, s, name, len, flags, status);
  });
}

int32_t nnfgrnm(nlstdgd *gbl, const char *name, size_t len, const char *newname, size_t newlen,
                uint16_t flags, uint16_t *status) {
  return nlu_trace_call(gbl, NNTR_GRNM, [&] {
    nnfgsvc *s = nullptr;
    int32_t rc = current(gbl, 2, &s);
    return rc != 0 ? rc : s->ops_nnfgsvc->ren(gbl, s, name, len, newname, newlen, flags, status);
  });
}

int32_t nnfgurr(nlstdgd *gbl, const char *name, size_t len, const struct nncimd *mods,
                uint16_t nmods, uint16_t *status, char *qname, size_t qsize, size_t *qlen) {
  return nlu_trace_call(gbl, NNTR_GURR, [&] {
    nnfgsvc *s = nullptr;
    int32_t rc = current(gbl, 3, &s);
    return rc != 0 ? rc
                   : s->ops_nnfgsvc->upd(gbl, s, name, len, mods, nmods, status, qname, qsize,
                                         qlen);
  });
}

int32_t nnfgans(nlstdgd *gbl, nncirr *array, uint32_t max, uint32_t *count) {
  return nlu_trace_call(gbl, NNTR_GANS, [&] {
    nnfgsvc *s = nullptr;
    int32_t rc = current(gbl, 4, &s);
    // The answer bound is not applied here: max and count go straight to the adapter, and only
    // nnfganc limits how often answers are fetched.
    return rc != 0 ? rc : s->ops_nnfgsvc->ans(gbl, s, array, max, count);
  });
}

int32_t nnfgsec(nlstdgd *gbl, int32_t section, nnfgseccb callback, void *user) {
  return nlu_trace_call(gbl, NNTR_GSEC, [&] {
    nnfgsvc *s = nullptr;
    int32_t rc = current(gbl, 5, &s);
    return rc != 0 ? rc : s->ops_nnfgsvc->sec(gbl, s, section, callback, user);
  });
}

int32_t nnfgqdn(nlstdgd *gbl, char *buf, size_t size, size_t *len) {
  return nlu_trace_call(gbl, NNTR_GQDN, [&] {
    nnfgsvc *s = nullptr;
    int32_t rc = current(gbl, 6, &s);
    // The closing 0 is the flag argument of qua; nnfgrwsp passes the same value, so both ways of
    // qualifying a name ask for the same behaviour.
    return rc != 0 ? rc : s->ops_nnfgsvc->qua(gbl, s, buf, size, len, 0);
  });
}

int32_t nnfgvdn(nlstdgd *gbl, const char *name, size_t len) {
  return nlu_trace_call(gbl, NNTR_GVDN, [&] {
    nnfgsvc *s = nullptr;
    int32_t rc = current(gbl, 7, &s);
    return rc != 0 ? rc : s->ops_nnfgsvc->vdn(gbl, s, name, len);
  });
}

int32_t nnfgsdd(nlstdgd *gbl, const char *domain, size_t len) {
  return nlu_trace_call(gbl, NNTR_GSDD, [&] {
    nnfgsvc *s = nullptr;
    int32_t rc = current(gbl, 8, &s);
    return rc != 0 ? rc : s->ops_nnfgsvc->sdd(gbl, s, domain, len);
  });
}

int32_t nnfggdd(nlstdgd *gbl, char *buf, size_t size, size_t *len) {
  return nlu_trace_call(gbl, NNTR_GGDD, [&] {
    nnfgsvc *s = nullptr;
    int32_t rc = current(gbl, 9, &s);
    return rc != 0 ? rc : s->ops_nnfgsvc->gdd(gbl, s, buf, size, len);
  });
}

int32_t nnfganc(nlstdgd *gbl, nnfgancb callback, void *user) {
  return nlu_trace_call(gbl, NNTR_ANC, [&]() -> int32_t {
    // An adapter may hand out its first answer again and again (the names
    // client always starts at the first): the loop stops after as many
    // answers as the last query reported, and never after more than a
    // query can have.
    nnfggbl *g = static_cast<nnfggbl *>(gbl != nullptr ? gbl->nnfg_nlstdgd : nullptr);
    // The bound is read once, so a query started from within the callback does not change how long
    // this walk lasts. Without a valid global it is 0 and the walk returns 0 without making one.
    uint32_t bound = g != nullptr && g->check_nnfggbl == NNFG_CHECK ? g->anscount_nnfggbl : 0;
    if (bound > NNFG_MAXANS) bound = NNFG_MAXANS;
    // n counts answers while index advances by two, so three answers reach the callback with
    // indexes 0, 2 and 4. The limit is tested against n; testing index would stop about halfway.
    for (int32_t index = 0, n = 0; static_cast<uint32_t>(n) < bound; index += 2, n++) {
      // Each round uses a fresh answer on the stack, so a callback that wants to keep it must copy
      // it.
      nncirr answer{};
      uint32_t count = 0;
      int32_t rc = nnfgans(gbl, &answer, 1, &count);
      // An adapter that reports success without delivering an answer ends the walk early with 0;
      // an error from nnfgans is passed on.
      if (rc != 0 || count != 1) return rc;
      int32_t stop = callback(user, index, &answer);
      // The callback's own value goes into the error record as a number, while the caller receives
      // NNFE_STOPPED whatever that value was.
      if (stop != 0) {
        nlerrec(gbl->nlsgdnsc, NNF_FACILITY, NNFE_STOPPED, 1, NLER_PNUM,
                static_cast<unsigned>(stop));
        return NNFE_STOPPED;
      }
    }
    return 0;
  });
}

}  // extern "C"
