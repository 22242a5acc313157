// Enqueue and dequeue: each call checks its handles and descriptors, locks
// the service context with its session, transaction and server, checks that
// the service context is ready, lets the server handle's heap take what the
// connection allocates for the call, fills its argument record and makes
// one round trip. Everything the call allocated or received is given back,
// and the locks released, on every way out.
//
// The object layer serves the payload's type id, the message ids and the
// raw payloads, inside its error frame: what it raises is recorded in the
// error handle and fails the call.
#include "callif/queues/queues.h"

#include <string.h>

#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/objects/call_frame.h"
#include "callif/server/host_memory.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "kernel/segarray/segmented_array.h"
#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"
#include "objects/images/image_streams.h"
#include "objects/types/type_accessors.h"
#include "objects/types/type_codes.h"
#include "twotask/callbacks/image_transfer.h"
#include "twotask/conversion/conversion_table.h"

// The message id the call makes keeps its image: a length word and 16 bytes.
static_assert(offsetof(kolraw, data_kolraw) + KPUAQ_MSGID == 20, "a message id is a 20-byte raw");

namespace {

kpdGH *gh(void *h) { return static_cast<kpdGH *>(h); }

// The received enqueue time and text lengths are bounded by the buffers of
// the descriptors they are copied into.
constexpr uint32_t kEnqtimeSize = sizeof(static_cast<kpdMsgProp *>(nullptr)->Enqtime_kpdMsgProp);

// What the prologue found and what the epilogue gives back.
struct aqctx {
  kpdSvc *svc;
  kpdErr *err;
  kpdSrv *srv;
  kpdEnv *env;
  hstdef *hst;
  vtuenv *oenv;        // the object environment, or null
  // The connection's allocation callbacks and object links before the call.
  kpu_host_memory saved;
  void *osc;
  void *ooenv;
};

void *server_alloc(void *ctx, size_t size, const char *comment) {
  return kpuhhalo(static_cast<kpdGH *>(ctx), size, comment);
}
void server_free(void *ctx, void *mem, const char *comment) { kpuhhfre(static_cast<kpdGH *>(ctx), mem, comment); }

bool desc_ok(const void *d, uint8_t type) {
  // Every queue descriptor starts with its environment, then its type byte.
  if (d == nullptr) return true;
  return static_cast<const kpdEnqOpt *>(d)->MyType_kpdEnqOpt == type;
}

// The recipients of the properties must be agent descriptors.
bool agents_ok(const kpdMsgProp *p) {
  if (p == nullptr) return true;
  const uint32_t n = p->NumRecipients_kpdMsgProp < KPU_AQ_RECIPIENTS ? p->NumRecipients_kpdMsgProp : KPU_AQ_RECIPIENTS;
  for (uint32_t i = 0; i < n; ++i) {
    const kpdAgent *a = p->Recipients_kpdMsgProp[i];
    if (a == nullptr || a->MyType_kpdAgent != KPU_DTYPE_AQAGENT) return false;
  }
  return true;
}

// Checks the handles (-2), locks, checks readiness (-1 with its error) and
// lets the server's heap serve the connection for the call. 0 when the
// call may go on; the locks are held then and only then.
int32_t enter(kpdSvc *svc, kpdErr *err, aqctx *c) {
  if (!kpuhvld(svc, KPU_HTYPE_SVCCTX) || !kpuhvld(err, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  kpdSrv *srv = svc->Server_kpdSvc;
  if (!kpuhvld(srv, KPU_HTYPE_SERVER)) return KPU_INVALID_HANDLE;
  kpusvclck(svc);
  if (kpuValidateSvc(svc, err) != 0) {
    kpusvculk(svc);
    return KPU_ERROR;
  }
  c->svc = svc;
  c->err = err;
  c->srv = srv;
  c->env = gh(svc)->Env_kpdGH;
  c->hst = &srv->Hst_kpdSrv;
  c->oenv = koofenv(c->env);
  hstdef *hst = c->hst;
  c->osc = hst->hstosc;
  c->ooenv = hst->hstoenv;
  kpu_host_memory_lend(hst, server_alloc, server_free, srv, &c->saved);
  hst->hstv8Svc = svc;
  // Pickling reaches the object layer through the connection: a connection
  // that has no link to it yet gets the environment's for the call.
  if (c->oenv != nullptr && hst->hstoenv == nullptr) {
    hst->hstoenv = c->oenv;
    const void *osc = c->env->osc_kpdEnv != nullptr ? c->env->osc_kpdEnv : static_cast<const void *>(kpuobjsv());
    hst->hstosc = const_cast<void *>(osc);
  }
  return 0;
}

int32_t leave(aqctx *c, int32_t result) {
  hstdef *hst = c->hst;
  kpu_host_memory_return(hst, &c->saved);
  hst->hstosc = c->osc;
  hst->hstoenv = c->ooenv;
  kpusvculk(c->svc);
  return result;
}

// Records an error found on this side of the connection.
int32_t fail(aqctx *c, int32_t errnum) {
  kpusebf(c->err, errnum, 0);
  return KPU_ERROR;
}

// Runs op in the object layer's error frame: 0, or -1 with its error
// recorded (21301 without an object environment).
template <typename Op>
int32_t in_objects(aqctx *c, Op op) {
  if (c->oenv == nullptr) return fail(c, KPU_E_NOOBJECTS);
  return koofrun(c->oenv, c->err, op, c->oenv);
}

// The message id out: the caller's raw, or a new 16-byte raw of the object
// heap when *msgid is null.
int32_t message_id(aqctx *c, kolraw **msgid, ttcbyte **bytes, int32_t *room) {
  *bytes = nullptr;
  *room = 0;
  if (msgid == nullptr) return 0;
  if (*msgid == nullptr) {
    const int32_t rc = in_objects(c, [&](kgsmp *ctx) {
      kolraw *raw = kolwrsz(ctx, KPUAQ_MSGID, KOHD_DEFAULT, nullptr);
      raw->len_kolraw = KPUAQ_MSGID;
      *msgid = raw;
    });
    if (rc != 0) return rc;
  }
  *bytes = (*msgid)->data_kolraw;
  *room = static_cast<int32_t>((*msgid)->len_kolraw);
  return 0;
}

// The payload type's id (16 bytes) and version, and whether it is the
// predefined raw type.
int32_t payload_type(aqctx *c, void *tdo, const uint8_t **toid, uint16_t *version, bool *raw) {
  const int32_t rc = in_objects(c, [&](kgsmp *ctx) {
    koofarg(ctx, 6, tdo);
    *toid = kotgtoid(ctx, tdo, version);
    koofarg(ctx, 6, *toid);
  });
  if (rc != 0) return rc;
  *raw = kotoidrsv(*toid) != 0 && kotpreoid(*toid) == KPUAQ_RAW_TYPE;
  return 0;
}

// The message id out and the payload type's id, version and kind, the
// fields both calls send.
int32_t id_and_type(aqctx *c, kolraw **msgid, ttcbyte **msi, int32_t *msl, void *tdo, ttcbyte **toi, int32_t *tol,
                    uint16_t *version, bool *raw) {
  if (message_id(c, msgid, msi, msl) != 0) return KPU_ERROR;
  const uint8_t *toid = nullptr;
  if (payload_type(c, tdo, &toid, version, raw) != 0) return KPU_ERROR;
  *toi = const_cast<uint8_t *>(toid);
  *tol = KPUAQ_TOID;
  return 0;
}

int16_t *indicator_of(void **payload_ind) {
  return payload_ind != nullptr ? static_cast<int16_t *>(*payload_ind) : nullptr;
}

// The recipient pairs of an enqueue: name, address and protocol of each
// agent under keys 3i, 3i+1 and 3i+2.
void fill_pairs(const kpdMsgProp *p, kpdkv *pairs, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    kpdAgent *a = p->Recipients_kpdMsgProp[i];
    kpdkv *kv = &pairs[KPUAQ_PAIRS * i];
    memset(kv, 0, KPUAQ_PAIRS * sizeof *kv);
    kv[0].kpdkvk = static_cast<uint16_t>(KPUAQ_PAIRS * i);
    if (a->LenName_kpdAgent != 0) {
      kv[0].kpdkvcv = a->Name_kpdAgent;
      kv[0].kpdkvcl = a->LenName_kpdAgent;
    }
    kv[1].kpdkvk = static_cast<uint16_t>(KPUAQ_PAIRS * i + 1);
    if (a->LenAddress_kpdAgent != 0) {
      kv[1].kpdkvcv = a->Address_kpdAgent;
      kv[1].kpdkvcl = a->LenAddress_kpdAgent;
    }
    kv[2].kpdkvk = static_cast<uint16_t>(KPUAQ_PAIRS * i + 2);
    kv[2].kpdkvbv = &a->Protocol_kpdAgent;
    kv[2].kpdkvbl = 1;
  }
}

// The image of an object payload: a segmented array of the server's heap
// and a stream over it.
struct aqimage {
  kghsseg *arr;
  kghsstream strm;
  koxsihdl hdl;
};

// Pickles the caller's object and its indicator into a new image.
int32_t pickle(aqctx *c, void *tdo, void **payload, void **payload_ind, aqimage *img, kpcoc *k) {
  img->arr = kpuhhasa(gh(c->srv), KPUAQ_IMAGE_MAX, "kpuenqueue image");
  if (img->arr == nullptr) {
    kpusebh(c->err, KPU_E_NOMEM, c->hst);
    return KPU_ERROR;
  }
  if (c->hst->hstosc == nullptr) return fail(c, KPU_E_NOOBJECTS);
  img->strm = {&kghssaproc, img->arr};
  img->hdl = {c->env->pga_kpdEnv, 0, &img->strm, nullptr};
  memset(k, 0, sizeof *k);
  k->pgvpp_kpcoc = payload;
  k->indpp_kpcoc = payload_ind;
  k->tdo_kpcoc = tdo;
  k->imgOid_kpcoc = &img->hdl;
  const int32_t e = kpcocapc(c->hst, k);
  if (e != 0) {
    kpusebh(c->err, e, c->hst);
    return KPU_ERROR;
  }
  // The image goes as it is, from its stream.
  k->imgOid_kpcoc = &img->hdl;
  k->flags_kpcoc = 1;
  return 0;
}

}  // namespace

extern "C" int32_t kpuenqueue(kpdSvc *svc, kpdErr *err, const char *queue, kpdEnqOpt *opt, kpdMsgProp *prop,
                              void *tdo, void **payload, void **payload_ind, kolraw **msgid) {
  if (!desc_ok(opt, KPU_DTYPE_AQENQ_OPTIONS) || !desc_ok(prop, KPU_DTYPE_AQMSG_PROPERTIES) || !agents_ok(prop))
    return KPU_INVALID_HANDLE;
  aqctx c;
  const int32_t in = enter(svc, err, &c);
  if (in != 0) return in;

  aqedef r;
  memset(&r, 0, sizeof r);
  r.aqeqnm = const_cast<char *>(queue);
  r.aqeqnl = queue != nullptr ? static_cast<int32_t>(strlen(queue)) : 0;
  r.aqempr.aqmpri = prop != nullptr ? prop->Priority_kpdMsgProp : 0;
  r.aqempr.aqmdel = prop != nullptr ? prop->Delay_kpdMsgProp : 0;
  r.aqempr.aqmexp = prop != nullptr ? prop->Expiration_kpdMsgProp : KPUAQ_EXPIRATION;
  if (prop != nullptr && prop->LenCorrelation_kpdMsgProp != 0) {
    r.aqempr.aqmcor = prop->Correlation_kpdMsgProp;
    r.aqempr.aqmcol = static_cast<int32_t>(prop->LenCorrelation_kpdMsgProp);
  }
  if (prop != nullptr && prop->LenExceptionQ_kpdMsgProp != 0) {
    r.aqempr.aqmeqn = prop->ExceptionQ_kpdMsgProp;
    r.aqempr.aqmeql = static_cast<int32_t>(prop->LenExceptionQ_kpdMsgProp);
  }
  r.aqevis = opt != nullptr ? opt->Visibility_kpdEnqOpt : KPUAQ_VISIBILITY;
  if (opt != nullptr && opt->Relativemsgid_kpdEnqOpt != nullptr) {
    r.aqermi = opt->Relativemsgid_kpdEnqOpt->data_kolraw;
    r.aqerml = static_cast<int32_t>(opt->Relativemsgid_kpdEnqOpt->len_kolraw & 0xffu);
  }
  r.aqeseq = opt != nullptr ? opt->Seqdevn_kpdEnqOpt : 0;

  // Nothing is sent for more recipients than a message carries.
  const uint32_t n = prop != nullptr ? prop->NumRecipients_kpdMsgProp : 0;
  if (n > KPUAQ_MAX_RECIPIENTS) return leave(&c, fail(&c, KPUAQ_E_TOOLONG));

  bool raw = false;
  if (id_and_type(&c, msgid, &r.aqemsi, &r.aqemsl, tdo, &r.aqetoi, &r.aqetol, &r.aqever, &raw) != 0)
    return leave(&c, KPU_ERROR);

  int32_t result = 0;
  aqimage img{};
  kpcoc k{};
  if (raw) {
    const int16_t *ind = indicator_of(payload_ind);
    const kolraw *bytes = payload != nullptr ? static_cast<const kolraw *>(*payload) : nullptr;
    if ((ind == nullptr || *ind != -1) && bytes != nullptr && bytes->len_kolraw != 0) {
      r.aqeraw = const_cast<uint8_t *>(bytes->data_kolraw);
      r.aqeral = bytes->len_kolraw;
    }
  } else if (payload == nullptr) {
    result = in_objects(&c, [&](kgsmp *ctx) { koofarg(ctx, 7, payload); });
  } else {
    result = pickle(&c, tdo, payload, payload_ind, &img, &k);
    if (result == 0) r.aqepay = &k;
  }

  kpdkv *pairs = nullptr;
  if (result == 0 && n > 0) {
    pairs = static_cast<kpdkv *>(kpuhhalo(gh(c.srv), KPUAQ_PAIRS * n * sizeof(kpdkv), "kpuenq: recpts"));
    if (pairs == nullptr) {
      result = fail(&c, KPU_E_NOMEM);
    } else {
      fill_pairs(prop, pairs, n);
      r.aqerec = pairs;
      r.aqerel = static_cast<int32_t>(KPUAQ_PAIRS * n);
    }
  }

  int32_t e = 0;
  if (result == 0) {
    e = kpurcs(svc, KPUAQ_FC_ENQUEUE, &r);
    if (e != 0) {
      kpusebh(err, e, c.hst);
      result = KPU_ERROR;
    }
  }
  if (pairs != nullptr) kpuhhfre(gh(c.srv), pairs, "kpuenq: rcpts");
  // A lost connection may still hold the image in the two-task layer.
  if (img.arr != nullptr && e != 3113) kpuhhfsa(gh(c.srv), img.arr, "kpuenqueue image");
  return leave(&c, result);
}

namespace {

// Copies len received bytes into a buffer of room bytes: a longer value is
// refused, never cut.
bool bounded(aqctx *c, void *dst, uint32_t room, const void *src, int32_t len, uint32_t *out) {
  if (len < 0 || static_cast<uint32_t>(len) > room || (len > 0 && src == nullptr)) {
    fail(c, KPUAQ_E_TOOLONG);
    return false;
  }
  if (len > 0) memcpy(dst, src, static_cast<size_t>(len));
  *out = static_cast<uint32_t>(len);
  return true;
}

// The received properties into the caller's descriptor.
int32_t copy_props(aqctx *c, const aqmdef *m, kpdMsgProp *p) {
  p->Priority_kpdMsgProp = m->aqmpri;
  p->Delay_kpdMsgProp = m->aqmdel;
  p->Expiration_kpdMsgProp = m->aqmexp;
  uint32_t len = 0;
  if (!bounded(c, p->Correlation_kpdMsgProp, KPU_AQ_CORR_SIZE, m->aqmcor, m->aqmcol, &len)) return KPU_ERROR;
  p->LenCorrelation_kpdMsgProp = len;
  p->Attempts_kpdMsgProp = m->aqmatt;
  if (!bounded(c, p->ExceptionQ_kpdMsgProp, KPU_AQ_EXCQ_SIZE, m->aqmeqn, m->aqmeql, &len)) return KPU_ERROR;
  p->LenExceptionQ_kpdMsgProp = len;
  p->State_kpdMsgProp = m->aqmsta;
  // The time's length counts dates: one fits.
  uint8_t when[kEnqtimeSize] = {};
  if (m->aqmetl < 0 || m->aqmetl > 1) return fail(c, KPUAQ_E_TOOLONG);
  if (!bounded(c, when, kEnqtimeSize, m->aqmeqt, m->aqmetl * static_cast<int32_t>(kEnqtimeSize), &len))
    return KPU_ERROR;
  memcpy(p->Enqtime_kpdMsgProp, when, kEnqtimeSize);
  return 0;
}

// The received recipients into the properties' agents: slots that hold an
// agent keep it, the others get a new one.
int32_t copy_recipients(aqctx *c, const kpdkv *pairs, uint32_t npairs, kpdMsgProp *p) {
  const uint32_t n = npairs / KPUAQ_PAIRS;
  if (n > KPUAQ_MAX_RECIPIENTS) return fail(c, KPUAQ_E_TOOLONG);
  for (uint32_t i = 0; i < n; ++i) {
    if (p->Recipients_kpdMsgProp[i] == nullptr) {
      void *d = nullptr;
      const int32_t rc = kpugdesc(gh(c->env), &d, KPU_DTYPE_AQAGENT, 0, nullptr);
      if (rc != 0) return rc;
      p->Recipients_kpdMsgProp[i] = static_cast<kpdAgent *>(d);
    }
    kpdAgent *a = p->Recipients_kpdMsgProp[i];
    const kpdkv *kv = &pairs[KPUAQ_PAIRS * i];
    uint32_t len = 0;
    if (!bounded(c, a->Name_kpdAgent, KPU_AQ_NAME_SIZE, kv[0].kpdkvcv, kv[0].kpdkvcl, &len)) return KPU_ERROR;
    a->LenName_kpdAgent = static_cast<uint8_t>(len);
    if (!bounded(c, a->Address_kpdAgent, KPU_AQ_ADDR_SIZE, kv[1].kpdkvcv, kv[1].kpdkvcl, &len)) return KPU_ERROR;
    a->LenAddress_kpdAgent = static_cast<uint16_t>(len);
    a->Protocol_kpdAgent = kv[2].kpdkvbl >= 1 && kv[2].kpdkvbv != nullptr ? kv[2].kpdkvbv[0] : 0;
    p->NumRecipients_kpdMsgProp = i + 1;
  }
  p->NumRecipients_kpdMsgProp = n;
  return 0;
}

// The received payload into the caller's object or raw.
int32_t take_payload(aqctx *c, bool raw, void *tdo, void **payload, void **payload_ind, kpcoc *k) {
  auto *hdl = static_cast<koxsihdl *>(k->imgOid_kpcoc);
  uint32_t size = 0;
  if (hdl != nullptr) {
    const int32_t rc = in_objects(c, [&](kgsmp *ctx) { size = koxsisz(ctx, hdl->strm_koxsihdl); });
    if (rc != 0) return rc;
  }
  int16_t *ind = indicator_of(payload_ind);
  if (!raw) {
    if (payload == nullptr) return in_objects(c, [&](kgsmp *ctx) { koofarg(ctx, 7, payload); });
    if (c->hst->hstosc == nullptr) return fail(c, KPU_E_NOOBJECTS);
    kpcoc u{};
    u.pgvpp_kpcoc = payload;
    u.indpp_kpcoc = payload_ind;
    u.tdo_kpcoc = tdo;
    u.imgOid_kpcoc = hdl;
    u.imageSize_kpcoc = hdl != nullptr ? size : 0;
    const int32_t e = kpcocaup(c->hst, &u);
    if (e != 0) {
      kpusebh(c->err, e, c->hst);
      return KPU_ERROR;
    }
    return 0;
  }
  if (size == 0) {
    if (ind != nullptr) *ind = -1;
    return 0;
  }
  if (payload == nullptr) return in_objects(c, [&](kgsmp *ctx) { koofarg(ctx, 7, payload); });
  // The length word must leave room for itself and name no more bytes than
  // arrived: anything else is a damaged image, not a size to allocate.
  const uint32_t received = k->imageSize_kpcoc;
  return in_objects(c, [&](kgsmp *ctx) {
    if (size < 4 || size > received) kgesin(ctx, ctx->kgefac, "kpudequeue", 0);
    const uint32_t n = size - 4;
    auto *target = static_cast<kolraw *>(*payload);
    target = kolwrsz(ctx, n, KOHD_DEFAULT, target);
    *payload = target;
    uint32_t moved = 0;
    if (n != 0) koxsihread(hdl, 4, target->data_kolraw, n, &moved);
    if (moved != n) kgesin(ctx, ctx->kgefac, "kpudequeue", 0);
    target->len_kolraw = n;
    if (ind != nullptr) *ind = 0;
  });
}

// Gives back what the reply brought into the server's heap.
void free_received(aqctx *c, aqmdef *m, kpdkv *pairs, uint32_t npairs) {
  kpdGH *srv = gh(c->srv);
  if (pairs != nullptr) {
    for (uint32_t i = 0; i < npairs; ++i) {
      const char *comment = i % KPUAQ_PAIRS == 0 ? "aqdrec.name" : i % KPUAQ_PAIRS == 1 ? "aqdrec.address"
                                                                                         : "aqdrec.protocol";
      if (pairs[i].kpdkvcv != nullptr) kpuhhfre(srv, pairs[i].kpdkvcv, comment);
      if (pairs[i].kpdkvbv != nullptr) kpuhhfre(srv, pairs[i].kpdkvbv, comment);
    }
    kpuhhfre(srv, pairs, "free aqdrec");
  }
  if (m != nullptr) {
    if (m->aqmcor != nullptr) kpuhhfre(srv, m->aqmcor, "aqmcor");
    if (m->aqmeqn != nullptr) kpuhhfre(srv, m->aqmeqn, "aqmeqn");
    if (m->aqmeqt != nullptr) kpuhhfre(srv, m->aqmeqt, "aqmeqt");
    kpuhhfre(srv, m, "free aqm");
  }
}

}  // namespace

extern "C" int32_t kpudequeue(kpdSvc *svc, kpdErr *err, const char *queue, kpdDeqOpt *opt, kpdMsgProp *prop,
                              void *tdo, void **payload, void **payload_ind, kolraw **msgid) {
  if (!desc_ok(opt, KPU_DTYPE_AQDEQ_OPTIONS) || !desc_ok(prop, KPU_DTYPE_AQMSG_PROPERTIES))
    return KPU_INVALID_HANDLE;
  aqctx c;
  const int32_t in = enter(svc, err, &c);
  if (in != 0) return in;

  uint16_t mpl = 0;
  uint16_t recl = 0;
  kpcoc k{};
  aqddef r;
  memset(&r, 0, sizeof r);
  r.aqdqnm = const_cast<char *>(queue);
  r.aqdqnl = queue != nullptr ? static_cast<int32_t>(strlen(queue)) : 0;
  r.aqdmpl = &mpl;
  r.aqdrel = &recl;
  if (opt != nullptr && opt->LenConsumer_kpdDeqOpt != 0) {
    r.aqdcnm = opt->Consumer_kpdDeqOpt;
    r.aqdcnl = static_cast<int32_t>(opt->LenConsumer_kpdDeqOpt);
  }
  r.aqdmod = opt != nullptr ? opt->DeqMode_kpdDeqOpt : KPUAQ_DEQ_MODE;
  r.aqdnav = opt != nullptr ? opt->Navigation_kpdDeqOpt : KPUAQ_NAVIGATION;
  r.aqdvis = opt != nullptr ? opt->Visibility_kpdDeqOpt : KPUAQ_VISIBILITY;
  r.aqdwai = opt != nullptr ? opt->Wait_kpdDeqOpt : KPUAQ_WAIT;
  if (opt != nullptr && opt->Msgid_kpdDeqOpt != nullptr) {
    r.aqdsmi = opt->Msgid_kpdDeqOpt->data_kolraw;
    r.aqdsml = static_cast<int32_t>(opt->Msgid_kpdDeqOpt->len_kolraw);
  }
  if (opt != nullptr && opt->LenCorrelation_kpdDeqOpt != 0) {
    r.aqdcor = opt->Correlation_kpdDeqOpt;
    r.aqdcol = static_cast<int32_t>(opt->LenCorrelation_kpdDeqOpt);
  }
  bool raw = false;
  if (id_and_type(&c, msgid, &r.aqdmsi, &r.aqdmsl, tdo, &r.aqdtoi, &r.aqdtol, &r.aqdver, &raw) != 0)
    return leave(&c, KPU_ERROR);
  r.aqdpay = &k;

  int32_t result = 0;
  const int32_t e = kpurcs(svc, KPUAQ_FC_DEQUEUE, &r);
  if (e != 0) {
    kpusebh(err, e, c.hst);
    result = KPU_ERROR;
  } else {
    result = take_payload(&c, raw, tdo, payload, payload_ind, &k);
  }
  ttca2pifree(c.hst, &k);
  const uint32_t npairs = r.aqdrec != nullptr ? recl : 0;
  if (result == 0 && prop != nullptr) {
    if (r.aqdmpr != nullptr && mpl != 0) result = copy_props(&c, r.aqdmpr, prop);
    if (result == 0 && npairs != 0) result = copy_recipients(&c, r.aqdrec, npairs, prop);
  }
  free_received(&c, r.aqdmpr, r.aqdrec, npairs);
  return leave(&c, result);
}
