// Writing attributes (kpusattr): one writer per type code, each a switch
// over the attribute numbers the type knows.
#include "callif/attributes/attributes_internal.h"
#include "objects/environment/kernel_vector.h"
#include "nls/boot/nls_objects.h"
#include "objects/datatypes/datatypes.h"
#include "twotask/failover/failover_context.h"
#include "twotask/host/upi.h"

using namespace kpuattr;

namespace {

// The shape shared by the writers below. kpusattr has already matched h to the type code before a
// writer casts it. A writer returns 0, KPU_ERROR with the reason left in errhp, or
// KPU_INVALID_HANDLE when the value is itself a handle of the wrong type. Writers of fixed-width
// values ignore length and read the width their field needs.
typedef int32_t (*setfn)(void *h, void *valuep, uint32_t length, uint32_t attr, kpdErr *errhp);

// Switches the connection of a server between blocking and non-blocking
// mode. A connection that is not open keeps its mode (the attach connects
// in the mode the server's flag says); an open one switches through the
// user program interface. The result is not looked at: the server's flag
// says what the program asked.
void switch_connection(kpdSrv *srv, bool on) {
  hstdef *hst = &srv->Hst_kpdSrv;
  if ((hst->hstflg & HST_CONNECTED) == 0) return;
  if (on) {
    upinbls(hst);
  } else {
    upinblc(hst);
  }
}

// Toggles the server's non-blocking flag and its connection's mode, on
// behalf of svc (or of the server itself when svc is null).
void toggle_nonblocking(kpdSrv *srv, kpdSvc *svc) {
  kpdGH *g = &srv->Gen_kpdSrv.Gen_kpdGHH.Gen_kpdGHM;
  kpumxlck(g);
  // The new mode is the opposite of the current flag; no caller's value is consulted. Two calls in
  // a row therefore restore the first mode. The server's mutex is held from this test until the
  // connection has been switched, so flag and connection change together.
  const bool on = (g->Flags_kpdGH & KPU_SRV_NONBLOCK) == 0;
  if (on) {
    g->Flags_kpdGH |= KPU_SRV_NONBLOCK;
  } else {
    g->Flags_kpdGH &= ~KPU_SRV_NONBLOCK;
  }
  switch_connection(srv, on);
  // The connection remembers the service context that asked for the switch. A toggle made on the
  // server handle passes null and keeps whatever was recorded before.
  if (svc != nullptr) srv->Hst_kpdSrv.hstv8Svc = svc;
  kpumxulk(g);
}

// Sends attributes 34 to 38 to the object layer, through the table of functions that kpuobjenv
// hands back; nothing is stored in the environment handle here.
int32_t set_env(void *h, void *valuep, uint32_t, uint32_t attr, kpdErr *errhp) {
  switch (attr) {
    case 34: case 35: case 36: case 37: case 38: {
      // The object settings are the object environment's. A zero leaves a
      // setting as it is, so each attribute passes zero for the others. A
      // setting the object layer refuses (its error is in the error
      // handle) fails the call instead of passing for set.
      const kooosc *v = nullptr;
      vtuenv *oenv = kpuobjenv(static_cast<kpdEnv *>(h), &v);
      if (oenv == nullptr) return fail(errhp, KPU_E_NOOBJECTS);
      int32_t rc;
      // With a value of 5, attribute 34 calls kokoscz with (5, 0) and attribute 35 with (0, 5).
      // Since zero means "leave alone", a program that passes 0 changes nothing and still goes
      // through the call.
      if (attr <= 35) {
        const uint32_t n = take<uint32_t>(valuep);
        rc = v->kokoscz(oenv, attr == 34 ? n : 0, attr == 35 ? n : 0, errhp, nullptr, nullptr);
      } else if (attr == 36) {
        rc = v->kokospm(oenv, take<uint32_t>(valuep), 0, 0, errhp, nullptr, nullptr);
      } else {
        // Attributes 37 and 38 are read as 16-bit values, whereas 34 to 36 are read as 32-bit
        // ones. Reading the wrong width would take in bytes the caller never supplied.
        const uint16_t d = take<uint16_t>(valuep);
        rc = v->kokospm(oenv, 0, attr == 37 ? d : 0, attr == 38 ? d : 0, errhp, nullptr, nullptr);
      }
      // fail is not called here, because it would replace the error the object layer has already
      // recorded with a less precise one.
      return rc == 0 ? 0 : KPU_ERROR;
    }
    default:
      return fail(errhp, KPU_E_ATTR);
  }
}

// Links a service context to its server, session and transaction, and passes the non-blocking
// switch on to the server. The links are plain pointers to the caller's handles; no copies are
// made.
int32_t set_svc(void *h, void *valuep, uint32_t, uint32_t attr, kpdErr *errhp) {
  kpdSvc *svc = static_cast<kpdSvc *>(h);
  kpdGH *g = &svc->Gen_kpdSvc.Gen_kpdGHM;
  // This comes before the switch, so a context carrying KPU_SVC_LOGON refuses every attribute,
  // even an unknown number, with the same error.
  if ((g->Flags_kpdGH & KPU_SVC_LOGON) != 0) return fail(errhp, KPU_E_LOGONSVC);
  switch (attr) {
    case 3: {
      // The context's mutex covers only the read of the server pointer and is released before
      // toggle_nonblocking takes the server's own mutex, so the two are not held together here.
      kpumxlck(g);
      kpdSrv *srv = svc->Server_kpdSvc;
      kpumxulk(g);
      if (srv == nullptr) return fail(errhp, KPU_E_ATTR);
      toggle_nonblocking(srv, svc);
      return 0;
    }
    case 6: {
      auto *srv = static_cast<kpdSrv *>(valuep);
      // For attributes 6, 7 and 8 valuep is the handle itself, not the address of a variable
      // holding it. A handle of the wrong type is reported by the return code alone; nothing is
      // written to errhp.
      if (!kpuhvld(srv, KPU_HTYPE_SERVER)) return KPU_INVALID_HANDLE;
      kpumxlck(g);
      const kpdSrv *cur = svc->Server_kpdSvc;
      // Replacing one server by a different one needs the current one to be attached. A first
      // server, or the same server set again, passes without that test.
      if (cur != nullptr && cur != srv &&
          (cur->Gen_kpdSrv.Gen_kpdGHH.Gen_kpdGHM.Flags_kpdGH & KPU_SRV_ATTACHED) == 0) {
        kpumxulk(g);
        return fail(errhp, KPU_E_NOTATTACHED);
      }
      svc->Server_kpdSvc = srv;
      g->Flags_kpdGH |= KPU_SVC_SERVERSET;
      kpumxulk(g);
      return 0;
    }
    case 7: {
      auto *usr = static_cast<kpdUsr *>(valuep);
      if (!kpuhvld(usr, KPU_HTYPE_SESSION)) return KPU_INVALID_HANDLE;
      kpumxlck(g);
      svc->User_kpdSvc = usr;
      // KPU_SVC_SESSWITCH is raised on each successful set, even when the same session handle is
      // given again, because the old pointer is not compared.
      g->Flags_kpdGH |= KPU_SVC_SESSWITCH | KPU_SVC_SESSIONSET;
      kpumxulk(g);
      return 0;
    }
    case 8: {
      auto *txn = static_cast<kpdTxn *>(valuep);
      if (!kpuhvld(txn, KPU_HTYPE_TRANS)) return KPU_INVALID_HANDLE;
      kpumxlck(g);
      svc->Txtion_kpdSvc = txn;
      kpumxulk(g);
      return 0;
    }
    default:
      return fail(errhp, KPU_E_ATTR);
  }
}

// The four prefetch attributes differ only in their target, so the switch just picks the field. An
// unknown number leaves before the mutex is taken, which is why that return needs no unlock.
int32_t set_stmt(void *h, void *valuep, uint32_t, uint32_t attr, kpdErr *errhp) {
  kpdStm *stm = static_cast<kpdStm *>(h);
  kpdGH *g = &stm->Gen_kpdStm.Gen_kpdGHH.Gen_kpdGHM;
  uint32_t *field;
  switch (attr) {
    case 11: field = &stm->TopRowCountPreFch_kpdStm; break;
    case 12: field = &stm->NstdRowCountPreFch_kpdStm; break;
    case 13: field = &stm->TopSzPreFch_kpdStm; break;
    case 14: field = &stm->NstdSzPreFch_kpdStm; break;
    default: return fail(errhp, KPU_E_ATTR);
  }
  kpumxlck(g);
  *field = take<uint32_t>(valuep);
  kpumxulk(g);
  return 0;
}


// The character set attributes shared by binds and defines: the count
// (15), the id (31, which fixes the form to id_form when none is set) and
// the form (32).
int32_t set_charset(kpdGH *g, uint32_t attr, const void *valuep, uint16_t *id, uint8_t *form,
                    uint32_t *count, uint8_t id_form) {
  // A return of -1 means "not a character set attribute" and lets the caller try its own numbers;
  // 0 is success and other values are error numbers. Callers hold the handle's mutex, as id, form
  // and count are changed in place.
  switch (attr) {
    case 15:
      // The count is accepted only while the form is 2, so attribute 32 has to be set to 2 first.
      // If a bind is given only an id, its form becomes 3 and a later count is refused with
      // KPU_E_ATTR.
      if (*form != 2) return KPU_E_ATTR;
      *count = take<uint32_t>(valuep);
      return 0;
    case 31:
      *id = take<uint16_t>(valuep);
      // Binds pass 3 and defines pass 1 as id_form. A form chosen earlier through attribute 32 is
      // kept.
      if (*form == 0) *form = id_form;
      return 0;
    case 32: {
      const uint8_t f = take<uint8_t>(valuep);
      if (f != 1 && f != 2) return KPU_E_CSFORM;
      *form = f;
      // An id that is already set wins over the environment's. If the environment has no character
      // set for this form the lookup gives 0, and the id stays unset.
      if (*id == 0) *id = kpu_env_charset(g->Env_kpdGH, f);
      return 0;
    }
    default:
      return -1;
  }
}

// Bind attribute 39: a copy of the format descriptor in the bind's object
// context (both made on first use), or none for a null value.
int32_t set_bind_fdo(kpdBnd *bnd, const void *valuep) {
  // Both the object context and the descriptor copy come from the heap of the bind's parent
  // handle, so they must be freed through that same handle.
  kpdGH *stmt = bnd->Gen_kpdBnd.Parent_kpdGH;
  if (bnd->objctx_kpdBnd == nullptr) {
    bnd->objctx_kpdBnd = static_cast<kpcoc *>(kpuhhalo(stmt, sizeof(kpcoc), "ObjCtx Alloc"));
    if (bnd->objctx_kpdBnd == nullptr) return KPU_E_NOMEM;
  }
  kpcoc *oc = bnd->objctx_kpdBnd;
  if (valuep == nullptr) {
    kpuhhfre(stmt, oc->imgfdo_kpcoc, "FDO free");
    oc->imgfdo_kpcoc = nullptr;
    return 0;
  }
  // The buffer has a fixed size, so a later set reuses it and overwrites the contents instead of
  // allocating again.
  if (oc->imgfdo_kpcoc == nullptr) {
    oc->imgfdo_kpcoc = static_cast<uint8_t *>(kpuhhalo(stmt, KPU_OBJCTX_FDOSIZE, "FDO allocation"));
    if (oc->imgfdo_kpcoc == nullptr) return KPU_E_NOMEM;
  }
  // KPU_OBJCTX_FDOSIZE bytes are read whatever length the program passed, so the value must be at
  // least that large.
  memcpy(oc->imgfdo_kpcoc, valuep, KPU_OBJCTX_FDOSIZE);
  return 0;
}

// Tries the shared character set attributes first, then the bind's own. Errors are gathered in rc
// and recorded after the mutex is released, so there is one unlock for all paths.
int32_t set_bind(void *h, void *valuep, uint32_t, uint32_t attr, kpdErr *errhp) {
  kpdBnd *bnd = static_cast<kpdBnd *>(h);
  kpdGH *g = &bnd->Gen_kpdBnd;
  kpumxlck(g);
  int32_t rc = set_charset(g, attr, valuep, &bnd->chrsetId_kpdBnd, &bnd->chrsetForm_kpdBnd,
                           &bnd->ChrCnt_kpdBnd, 3);
  // Negative means set_charset did not know the number. rc is reset to 0 so that the cases below
  // which only store a field count as success.
  if (rc < 0) {
    rc = 0;
    switch (attr) {
      case 16: bnd->pdscl_kpdBnd = take<uint16_t>(valuep); break;
      // The caller's pointer is kept, not the bytes behind it, so the format must stay valid while
      // the bind uses it. Attributes 40 and 41 keep their pointers in the same way. kpusattr
      // refuses a null value for all three, so none can be cleared through this call.
      case 17: bnd->pdfmt_kpdBnd = static_cast<uint8_t *>(valuep); break;
      case 33: bnd->maxdsz_kpdBnd = take<int32_t>(valuep); break;
      case 39: rc = set_bind_fdo(bnd, valuep); break;
      case 40: bnd->ocbfp2_kpdBnd = valuep; break;
      case 41: bnd->octxp2_kpdBnd = valuep; break;
      default: rc = KPU_E_ATTR; break;
    }
  }
  kpumxulk(g);
  return rc != 0 ? fail(errhp, rc) : 0;
}

// Works like set_bind with a smaller set of attributes. A define whose form is unset gets form 1
// when its id is set, where a bind gets 3.
int32_t set_define(void *h, void *valuep, uint32_t, uint32_t attr, kpdErr *errhp) {
  kpdDfn *dfn = static_cast<kpdDfn *>(h);
  kpdGH *g = &dfn->Gen_kpdDfn;
  kpumxlck(g);
  int32_t rc = set_charset(g, attr, valuep, &dfn->chrsetId_kpdDfn, &dfn->chrsetForm_kpdDfn,
                           &dfn->ChrCnt_kpdDfn, 1);
  if (rc < 0) {
    rc = 0;
    switch (attr) {
      case 16: dfn->pdscl_kpdDfn = take<uint16_t>(valuep); break;
      case 17: dfn->pdfmt_kpdDfn = static_cast<uint8_t *>(valuep); break;
      default: rc = KPU_E_ATTR; break;
    }
  }
  kpumxulk(g);
  return rc != 0 ? fail(errhp, rc) : 0;
}

// Attribute 250 can only be switched on: the value is not read, and no attribute here clears the
// flag again. kpusattr still demands a non-null value.
int32_t set_describe(void *h, void *, uint32_t, uint32_t attr, kpdErr *errhp) {
  if (attr != 250) return fail(errhp, KPU_E_ATTR);
  kpdGH *g = static_cast<kpdGH *>(h);
  kpumxlck(g);
  g->Flags_kpdGH |= KPU_DSC_FLAG250;
  kpumxulk(g);
  return 0;
}

// Server attributes 25 and 26: a terminated copy of the string in the
// server's heap, replacing the previous one.
int32_t set_server_name(kpdSrv *srv, char **field, const char *value, const char *freecom,
                        const char *alloccom) {
  kpdGH *g = &srv->Gen_kpdSrv.Gen_kpdGHH.Gen_kpdGHM;
  // The old string goes first and the field is nulled, so if the allocation fails the server has
  // no name rather than a pointer to freed memory. The caller holds the server's mutex throughout.
  kpuhhfre(g, *field, freecom);
  *field = nullptr;
  // The length comes from strlen and not from the program's length argument, so the value must be
  // a null-terminated string.
  const size_t n = strlen(value);
  auto *copy = static_cast<char *>(kpuhhalo(g, n + 1, alloccom));
  if (copy == nullptr) return KPU_E_NOMEM;
  memcpy(copy, value, n);
  *field = copy;
  return 0;
}

int32_t set_server(void *h, void *valuep, uint32_t, uint32_t attr, kpdErr *errhp) {
  kpdSrv *srv = static_cast<kpdSrv *>(h);
  kpdGH *g = &srv->Gen_kpdSrv.Gen_kpdGHH.Gen_kpdGHM;
  // Handled before the lock below because toggle_nonblocking takes this same mutex itself. The
  // null argument leaves the connection's recorded service context alone.
  if (attr == 3) {
    toggle_nonblocking(srv, nullptr);
    return 0;
  }
  kpumxlck(g);
  int32_t rc = 0;
  switch (attr) {
    case 25:
      rc = set_server_name(srv, &srv->cinm_kpdSrv, static_cast<const char *>(valuep), "free cinm_kpdSrv",
                           "Alloc cinm_kpdSrv");
      break;
    case 26:
      rc = set_server_name(srv, &srv->cxnm_kpdSrv, static_cast<const char *>(valuep), "free cxnm_kpdSrv",
                           "Alloc cxnm_kpdSrv");
      break;
    case 43:
      // The callback goes into the failover context that attach makes; a
      // server that has none cannot keep one.
      if (srv->Failover_kpdSrv == nullptr || valuep == nullptr) rc = KPU_E_ATTR;
      else kwfcscb(srv->Failover_kpdSrv, static_cast<const kwfccbk *>(valuep));
      break;
    default:
      rc = KPU_E_ATTR;
      break;
  }
  kpumxulk(g);
  return rc != 0 ? fail(errhp, rc) : 0;
}

// Session attributes 22 and 23: a copy owned by the session, in the
// environment's heap; a 0-length value leaves none.
int32_t set_credential(kpdUsr *usr, uint8_t **field, uint8_t *lenp, uint32_t flag, const void *valuep,
                       uint32_t length, const char *freecom, const char *alloccom) {
  kpdGH *g = &usr->Gen_kpdUsr.Gen_kpdGHM;
  // Once KPU_USR_BEGUN is set, the name and password can no longer be changed. This test and the
  // length test come before anything is freed, so a refused call leaves the old value in place.
  if ((g->Flags_kpdGH & KPU_USR_BEGUN) != 0) return KPU_E_ATTR;
  // The length is stored in a uint8_t below, so KPU_USR_MAXLEN must not exceed 255 or the stored
  // length would be cut.
  if (length > KPU_USR_MAXLEN) return KPU_E_TOOLONG;
  kpdGH *envh = env_handle(g->Env_kpdGH);
  // The flag says the session owns the buffer in the field, and only then is it freed. Setting a
  // 5-byte name and then one of length 0 frees the 5 bytes, clears pointer, length and flag, and
  // returns 0 without allocating.
  if ((g->Flags_kpdGH & flag) != 0) {
    kpuhhfre(envh, *field, freecom);
    *field = nullptr;
    *lenp = 0;
    g->Flags_kpdGH &= ~flag;
  }
  if (length == 0) return 0;
  auto *copy = static_cast<uint8_t *>(kpuhhalo(envh, length, alloccom));
  if (copy == nullptr) return KPU_E_NOMEM;
  memcpy(copy, valuep, length);
  *field = copy;
  *lenp = static_cast<uint8_t>(length);
  // Raised only once the copy is in place. After a failed allocation the flag stays clear, and a
  // later set will not try to free a null field.
  g->Flags_kpdGH |= flag;
  return 0;
}

int32_t set_session(void *h, void *valuep, uint32_t length, uint32_t attr, kpdErr *errhp) {
  kpdUsr *usr = static_cast<kpdUsr *>(h);
  kpdGH *g = &usr->Gen_kpdUsr.Gen_kpdGHM;
  kpumxlck(g);
  int32_t rc;
  switch (attr) {
    case 22:
      rc = set_credential(usr, &usr->Username_kpdUsr, &usr->UserLen_kpdUsr, KPU_USR_OWNUSER, valuep, length,
                          "free Username_kpdUsr", "Alloc Username_kpdUsr");
      break;
    case 23:
      rc = set_credential(usr, &usr->Password_kpdUsr, &usr->PassLen_kpdUsr, KPU_USR_OWNPASS, valuep, length,
                          "free Password_kpdUsr", "Alloc Password_kpdUsr");
      break;
    default:
      rc = KPU_E_ATTR;
      break;
  }
  kpumxulk(g);
  return rc != 0 ? fail(errhp, rc) : 0;
}

// Attribute 27 replaces the whole transaction id, 29 only its data and gtrid_length, and 28 sets a
// separate number that needs no id buffer.
int32_t set_trans(void *h, void *valuep, uint32_t length, uint32_t attr, kpdErr *errhp) {
  kpdTxn *txn = static_cast<kpdTxn *>(h);
  kpdGH *g = &txn->Gen_kpdTxn.Gen_kpdGHM;
  if (attr != 27 && attr != 28 && attr != 29) return fail(errhp, KPU_E_ATTR);
  kpumxlck(g);
  int32_t rc = 0;
  if (attr == 28) {
    // A wrong length for attribute 27 is refused before the buffer is allocated, so a bad call
    // leaves the handle unchanged.
    txn->Appval_kpdTxn = take<uint32_t>(valuep);
  } else if (attr == 27 && length != sizeof(xid_t)) {
    rc = KPU_E_XIDLEN;
  } else {
    // The id buffer is made on first use from the environment's heap and reused by later sets of
    // 27 or 29.
    if (txn->XID_kpdTxn == nullptr) {
      txn->XID_kpdTxn = static_cast<xid_t *>(kpuhhalo(env_handle(g->Env_kpdGH), sizeof(xid_t), "XID_kpdTxn alloc"));
    }
    if (txn->XID_kpdTxn == nullptr) {
      rc = KPU_E_NOMEM;
    } else if (attr == 27) {
      memcpy(txn->XID_kpdTxn, valuep, sizeof(xid_t));
    } else {
      // A longer name is cut to KPU_XID_DATA bytes without an error, and gtrid_length records the
      // cut length. The other fields of the id keep their values.
      const uint32_t n = length < KPU_XID_DATA ? length : KPU_XID_DATA;
      memcpy(txn->XID_kpdTxn->data, valuep, n);
      txn->XID_kpdTxn->gtrid_length = static_cast<int32_t>(n);
    }
  }
  kpumxulk(g);
  return rc != 0 ? fail(errhp, rc) : 0;
}

int32_t set_complex(void *h, void *valuep, uint32_t, uint32_t attr, kpdErr *errhp) {
  kpdCoh *coh = static_cast<kpdCoh *>(h);
  switch (attr) {
    case 52:
      // The level can be set only while the component list is empty; after that the call fails
      // with KPU_E_ATTR.
      if (coh->CodList_kpdCoh != nullptr) return fail(errhp, KPU_E_ATTR);
      coh->CorLvl_kpdCoh = take<uint32_t>(valuep);
      return 0;
    case 53:
      if (take<uint8_t>(valuep) != 0) {
        coh->Gen_kpdCoh.Flags_kpdGH |= KPU_COH_FLAG53;
      } else {
        coh->Gen_kpdCoh.Flags_kpdGH &= ~KPU_COH_FLAG53;
      }
      return 0;
    default:
      return fail(errhp, KPU_E_ATTR);
  }
}

// Works directly on the locator's bytes and never reads the value, which is why kpusattr lets a
// null one through for LOB locators.
int32_t set_lob(void *h, void *, uint32_t, uint32_t attr, kpdErr *errhp) {
  auto *loc = static_cast<uint8_t *>(h);
  switch (attr) {
    case 3:
      loc[KPU_LOC_FLAGBYTE] &= static_cast<uint8_t>(~KPU_LOC_EMPTY);
      return 0;
    case 45:
      // Clearing must come before the flags are set, or it would wipe them. Whatever the locator
      // referred to before is lost, and KOLL_LOB_SIZE bytes must belong to it.
      memset(loc, 0, KOLL_LOB_SIZE);
      loc[KPU_LOC_FLAGBYTE] |= KPU_LOC_INIT | KPU_LOC_EMPTY;
      return 0;
    default:
      return fail(errhp, KPU_E_ATTR);
  }
}

int32_t set_component(void *h, void *valuep, uint32_t, uint32_t attr, kpdErr *errhp) {
  kpdCod *cod = static_cast<kpdCod *>(h);
  switch (attr) {
    case 50: {
      // The component's type reference is the given type's object id,
      // which the object layer reports for a cached type descriptor.
      const kooosc *v = nullptr;
      vtuenv *oenv = kpuobjenv(cod->Parent_kpdCod, &v);
      if (oenv == nullptr) return fail(errhp, KPU_E_NOOBJECTS);
      const uint8_t *oid = nullptr;
      uint16_t oidlen = 0;
      uint16_t version = 0;
      if (v->kokogtv(oenv, valuep, &oid, &oidlen, &version, errhp, nullptr, nullptr) != 0) return KPU_ERROR;
      // Reached only when the lookup succeeded, so a failed call keeps the previous reference.
      // Zeroing first pads an object id shorter than KPU_TYPREF_SIZE; a longer one is cut, and a
      // null one leaves the reference all zero.
      memset(cod->typref_kpdCod, 0, KPU_TYPREF_SIZE);
      if (oid != nullptr) memcpy(cod->typref_kpdCod, oid, oidlen < KPU_TYPREF_SIZE ? oidlen : KPU_TYPREF_SIZE);
      return 0;
    }
    case 51:
      cod->level_kpdCod = take<uint32_t>(valuep);
      return 0;
    default:
      return fail(errhp, KPU_E_ATTR);
  }
}

int32_t set_enq(void *h, void *valuep, uint32_t length, uint32_t attr, kpdErr *errhp) {
  kpdEnqOpt *d = static_cast<kpdEnqOpt *>(h);
  switch (attr) {
    case 47: d->Visibility_kpdEnqOpt = take<int32_t>(valuep); return 0;
    // The descriptor keeps the caller's pointer, so the message id must outlive its use. Length 0
    // clears it, but valuep must still be non-null because kpusattr refuses a null value first.
    case 48: d->Relativemsgid_kpdEnqOpt = length != 0 ? static_cast<kolraw *>(valuep) : nullptr; return 0;
    case 49: d->Seqdevn_kpdEnqOpt = take<int32_t>(valuep); return 0;
    default: return fail(errhp, KPU_E_ATTR);
  }
}

// Names and correlations are copied into buffers inside the descriptor, so the caller may reuse
// its memory afterwards. The message id of attribute 54 is kept by pointer, and length 0 clears
// it. A text that is too long leaves the old text and length untouched.
int32_t set_deq(void *h, void *valuep, uint32_t length, uint32_t attr, kpdErr *errhp) {
  kpdDeqOpt *d = static_cast<kpdDeqOpt *>(h);
  int32_t rc = 0;
  switch (attr) {
    case 47: d->Visibility_kpdDeqOpt = take<int32_t>(valuep); break;
    case 50:
      rc = set_fixed_text(d->Consumer_kpdDeqOpt, KPU_AQ_NAME_SIZE, &d->LenConsumer_kpdDeqOpt, valuep, length);
      break;
    case 51: d->DeqMode_kpdDeqOpt = take<int32_t>(valuep); break;
    case 52: d->Navigation_kpdDeqOpt = take<int32_t>(valuep); break;
    case 53: d->Wait_kpdDeqOpt = take<int32_t>(valuep); break;
    case 54: d->Msgid_kpdDeqOpt = length != 0 ? static_cast<kolraw *>(valuep) : nullptr; break;
    case 58:
      rc = set_fixed_text(d->Correlation_kpdDeqOpt, KPU_AQ_CORR_SIZE, &d->LenCorrelation_kpdDeqOpt, valuep,
                          length);
      break;
    default: rc = KPU_E_ATTR; break;
  }
  return rc != 0 ? fail(errhp, rc) : 0;
}

int32_t set_msgprop(void *h, void *valuep, uint32_t length, uint32_t attr, kpdErr *errhp) {
  kpdMsgProp *d = static_cast<kpdMsgProp *>(h);
  int32_t rc = 0;
  switch (attr) {
    case 55: d->Priority_kpdMsgProp = take<int32_t>(valuep); break;
    case 56: d->Delay_kpdMsgProp = take<int32_t>(valuep); break;
    case 57: d->Expiration_kpdMsgProp = take<int32_t>(valuep); break;
    case 58:
      rc = set_fixed_text(d->Correlation_kpdMsgProp, KPU_AQ_CORR_SIZE, &d->LenCorrelation_kpdMsgProp, valuep,
                          length);
      break;
    case 60:
      // Here length counts agents, not bytes. Three recipients copy three pointers, 24 bytes where
      // pointers take 8. The agent descriptors themselves are not copied, so they must live as
      // long as the list is used. A length of 0 empties the list.
      if (length > KPU_AQ_RECIPIENTS) {
        rc = KPU_E_TOOLONG;
        break;
      }
      memcpy(d->Recipients_kpdMsgProp, valuep, static_cast<size_t>(length) * sizeof(kpdAgent *));
      d->NumRecipients_kpdMsgProp = length;
      break;
    case 61:
      rc = set_fixed_text(d->ExceptionQ_kpdMsgProp, KPU_AQ_EXCQ_SIZE, &d->LenExceptionQ_kpdMsgProp, valuep,
                          length);
      break;
    default: rc = KPU_E_ATTR; break;
  }
  return rc != 0 ? fail(errhp, rc) : 0;
}

// Name and address are copied with their lengths, each against its own buffer size; the protocol
// is a single byte.
int32_t set_agent(void *h, void *valuep, uint32_t length, uint32_t attr, kpdErr *errhp) {
  kpdAgent *d = static_cast<kpdAgent *>(h);
  int32_t rc = 0;
  switch (attr) {
    case 64: rc = set_fixed_text(d->Name_kpdAgent, KPU_AQ_NAME_SIZE, &d->LenName_kpdAgent, valuep, length); break;
    case 65:
      rc = set_fixed_text(d->Address_kpdAgent, KPU_AQ_ADDR_SIZE, &d->LenAddress_kpdAgent, valuep, length);
      break;
    case 66: d->Protocol_kpdAgent = take<uint8_t>(valuep); break;
    default: rc = KPU_E_ATTR; break;
  }
  return rc != 0 ? fail(errhp, rc) : 0;
}


// The writer of each type code; null: the type has no attributes to write.
setfn writer(uint32_t type) {
  // Result sets, snapshots and row ids can pass valid_for yet have no entry here, so kpusattr
  // answers them with KPU_E_HTYPE. A new type needs both an entry here and a check in valid_for
  // that suits the cast its writer makes.
  switch (type) {
    case KPU_HTYPE_ENV: return set_env;
    case KPU_HTYPE_SVCCTX: return set_svc;
    case KPU_HTYPE_STMT: return set_stmt;
    case KPU_HTYPE_BIND: return set_bind;
    case KPU_HTYPE_DEFINE: return set_define;
    case KPU_HTYPE_DESCRIBE: return set_describe;
    case KPU_HTYPE_SERVER: return set_server;
    case KPU_HTYPE_SESSION: return set_session;
    case KPU_HTYPE_TRANS: return set_trans;
    case KPU_HTYPE_COMPLEXOBJ: return set_complex;
    case KPU_DTYPE_LOB: return set_lob;
    case KPU_DTYPE_COMPLEXOBJCOMP: return set_component;
    case KPU_DTYPE_AQENQ_OPTIONS: return set_enq;
    case KPU_DTYPE_AQDEQ_OPTIONS: return set_deq;
    case KPU_DTYPE_AQMSG_PROPERTIES: return set_msgprop;
    case KPU_DTYPE_AQAGENT: return set_agent;
    default: return nullptr;
  }
}

}  // namespace

// The character set of the environment's language (form 1) or national
// language (form 2) handle; 0 when it has none.
extern "C" uint16_t kpu_env_charset(kpdEnv *env, uint8_t form) {
  const lxhnd *lh = form == 2 ? env->nlxh_kpdEnv : env->lxh_kpdEnv;
  if (lh == nullptr) return 0;
  // The lookup works on the environment's shared glo_kpdEnv area, so it runs between kpummlck and
  // kpummulk. set_charset calls in while holding a bind's or define's mutex, so that mutex is
  // taken before this lock.
  kpummlck();
  const int32_t id = lxhcsn(lh, &env->glo_kpdEnv);
  kpummulk();
  // An id outside 1 to 65535 becomes 0 instead of being cut to 16 bits; 70000 would otherwise turn
  // into 4464, a different character set.
  return id > 0 && id <= UINT16_MAX ? static_cast<uint16_t>(id) : 0;
}

extern "C" int32_t kpusattr(void *h, uint32_t type, void *valuep, uint32_t length, uint32_t attr,
                            kpdErr *errhp) {
  // The error handle is checked first because every later failure is recorded in it. If it is not
  // valid, the return code is all the program gets.
  if (!kpuhvld(errhp, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  // A null value is refused, except on a LOB locator, for the non-blocking
  // switch, and for a bind's format descriptor (which a null value drops).
  const bool null_ok = type == KPU_DTYPE_LOB || attr == 3 || (type == KPU_HTYPE_BIND && attr == 39);
  if (valuep == nullptr && !null_ok) return fail(errhp, KPU_E_ATTR);
  // The writers cast h without looking at it again, so this check has to come before the dispatch.
  // A mismatch is reported by the return code only.
  if (!valid_for(h, type)) return KPU_INVALID_HANDLE;
  const setfn fn = writer(type);
  if (fn == nullptr) return fail(errhp, KPU_E_HTYPE);
  return fn(h, valuep, length, attr, errhp);
}
