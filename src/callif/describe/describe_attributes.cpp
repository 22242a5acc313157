// Describing a statement and reading the attributes of a parameter
// descriptor.
//
// A descriptor answers from the describe node or column description it
// points at; those come from the describe calls. A descriptor without one
// has no node to read: -2, as for every missing node record. A type and
// the nodes below it are read from the object cache (type_describe.cpp).
#include "callif/describe/describe_attributes.h"

#include <string.h>

#include "callif/describe/describe_trees.h"
#include "callif/describe/describe_values.h"
#include "callif/describe/type_describe.h"
#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/objects/call_frame.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/heap/object_heap.h"
#include "objects/refs/object_refs.h"
#include "twotask/host/describe_calls.h"

namespace {

template <typename T>
void put(void *valuep, T v) {
  kpuds_put(valuep, v);
}
void put_size(uint32_t *sizep, uint32_t n) { kpuds_put_size(sizep, n); }
int32_t fail(kpdErr *errhp, int32_t errnum) { return kpuds_fail(errhp, errnum); }

// A program without an object environment has no object layer to make a
// type's REF with.
int32_t no_objects(kpdErr *errhp) {
  if (errhp != nullptr) kpusebf(errhp, KPU_E_NOOBJECTS, KPU_SEBF_OBJECT);
  return KPU_ERROR;
}

// A name is handed out as a pointer to its bytes, with its length as the
// size.
int32_t put_name(void *valuep, uint32_t *sizep, const char *name, uint32_t len) {
  put<const char *>(valuep, name);
  put_size(sizep, name != nullptr ? len : 0);
  return KPU_SUCCESS;
}

// The type a program sees: the server's row id, cursor, REF and named-type
// codes are reported by their external types.
uint16_t external_type(uint16_t dty) {
  switch (dty) {
    case 11:
      return 104;
    case 102:
      return 116;
    case 109:
      return 108;
    case 111:
      return 110;
    default:
      return dty;
  }
}

// Row ids and cursors are handed over as descriptors and handles; their
// size stays the 4 that programs of this interface have always been told.
uint16_t column_size(uint16_t dty, uint16_t size) { return dty == 11 || dty == 102 ? 4 : size; }

// A new descriptor, of the same parent and service context, on a list node;
// none when the list is absent.
int32_t put_list(kpdPrm *prm, kpcds *list, void *valuep, kpdErr *errhp) {
  return kpuds_nodeprm(prm, list, valuep, errhp);
}

// A REF value: a cleared REF record of a connection around a copy of the
// REF bytes, both in the given handle's heap.
int32_t put_ref_record(kpdGH *heap, uint8_t con, const uint8_t *ref, uint32_t refl, void *valuep, kpdErr *errhp) {
  auto *rec = static_cast<korfc *>(kpuhhalo(heap, sizeof(korfc), "kpudsaattrg: cref"));
  auto *bytes = static_cast<uint8_t *>(kpuhhalo(heap, refl, "kpudsaattrg: pref"));
  if (rec == nullptr || bytes == nullptr) return fail(errhp, KPU_E_NOMEM);
  memcpy(bytes, ref, refl);
  rec->korfccon = con;
  rec->korfcrfp = bytes;
  put<korfc *>(valuep, rec);
  return KPU_SUCCESS;
}

// A node's stored REF, of the node's connection, in the describe handle's
// heap.
int32_t put_ref(kpdPrm *prm, const kpcds *n, const uint8_t *ref, uint32_t refl, void *valuep, kpdErr *errhp) {
  if (ref == nullptr || refl == 0) return fail(errhp, KPUDS_E_NOREF);
  kpdGH *dsc = n->env_kpcds != nullptr ? reinterpret_cast<kpdGH *>(n->env_kpcds) : prm->Parent_kpdPrm;
  if (dsc == nullptr) return KPU_INVALID_HANDLE;
  return put_ref_record(dsc, n->con_kpcds, ref, refl, valuep, errhp);
}

// The table every type descriptor is stored in; a type's REF names the
// type's object id in it.
constexpr char kTypeTableSchema[] = "SYS";
constexpr char kTypeTable[] = "KOTTD$";
constexpr uint16_t kTableNamespace = 1;

// The REF of a statement column's type: the column's type object id, with
// the table id the data manager takes from the REF of the type descriptors'
// table, which is pinned by name on the statement's connection for this
// and unpinned again (also when the data manager fails). The REF record
// and its bytes live in the statement's heap.
int32_t column_type_ref(kpdPrm *prm, const oacdef &oac, void *valuep, kpdErr *errhp) {
  kpdGH *stmt = prm->Parent_kpdPrm;
  if (stmt == nullptr) return KPU_INVALID_HANDLE;
  const kooosc *vector = nullptr;
  vtuenv *oenv = stmt->Env_kpdGH != nullptr ? kpuobjenv(stmt->Env_kpdGH, &vector) : nullptr;
  if (oenv == nullptr) return no_objects(errhp);
  // An id of another width would be read past its end as a 16-byte id.
  if (oac.oactoid == nullptr || oac.oactoidl != KOIDF_SIZE) return fail(errhp, KPUDS_E_NOREF);
  uint8_t ref[KORFP_BUFFER] = {};
  uint8_t con = 0;
  const int32_t rc = koofrunsvc(oenv, errhp, prm->svcCtx_kpdPrm, [&](kgsmp *ctx) {
    con = koofsvccon(ctx, prm->svcCtx_kpdPrm);
    konam name = {};
    name.konamnsp = kTableNamespace;
    name.konamscl = static_cast<uint8_t>(sizeof kTypeTableSchema - 1);
    memcpy(name.konamsch, kTypeTableSchema, name.konamscl);
    name.konamlen = static_cast<uint8_t>(sizeof kTypeTable - 1);
    memcpy(name.konamtxt, kTypeTable, name.konamlen);
    uint8_t table_ref[KORFP_BUFFER] = {};
    korfc table = {};
    table.korfccon = con;
    table.korfcrfp = table_ref;
    void *pinned = kocpnm(ctx, &name, KOC_PIN_ANY, KOHD_SESSION, KOHD_CALL, &table);
    kokrfpini(ref, static_cast<const uint8_t *>(oac.oactoid), 0, 0, nullptr, nullptr, 0);
    const int32_t e = kgeframed(ctx, [&] { kodiini(ctx, con, ref, &table); });
    kocunp(ctx, pinned, 0);
    if (e != 0) kgerse(ctx);
  });
  if (rc != KOOF_SUCCESS) return KPU_ERROR;
  return put_ref_record(stmt, con, ref, korfplen(ref), valuep, errhp);
}

// A select-list column of a statement (a kind-1 descriptor).
int32_t statement_column(kpdPrm *prm, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  const udsdef *u = static_cast<const udsdef *>(prm->uni_kpdPrm);
  const oacdef &oac = u->udsoac;
  switch (attr) {
    case 1:
      put<uint16_t>(valuep, column_size(oac.oacdty, static_cast<uint16_t>(oac.oacmxl)));
      put_size(sizep, 2);
      return KPU_SUCCESS;
    case 2:
      put<uint16_t>(valuep, external_type(oac.oacdty));
      return KPU_SUCCESS;
    case 3:
      put<uint32_t>(valuep, upigdl(oac.oacdty, oac.oacmxl));
      return KPU_SUCCESS;
    case 4:
      return put_name(valuep, sizep, u->udscolnm, u->udscolnl);
    case 5:
      // Only numbers carry a precision and scale worth reporting.
      put<uint16_t>(valuep, oac.oacdty == 2 ? oac.oacpre : 0);
      return KPU_SUCCESS;
    case 6:
      put<int8_t>(valuep, oac.oacdty == 2 ? oac.oacscl : 0);
      return KPU_SUCCESS;
    case 7:
      put<uint8_t>(valuep, u->udsnul);
      return KPU_SUCCESS;
    case 8:
      return put_name(valuep, sizep, u->udstnm, u->udstnl);
    case 9:
      return put_name(valuep, sizep, u->udssnm, u->udssnl);
    case 31:
      put<uint16_t>(valuep, oac.oaccsi);
      return KPU_SUCCESS;
    case 32:
      put<uint8_t>(valuep, oac.oaccsfrm);
      return KPU_SUCCESS;
    case 110:
      return column_type_ref(prm, oac, valuep, errhp);
    case 123:
      put<uint8_t>(valuep, KPCDS_COL);
      return KPU_SUCCESS;
    default:
      // A statement column has no describe node, so no timestamp (119)
      // either.
      return fail(errhp, KPU_E_HTYPE);
  }
}

int32_t tree_column(kpdPrm *prm, const kpcds *n, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  const kpcdsc *c = n->column_kpcds;
  switch (attr) {
    case 1:
      put<uint16_t>(valuep, column_size(c->dty_kpcdsc, c->size_kpcdsc));
      return KPU_SUCCESS;
    case 2:
      put<uint16_t>(valuep, external_type(c->dty_kpcdsc));
      return KPU_SUCCESS;
    case 4:
      return put_name(valuep, sizep, c->name_kpcdsc, c->namel_kpcdsc);
    case 5:
      put<uint8_t>(valuep, c->precision_kpcdsc);
      return KPU_SUCCESS;
    case 6:
      put<int8_t>(valuep, c->scale_kpcdsc);
      return KPU_SUCCESS;
    case 7:
      put<uint8_t>(valuep, c->isnull_kpcdsc);
      return KPU_SUCCESS;
    case 8:
      return put_name(valuep, sizep, c->typnm_kpcdsc, c->typnml_kpcdsc);
    case 9:
      return put_name(valuep, sizep, c->typsch_kpcdsc, c->typschl_kpcdsc);
    case 31:
      put<uint16_t>(valuep, c->charsetid_kpcdsc);
      return KPU_SUCCESS;
    case 32:
      put<uint8_t>(valuep, c->charsetform_kpcdsc);
      return KPU_SUCCESS;
    case 110:
      return put_ref(prm, n, c->ref_kpcdsc, c->refl_kpcdsc, valuep, errhp);
    default:
      return fail(errhp, KPUDS_E_ATTR);
  }
}

int32_t argument(kpdPrm *prm, const kpcds *n, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  const kpcdsa *a = n->argument_kpcds;
  switch (attr) {
    case 1:
      put<uint16_t>(valuep, static_cast<uint16_t>(a->size_kpcdsa));
      return KPU_SUCCESS;
    case 2:
      put<uint16_t>(valuep, a->dty_kpcdsa);
      return KPU_SUCCESS;
    case 4:
      return put_name(valuep, sizep, a->name_kpcdsa, a->namel_kpcdsa);
    case 5:
      put<uint8_t>(valuep, a->precision_kpcdsa);
      return KPU_SUCCESS;
    case 6:
      put<int8_t>(valuep, a->scale_kpcdsa);
      return KPU_SUCCESS;
    case 7:
      put<uint8_t>(valuep, a->isnull_kpcdsa);
      return KPU_SUCCESS;
    case 8:
      return put_name(valuep, sizep, a->typnm_kpcdsa, a->typnml_kpcdsa);
    case 9:
      return put_name(valuep, sizep, a->typsch_kpcdsa, a->typschl_kpcdsa);
    case 10:
      return put_name(valuep, sizep, a->typsubn_kpcdsa, a->typsubnl_kpcdsa);
    case 11:
      put<uint16_t>(valuep, a->pos_kpcdsa);
      return KPU_SUCCESS;
    case 31:
      put<uint16_t>(valuep, a->charsetid_kpcdsa);
      return KPU_SUCCESS;
    case 32:
      put<uint8_t>(valuep, a->charsetform_kpcdsa);
      return KPU_SUCCESS;
    case 108:
      return put_list(prm, a->arglist_kpcdsa, valuep, errhp);
    case 110:
      return put_ref(prm, n, a->ref_kpcdsa, a->refl_kpcdsa, valuep, errhp);
    case 111:
      return put_name(valuep, sizep, a->link_kpcdsa, a->linkl_kpcdsa);
    case 211:
      put<uint16_t>(valuep, a->level_kpcdsa);
      return KPU_SUCCESS;
    case 212:
      put<uint8_t>(valuep, a->def_kpcdsa);
      return KPU_SUCCESS;
    case 213:
      put<uint32_t>(valuep, a->iomode_kpcdsa);
      return KPU_SUCCESS;
    case 214:
      put<uint8_t>(valuep, a->radix_kpcdsa);
      return KPU_SUCCESS;
    default:
      return fail(errhp, KPUDS_E_ATTR);
  }
}

}  // namespace

extern "C" int32_t kpudsaattrg(kpdPrm *prm, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  if (prm == nullptr || prm->uni_kpdPrm == nullptr) return KPU_INVALID_HANDLE;
  if (prm->descType_kpdPrm == 1) return statement_column(prm, valuep, sizep, attr, errhp);
  kpcds *n = static_cast<kpcds *>(prm->uni_kpdPrm);
  if (n->header_kpcds == nullptr) return KPU_INVALID_HANDLE;
  const uint8_t kind = n->header_kpcds->type_kpcdsh;
  if (kind < 1 || kind > KPCDS_LAST) return KPU_INVALID_HANDLE;
  if (attr == 123) {
    put<uint8_t>(valuep, kind);
    return KPU_SUCCESS;
  }
  if (attr == 119) {
    put<const uint8_t *>(valuep, n->header_kpcds->time_kpcdsh);
    put_size(sizep, n->header_kpcds->timel_kpcdsh);
    return KPU_SUCCESS;
  }
  switch (kind) {
    case KPCDS_TABLE: {
      const kpcdst *t = n->table_kpcds;
      if (t == nullptr) return KPU_INVALID_HANDLE;
      switch (attr) {
        case 102: put<uint16_t>(valuep, t->num_cols_kpcdst); return KPU_SUCCESS;
        case 103: return put_list(prm, t->collst_kpcdst, valuep, errhp);
        case 104: put<uint32_t>(valuep, t->rdba_kpcdst); return KPU_SUCCESS;
        case 105: put<uint8_t>(valuep, t->clustered_kpcdst); return KPU_SUCCESS;
        case 106: put<uint8_t>(valuep, t->partitioned_kpcdst); return KPU_SUCCESS;
        case 107: put<uint8_t>(valuep, t->index_only_kpcdst); return KPU_SUCCESS;
        case 122: put<uint32_t>(valuep, t->objid_kpcdst); return KPU_SUCCESS;
        case 126: put<int32_t>(valuep, t->tsn_kpcdst); return KPU_SUCCESS;
        default: return fail(errhp, KPUDS_E_ATTR);
      }
    }
    case KPCDS_VIEW: {
      const kpcdsv *v = n->view_kpcds;
      if (v == nullptr) return KPU_INVALID_HANDLE;
      switch (attr) {
        case 102: put<uint16_t>(valuep, v->num_cols_kpcdsv); return KPU_SUCCESS;
        case 103: return put_list(prm, v->collst_kpcdsv, valuep, errhp);
        case 122: put<uint32_t>(valuep, v->objid_kpcdsv); return KPU_SUCCESS;
        default: return fail(errhp, KPUDS_E_ATTR);
      }
    }
    case KPCDS_PROC:
    case KPCDS_FUNC: {
      // A procedure's and a function's records share their layout.
      const char *name = nullptr;
      uint16_t namel = 0, ovl = 0;
      kpcds *args = nullptr;
      if (kind == KPCDS_PROC) {
        if (n->proc_kpcds == nullptr) return KPU_INVALID_HANDLE;
        name = n->proc_kpcds->name_kpcdsp, namel = n->proc_kpcds->namel_kpcdsp;
        ovl = n->proc_kpcds->ovl_kpcdsp, args = n->proc_kpcds->arglist_kpcdsp;
      } else {
        if (n->func_kpcds == nullptr) return KPU_INVALID_HANDLE;
        name = n->func_kpcds->name_kpcdsf, namel = n->func_kpcds->namel_kpcdsf;
        ovl = n->func_kpcds->ovl_kpcdsf, args = n->func_kpcds->arglist_kpcdsf;
      }
      switch (attr) {
        case 4: return put_name(valuep, sizep, name, namel);
        case 108: return put_list(prm, args, valuep, errhp);
        case 125: put<uint16_t>(valuep, ovl); return KPU_SUCCESS;
        default: return fail(errhp, KPUDS_E_ATTR);
      }
    }
    case KPCDS_PKG: {
      const kpcdsk *k = n->pkg_kpcds;
      if (k == nullptr) return KPU_INVALID_HANDLE;
      if (attr != 109) return fail(errhp, KPUDS_E_ATTR);
      return put_list(prm, k->subprgs_kpcdsk, valuep, errhp);
    }
    case KPCDS_SYN: {
      const kpcdsy *y = n->synonym_kpcds;
      if (y == nullptr) return KPU_INVALID_HANDLE;
      switch (attr) {
        case 4: return put_name(valuep, sizep, y->name_kpcdsy, y->namel_kpcdsy);
        case 9: return put_name(valuep, sizep, y->schnm_kpcdsy, y->schnml_kpcdsy);
        case 111: return put_name(valuep, sizep, y->link_kpcdsy, y->linkl_kpcdsy);
        case 122: put<uint32_t>(valuep, y->objid_kpcdsy); return KPU_SUCCESS;
        default: return fail(errhp, KPUDS_E_ATTR);
      }
    }
    case KPCDS_SEQ: {
      const kpcdsq *q = n->seq_kpcds;
      if (q == nullptr) return KPU_INVALID_HANDLE;
      // The numbers are the server's own bytes, handed out as names are.
      auto bytes = [&](const uint8_t *p, uint16_t len) {
        return put_name(valuep, sizep, reinterpret_cast<const char *>(p), len);
      };
      switch (attr) {
        case 112: return bytes(q->min_kpcdsq, q->minl_kpcdsq);
        case 113: return bytes(q->max_kpcdsq, q->maxl_kpcdsq);
        case 114: return bytes(q->incr_kpcdsq, q->incrl_kpcdsq);
        case 115: return bytes(q->cache_kpcdsq, q->cachel_kpcdsq);
        case 116: put<uint8_t>(valuep, q->order_kpcdsq); return KPU_SUCCESS;
        case 117: return bytes(q->hwm_kpcdsq, q->hwml_kpcdsq);
        case 122: put<uint32_t>(valuep, q->objid_kpcdsq); return KPU_SUCCESS;
        default: return fail(errhp, KPUDS_E_ATTR);
      }
    }
    case KPCDS_COL:
      if (n->column_kpcds == nullptr) return KPU_INVALID_HANDLE;
      return tree_column(prm, n, valuep, sizep, attr, errhp);
    case KPCDS_ARG:
      if (n->argument_kpcds == nullptr) return KPU_INVALID_HANDLE;
      return argument(prm, n, valuep, sizep, attr, errhp);
    case KPCDS_LIST: {
      const kpcdsl *l = n->list_kpcds;
      if (l == nullptr) return KPU_INVALID_HANDLE;
      if (attr != 121) return fail(errhp, KPUDS_E_ATTR);
      const bool from_one = l->type_kpcdsl == KPCDSL_COLUMNS || l->type_kpcdsl == KPCDSL_PROC_ARGS;
      put<uint16_t>(valuep, from_one && l->num_kpcdsl > 0 ? static_cast<uint16_t>(l->num_kpcdsl - 1)
                                                          : l->num_kpcdsl);
      return KPU_SUCCESS;
    }
    case KPCDS_TYPE: {
      const kpcdsty *ty = n->type_kpcds;
      if (ty == nullptr) return KPU_INVALID_HANDLE;
      if (attr == 110) return put_ref(prm, n, ty->ref_kpcdsty, ty->refl_kpcdsty, valuep, errhp);
      return kpudstg(prm, valuep, sizep, attr, errhp);
    }
    case KPCDS_METHOD:
      if (n->type_kpcds == nullptr) return KPU_INVALID_HANDLE;
      return kpudstmg(prm, valuep, sizep, attr, errhp);
    default:
      // Attributes, collection elements, method arguments and results.
      if (n->type_kpcds == nullptr) return KPU_INVALID_HANDLE;
      return kpudstag(prm, kind, valuep, sizep, attr, errhp);
  }
}

extern "C" int32_t kpuds_nodeprm(kpdPrm *prm, kpcds *node, void *valuep, kpdErr *errhp) {
  if (node == nullptr) {
    put<void *>(valuep, nullptr);
    return KPU_SUCCESS;
  }
  void *d = nullptr;
  kpdGH *parent = prm->Parent_kpdPrm;
  if (parent == nullptr) return KPU_INVALID_HANDLE;
  const int32_t rc = kpugdesc(parent, &d, KPU_DTYPE_PARAM, 0, nullptr);
  if (rc != 0) return fail(errhp, parent->Env_kpdGH->errno_kpdEnv);
  kpdPrm *np = static_cast<kpdPrm *>(d);
  np->svcCtx_kpdPrm = prm->svcCtx_kpdPrm;
  np->descType_kpdPrm = 2;
  np->uni_kpdPrm = node;
  put<void *>(valuep, d);
  return KPU_SUCCESS;
}
