// Describing object types from the object cache (see type_describe.h).
//
// Every request runs under the object environment's mutex and a kernel
// error frame: an error the object layer raises (a pin that fails, a heap
// that is out) is moved into the error handle and the request gives -1.
// A descriptor pinned for a request is unpinned before it returns, also
// when the request fails; only attribute 127 hands a pin to the caller.
#include "callif/describe/type_describe.h"

#include <string.h>

#include "callif/describe/describe_attributes.h"
#include "callif/describe/describe_trees.h"
#include "callif/describe/describe_values.h"
#include "callif/errors/error_handles.h"
#include "callif/heaps/heaps.h"
#include "callif/objects/call_frame.h"
#include "nls/sorts/linguistic_compare.h"
#include "nls/text/string_cursor.h"
#include "objects/cache/object_cache.h"
#include "objects/datatypes/datatypes.h"
#include "objects/datatypes/varrays.h"
#include "objects/heap/object_heap.h"
#include "objects/types/type_accessors.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_records.h"

namespace {

kpdGH *gh(void *h) { return static_cast<kpdGH *>(h); }


kpdDsc *dsc_of(const kpcds *n) { return reinterpret_cast<kpdDsc *>(n->env_kpcds); }
kpcdsca *sub_of(const kpcds *n) { return reinterpret_cast<kpcdsca *>(n->type_kpcds); }
kpcdscm *method_of(const kpcds *n) { return reinterpret_cast<kpcdscm *>(n->type_kpcds); }

// The describe handle a node belongs to: the one it names, else the
// descriptor's parent (a descriptor is made under its describe handle).
kpdDsc *owner(const kpdPrm *prm, const kpcds *n) {
  if (n->env_kpcds != nullptr) return dsc_of(n);
  return reinterpret_cast<kpdDsc *>(prm->Parent_kpdPrm);
}

vtuenv *object_env(kpdDsc *dsc) {
  if (dsc == nullptr || gh(dsc)->Env_kpdGH == nullptr) return nullptr;
  return static_cast<vtuenv *>(gh(dsc)->Env_kpdGH->objenv_kpdEnv);
}

// A cleared block of the describe handle's heap; an exhausted heap raises
// 1019.
template <typename T>
T *block(kgsmp *ctx, kpdDsc *dsc, size_t size, const char *comment) {
  void *p = kpuhhalo(gh(dsc), size, comment);
  if (p == nullptr) kgesec0(ctx, ctx->kgefac, KPU_E_NOMEM);
  return static_cast<T *>(p);
}

// A copy of a REF body (its length field and bytes) into the describe
// handle's heap; an absent body copies nothing.
void copy_ref(kgsmp *ctx, kpdDsc *dsc, const korfc *ref, const char *comment, uint8_t **out, uint16_t *outl) {
  *out = nullptr;
  *outl = 0;
  if (ref == nullptr || ref->korfcrfp == nullptr) return;
  const uint32_t n = korfplen(ref->korfcrfp);
  *out = block<uint8_t>(ctx, dsc, n, comment);
  memcpy(*out, ref->korfcrfp, n);
  *outl = static_cast<uint16_t>(n);
}

// Pins the descriptor a node's REF names, through a REF record of the
// node's connection; a node without REF bytes has nothing to pin (22804).
void *pin_ref(kgsmp *ctx, uint8_t con, uint8_t *ref, uint16_t refl, uint16_t pindur = KOHD_CALL) {
  if (ref == nullptr || refl < KORFP_NULL_SIZE) kgesec0(ctx, ctx->kgefac, KPUDS_E_NOREF);
  korfc rec;
  memset(&rec, 0, sizeof rec);
  rec.korfccon = con;
  rec.korfcrfp = ref;
  void *d = kocpin(ctx, &rec, KOC_PIN_ANY, 0, KOHD_SESSION, pindur, KOC_LOCK_NONE, 0);
  if (d == nullptr) kgesec0(ctx, ctx->kgefac, KOC_E_NOTFOUND);
  return d;
}

// Runs body with d pinned and unpins d afterwards, also when body raises
// (the error then passes on).
template <typename F>
void holding(kgsmp *ctx, void *d, F body) {
  const int32_t e = kgeframed(ctx, [&] { body(); });
  kocunp(ctx, d, 0);
  if (e != 0) kgerse(ctx);
}

// The body of a type pinned, or none for a type without one.
void *pin_body(kgsmp *ctx, const kottd *td) {
  if (kolrnul(td->kottdtb)) return nullptr;
  void *b = kocpin(ctx, td->kottdtb, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_CALL, KOC_LOCK_NONE, 0);
  if (b == nullptr) kgesec0(ctx, ctx->kgefac, KOC_E_NOTFOUND);
  return b;
}

uint32_t count(kgsmp *ctx, korfc **refs) { return refs != nullptr ? kolasiz(ctx, refs) : 0; }

// A name handed to the caller: a copy with a terminating zero byte in the
// describe handle's heap; its size counts that byte.
void put_text(kgsmp *ctx, kpdDsc *dsc, const char *text, uint32_t len, void *valuep, uint32_t *sizep) {
  char *copy = block<char>(ctx, dsc, static_cast<size_t>(len) + 1, "kpudstnm");
  if (len != 0) memcpy(copy, text, len);
  copy[len] = '\0';
  kpuds_put<char *>(valuep, copy);
  kpuds_put_size(sizep, len + 1);
}

// Header, describe handle and connection of a new node.
void start_node(kgsmp *ctx, kpdDsc *dsc, kpcds *n, uint8_t kind, uint8_t con, const char *comment) {
  n->header_kpcds = block<kpcdsh>(ctx, dsc, sizeof(kpcdsh), comment);
  n->headerl_kpcds = 1;
  n->header_kpcds->type_kpcdsh = kind;
  n->env_kpcds = reinterpret_cast<uint32_t *>(dsc);
  n->con_kpcds = con;
}

// A list node of a kind with its slots, all still empty.
kpcds *new_list(kgsmp *ctx, kpdDsc *dsc, uint8_t con, uint8_t kind, uint32_t slots) {
  kpcds *node = block<kpcds>(ctx, dsc, sizeof(kpcds), "kpudstl: list hnd");
  start_node(ctx, dsc, node, KPCDS_LIST, con, "kpudstl: list hdr");
  node->list_kpcds = block<kpcdsl>(ctx, dsc, sizeof(kpcdsl), "kpudstl: list");
  node->listl_kpcds = 1;
  node->list_kpcds->type_kpcdsl = kind;
  node->list_kpcds->num_kpcdsl = static_cast<uint16_t>(slots);
  node->list_kpcds->array_kpcdsl = block<kpcds>(ctx, dsc, sizeof(kpcds) * slots, "kpudstl: list elem");
  return node;
}

// An attribute, element, argument or result node in place n.
void make_sub(kgsmp *ctx, kpdDsc *dsc, kpcds *n, uint8_t con, uint8_t kind, uint16_t pos, const korfc *ref) {
  start_node(ctx, dsc, n, kind, con, "kpudstca: hdr");
  kpcdsca *r = block<kpcdsca>(ctx, dsc, sizeof(kpcdsca), "kpudstca: hnd");
  r->kind_kpcdsca = kind;
  r->pos_kpcdsca = pos;
  copy_ref(ctx, dsc, ref, "kpudstca: ref", &r->ref_kpcdsca, &r->refl_kpcdsca);
  n->type_kpcds = reinterpret_cast<kpcdsty *>(r);
  n->typel_kpcds = 1;
}

// A REF record of the node's connection around a copy of a REF body, as a
// program receives a REF.
korfc *ref_record(kgsmp *ctx, kpdDsc *dsc, uint8_t con, const korfc *ref) {
  if (ref == nullptr || ref->korfcrfp == nullptr) kgesec0(ctx, ctx->kgefac, KPUDS_E_NOREF);
  korfc *rec = block<korfc>(ctx, dsc, sizeof(korfc), "kpudsaattrg: cref");
  uint16_t len = 0;
  copy_ref(ctx, dsc, ref, "kpudsaattrg: pref", &rec->korfcrfp, &len);
  rec->korfccon = con;
  return rec;
}

// Whether two method names are the same name under the environment's
// language (bytewise without one).
bool same_name(kpdEnv *env, const char *a, uint32_t alen, const char *b, uint32_t blen) {
  if (env == nullptr || env->lxd_kpdEnv == nullptr) return alen == blen && (alen == 0 || memcmp(a, b, alen) == 0);
  lxstp ca, cb;
  lxmcpen(a, alen, &ca, env->lxd_kpdEnv, &env->glo_kpdEnv);
  lxmcpen(b, blen, &cb, env->lxd_kpdEnv, &env->glo_kpdEnv);
  return lxicmp(&ca, alen, &cb, blen, &env->glo_kpdEnv) == 0;
}

// One request on a node: op(ctx) under the object environment's mutex and
// an error frame. Without an object environment nothing below a type can
// be read: 21301.
template <typename Op>
int32_t request(kpdPrm *prm, kpcds *n, kpdErr *errhp, Op op) {
  vtuenv *oenv = object_env(owner(prm, n));
  if (oenv == nullptr) {
    koocefi(errhp, KPU_E_NOOBJECTS);
    return KPU_ERROR;
  }
  return koofrun(oenv, errhp, op, oenv);
}

// What a request hands out besides plain values: a node (or none) the
// caller receives a new parameter descriptor of.
struct Given {
  bool node = false;
  kpcds *what = nullptr;
};

int32_t finish(int32_t rc, const Given &g, kpdPrm *prm, void *valuep, kpdErr *errhp) {
  if (rc != KPU_SUCCESS || !g.node) return rc;
  return kpuds_nodeprm(prm, g.what, valuep, errhp);
}

// The bit of a 16-bit flag word an attribute reports, as a byte.
struct FlagBit {
  uint32_t attr;
  uint32_t bit;
};
constexpr FlagBit kTypeFlags[] = {{219, 8}, {220, 4}, {221, 6}, {222, 5}, {223, 11}, {224, 7}, {225, 9}, {226, 10}};
constexpr FlagBit kMethodFlags[] = {{236, 8},  {237, 3},  {238, 2},  {239, 4},  {240, 10},
                                    {241, 5},  {242, 6},  {243, 7},  {244, 9},  {245, 11},
                                    {246, 12}, {247, 14}, {248, 13}, {249, 15}};
// Attribute 240 says whether a method has a result: the inverse of its
// no-result bit.
constexpr uint32_t kMethodHasResult = 240;

template <size_t N>
const FlagBit *flag_bit(const FlagBit (&table)[N], uint32_t attr) {
  for (const FlagBit &f : table)
    if (f.attr == attr) return &f;
  return nullptr;
}

bool bit_set(uint32_t word, uint32_t bit) { return ((word & 0xffffu) >> bit & 1u) != 0; }

// ---------------------------------------------------------------------------
// The type node.

bool type_attribute(uint32_t attr) {
  switch (attr) {
    case 4: case 9: case 127: case 216: case 217: case 218: case 227: case 228: case 229: case 230: case 231:
    case 232: case 233:
      return true;
    default:
      return flag_bit(kTypeFlags, attr) != nullptr;
  }
}

// The element node of a collection, built once into the type record.
kpcds *element_node(kgsmp *ctx, kpdDsc *dsc, kpcds *n, const kottd *td) {
  kpcdsty *ty = n->type_kpcds;
  if (ty->attr_kpcdsty != nullptr) return ty->attr_kpcdsty;
  void *body = pin_body(ctx, td);
  if (body == nullptr) kgesec0(ctx, ctx->kgefac, KOTG_E_POSITION);
  kpcds *elem = nullptr;
  holding(ctx, body, [&] {
    const kottb *tb = static_cast<const kottb *>(body);
    if (count(ctx, tb->kottbatt) == 0) kgesec0(ctx, ctx->kgefac, KOTG_E_POSITION);
    elem = block<kpcds>(ctx, dsc, sizeof(kpcds), "kpudstg: coll hndl");
    make_sub(ctx, dsc, elem, n->con_kpcds, KPCDS_COLL_ELEM, 0, tb->kottbatt[0]);
  });
  ty->attr_kpcdsty = elem;
  ty->attrnl_kpcdsty = 1;
  return elem;
}

// The attribute list, built once into the type record; none for a type
// without attributes.
kpcds *attribute_list(kgsmp *ctx, kpdDsc *dsc, kpcds *n, const kottd *td) {
  kpcdsty *ty = n->type_kpcds;
  if (ty->attr_kpcdsty != nullptr) return ty->attr_kpcdsty;
  const uint32_t attrs = kotgtna(ctx, td);
  if (attrs == 0) return nullptr;
  void *body = pin_body(ctx, td);
  if (body == nullptr) return nullptr;
  kpcds *list = nullptr;
  holding(ctx, body, [&] {
    const kottb *tb = static_cast<const kottb *>(body);
    const uint32_t have = count(ctx, tb->kottbatt) < attrs ? count(ctx, tb->kottbatt) : attrs;
    list = new_list(ctx, dsc, n->con_kpcds, KPCDSL_TYPE_ATTRS, have + 1);
    for (uint32_t i = 0; i < have; ++i) {
      make_sub(ctx, dsc, &list->list_kpcds->array_kpcdsl[i + 1], n->con_kpcds, KPCDS_TYPE_ATTR,
               static_cast<uint16_t>(i + 1), tb->kottbatt[i]);
    }
  });
  ty->attr_kpcdsty = list;
  ty->attrnl_kpcdsty = 1;
  ty->num_attr_kpcdsty = static_cast<uint16_t>(attrs);
  return list;
}

void type_value(kgsmp *ctx, kpdDsc *dsc, kpcds *n, void *tdo, uint32_t attr, void *valuep, uint32_t *sizep,
                Given *g) {
  const kottd *td = static_cast<const kottd *>(tdo);
  kpcdsty *ty = n->type_kpcds;
  uint32_t len = 0;
  switch (attr) {
    case 4: {
      const char *s = kotgtme(ctx, td, &len);
      return put_text(ctx, dsc, s, len, valuep, sizep);
    }
    case 9: {
      const char *s = kotgtsch(ctx, td, &len);
      return put_text(ctx, dsc, s, len, valuep, sizep);
    }
    case 218: {
      const char *s = kotgtvn(ctx, td, &len);
      return put_text(ctx, dsc, s, len, valuep, sizep);
    }
    case 127:
      // The caller's own pin, which this request does not give back.
      kpuds_put<void *>(valuep, pin_ref(ctx, n->con_kpcds, ty->ref_kpcdsty, ty->refl_kpcdsty, KOHD_CALL));
      return;
    case 216:
      return kpuds_put<uint16_t>(valuep, kotgttc(ctx, td));
    case 217:
      if (kotgttc(ctx, td) != KOTTC_NAMEDCOLL) kgesec0(ctx, ctx->kgefac, KPUDS_E_NOTCOLL);
      return kpuds_put<uint16_t>(valuep, kotgdttc(ctx, td));
    case 227:
      if (kotgttc(ctx, td) != KOTTC_NAMEDCOLL) kgesec0(ctx, ctx->kgefac, KPUDS_E_NOTCOLL);
      g->node = true;
      g->what = element_node(ctx, dsc, n, td);
      return;
    case 228:
      return kpuds_put<uint16_t>(valuep, static_cast<uint16_t>(kotgtna(ctx, td)));
    case 229:
      g->node = true;
      g->what = attribute_list(ctx, dsc, n, td);
      return;
    case 230:
      return kpuds_put<uint16_t>(valuep, static_cast<uint16_t>(kotgtnm(ctx, td)));
    case 231:
    case 232:
    case 233:
      if (ty->meth_kpcdsty == nullptr) kpudstclm(ctx, n, td);
      g->node = true;
      g->what = attr == 231 ? ty->meth_kpcdsty : attr == 232 ? ty->map_kpcdsty : ty->order_kpcdsty;
      return;
    default: {
      const FlagBit *f = flag_bit(kTypeFlags, attr);
      return kpuds_put<uint8_t>(valuep, bit_set(td->kottdflg, f->bit) ? 1 : 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Attribute, element, argument and result nodes.

bool sub_attribute(uint8_t kind, uint32_t attr) {
  switch (attr) {
    case 2: case 8: case 9: case 31: case 32: case 110: case 216:
      return true;
    case 1: case 5: case 6:
      // A method argument has no size, precision or scale.
      return kind != KPCDS_METHOD_ARG;
    case 4:
      return kind != KPCDS_COLL_ELEM && kind != KPCDS_METHOD_RES;
    case 234:
      return kind == KPCDS_COLL_ELEM;
    case 11: case 211: case 212: case 213:
      return kind == KPCDS_METHOD_ARG || kind == KPCDS_METHOD_RES;
    default:
      return false;
  }
}

bool is_ref(const kotad *ad) { return static_cast<int16_t>(ad->kotadflg & 0xffffu) < 0; }

// Whether the descriptor's type is reached through its referenced type: a
// collection's element, or a REF.
bool through_referenced(uint8_t kind, const kotad *ad) { return kind == KPCDS_COLL_ELEM || is_ref(ad); }

// The type code of a collection's element: the code of the type the
// element descriptor refers to.
uint16_t element_code(kgsmp *ctx, const kotad *ad) {
  kotad view = *ad;
  view.kotadtyp = ad->kotadprf;
  return kotgatc(ctx, &view);
}

uint16_t sub_type_code(kgsmp *ctx, uint8_t kind, const kotad *ad) {
  if (is_ref(ad)) return KOTTC_REF;
  return kind == KPCDS_COLL_ELEM ? element_code(ctx, ad) : kotgatc(ctx, ad);
}

// The node's SQL type, precision, scale and size, computed once.
void sql_type(kgsmp *ctx, kpcdsca *r, const kotad *ad) {
  if (r->done_kpcdsca != 0) return;
  if (is_ref(ad)) {
    r->sqlt_kpcdsca = KOTTC_REF;
  } else {
    uint8_t prec = 0;
    int8_t scale = 0;
    uint16_t size = 0;
    r->sqlt_kpcdsca = koktc2sqlt(ctx, sub_type_code(ctx, r->kind_kpcdsca, ad), kotgnp(ctx, ad), kotgns(ctx, ad),
                                 static_cast<uint16_t>(kotgsl(ctx, ad)), &prec, &scale, &size);
    r->prec_kpcdsca = prec;
    r->scale_kpcdsca = scale;
    r->size_kpcdsca = size;
  }
  r->done_kpcdsca = 1;
}

void sub_value(kgsmp *ctx, kpdDsc *dsc, kpcds *n, uint8_t kind, void *ado, uint32_t attr, void *valuep,
               uint32_t *sizep) {
  const kotad *ad = static_cast<const kotad *>(ado);
  kpcdsca *r = sub_of(n);
  sql_type(ctx, r, ad);
  uint32_t len = 0;
  switch (attr) {
    case 1: return kpuds_put<uint16_t>(valuep, r->size_kpcdsca);
    case 2: return kpuds_put<uint16_t>(valuep, r->sqlt_kpcdsca);
    case 4: {
      const char *s = kotganm(ctx, ad, &len);
      return put_text(ctx, dsc, s, len, valuep, sizep);
    }
    case 5: return kpuds_put<uint8_t>(valuep, r->prec_kpcdsca);
    case 6: return kpuds_put<int8_t>(valuep, r->scale_kpcdsca);
    case 8:
    case 9: {
      void *type = nullptr;
      if (through_referenced(kind, ad)) {
        kotgpa(ctx, ad, &type, nullptr);
      } else {
        kotgaty(ctx, ad, &type);
      }
      holding(ctx, type, [&] {
        const char *s = attr == 8 ? kotgtme(ctx, type, &len) : kotgtsch(ctx, type, &len);
        put_text(ctx, dsc, s, len, valuep, sizep);
      });
      return;
    }
    case 31: return kpuds_put<uint16_t>(valuep, kotgscid(ctx, ad));
    case 32: return kpuds_put<uint32_t>(valuep, kotgscform(ctx, ad));
    case 110:
      return kpuds_put<korfc *>(valuep,
                          ref_record(ctx, dsc, n->con_kpcds, through_referenced(kind, ad) ? ad->kotadprf : ad->kotadtyp));
    case 216: return kpuds_put<uint16_t>(valuep, sub_type_code(ctx, kind, ad));
    case 234: return kpuds_put<uint32_t>(valuep, kotgane(ctx, ad));
    case 11: return kpuds_put<uint16_t>(valuep, r->pos_kpcdsca);
    case 211: return kpuds_put<uint16_t>(valuep, 0);
    case 212: {
      const char *def = kotgpdv(ctx, ad, &len);
      return kpuds_put<uint8_t>(valuep, def != nullptr && len != 0 ? 1 : 0);
    }
    case 213: return kpuds_put<uint32_t>(valuep, kind == KPCDS_METHOD_RES ? 2u : kotgpmo(ctx, ad));
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Method nodes.

bool method_attribute(uint32_t attr) {
  switch (attr) {
    case 4: case 108: case 125: case 215: case 235:
      return true;
    default:
      return flag_bit(kMethodFlags, attr) != nullptr;
  }
}

// The argument list of a method, built once: a method with a result puts
// it in slot 0 (list kind 8), one without leaves slot 0 unused (kind 2).
kpcds *argument_list(kgsmp *ctx, kpdDsc *dsc, kpcds *n, const kotmd *md) {
  kpcdscm *m = method_of(n);
  if (m->args_kpcdscm != nullptr) return m->args_kpcdscm;
  const bool result = (md->kotmdflg & KOTMD_F_NORESULT) == 0;
  const uint32_t params = count(ctx, md->kotmdpar);
  kpcds *list = new_list(ctx, dsc, n->con_kpcds, result ? KPCDSL_METHOD_ARGS : KPCDSL_PROC_ARGS, params + 1);
  kpcds *slots = list->list_kpcds->array_kpcdsl;
  for (uint32_t i = 0; i < params; ++i) {
    make_sub(ctx, dsc, &slots[i + 1], n->con_kpcds, KPCDS_METHOD_ARG, static_cast<uint16_t>(i + 1), md->kotmdpar[i]);
  }
  if (result && count(ctx, md->kotmdres) > 0) {
    make_sub(ctx, dsc, &slots[0], n->con_kpcds, KPCDS_METHOD_RES, 0, md->kotmdres[0]);
  }
  m->args_kpcdscm = list;
  return list;
}

void method_value(kgsmp *ctx, kpdDsc *dsc, kpcds *n, void *mdo, uint32_t attr, void *valuep, uint32_t *sizep,
                  Given *g) {
  const kotmd *md = static_cast<const kotmd *>(mdo);
  uint32_t len = 0;
  switch (attr) {
    case 4: {
      const char *s = kotgmnm(ctx, md, &len);
      return put_text(ctx, dsc, s, len, valuep, sizep);
    }
    case 108:
      g->node = true;
      g->what = argument_list(ctx, dsc, n, md);
      return;
    case 125: return kpuds_put<uint16_t>(valuep, method_of(n)->ovl_kpcdscm);
    case 215: return kpuds_put<uint32_t>(valuep, kotgmnp(ctx, md));
    case 235: return kpuds_put<uint32_t>(valuep, kotgmen(ctx, md));
    default: {
      const FlagBit *f = flag_bit(kMethodFlags, attr);
      const bool set = bit_set(md->kotmdflg, f->bit);
      return kpuds_put<uint8_t>(valuep, (attr == kMethodHasResult ? !set : set) ? 1 : 0);
    }
  }
}

kpcds *node_of(kpdPrm *prm) {
  if (prm == nullptr || prm->descType_kpdPrm != 2) return nullptr;
  kpcds *n = static_cast<kpcds *>(prm->uni_kpdPrm);
  return n != nullptr && n->header_kpcds != nullptr && n->type_kpcds != nullptr ? n : nullptr;
}

}  // namespace

extern "C" {

int32_t kpudstrf(uint8_t con, const korfc *ref, kpdDsc *dsc) {
  if (ref == nullptr || ref->korfcrfp == nullptr || korfplen(ref->korfcrfp) > KPUDS_TYPE_REF) return KOOF_E_ARGUMENT;
  kpcds *root = static_cast<kpcds *>(kpuhhalo(gh(dsc), sizeof(kpcds), "kpudstrf: desc"));
  kpcdsh *hdr = static_cast<kpcdsh *>(kpuhhalo(gh(dsc), sizeof(kpcdsh), "kpudstrf: desc hdr"));
  kpcdsty *ty = static_cast<kpcdsty *>(kpuhhalo(gh(dsc), sizeof(kpcdsty), "kpudstrf: type"));
  uint8_t *copy = static_cast<uint8_t *>(kpuhhalo(gh(dsc), KPUDS_TYPE_REF, "kpudstrf: ref"));
  if (root == nullptr || hdr == nullptr || ty == nullptr || copy == nullptr) return KPU_E_NOMEM;
  const uint32_t n = korfplen(ref->korfcrfp);
  memcpy(copy, ref->korfcrfp, n);
  hdr->type_kpcdsh = KPCDS_TYPE;
  root->header_kpcds = hdr;
  root->headerl_kpcds = 1;
  root->env_kpcds = reinterpret_cast<uint32_t *>(dsc);
  root->con_kpcds = con;
  ty->ref_kpcdsty = copy;
  ty->refl_kpcdsty = static_cast<uint8_t>(n);
  root->type_kpcds = ty;
  root->typel_kpcds = 1;
  dsc->kpcds_kpdDsc = root;
  return 0;
}

int32_t kpudstg(kpdPrm *prm, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  kpcds *n = node_of(prm);
  if (n == nullptr) return KPU_INVALID_HANDLE;
  if (!type_attribute(attr)) return kpuds_fail(errhp, KPUDS_E_ATTR);
  kpdDsc *dsc = owner(prm, n);
  Given g;
  const int32_t rc = request(prm, n, errhp, [&](kgsmp *ctx) {
    kpcdsty *ty = n->type_kpcds;
    void *tdo = pin_ref(ctx, n->con_kpcds, ty->ref_kpcdsty, ty->refl_kpcdsty);
    holding(ctx, tdo, [&] { type_value(ctx, dsc, n, tdo, attr, valuep, sizep, &g); });
  });
  return finish(rc, g, prm, valuep, errhp);
}

int32_t kpudstag(kpdPrm *prm, uint8_t kind, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  kpcds *n = node_of(prm);
  if (n == nullptr) return KPU_INVALID_HANDLE;
  if (!sub_attribute(kind, attr)) return kpuds_fail(errhp, KPUDS_E_ATTR);
  kpdDsc *dsc = owner(prm, n);
  return request(prm, n, errhp, [&](kgsmp *ctx) {
    kpcdsca *r = sub_of(n);
    void *ado = pin_ref(ctx, n->con_kpcds, r->ref_kpcdsca, r->refl_kpcdsca);
    holding(ctx, ado, [&] { sub_value(ctx, dsc, n, kind, ado, attr, valuep, sizep); });
  });
}

int32_t kpudstmg(kpdPrm *prm, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  kpcds *n = node_of(prm);
  if (n == nullptr) return KPU_INVALID_HANDLE;
  if (!method_attribute(attr)) return kpuds_fail(errhp, KPUDS_E_ATTR);
  kpdDsc *dsc = owner(prm, n);
  Given g;
  const int32_t rc = request(prm, n, errhp, [&](kgsmp *ctx) {
    kpcdscm *m = method_of(n);
    void *mdo = pin_ref(ctx, n->con_kpcds, m->ref_kpcdscm, m->refl_kpcdscm);
    holding(ctx, mdo, [&] { method_value(ctx, dsc, n, mdo, attr, valuep, sizep, &g); });
  });
  return finish(rc, g, prm, valuep, errhp);
}

void kpudstclm(kgsmp *ctx, kpcds *type, const void *tdo) {
  kpdDsc *dsc = dsc_of(type);
  const uint8_t con = type->con_kpcds;
  kpcdsty *ty = type->type_kpcds;
  void *body = pin_body(ctx, static_cast<const kottd *>(tdo));
  kpcds *list = nullptr;
  kpcds *map = nullptr;
  kpcds *order = nullptr;
  uint32_t methods = 0;
  auto build = [&](const kottb *tb) {
    methods = tb != nullptr ? count(ctx, tb->kottbmet) : 0;
    list = new_list(ctx, dsc, con, KPCDSL_TYPE_METHODS, methods + 1);
    kpcds *slots = list->list_kpcds->array_kpcdsl;
    for (uint32_t i = 0; i < methods; ++i) {
      kpcds *m = &slots[i + 1];
      start_node(ctx, dsc, m, KPCDS_METHOD, con, "kpudstcm: hdr");
      kpcdscm *r = block<kpcdscm>(ctx, dsc, sizeof(kpcdscm), "kpudstcm: hnd");
      copy_ref(ctx, dsc, tb->kottbmet[i], "kpudstcm: ref", &r->ref_kpcdscm, &r->refl_kpcdscm);
      m->type_kpcds = reinterpret_cast<kpcdsty *>(r);
      m->typel_kpcds = 1;
    }
    if (methods == 0) return;
    // Every method descriptor stays pinned while the list is built and is
    // released once it is built, also when building fails.
    void **pins = block<void *>(ctx, dsc, sizeof(void *) * methods, "kpudstclm: methods");
    const int32_t e = kgeframed(ctx, [&] {
      for (uint32_t i = 0; i < methods; ++i) {
        pins[i] = kocpin(ctx, tb->kottbmet[i], KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_CALL, KOC_LOCK_NONE, 0);
        if (pins[i] == nullptr) kgesec0(ctx, ctx->kgefac, KOC_E_NOTFOUND);
      }
      kpdEnv *env = gh(dsc)->Env_kpdGH;
      for (uint32_t i = 0; i < methods; ++i) {
        const kotmd *md = static_cast<const kotmd *>(pins[i]);
        if (map == nullptr && (md->kotmdflg & KOTMD_F_MAP) != 0) map = &slots[i + 1];
        if (order == nullptr && (md->kotmdflg & KOTMD_F_ORDER) != 0) order = &slots[i + 1];
        kpcdscm *mi = method_of(&slots[i + 1]);
        if (mi->ovl_kpcdscm != 0) continue;
        mi->ovl_kpcdscm = 1;
        uint16_t next = 2;
        uint32_t ilen = 0;
        const char *iname = kotgmnm(ctx, md, &ilen);
        for (uint32_t j = i + 1; j < methods; ++j) {
          uint32_t jlen = 0;
          const char *jname = kotgmnm(ctx, pins[j], &jlen);
          if (same_name(env, iname, ilen, jname, jlen)) method_of(&slots[j + 1])->ovl_kpcdscm = next++;
        }
      }
    });
    for (uint32_t i = 0; i < methods; ++i)
      if (pins[i] != nullptr) kocunp(ctx, pins[i], 0);
    kpuhhfre(gh(dsc), pins, "kpudstclm: methods");
    if (e != 0) kgerse(ctx);
  };
  if (body == nullptr) {
    build(nullptr);
  } else {
    holding(ctx, body, [&] { build(static_cast<const kottb *>(body)); });
  }
  ty->meth_kpcdsty = list;
  ty->methnl_kpcdsty = 1;
  ty->num_meth_kpcdsty = static_cast<uint16_t>(methods);
  ty->map_kpcdsty = map;
  ty->mapnl_kpcdsty = map != nullptr ? 1 : 0;
  ty->order_kpcdsty = order;
  ty->ordernl_kpcdsty = order != nullptr ? 1 : 0;
}

}  // extern "C"
