// Describing by name, and the select-list describe a version-7 server
// needs.
//
// A version-8 server describes an object in one call (code 119) whose
// reply is the tree itself, allocated straight into the describe handle's
// heap. A version-7 server has no such call: a table or view is the
// select-list describe of "select * from" the name, and a procedure or
// function the argument arrays of the procedure describe; the trees are
// then built here.
#include "callif/describe/describe_any.h"

#include <string.h>

#include <algorithm>
#include <iterator>

#include "callif/describe/describe_attributes.h"
#include "callif/describe/describe_trees.h"
#include "callif/describe/type_describe.h"
#include "callif/errors/error_handles.h"
#include "callif/execute/statement_execute.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/objects/call_frame.h"
#include "morvex/type_calls.h"
#include "objects/cache/object_cache.h"
#include "objects/heap/object_heap.h"
#include "objects/types/type_records.h"
#include "callif/sessions/sessions.h"
#include "callif/statements/statements.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/deferred_execute.h"
#include "twotask/host/describe_calls.h"
#include "twotask/host/upi.h"

namespace {

kpdGH *gh(void *h) { return static_cast<kpdGH *>(h); }

bool v7(const hstdef *hst) { return hst->hstpro <= 4; }

// The connection's extension, where the describe cache lives.
hstex1 *extension(hstdef *hst) {
  return (hst->hstflg & HST_HANDLE) != 0 ? hst->hsteun.hstext : nullptr;
}

// ---------------------------------------------------------------------------
// The select-list describe.

// Copies the items the cache holds from position `from` on into the
// statement's descriptions, each name into a block of its own; the next
// position to ask for, or 0 when the heap is out.
uint32_t take_batch(kpdStm *stm, const kpudx *cache, uint32_t from, uint32_t total) {
  const uint32_t last = std::min<uint32_t>(static_cast<uint32_t>(cache->kpudxep), total);
  for (uint32_t pos = from; pos <= last; ++pos) {
    udsdef &u = stm->uds_kpdStm[pos - 1];
    u = cache->kpudxa[pos - static_cast<uint32_t>(cache->kpudxsp)];
    // The cache's names are overwritten by the next batch.
    if (u.udscolnm != nullptr && u.udscolnl > 0) {
      char *name = static_cast<char *>(kpuhhalo(gh(stm), u.udscolnl, "Alloc statement"));
      if (name == nullptr) return 0;
      memcpy(name, u.udscolnm, u.udscolnl);
      u.udscolnm = name;
    } else {
      u.udscolnm = nullptr;
      u.udscolnl = 0;
    }
    // Schema and type names are version-8 properties: a version-7 describe
    // carries none, and the cache's would not outlive the batch.
    u.udssnm = nullptr;
    u.udssnl = 0;
    u.udstnm = nullptr;
    u.udstnl = 0;
  }
  return last + 1;
}

// The batches of the describe: 0 or an error number (the connection's own
// for a failed call).
int32_t describe_select(kpdStm *stm, hstdef *hst, kpucx *cx) {
  hstex1 *ext = extension(hst);
  if (ext == nullptr) return KPUCX_E_NOEXT;
  kpudx *cache = &ext->hx1dx;
  // A cache of an earlier text of the same context must not answer.
  cache->kpudxcx = nullptr;
  uint32_t total = 0;
  uint32_t next = 1;
  do {
    const int32_t r = kpudsc(hst, cx, cx->kpucxcno, static_cast<int32_t>(next), nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, KPU_DESCRIBE_ITEMS);
    if (next == 1) {
      total = cache->kpudxcx == cx ? cache->kpudxmp : 0;
      // A statement without a select list has nothing at position 1.
      if (r == KPU_E_POSITION && total == 0) break;
    }
    if (r != 0) return r;
    if (next == 1) {
      stm->uds_kpdStm = static_cast<udsdef *>(kpuhhalo(gh(stm), sizeof(udsdef) * total, "udsdef alloc"));
      if (stm->uds_kpdStm == nullptr) return KPU_E_NOMEM;
    }
    const uint32_t after = take_batch(stm, cache, next, total);
    if (after == 0) return KPU_E_NOMEM;
    // A batch that brought nothing would be asked for again and again.
    if (after <= next) return KPU_E_POSITION;
    next = after;
  } while (next <= total);
  stm->numCols_kpdStm = total;
  return 0;
}

// ---------------------------------------------------------------------------
// Describe by name.

// Blocks of the describe handle for the reply of code 119: cleared, in the
// handle's heap, so the tree goes with the handle.
void *dsc_alloc(void *ctx, size_t size, const char *comment) { return kpuhhalo(gh(ctx), size, comment); }
void dsc_free(void *ctx, void *mem, const char *comment) { kpuhhfre(gh(ctx), mem, comment); }

bool call_pending(hstdef *hst) {
  hstex1 *ext = extension(hst);
  return ext != nullptr && ext->hx1nblk.hstnbfc != 0;
}

// Errors of code 119 that are recorded with their number alone.
bool plain_error(int32_t e) {
  static const int32_t plain[] = {1403, 1405, 1406, 24345, 25401, 3123};
  return std::find(std::begin(plain), std::end(plain), e) != std::end(plain);
}

// The version-8 describe of a name: 0, 1 (success with a warning), -1, or
// -3123 for a non-blocking call that has to be made again.
int32_t describe_v8(kpdSvc *svc, kpdDsc *dsc, kpdErr *errhp, const char *name, uint32_t namel, uint8_t objtype) {
  hstdef *hst = &svc->Server_kpdSvc->Hst_kpdSrv;
  const bool swap = !call_pending(hst);
  hstmalcf alloc = hst->hstmalc;
  hstmfref release = hst->hstmfre;
  void *ctx = hst->hstmctx;
  if (swap) {
    hst->hstmalc = dsc_alloc;
    hst->hstmfre = dsc_free;
    hst->hstmctx = gh(dsc);
  }
  dsydef r;
  memset(&r, 0, sizeof r);
  uint16_t replyl = 0;
  r.dsyonam = const_cast<char *>(name);
  r.dsyolen = static_cast<int32_t>(namel);
  r.dsytyp = objtype;
  r.dsylvl = 0;
  r.dsybfp = nullptr;
  r.dsybfl = &replyl;
  r.dsyflag = (gh(dsc)->Flags_kpdGH & KPU_DSC_FLAG250) != 0 ? 0x2u : 0u;
  const int32_t e = kpurcs(svc, KPUDS_FC_DESCRIBE, &r);
  if (swap) {
    hst->hstmalc = alloc;
    hst->hstmfre = release;
    hst->hstmctx = ctx;
  }
  if (e != 0) {
    if (plain_error(e)) kpusebf(errhp, e, 0);
    else kpusebh(errhp, e, hst);
    return e == 3123 ? -3123 : KPU_ERROR;
  }
  if (r.dsybfp == nullptr) {
    // A reply without a tree describes nothing a program could walk.
    kpusebf(errhp, KPUDS_E_POS, 0);
    return KPU_ERROR;
  }
  dsc->kpcds_kpdDsc = r.dsybfp;
  if ((hst->hstflg & HST_WARNING) != 0) {
    kpuswbhtake(errhp, hst);
    return KPU_SUCCESS_WITH_INFO;
  }
  return KPU_SUCCESS;
}

// A table or view of a version-7 server: the select-list describe of all
// its columns.
int32_t describe_v7_table(kpdSvc *svc, kpdDsc *dsc, kpdErr *errhp, const char *name, uint32_t namel,
                          bool is_table) {
  static const char prefix[] = "select * from ";
  const size_t textl = sizeof prefix - 1 + namel;
  char *text = static_cast<char *>(kpuhhalo(gh(dsc), textl + 1, "kpudsany: select stmt"));
  if (text == nullptr) {
    kpusebf(errhp, KPU_E_NOMEM, 0);
    return KPU_ERROR;
  }
  memcpy(text, prefix, sizeof prefix - 1);
  memcpy(text + sizeof prefix - 1, name, namel);
  kpdGH *stmg = nullptr;
  int32_t rc = kpughndl(gh(gh(dsc)->Env_kpdGH), &stmg, KPU_HTYPE_STMT, 0, nullptr);
  if (rc != 0) {
    kpusebf(errhp, gh(dsc)->Env_kpdGH->errno_kpdEnv, 0);
    kpuhhfre(gh(dsc), text, "kpudsany: select stmt");
    return KPU_ERROR;
  }
  kpdStm *stm = reinterpret_cast<kpdStm *>(stmg);
  rc = kpureq(stm, errhp, text, static_cast<uint32_t>(textl), 1, 0);
  if (rc == 0) {
    stm->SvcCtx_kpdStm = svc;
    rc = kpuds_DescStmt(stm, errhp);
    if (rc == KPU_E_DESCRIBE) {
      kpusebf(errhp, KPU_E_DESCRIBE, 0);
      rc = KPU_ERROR;
    }
  }
  kpcds *root = nullptr;
  if (rc == 0) rc = kpuds_DescTable(dsc, errhp, stm->uds_kpdStm, stm->numCols_kpdStm, is_table ? 1 : 0, &root);
  if (rc == 0) dsc->kpcds_kpdDsc = root;
  kpufhndl(stmg, KPU_HTYPE_STMT);
  kpuhhfre(gh(dsc), text, "kpudsany: select stmt");
  return rc;
}

// The arrays the procedure describe fills: one row per argument.
struct proc_arrays {
  int16_t overload[KPUDS_MAX_ARGS];
  int16_t position[KPUDS_MAX_ARGS];
  int16_t level[KPUDS_MAX_ARGS];
  char names[KPUDS_MAX_ARGS * KPUDS_NAME_SLOT];
  uint16_t namels[KPUDS_MAX_ARGS];
  int16_t types[KPUDS_MAX_ARGS];
  uint8_t defaults[KPUDS_MAX_ARGS];
  uint8_t modes[KPUDS_MAX_ARGS];
  int32_t sizes[KPUDS_MAX_ARGS];
  int16_t precisions[KPUDS_MAX_ARGS];
  int16_t scales[KPUDS_MAX_ARGS];
  uint8_t radixes[KPUDS_MAX_ARGS];
  int32_t spare[KPUDS_MAX_ARGS];
};
static_assert(KPUDS_NAME_SLOT == UPIDPR_NAME, "the tree builder reads the procedure describe's name slots");

// A procedure or function of a version-7 server: the procedure describe's
// arrays.
int32_t describe_v7_proc(kpdSvc *svc, kpdDsc *dsc, kpdErr *errhp, const char *name, uint32_t namel,
                         bool is_proc) {
  hstdef *hst = &svc->Server_kpdSvc->Hst_kpdSrv;
  // The arrays are larger than a thread's stack should carry.
  auto *a = static_cast<proc_arrays *>(kpuhhalo(gh(dsc), sizeof(proc_arrays), "kpudsany: argument arrays"));
  if (a == nullptr) {
    kpusebf(errhp, KPU_E_NOMEM, 0);
    return KPU_ERROR;
  }
  uint32_t count = KPUDS_MAX_ARGS;
  const int32_t e = upidpr(hst, name, static_cast<int32_t>(namel), nullptr, 0, nullptr, 0, a->overload, a->position,
                           a->level, a->names, a->namels, a->types, a->defaults, a->modes, a->sizes,
                           a->precisions, a->scales, a->radixes, a->spare, &count);
  int32_t rc = KPU_SUCCESS;
  if (e != 0) {
    kpusebh(errhp, e, hst);
    rc = e == 3123 ? -3123 : KPU_ERROR;
  } else {
    kpcds *root = nullptr;
    rc = kpuds_DescProc(dsc, errhp, name, namel, a->overload, a->position, a->level, a->names, a->namels, a->types,
                        a->defaults, a->modes, a->sizes, a->precisions, a->scales, a->radixes, a->spare,
                        std::min<uint32_t>(count, KPUDS_MAX_ARGS), is_proc ? 1 : 0, &root);
    if (rc == 0) dsc->kpcds_kpdDsc = root;
  }
  kpuhhfre(gh(dsc), a, "kpudsany: argument arrays");
  return rc;
}

// The nodes of a tree's first list belong to the describe handle and the
// root's connection, as the root does.
void adopt(kpdDsc *dsc, kpcds *root, uint8_t con) {
  root->env_kpcds = reinterpret_cast<uint32_t *>(dsc);
  root->con_kpcds = con;
  if (root->header_kpcds == nullptr) return;
  kpcds *list = nullptr;
  switch (root->header_kpcds->type_kpcdsh) {
    case KPCDS_TABLE:
      if (root->table_kpcds != nullptr) list = root->table_kpcds->collst_kpcdst;
      break;
    case KPCDS_VIEW:
      if (root->view_kpcds != nullptr) list = root->view_kpcds->collst_kpcdsv;
      break;
    case KPCDS_PROC:
      if (root->proc_kpcds != nullptr) list = root->proc_kpcds->arglist_kpcdsp;
      break;
    case KPCDS_FUNC:
      if (root->func_kpcds != nullptr) list = root->func_kpcds->arglist_kpcdsf;
      break;
    default:
      break;
  }
  if (list == nullptr || list->list_kpcds == nullptr || list->list_kpcds->array_kpcdsl == nullptr) return;
  const kpcdsl *l = list->list_kpcds;
  for (uint32_t i = kpuds_list_from_one(l->type_kpcdsl) ? 1 : 0; i < l->num_kpcdsl; ++i) {
    l->array_kpcdsl[i].env_kpcds = reinterpret_cast<uint32_t *>(dsc);
    l->array_kpcdsl[i].con_kpcds = con;
  }
}

// ---------------------------------------------------------------------------
// Types.

// Errors of describing a type.
constexpr int32_t kNotAType = 24323;  // a cached object that is no type descriptor

vtuenv *object_env(kpdDsc *dsc) {
  kpdEnv *env = gh(dsc)->Env_kpdGH;
  return env != nullptr ? static_cast<vtuenv *>(env->objenv_kpdEnv) : nullptr;
}

// A type described by its descriptor's REF record (kind 2) or by the
// pinned descriptor itself (kind 3): the root is made from the REF, the
// lists below it on request. A REF that does not fit the root's copy is
// refused as an invalid argument.
int32_t describe_type(kpdSvc *svc, kpdDsc *dsc, kpdErr *errhp, const void *obj, uint8_t objkind) {
  vtuenv *oenv = object_env(dsc);
  if (oenv == nullptr) {
    koocefi(errhp, KPU_E_NOOBJECTS);
    return KPU_ERROR;
  }
  return koofrun(
      oenv, errhp,
      [&](kgsmp *ctx) {
        koofarg(ctx, 2, obj);
        korfc rec;
        memset(&rec, 0, sizeof rec);
        const korfc *ref = static_cast<const korfc *>(obj);
        if (objkind == KPUDS_OBJ_CACHED) {
          uint32_t marker = 0;
          memcpy(&marker, obj, sizeof marker);
          // An object instance that is not in the cache (a value made
          // outside it) has no cache descriptor to take the REF from: it is
          // refused as any other object that is no cached type descriptor.
          const kocds *cached = nullptr;
          if (marker == KOTTD_KIND && (kohmtof(obj)->kohmttyp & KOHMT_KOBJECT) != 0) cached = kocdsof(obj);
          if (cached == nullptr) kgesec0(ctx, ctx->kgefac, kNotAType);
          rec.korfcrfp = cached->kocdsrfp;
          ref = &rec;
        }
        const int32_t e = kpudstrf(koofsvccon(ctx, svc), ref, dsc);
        if (e == KOOF_E_ARGUMENT) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(2));
        if (e != 0) kgesec0(ctx, ctx->kgefac, e);
      },
      oenv);
}

// The connection a tree's nodes name: the service context's in the object
// cache, 0 without an object environment.
uint8_t tree_connection(kpdSvc *svc, kpdDsc *dsc) {
  vtuenv *oenv = object_env(dsc);
  if (oenv == nullptr) return 0;
  koofacq(oenv);
  const uint8_t con = koofsvccon(oenv->pga_vtuenv, svc);
  koofrel(oenv);
  return con;
}

// A type root described by name or REF has its descriptor pinned for the
// session, on a blocking connection whatever the server's mode.
int32_t pin_type_root(kpdSvc *svc, kpdDsc *dsc, kpdErr *errhp, const kpcds *root) {
  const kpcdsty *ty = root->type_kpcds;
  if (ty == nullptr) return KPU_INVALID_HANDLE;
  korfc rec;
  memset(&rec, 0, sizeof rec);
  rec.korfccon = root->con_kpcds;
  rec.korfcrfp = ty->ref_kpcdsty;
  kpdSrv *srv = svc->Server_kpdSvc;
  hstdef *hst = &srv->Hst_kpdSrv;
  // Only a connection that is non-blocking now is switched, and back.
  const bool nonblocking = (gh(srv)->Flags_kpdGH & KPU_SRV_NONBLOCK) != 0 && upinblt(hst) != 0;
  if (nonblocking) upinblc(hst);
  JQVType *tdo = nullptr;
  const int32_t rc = JQVTypeByRef(gh(dsc)->Env_kpdGH, errhp, &rec, KOHD_SESSION, JQV_TYPEGET_ALL, &tdo);
  if (nonblocking) upinbls(hst);
  return rc;
}

}  // namespace

extern "C" int32_t kpuds_DescStmt(kpdStm *stm, kpdErr *errhp) {
  if (!kpuhvld(stm, KPU_HTYPE_STMT) || !kpuhvld(errhp, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  kpdSvc *svc = stm->SvcCtx_kpdStm;
  if (!kpuhvld(svc, KPU_HTYPE_SVCCTX) || svc->Server_kpdSvc == nullptr) return KPU_INVALID_HANDLE;
  kpucx *cx = &stm->V7StmtHndl_kpdStm;
  if (cx->kpucxstm == nullptr) return KPU_E_DESCRIBE;
  kpdSrv *srv = svc->Server_kpdSvc;
  hstdef *hst = &srv->Hst_kpdSrv;
  // Its own failure shows in the describe that follows.
  int32_t reused = 0;
  (void)kpuex_chkV7Csr(srv, svc->User_kpdSvc, stm, errhp, &reused);
  // A text prepared again keeps the statement's cursor but not its number
  // in the context.
  cx->kpucxcno = stm->Crsr_kpdStm;
  cx->kpucxsth = stm;
  if ((gh(stm)->Flags_kpdGH & KPU_STM_EXECUTED) == 0) cx->kpucxflg |= KPUCX_F_PARSE;
  const int32_t e = describe_select(stm, hst, cx);
  if (e != 0) {
    if (e == KPU_E_NOMEM) kpusebf(errhp, e, 0);
    else kpusebh(errhp, e, hst);
    return KPU_ERROR;
  }
  gh(stm)->Flags_kpdGH |= KPU_STM_DESCRIBED;
  return KPU_SUCCESS;
}

extern "C" int32_t kpudsany(kpdSvc *svc, const void *objptr, uint32_t objlen, uint32_t, kpdDsc *dsc,
                            kpdErr *errhp, uint8_t objkind, uint8_t objtype) {
  if (!kpuhvld(svc, KPU_HTYPE_SVCCTX) || !kpuhvld(dsc, KPU_HTYPE_DESCRIBE) || !kpuhvld(errhp, KPU_HTYPE_ERROR) ||
      svc->Server_kpdSvc == nullptr)
    return KPU_INVALID_HANDLE;
  kpumxlck(gh(dsc));
  kpusvclck(svc);
  auto leave = [&](int32_t rc) {
    kpusvculk(svc);
    kpumxulk(gh(dsc));
    return rc;
  };
  auto fail = [&](int32_t code) {
    kpusebf(errhp, code, 0);
    return leave(KPU_ERROR);
  };
  if (objkind < KPUDS_OBJ_NAME || objkind > KPUDS_OBJ_CACHED) return fail(KPUDS_E_OBJKIND);
  hstdef *hst = &svc->Server_kpdSvc->Hst_kpdSrv;
  const char *name = static_cast<const char *>(objptr);
  int32_t rc = KPU_SUCCESS;
  if (v7(hst)) {
    if (objptr == nullptr && objlen != 0) return leave(KPU_INVALID_HANDLE);
    switch (objtype) {
      case KPCDS_TABLE:
      case KPCDS_VIEW:
        rc = describe_v7_table(svc, dsc, errhp, name, objlen, objtype == KPCDS_TABLE);
        break;
      case KPCDS_PROC:
      case KPCDS_FUNC:
        rc = describe_v7_proc(svc, dsc, errhp, name, objlen, objtype == KPCDS_PROC);
        break;
      default:
        return fail(KPUDS_E_V7TYPE);
    }
  } else if (objkind == KPUDS_OBJ_NAME) {
    rc = describe_v8(svc, dsc, errhp, name, objlen, objtype);
  } else {
    rc = describe_type(svc, dsc, errhp, objptr, objkind);
  }
  if (rc != KPU_SUCCESS && rc != KPU_SUCCESS_WITH_INFO) return leave(rc);
  kpcds *root = dsc->kpcds_kpdDsc;
  if (root == nullptr) return leave(rc);
  adopt(dsc, root, tree_connection(svc, dsc));
  if (objkind != KPUDS_OBJ_CACHED && root->header_kpcds != nullptr && root->header_kpcds->type_kpcdsh == KPCDS_TYPE &&
      object_env(dsc) != nullptr) {
    const int32_t pinned = pin_type_root(svc, dsc, errhp, root);
    if (pinned != 0) return leave(pinned);
  }
  return leave(rc);
}
