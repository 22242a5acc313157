// The client data manager; see client_data_manager.h.
#include "objects/datamgr/client_data_manager.h"

#include <atomic>
#include <stdarg.h>
#include <string.h>

#include "kernel/errors/kernel_errors.h"
#include "kernel/heap/heap.h"
#include "objects/kernel_services/object_kernel_services.h"

namespace {

// The handle interface's services, installed once per process.
std::atomic<const koudhi*> installed{nullptr};

koudcc* conn(void* cc) { return static_cast<koudcc*>(cc); }

kodcx* call_context(void* holder) { return *static_cast<kodcx**>(holder); }

// Carries a request to the server. A failure with server text keeps the
// text in the environment for the error copy and raises 19599 over the
// returned number; one without text raises the number itself.
void server_call(kodcx* cx, void* cc, void* svc, koudrq* rq) {
  kgsmp* ctx = cx->kodcxctx;
  koudcc* c = conn(cc);
  if ((c->koudccflg & KOUD_BUSY) != 0) kgesicu(ctx, ctx->kgefac, KOUD_E_BUSY, 0);
  const koudhi* hi = installed.load(std::memory_order_acquire);
  // Until the handle interface installs its server call there is no
  // server to reach: the operation fails as a row without the callback.
  if (hi == nullptr || hi->call_koudhi == nullptr) kgesicu(ctx, ctx->kgefac, KOD_E_NOCALLBACK, 1, KGENUM(rq->koudrqop));
  rq->koudrqcx = cx;
  c->koudccflg |= KOUD_BUSY;
  const int32_t rc = hi->call_koudhi(svc, rq);
  c->koudccflg &= static_cast<uint8_t>(~KOUD_BUSY);
  if (rc == 0) return;
  const char* text = nullptr;
  uint32_t len = 0;
  uint32_t pos = 0;
  if (hi->error_koudhi != nullptr) hi->error_koudhi(svc, &text, &len, &pos);
  if (text != nullptr && len != 0) {
    kgerec0(ctx, ctx->kgefac, rc);
    auto* env = static_cast<vtuenv*>(ctx->kgsmp2);
    if (env != nullptr) {
      env->errormsg_vtuenv = text;
      env->errmsglen_vtuenv = len;
    }
    kgesec0(ctx, ctx->kgefac, KOD_E_SERVER);
  }
  kgesec0(ctx, ctx->kgefac, rc);
}

void operation(kodcx* cx, void* cc, void* svc, uint32_t op) {
  koudrq rq{};
  rq.koudrqop = op;
  server_call(cx, cc, svc, &rq);
}

// A table object: its id, its type's id, then its schema and table names,
// each a u32 length followed by the bytes.
struct table_object {
  uint8_t id[KOIDF_SIZE];
  uint8_t type[KOIDF_SIZE];
  const uint8_t* schema;
  const uint8_t* name;
};

// Copies a name attribute into a caller's place of KODM_SCHEMA bytes.
void copy_name(const uint8_t* attr, char* place, uint32_t* len) {
  if (place == nullptr || len == nullptr) return;
  uint32_t n = 0;
  if (attr != nullptr) {
    memcpy(&n, attr, sizeof n);
    if (n > KODM_SCHEMA) n = KODM_SCHEMA;
    memcpy(place, attr + sizeof n, n);
  }
  *len = n;
}

}  // namespace

extern "C" {

void koudhiset(const koudhi* hi) { installed.store(hi, std::memory_order_release); }

void* koddcal(kodcx* cx, size_t size) {
  kgsmp* ctx = cx->kodcxctx;
  return kghalp(ctx, ctx->kgsmup->kgsmug, size, 1, nullptr, "koddcal dvoid");
}
void koddcfr(kodcx*, void*) {}
void koddsic(kodcx* cx, int32_t count, int32_t error, ...) {
  if (count <= 0) return;
  kgsmp* ctx = cx->kodcxctx;
  va_list ap;
  va_start(ap, error);
  kgesiv(ctx, ctx->kgefac, error, count - 1, ap);
  va_end(ap);
}
void koddsec(kodcx* cx, int32_t count, int32_t error, ...) {
  if (count <= 0) return;
  kgsmp* ctx = cx->kodcxctx;
  va_list ap;
  va_start(ap, error);
  kgesev(ctx, ctx->kgefac, error, count - 1, ap);
}
void* koddpal(kodcx* cx, size_t size) {
  kgsmp* ctx = cx->kodcxctx;
  return kghalf(ctx, ctx->kgsmpg, size, 1, nullptr, "koddpal dvoid");
}
void koddpfr(kodcx* cx, void* p) {
  kgsmp* ctx = cx->kodcxctx;
  kghfrf(ctx, ctx->kgsmpg, p, "koddpfr dvoid");
}

void koudpdc(kodcx* cx, void*, void** place) { *place = koddpal(cx, sizeof(koudpc)); }
void koudcon(kodcx* cx, void*, void** place) { *place = koddcal(cx, sizeof(koudcc)); }
void koudtrm(kodcx*, void*, void*) {}
void koudint(kodcx*, void*, void*) {}

void koudini(kodcx*, void*, void*, korfp* ref, const korfc* table) {
  if (table == nullptr || table->korfcrfp == nullptr) return;
  const uint8_t* id = nullptr;
  if (korfpoid(table->korfcrfp, &id) == 0 || id == nullptr) return;
  kokrfpedi(ref, id);
}

void koudnwp(kodcx* cx, void* cc, void* svc, void* table, const korfp* type, korfp* ref, uint8_t local) {
  kgsmp* ctx = cx->kodcxctx;
  koudcc* c = conn(cc);
  if (local != 0) {
    auto* pc = static_cast<koudpc*>(koddgpdc(cx));
    uint8_t id[KOIDF_SIZE];
    if (kokidgen(&pc->koudpcgd, id) == 0) kgesicu(ctx, ctx->kgefac, KOUD_E_NOID, 0);
    kokrfpini(ref, id, 0, 0, nullptr, nullptr, 0);
  } else {
    if (c->koudcccnt == 0) {
      koudrq rq{};
      rq.koudrqop = KOUD_OP_NEWIDS;
      rq.koudrqarg.ids.count = KOUD_BATCH;
      rq.koudrqarg.ids.ref = ref;
      server_call(cx, cc, svc, &rq);
      // A reply that gives no ids would have the next id made from
      // nothing the server said.
      if (rq.koudrqarg.ids.count == 0) kgesicu(ctx, ctx->kgefac, KOD_E_REQUEST, 1, KGENUM(KOUD_OP_NEWIDS));
      c->koudcccnt = rq.koudrqarg.ids.count;
      memcpy(c->koudccoid, ref, KOIDF_SIZE);
    }
    kokrfpini(ref, c->koudccoid + KOIDS_SIZE, 0, KORFP_SHORT, nullptr, nullptr, 0);
    koidficr(c->koudccoid);
    c->koudcccnt--;
  }
  if (table != nullptr) {
    const auto* t = static_cast<const table_object*>(table);
    kokrfpedi(ref, t->id);
    if (kokrfptch(type, table) == 0) kgesec0(ctx, ctx->kgefac, KOUD_E_TABLETYPE);
  }
}

uint8_t koudpvl(kodcx*, void*, void*, const korfp* ref, uint32_t len, uint8_t flag) {
  return static_cast<uint8_t>(kokrfpval(ref, len, flag));
}

void koudn2p(kodcx* cx, void* cc, void* svc) { operation(cx, cc, svc, KOUD_OP_NAMES); }
void koudlod(kodcx* cx, void* cc, void* svc) { operation(cx, cc, svc, KOUD_OP_LOAD); }
void koudfls(kodcx* cx, void* cc, void* svc) { operation(cx, cc, svc, KOUD_OP_FLUSH); }

void koudgei(kodcx* cx, void* cc, void* svc, uint32_t kind, korfp* ref) {
  koudrq rq{};
  rq.koudrqop = KOUD_OP_GETREF;
  rq.koudrqarg.getref.kind = static_cast<uint16_t>(kind);
  rq.koudrqarg.getref.ref = ref;
  server_call(cx, cc, svc, &rq);
  // The reply leaves the object id in the first 16 bytes of the place; it
  // is taken from there rather than from the batch of new-object ids,
  // which it must not disturb.
  uint8_t id[KOIDF_SIZE];
  memcpy(id, ref, sizeof id);
  kokrfpini(ref, id, 0, 0, nullptr, nullptr, KORFP_TABLEREF);
}

void koudgsf(kodcx* cx, void* cc, void* svc, kopfdo* fdo) {
  koudrq rq{};
  rq.koudrqop = KOUD_OP_FORMAT;
  rq.koudrqarg.format = fdo;
  server_call(cx, cc, svc, &rq);
}

void koudgti(kodcx*, void*, void*, void* table, char* schema, uint32_t* schemalen, char* name, uint32_t* namelen) {
  const auto* t = static_cast<const table_object*>(table);
  copy_name(t->schema, schema, schemalen);
  copy_name(t->name, name, namelen);
}

void koudgep(kodcx*, void*, void*, const korfp* ref, korfp* table) {
  const uint8_t* tid = nullptr;
  if ((ref[2] & KORFP_SET) != 0) {
    if ((ref[2] & KORFP_PKEY) != 0) {
      tid = ref + KORFP_HEADER + 2;
    } else if ((ref[3] & KORFP_TABLEID) != 0) {
      tid = ref + KORFP_HEADER + ((ref[2] & KORFP_SHORT) != 0 ? KOIDS_SIZE : KOIDF_SIZE);
    }
  }
  if (tid != nullptr) {
    uint8_t id[KOIDF_SIZE];
    memcpy(id, tid, sizeof id);
    kokrfpini(table, id, 0, 0, nullptr, nullptr, KORFP_TABLEREF);
    return;
  }
  // Without a table id nothing is built: a set REF is only marked.
  if ((table[2] & KORFP_SET) != 0) table[3] = static_cast<uint8_t>(table[3] | KORFP_TABLEREF);
}

void koudbgt(kodcx* cx, void*, void*) { kocbeg(cx->kodcxctx, cx->kodcxcon, 0, 1); }
void koudedt(kodcx* cx, void*, void*, uint8_t commit) { kocend(cx->kodcxctx, cx->kodcxcon, 0, commit); }

void koudger(kodcx*, void*, void* svc, const char** text, uint32_t* len, uint32_t* pos) {
  *text = nullptr;
  *len = 0;
  *pos = 0;
  const koudhi* hi = installed.load(std::memory_order_acquire);
  if (hi != nullptr && hi->error_koudhi != nullptr) hi->error_koudhi(svc, text, len, pos);
}

int32_t koudslh(void* holder, koudlh* header, const void** cor) {
  kodcx* cx = call_context(holder);
  memset(header, 0, sizeof *header);
  if (cor != nullptr) *cor = nullptr;
  kocls* s = nullptr;
  int32_t last = 0;
  if (koddgld(cx, &s, &last) == 0) return 0;
  header->koudlhref = s->koclsprf;
  header->koudlhrsz = s->koclsprf != nullptr ? static_cast<uint16_t>(korfplen(s->koclsprf)) : 0;
  header->koudlhsnp = s->koclssnp;
  header->koudlhssz = s->koclssnp != nullptr ? KOC_SNAPSHOT : 0;
  if (s->koclslck == KOC_LOCK_X) header->koudlhflg |= KOUD_LH_LOCK;
  if (last != 0) header->koudlhflg |= KOUD_LH_LAST;
  const koudhi* hi = installed.load(std::memory_order_acquire);
  if (s->koclscor != nullptr && hi != nullptr && hi->cor_koudhi != nullptr) {
    uint32_t flags = 0;
    const void* descriptors = nullptr;
    hi->cor_koudhi(s->koclscor, &header->koudlhlvl, &flags, &descriptors);
    if ((flags & KOUD_COR_FLAG) != 0) header->koudlhflg |= KOUD_LH_COHFLAG;
    if (descriptors != nullptr) {
      header->koudlhflg |= KOUD_LH_DESCRIBED;
      if (cor != nullptr) *cor = s->koclscor;
    }
  }
  return 1;
}

int32_t koudsnp(void* holder, koudnh* header) {
  kodcx* cx = call_context(holder);
  memset(header, 0, sizeof *header);
  kocls* s = nullptr;
  int32_t last = 0;
  if (koddgld(cx, &s, &last) == 0) return 0;
  const konam* n = s->koclsnam;
  header->koudnhnsp = n->konamnsp;
  header->koudnhsch = n->konamsch;
  header->koudnhscl = n->konamscl;
  header->koudnhscp = n->konamscp;
  // The size sent is that of the type REF the header points at.
  header->koudnhssz = n->konamscp != nullptr ? static_cast<uint16_t>(korfplen(n->konamscp)) : 0;
  header->koudnhtxt = n->konamtxt;
  header->koudnhlen = n->konamlen;
  header->koudnhnfl = n->konamflg;
  if (s->koclsgto == KOUD_TYPEGET_ALL) header->koudnhflg |= KOUD_NH_TYPES;
  if (last != 0) header->koudnhflg |= KOUD_NH_LAST;
  return 1;
}

void koudpnp(void* holder, const koudnh* header) {
  kodcx* cx = call_context(holder);
  kgsmp* ctx = cx->kodcxctx;
  // Names come back from the server: one longer than a name field holds
  // is refused before anything is copied.
  if (header->koudnhscl > KONAM_TEXT || header->koudnhlen > KONAM_TEXT ||
      (header->koudnhscl != 0 && header->koudnhsch == nullptr) ||
      (header->koudnhlen != 0 && header->koudnhtxt == nullptr) || header->koudnhref == nullptr) {
    kgesicu(ctx, ctx->kgefac, KOD_E_REQUEST, 1, KGENUM(KOUD_OP_NAMES));
  }
  konam n;
  memset(&n, 0, sizeof n);
  n.konamnsp = static_cast<uint16_t>(header->koudnhnsp);
  if (header->koudnhscl != 0) memcpy(n.konamsch, header->koudnhsch, header->koudnhscl);
  n.konamscl = header->koudnhscl;
  n.konamscp = header->koudnhscp;
  if (header->koudnhlen != 0) memcpy(n.konamtxt, header->koudnhtxt, header->koudnhlen);
  n.konamlen = header->koudnhlen;
  n.konamflg = header->koudnhnfl;
  koddpnp(cx, &n, header->koudnhref);
}

}  // extern "C"
