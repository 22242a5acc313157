// The growing parts of a names message: object arrays, the records of an
// object, RR type arrays, and the Update body. Arrays start empty and grow
// by two entries at a time, each allocation zero-filled with room for one
// entry more than its capacity. Emptying an array keeps its memory.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/names/common/names_errors.h"
#include "network/names/message/names_message.h"

namespace {

// Makes room for one more entry of size bytes: 0 or the code to report.
template <typename T>
bool grow(nncpctx *ctx, T **items, int32_t count, int32_t *cap, int32_t first_code, int32_t grow_code) {
  if (count < *cap) return true;
  int32_t newcap = *cap + 2;
  size_t bytes = static_cast<size_t>(newcap + 1) * sizeof(T);
  auto *p = static_cast<T *>(slalloc(bytes));
  if (p == nullptr) {
    nngerasi(ctx->gbl_nncpctx, *cap == 0 ? first_code : grow_code);
    return false;
  }
  memset(static_cast<void *>(p), 0, bytes);
  if (*items != nullptr) memcpy(static_cast<void *>(p), *items, static_cast<size_t>(*cap) * sizeof(T));
  free(*items);
  *items = p;
  *cap = newcap;
  return true;
}

}  // namespace

extern "C" {

nngtobj *nngtnob_next_obj(nncpctx *ctx, nngtoa *array) {
  if (!grow(ctx, &array->objs_nngtoa, array->count_nngtoa, &array->cap_nngtoa, NNCI_NOMEM_OBJ,
            NNCI_NOMEM_OBJ2))
    return nullptr;
  nngtobj *o = &array->objs_nngtoa[array->count_nngtoa++];
  // A reused slot keeps its name's memory, emptied to the root.
  if (o->name_nngtobj != nullptr) {
    o->name_nngtobj->len_nngxdn = 0;
    o->name_nngtobj->text_nngxdn[0] = '\0';
  }
  o->rrcnt_nngtobj = 0;
  o->ttl_nngtobj = 0;
  o->flags_nngtobj = 0;
  return o;
}

nngrr *nngtnrd_new_rr(nncpctx *ctx, nngtobj *object) {
  if (!grow(ctx, &object->rrs_nngtobj, object->rrcnt_nngtobj, &object->rrcap_nngtobj, NNCI_NOMEM_RR,
            NNCI_NOMEM_RR2))
    return nullptr;
  nngrr *r = &object->rrs_nngtobj[object->rrcnt_nngtobj++];
  r->flags_nngrr = 0;
  return r;
}

nngrrtyp *nngtnty_new_type(nncpctx *ctx, nngtrta *types) {
  if (!grow(ctx, &types->types_nngtrta, types->count_nngtrta, &types->cap_nngtrta, NNCI_NOMEM_TYPE,
            NNCI_NOMEM_TYPE2))
    return nullptr;
  return &types->types_nngtrta[types->count_nngtrta++];
}

void nngtioa_init_objarr(nncpctx *, nngtoa *array) {
  array->count_nngtoa = 0;
  for (int32_t i = 0; i < array->cap_nngtoa; i++) array->objs_nngtoa[i].rrcnt_nngtobj = 0;
}

void nngtfoa_free_objarr(nncpctx *ctx, nngtoa *array) {
  for (int32_t i = 0; i < array->cap_nngtoa; i++) {
    nngtobj *o = &array->objs_nngtoa[i];
    free(o->name_nngtobj);
    for (int32_t j = 0; j < o->rrcap_nngtobj; j++) nngrfrc_free_rr_data(ctx, &o->rrs_nngtobj[j]);
    free(o->rrs_nngtobj);
  }
  free(array->objs_nngtoa);
  memset(array, 0, sizeof *array);
}

int32_t nngtcpta_typarr_copy(nncpctx *ctx, nngtrta *types, const nngrrtyp *list, int32_t count) {
  int32_t copied = 0;
  for (int32_t i = 0; i < count; i++) {
    nngrrtyp *t = nngtnty_new_type(ctx, types);
    if (t == nullptr) break;
    t->code_nngrrtyp = list[i].code_nngrrtyp;
    const nngxdn *n = list[i].name_nngrrtyp;
    if (n != nullptr) nngxidn_init_dname(ctx, n->text_nngxdn, n->len_nngxdn, &t->name_nngrrtyp);
    copied++;
  }
  return copied;
}

// Copies a data buffer, or makes an empty (NULL syntax) one.
static void copy_or_empty(nncpctx *ctx, nncidbuf **to, const nncidbuf *from) {
  if (from != nullptr)
    nngxcpdb_copy_datbuf(ctx, to, from);
  else
    nngxian_init_any(ctx, to);
}

void nngturin_init_moddir(nncpctx *ctx, int32_t kind, const nngrrtyp *type, const nncidbuf *cur,
                          const nncidbuf *newdata, nngtms *msg) {
  nngtupd *u = &msg->body_nngtms.upd_nngtms;
  u->kind_nngtupd = kind;
  u->rr_nngtupd.type_nngrr.code_nngrrtyp = type->code_nngrrtyp;
  const nngxdn *n = type->name_nngrrtyp;
  if (n != nullptr) nngxidn_init_dname(ctx, n->text_nngxdn, n->len_nngxdn, &u->rr_nngtupd.type_nngrr.name_nngrrtyp);
  copy_or_empty(ctx, &u->rr_nngtupd.data_nngrr, cur);
  copy_or_empty(ctx, &u->new_nngtupd, newdata);
}

void nngturcp_copy_moddir(nncpctx *ctx, nngtupd *to, const nngtupd *from) {
  to->kind_nngtupd = from->kind_nngtupd;
  nngrcprr_copy_rr(ctx, &to->rr_nngtupd, &from->rr_nngtupd);
  copy_or_empty(ctx, &to->new_nngtupd, from->new_nngtupd);
}

}  // extern "C"
