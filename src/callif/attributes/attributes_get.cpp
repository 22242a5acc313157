// Reading attributes (kpugattr): one reader per type code, each a switch
// over the attribute numbers the type knows.
#include "callif/attributes/attributes_internal.h"
#include "callif/describe/describe_attributes.h"
#include "callif/objects/call_frame.h"
#include "objects/datatypes/datatypes.h"
#include "objects/environment/kernel_vector.h"
#include "twotask/failover/failover_context.h"

using namespace kpuattr;

namespace {

// The shape each reader shares, so that reader() can pick one by type code and kpugattr can call
// it blind. By then kpugattr has checked h against the type, which is what makes the static_cast
// at the top of a reader valid, and has refused a null valuep except for attributes of describe
// nodes. Readers for which no attribute has a length leave the size argument unnamed and do not
// write it.
typedef int32_t (*getfn)(void *h, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp);

// Answers from the environment's generic handle part, its heap or its object environment. Unlike
// most handle readers it takes no lock around the whole switch; the heap size is the one case that
// locks, and only for the measurement.
int32_t get_env(void *h, void *valuep, uint32_t *, uint32_t attr, kpdErr *errhp) {
  kpdEnv *env = static_cast<kpdEnv *>(h);
  kpdGH *g = env_handle(env);
  switch (attr) {
    case 1:
      put<uint32_t>(valuep, g->Fncode_kpdGH);
      return 0;
    case 2:
      // Writes only when kpummobj() is non-zero. Otherwise the call still returns 0 and the
      // caller's variable keeps what it held, so a caller sets it to 0 beforehand.
      if (kpummobj() != 0) put<uint32_t>(valuep, 1);
      return 0;
    case 30: {
      // The handle's lock is taken before the heap lock and released after it; keep this nesting.
      // The size is held in a local so that the caller's memory is written after both locks are
      // gone.
      kpumxlck(g);
      kpuehlck(env);
      const size_t n = kghasp(env->pga_kpdEnv, &env->Gen_kpdEnv.Heap_kpdGHH->kpgmdsds);
      kpuehulk(env);
      kpumxulk(g);
      // The heap size is a size_t but the attribute is 32 bits wide, so a larger value is capped
      // rather than wrapped: a heap of 5 GiB reads as 4294967295, not as 1 GiB.
      put<uint32_t>(valuep, n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n));
      return 0;
    }
    case 34: case 35: case 36: case 37: case 38: {
      // The object settings are the object environment's. The object layer
      // records its own failure in the error handle; the call then fails
      // rather than hand out a value it never read.
      const kooosc *v = nullptr;
      // Gives both the object environment and, through v, the table of functions the calls below
      // go through. v stays null until this call fills it, so the null test on oenv has to come
      // before v is used.
      vtuenv *oenv = kpuobjenv(env, &v);
      if (oenv == nullptr) return fail(errhp, KPU_E_NOOBJECTS);
      if (attr <= 35) {
        uint32_t size[2] = {0, 0};
        uint32_t current = 0;
        // One call returns both cache sizes, and the attribute number picks one: 34 gives size[0]
        // and 35 gives size[1]. A failure returns KPU_ERROR directly instead of going through
        // fail(), which would put a second error over the one already recorded.
        if (v->kokogcz(oenv, &size[0], &size[1], &current, errhp, nullptr, nullptr) != 0) return KPU_ERROR;
        put<uint32_t>(valuep, size[attr - 34]);
      } else {
        uint32_t pinopt = 0;
        uint16_t dur[2] = {0, 0};
        // The pin option and both durations come together: 36 takes pinopt, 37 takes dur[0] and 38
        // takes dur[1]. The widths differ, so the caller needs a 32-bit variable for 36 but a
        // 16-bit one for 37 and 38.
        if (v->kokogpm(oenv, &pinopt, &dur[0], &dur[1], errhp, nullptr, nullptr) != 0) return KPU_ERROR;
        if (attr == 36) {
          put<uint32_t>(valuep, pinopt);
        } else {
          put<uint16_t>(valuep, dur[attr - 37]);
        }
      }
      return 0;
    }
    case 46: {
      lxglo *glo;
      lx_langid lang;
      kpummgnls(g, &glo, &lang, 0);
      put<lx_langid>(valuep, lang);
      return 0;
    }
    default:
      return fail(errhp, KPU_E_ATTR);
  }
}

// Reads under the service context's locks. An unknown attribute only sets rc inside the switch, so
// there is a single unlock, and the error is recorded after the locks are released.
int32_t get_svc(void *h, void *valuep, uint32_t *, uint32_t attr, kpdErr *errhp) {
  kpdSvc *svc = static_cast<kpdSvc *>(h);
  kpdGH *g = &svc->Gen_kpdSvc.Gen_kpdGHM;
  kpusvclck(svc);
  int32_t rc = 0;
  switch (attr) {
    case 3: {
      const kpdSrv *srv = svc->Server_kpdSvc;
      // The non-blocking flag belongs to the server handle, not to the service context. With no
      // server set the flags count as 0 and the attribute reads 0.
      const uint32_t flags = srv != nullptr ? srv->Gen_kpdSrv.Gen_kpdGHH.Gen_kpdGHM.Flags_kpdGH : 0;
      put<uint8_t>(valuep, (flags & KPU_SRV_NONBLOCK) != 0 ? 1 : 0);
      break;
    }
    case 4:
      put<uint16_t>(valuep, svc->sqlcode_kpdSvc);
      break;
    case 5:
      put<kpdEnv *>(valuep, g->Env_kpdGH);
      break;
    case 6:
      put<kpdSrv *>(valuep, svc->Server_kpdSvc);
      break;
    case 7:
      put<kpdUsr *>(valuep, svc->User_kpdSvc);
      break;
    case 8:
      put<kpdTxn *>(valuep, svc->Txtion_kpdSvc);
      break;
    case 44:
      // The stored flag has the opposite sense of the attribute: a clear bit reads as 1 and a set
      // bit as 0. A context whose flags are all zero therefore reads as 1.
      put<uint8_t>(valuep, (g->Flags_kpdGH & KPU_SVC_NOTREADONLY) == 0 ? 1 : 0);
      break;
    default:
      rc = KPU_E_ATTR;
      break;
  }
  kpusvculk(svc);
  return rc != 0 ? fail(errhp, rc) : 0;
}

// Statement column count: the describe a protocol-4 connection needs
// first, under the service context's locks.
int32_t stmt_columns(kpdStm *stm, uint32_t *count, kpdErr *errhp) {
  // Runs with the statement's lock already held by get_stmt and takes the service context's locks
  // inside it. It returns an error code rather than recording it; get_stmt does that once its own
  // lock is released. *count is written only on success.
  kpdGH *g = &stm->Gen_kpdStm.Gen_kpdGHH.Gen_kpdGHM;
  // The column count is known only after an execute or a describe; either flag is enough.
  if ((g->Flags_kpdGH & (KPU_STM_EXECUTED | KPU_STM_DESCRIBED)) == 0) return KPU_E_NOTEXEC;
  kpdSvc *svc = stm->SvcCtx_kpdStm;
  kpusvclck(svc);
  int32_t rc = 0;
  const kpdSrv *srv = svc != nullptr ? svc->Server_kpdSvc : nullptr;
  // The describe runs at most when uds_kpdStm is still null, so a statement that already has its
  // describe data answers from numCols_kpdStm without another one. Other protocols skip this step.
  if (srv != nullptr && srv->Hst_kpdSrv.hstpro == 4 && stm->uds_kpdStm == nullptr) {
    if (kpuds_DescStmt(stm, errhp) != 0) rc = KPU_E_DESCRIBE;
  }
  if (rc == 0) *count = stm->numCols_kpdStm;
  kpusvculk(svc);
  return rc;
}

// Reads under the statement's lock, with the error recorded after the unlock. A case that returns
// early must release the lock itself, as the rowid case does.
int32_t get_stmt(void *h, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  kpdStm *stm = static_cast<kpdStm *>(h);
  kpdGH *g = &stm->Gen_kpdStm.Gen_kpdGHH.Gen_kpdGHM;
  kpumxlck(g);
  int32_t rc = 0;
  switch (attr) {
    case 1:
      put<uint32_t>(valuep, g->Fncode_kpdGH);
      break;
    case 5:
      put<kpdEnv *>(valuep, g->Env_kpdGH);
      break;
    case 9:
      put<uint32_t>(valuep, stm->rowCount_kpdStm);
      break;
    case 10:
      put<uint16_t>(valuep, stm->SQLFnCode_kpdStm);
      break;
    case 18: {
      uint32_t n = 0;
      rc = stmt_columns(stm, &n, errhp);
      if (rc == 0) {
        put<uint32_t>(valuep, n);
        put_size(sizep, sizeof n);
      }
      break;
    }
    case 19: {
      // Stricter than the column count: a statement that was only described has no rowid to give,
      // so the executed flag alone is accepted.
      if ((g->Flags_kpdGH & KPU_STM_EXECUTED) == 0) {
        rc = KPU_E_NOTEXEC;
        break;
      }
      // Here valuep is input as well as output: it must point to a rowid descriptor the caller
      // already has. Its type mark is checked before anything is written, and a mismatch returns
      // KPU_INVALID_HANDLE with nothing put in the error handle.
      auto *rdd = static_cast<kpdRdd *>(valuep);
      if (rdd->MyType_kpdRdd != KPU_DTYPE_ROWID) {
        kpumxulk(g);
        return KPU_INVALID_HANDLE;
      }
      // The rowid is copied by value into the descriptor, so it does not change when the statement
      // is executed again.
      rdd->rid_kpdRdd = stm->rid_kpdStm;
      put_size(sizep, sizeof(kpdRdd));
      break;
    }
    case 24:
      put<uint16_t>(valuep, static_cast<uint16_t>(stm->StmtType_kpdStm));
      break;
    case 128:
      put<uint16_t>(valuep, static_cast<uint16_t>(stm->oerepo_kpdStm));
      break;
    default:
      rc = KPU_E_ATTR;
      break;
  }
  kpumxulk(g);
  return rc != 0 ? fail(errhp, rc) : 0;
}

// The attributes binds and defines share: the function code (1), the
// character set id (31) and form (32). 0 when answered, -1 when not one
// of them.
int32_t get_charset(const kpdGH *g, uint16_t id, uint8_t form, uint32_t attr, void *valuep) {
  switch (attr) {
    case 1: put<uint32_t>(valuep, g->Fncode_kpdGH); return 0;
    case 31: put<uint16_t>(valuep, id); return 0;
    case 32: put<uint8_t>(valuep, form); return 0;
    default: return -1;
  }
}

// Tries the shared attributes first. A result of -1 means "not one of these", not a failure, so rc
// goes back to 0 before the bind's own numbers are tried; without that reset a good answer would
// end in fail().
int32_t get_bind(void *h, void *valuep, uint32_t *, uint32_t attr, kpdErr *errhp) {
  kpdBnd *bnd = static_cast<kpdBnd *>(h);
  kpdGH *g = &bnd->Gen_kpdBnd;
  kpumxlck(g);
  int32_t rc = get_charset(g, bnd->chrsetId_kpdBnd, bnd->chrsetForm_kpdBnd, attr, valuep);
  if (rc < 0) {
    rc = 0;
    switch (attr) {
      case 33: put<int32_t>(valuep, bnd->maxdsz_kpdBnd); break;
      case 39:
        // The type descriptor address hangs off the bind's object context. A bind without one
        // yields a null pointer and the call succeeds.
        put<uint8_t *>(valuep, bnd->objctx_kpdBnd != nullptr ? bnd->objctx_kpdBnd->imgfdo_kpcoc : nullptr);
        break;
      case 42: put<uint32_t>(valuep, bnd->retrows_kpdBnd); break;
      default: rc = KPU_E_ATTR; break;
    }
  }
  kpumxulk(g);
  return rc != 0 ? fail(errhp, rc) : 0;
}

int32_t get_define(void *h, void *valuep, uint32_t *, uint32_t attr, kpdErr *errhp) {
  kpdDfn *dfn = static_cast<kpdDfn *>(h);
  kpdGH *g = &dfn->Gen_kpdDfn;
  kpumxlck(g);
  // Defines have no attributes beyond the shared ones, so any non-zero result here is the -1 for
  // an unknown number and becomes KPU_E_ATTR.
  const int32_t rc = get_charset(g, dfn->chrsetId_kpdDfn, dfn->chrsetForm_kpdDfn, attr, valuep);
  kpumxulk(g);
  return rc != 0 ? fail(errhp, KPU_E_ATTR) : 0;
}

// Attribute 124 makes a parameter descriptor for the root of the description; the other numbers
// are answered by the describe code straight from the root node.
int32_t get_describe(void *h, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  kpdDsc *dsc = static_cast<kpdDsc *>(h);
  kpdGH *g = &dsc->Gen_kpdDsc.Gen_kpdGHH.Gen_kpdGHM;
  if (attr == 124) {
    kpumxlck(g);
    void *prm = nullptr;
    // Each read of 124 allocates a new descriptor, so two reads give two descriptors over the same
    // kpcds_kpdDsc. kpugdesc is not given the error handle; on failure the code is taken from the
    // environment's errno_kpdEnv instead.
    const int32_t rc = kpugdesc(g, &prm, KPU_DTYPE_PARAM, 0, nullptr);
    if (rc == 0) {
      static_cast<kpdPrm *>(prm)->uni_kpdPrm = dsc->kpcds_kpdDsc;
      put<void *>(valuep, prm);
    }
    kpumxulk(g);
    return rc == 0 ? 0 : fail(errhp, g->Env_kpdGH->errno_kpdEnv);
  }
  // Any other attribute is one of the describe handle's own node.
  kpdPrm self = {g, nullptr, 2, dsc->kpcds_kpdDsc};
  // self is a parameter descriptor on the stack, built so that kpudsaattrg can serve a describe
  // handle and a real parameter alike. It ends with this call, so its address must not be kept.
  return kpudsaattrg(&self, valuep, sizep, attr, errhp);
}

int32_t get_server(void *h, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  kpdSrv *srv = static_cast<kpdSrv *>(h);
  kpdGH *g = &srv->Gen_kpdSrv.Gen_kpdGHH.Gen_kpdGHM;
  kpumxlck(g);
  int32_t rc = 0;
  switch (attr) {
    case 1:
      put<uint32_t>(valuep, g->Fncode_kpdGH);
      break;
    case 3:
      put<uint8_t>(valuep, (g->Flags_kpdGH & KPU_SRV_NONBLOCK) != 0 ? 1 : 0);
      break;
    case 5:
      put<kpdEnv *>(valuep, g->Env_kpdGH);
      break;
    case 25:
    case 26: {
      char *name = attr == 25 ? srv->cinm_kpdSrv : srv->cxnm_kpdSrv;
      // Attribute 25 reads cinm_kpdSrv and 26 reads cxnm_kpdSrv. The caller receives the address
      // of the server's own text, not a copy, and must neither free nor change it. A server with
      // no name gives a null pointer and size 0.
      put<char *>(valuep, name);
      put_size(sizep, name != nullptr ? strlen(name) : 0);
      break;
    }
    case 31: {
      const ttclx *lx = hst_lx(&srv->Hst_kpdSrv);
      // The character set comes from the connection's conversion record; a server that has none
      // reads as 0.
      put<uint16_t>(valuep, lx != nullptr ? lx->ttc8scst : 0);
      break;
    }
    case 39:
      put<uint8_t *>(valuep, srv->Hst_kpdSrv.hstfdo);
      break;
    case 43:
      // The callback lives in the failover context that attach makes; a
      // server without one, or one without a callback, has none to give.
      if (srv->Failover_kpdSrv != nullptr && valuep != nullptr)
        kwfcgcb(srv->Failover_kpdSrv, static_cast<kwfccbk *>(valuep));
      break;
    case 44:
      put<uint8_t>(valuep, (srv->Hst_kpdSrv.hstflg & KPU_HST_ATTACHED) != 0 ? 1 : 0);
      break;
    default:
      rc = KPU_E_ATTR;
      break;
  }
  kpumxulk(g);
  return rc != 0 ? fail(errhp, rc) : 0;
}

int32_t get_session(void *h, void *valuep, uint32_t *, uint32_t attr, kpdErr *errhp) {
  kpdGH *g = static_cast<kpdGH *>(h);
  // The one attribute known here is tested before the lock is taken, so this return has nothing to
  // release.
  if (attr != 46) return fail(errhp, KPU_E_ATTR);
  kpumxlck(g);
  lxglo *glo;
  lx_langid lang;
  kpummgnls(g, &glo, &lang, 0);
  put<lx_langid>(valuep, lang);
  kpumxulk(g);
  return 0;
}

// Reads under the transaction's lock. The two XID attributes return addresses inside the handle's
// own data, so they hold only as long as that XID does.
int32_t get_trans(void *h, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  kpdTxn *txn = static_cast<kpdTxn *>(h);
  kpdGH *g = &txn->Gen_kpdTxn.Gen_kpdGHM;
  kpumxlck(g);
  int32_t rc = 0;
  switch (attr) {
    case 27:
      put<xid_t *>(valuep, txn->XID_kpdTxn);
      put_size(sizep, txn->XID_kpdTxn != nullptr ? sizeof(xid_t) : 0);
      break;
    case 28:
      put<uint32_t>(valuep, txn->Appval_kpdTxn);
      put_size(sizep, sizeof(uint32_t));
      break;
    case 29:
      if (txn->XID_kpdTxn == nullptr) {
        put<char *>(valuep, nullptr);
        put_size(sizep, 0);
      } else {
        put<char *>(valuep, txn->XID_kpdTxn->data);
        // An XID's data holds the global part followed by the branch part. The pointer is the
        // start of data and the size covers the global part alone: with a gtrid_length of 5 and a
        // bqual_length of 3, the size is 5. Use the size, as no terminator follows the name.
        put_size(sizep, static_cast<uint32_t>(txn->XID_kpdTxn->gtrid_length));
      }
      break;
    default:
      rc = KPU_E_ATTR;
      break;
  }
  kpumxulk(g);
  return rc != 0 ? fail(errhp, rc) : 0;
}

// Number 18 reads CodCnt_kpdCoh here, while get_stmt answers it with the column count; the type
// code decides. No lock is taken.
int32_t get_complex(void *h, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  kpdCoh *coh = static_cast<kpdCoh *>(h);
  switch (attr) {
    case 18:
      put<uint32_t>(valuep, coh->CodCnt_kpdCoh);
      put_size(sizep, sizeof(uint32_t));
      return 0;
    case 52:
      put<uint32_t>(valuep, coh->CorLvl_kpdCoh);
      put_size(sizep, sizeof(uint32_t));
      return 0;
    case 53:
      put<uint8_t>(valuep, (coh->Gen_kpdCoh.Flags_kpdGH & KPU_COH_FLAG53) != 0 ? 1 : 0);
      return 0;
    default:
      return fail(errhp, KPU_E_ATTR);
  }
}

// Numbers 50 and 51 are also used by dequeue options, with other meanings and widths, so cases
// cannot be moved between the two readers.
int32_t get_component(void *h, void *valuep, uint32_t *, uint32_t attr, kpdErr *errhp) {
  kpdCod *cod = static_cast<kpdCod *>(h);
  switch (attr) {
    case 50:
      put<uint8_t *>(valuep, cod->typref_kpdCod);
      return 0;
    case 51:
      put<uint32_t>(valuep, cod->level_kpdCod);
      return 0;
    default:
      return fail(errhp, KPU_E_ATTR);
  }
}

// Hands out the descriptor's own raw, not a copy of its bytes, with the byte length as the size.
// An unset raw gives a null pointer and size 0.
void get_raw(void *valuep, uint32_t *sizep, kolraw *raw) {
  put<kolraw *>(valuep, raw);
  put_size(sizep, raw != nullptr ? raw->len_kolraw : 0);
}

int32_t get_enq(void *h, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  kpdEnqOpt *d = static_cast<kpdEnqOpt *>(h);
  switch (attr) {
    case 47:
      put<int32_t>(valuep, d->Visibility_kpdEnqOpt);
      return 0;
    case 48:
      get_raw(valuep, sizep, d->Relativemsgid_kpdEnqOpt);
      return 0;
    case 49:
      put<int32_t>(valuep, d->Seqdevn_kpdEnqOpt);
      return 0;
    default:
      return fail(errhp, KPU_E_ATTR);
  }
}

// Consumer and correlation texts go through get_fixed_text with the length stored beside each
// buffer; the message id goes through get_raw. The remaining attributes are plain 32-bit values
// whose size is not reported.
int32_t get_deq(void *h, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  kpdDeqOpt *d = static_cast<kpdDeqOpt *>(h);
  switch (attr) {
    case 47:
      put<int32_t>(valuep, d->Visibility_kpdDeqOpt);
      return 0;
    case 50:
      get_fixed_text(valuep, sizep, d->Consumer_kpdDeqOpt, d->LenConsumer_kpdDeqOpt);
      return 0;
    case 51:
      put<int32_t>(valuep, d->DeqMode_kpdDeqOpt);
      return 0;
    case 52:
      put<int32_t>(valuep, d->Navigation_kpdDeqOpt);
      return 0;
    case 53:
      put<int32_t>(valuep, d->Wait_kpdDeqOpt);
      return 0;
    case 54:
      get_raw(valuep, sizep, d->Msgid_kpdDeqOpt);
      return 0;
    case 58:
      get_fixed_text(valuep, sizep, d->Correlation_kpdDeqOpt, d->LenCorrelation_kpdDeqOpt);
      return 0;
    default:
      return fail(errhp, KPU_E_ATTR);
  }
}

int32_t get_msgprop(void *h, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  kpdMsgProp *d = static_cast<kpdMsgProp *>(h);
  switch (attr) {
    case 55:
      put<int32_t>(valuep, d->Priority_kpdMsgProp);
      return 0;
    case 56:
      put<int32_t>(valuep, d->Delay_kpdMsgProp);
      return 0;
    case 57:
      put<int32_t>(valuep, d->Expiration_kpdMsgProp);
      return 0;
    case 58:
      get_fixed_text(valuep, sizep, d->Correlation_kpdMsgProp, d->LenCorrelation_kpdMsgProp);
      return 0;
    case 59:
      put<int32_t>(valuep, d->Attempts_kpdMsgProp);
      return 0;
    case 60:
      put<kpdAgent **>(valuep, d->Recipients_kpdMsgProp);
      // The size here is a count of agents, not bytes: three recipients give 3, and the value is
      // the address of the array of three agent pointers.
      put_size(sizep, d->NumRecipients_kpdMsgProp);
      return 0;
    case 61:
      get_fixed_text(valuep, sizep, d->ExceptionQ_kpdMsgProp, d->LenExceptionQ_kpdMsgProp);
      return 0;
    case 62: {
      // The caller's date form is the object layer's; it converts only
      // with an object environment, whose error frame records a date it
      // cannot read.
      vtuenv *oenv = nullptr;
      // oenv is usable only when this returns 0. Its status goes back to the caller unchanged,
      // without fail(), since the call was given the error handle itself.
      if (const int32_t rc = koofbeg(d->Parent_kpdMsgProp, errhp, &oenv); rc != 0) return rc;
      // The stored date is converted directly into the caller's memory, so valuep must point to a
      // whole ldxg. The conversion runs inside the frame because koldi2d reports through the
      // context, not by a return value.
      return koofrun(oenv, errhp, [&](kgsmp *ctx) { koldi2d(ctx, d->Enqtime_kpdMsgProp, static_cast<ldxg *>(valuep)); },
                     oenv);
    }
    case 63:
      put<int32_t>(valuep, d->State_kpdMsgProp);
      return 0;
    default:
      return fail(errhp, KPU_E_ATTR);
  }
}

int32_t get_agent(void *h, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  kpdAgent *d = static_cast<kpdAgent *>(h);
  switch (attr) {
    case 64:
      get_fixed_text(valuep, sizep, d->Name_kpdAgent, d->LenName_kpdAgent);
      return 0;
    case 65:
      get_fixed_text(valuep, sizep, d->Address_kpdAgent, d->LenAddress_kpdAgent);
      return 0;
    case 66:
      put<uint8_t>(valuep, d->Protocol_kpdAgent);
      return 0;
    default:
      return fail(errhp, KPU_E_ATTR);
  }
}

// Passes valuep on even when it is null, because kpugattr leaves that check to the describe code
// for parameter descriptors.
int32_t get_param(void *h, void *valuep, uint32_t *sizep, uint32_t attr, kpdErr *errhp) {
  return kpudsaattrg(static_cast<kpdPrm *>(h), valuep, sizep, attr, errhp);
}

// Lets a type be known and yet have no readable attribute: the caller gets KPU_E_ATTR, where a
// type missing from reader() gets KPU_E_HTYPE.
int32_t get_none(void *, void *, uint32_t *, uint32_t, kpdErr *errhp) { return fail(errhp, KPU_E_ATTR); }

// The reader of each type code; null: the type has no attributes.
getfn reader(uint32_t type) {
  // A new type needs its case here as well as its reader. The pairing also fixes the record each
  // reader casts to, so a wrong pair would read one record as another.
  switch (type) {
    case KPU_HTYPE_ENV: return get_env;
    case KPU_HTYPE_SVCCTX: return get_svc;
    case KPU_HTYPE_STMT: return get_stmt;
    case KPU_HTYPE_BIND: return get_bind;
    case KPU_HTYPE_DEFINE: return get_define;
    case KPU_HTYPE_DESCRIBE: return get_describe;
    case KPU_HTYPE_SERVER: return get_server;
    case KPU_HTYPE_SESSION: return get_session;
    case KPU_HTYPE_TRANS: return get_trans;
    case KPU_HTYPE_COMPLEXOBJ: return get_complex;
    case KPU_DTYPE_LOB: return get_none;
    case KPU_DTYPE_PARAM: return get_param;
    case KPU_DTYPE_COMPLEXOBJCOMP: return get_component;
    case KPU_DTYPE_AQENQ_OPTIONS: return get_enq;
    case KPU_DTYPE_AQDEQ_OPTIONS: return get_deq;
    case KPU_DTYPE_AQMSG_PROPERTIES: return get_msgprop;
    case KPU_DTYPE_AQAGENT: return get_agent;
    default: return nullptr;
  }
}

}  // namespace

extern "C" int32_t kpugattr(void *h, uint32_t type, void *valuep, uint32_t *sizep, uint32_t attr,
                            kpdErr *errhp) {
  // The error handle is checked first because every later failure is recorded in it. When either
  // check fails the call returns KPU_INVALID_HANDLE and records nothing.
  if (!kpuhvld(errhp, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  // This must precede the reader call: it ties h to the claimed type code, and readers cast h on
  // the strength of that code alone.
  if (!valid_for(h, type)) return KPU_INVALID_HANDLE;
  const getfn fn = reader(type);
  if (fn == nullptr) return fail(errhp, KPU_E_HTYPE);
  // Every reader of this file writes through the value pointer; the
  // describe node's attributes check their own.
  const bool node = type == KPU_DTYPE_PARAM || (type == KPU_HTYPE_DESCRIBE && attr != 124);
  if (valuep == nullptr && !node) return fail(errhp, KPU_E_ATTR);
  return fn(h, valuep, sizep, attr, errhp);
}
