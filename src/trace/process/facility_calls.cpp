// epc_init and epc_drop_fac.
#include "trace/process/facility_calls.h"

#include "core/os/os_services.h"
#include "trace/active/active_collections.h"

namespace {

// The switch is set by epc_init alone, from "EPC_DISABLED" holding exactly
// "TRUE".
bool disabled_by_environment() {
  char value[EPC_DISABLED_MAX];
  slerc err{};
  const ptrdiff_t n = slctbev(&err, "EPC_DISABLED", sizeof "EPC_DISABLED" - 1, value, sizeof value, 0);
  // The length is checked first, so the comparison needs no terminator and a longer value starting
  // with TRUE does not count.
  return n == 4 && memcmp(value, "TRUE", 4) == 0;
}

// The argument checks of epc_init before anything is touched: 0 or a status.
int32_t check_arguments(uint32_t facnum, const char *factext, const char *regtext,
                        const uint32_t *callerbuf, uint32_t **retbuf, uint32_t maxevent,
                        uint32_t buftype) {
  if (facnum == 0 || facnum > EPCRID_FACNUM_MAX) return EPC_ST_FACNUM;
  if (factext == nullptr || factext[0] == '\0') return EPC_ST_FACTEXT;
  // Looking at one character past the limit is enough to tell a text that is too long, without
  // scanning the rest of it.
  if (strnlen(factext, EPC_FACTEXT_MAX + 1) > EPC_FACTEXT_MAX) return EPC_ST_FACTEXT_LONG;
  if (regtext != nullptr && strnlen(regtext, EPC_REGTEXT_MAX + 1) > EPC_REGTEXT_MAX)
    return EPC_ST_REGTEXT;
  if (maxevent == 0 || maxevent > EPC_MAX_EVENT) return EPC_ST_MAXEVENT;
  switch (buftype) {
    case EPC_BUF_NONE:
      return 0;
    case EPC_BUF_CALLER:
      return callerbuf == nullptr ? EPC_ST_NOBUF : 0;
    case EPC_BUF_LIBRARY:
      return retbuf == nullptr ? EPC_ST_NORETURN : 0;
    default:
      return EPC_ST_BUFTYPE;
  }
}

// Removes the node of handle from the init list and returns it (none when
// the handle is not there).
epcinitnode *unlink_node(epcusrprc *prc, uint32_t handle) {
  // Walks the links rather than the nodes, so removing the first node needs no special case.
  for (epcinitnode **p = &prc->initlist; *p != nullptr; p = &(*p)->next) {
    if ((*p)->handle != handle) continue;
    epcinitnode *node = *p;
    *p = node->next;
    return node;
  }
  return nullptr;
}

// The node's next must already be null, since it becomes the end of the list.
void append_node(epcusrprc *prc, epcinitnode *node) {
  epcinitnode **p = &prc->initlist;
  while (*p != nullptr) p = &(*p)->next;
  *p = node;
}

// A failure after the record was taken: everything this process holds in
// trace collection goes, and the status is returned.
int32_t fail_with_exit(int32_t rc) {
  epc_exit_handler();
  return rc;
}

}  // namespace

extern "C" int32_t epc_init(uint32_t version, uint32_t prodid, uint32_t facnum,
                            const char *factext, const char *regtext, uint32_t *callerbuf,
                            uint32_t **retbuf, uint32_t maxevent, uint32_t buftype, uint32_t,
                            uint32_t, uint32_t, uint32_t, uint32_t *handle) {
  if (version != EPC_VERSION) return EPC_ST_VERSION;
  if (handle == nullptr) return EPC_ST_HANDLE;
  // The caller must clear the handle first, so one still in use is not overwritten.
  if (*handle != 0) return EPC_ST_HANDLE_SET;
  int32_t rc = check_arguments(facnum, factext, regtext, callerbuf, retbuf, maxevent, buftype);
  if (rc != 0) return rc;
  const bool has_regid = regtext != nullptr && regtext[0] != '\0';
  // Checked after the arguments but before the process block is set up, so a disabled process
  // still gets argument errors and takes no facility record.
  if (disabled_by_environment()) {
    epcset_disabled();
    return EPC_ST_DISABLED;
  }
  if (epc__usrprc_ptr == nullptr || epc__usrprc_ptr->pid == 0) {
    rc = epcinit_process_block();
    if (rc != 0) return rc;
  }
  epcusrprc *prc = epc__usrprc_ptr;

  uint8_t *rec = nullptr;
  epcstatvec *sv = epcfac_add(prc->fac, &rec);
  if (sv != nullptr) {
    epcstat_free(sv);
    epc_exit_handler();
    *handle = 0;
    return EPCFAC_ST_ADD;
  }
  epcfacrec *f = reinterpret_cast<epcfacrec *>(rec);
  // The offset, not the pointer, identifies the record from here on: rec may be moved by a remap,
  // while off serves as handle, list key and argument for reading it again.
  const uint32_t off = epcget32(f->offset);
  epcput32(f->prodid, prodid);
  epcput32(f->facnum, facnum);
  epcput16(f->maxevent, static_cast<uint16_t>(maxevent));
  memset(f->factext, 0, sizeof f->factext);
  // check_arguments has bounded the length, and the memset above clears the rest of the field.
  memcpy(f->factext, factext, strlen(factext));
  f->seenchange = 0;
  epcput32(f->pid, prc->pid);
  memcpy(f->login, prc->login, sizeof f->login);
  f->buftype = static_cast<uint8_t>(buftype);
  *handle = off;

  uint32_t *evbuf = nullptr;
  if (buftype == EPC_BUF_CALLER) {
    evbuf = callerbuf;
  } else if (buftype == EPC_BUF_LIBRARY) {
    evbuf = static_cast<uint32_t *>(epcmem_alloc(EPC_EVBUF_WORDS * sizeof(uint32_t)));
    if (evbuf == nullptr) return EPC_ST_NOMEM;
    *retbuf = evbuf;
  }
  // Used on failures before the node joins the init list, while this call alone holds the buffer.
  // A caller's own buffer is not freed here.
  auto release_own_buffer = [&] {
    if (buftype == EPC_BUF_LIBRARY) {
      epcmem_free(evbuf);
      *retbuf = nullptr;
    }
  };
  if ((sv = epcfac_update(prc->fac, rec)) != nullptr) {
    epcstat_free(sv);
    release_own_buffer();
    return fail_with_exit(EPCFAC_ST_UPDATE);
  }
  if (has_regid) {
    // Each registry step may remap facility.dat: the record is read again.
    uint32_t head = 0, detoff = 0;
    uint8_t *det = nullptr;
    sv = epcrid_add_regid(prc->rid, off, &head, 0, 0, prodid, facnum, regtext, &detoff, &det);
    if (sv == nullptr) sv = epcfac_read(prc->fac, off, &rec);
    if (sv != nullptr) {
      epcstat_free(sv);
      release_own_buffer();
      return fail_with_exit(EPCRID_ST_STORE);
    }
    // The old f may point into a mapping that is gone, so it is rebuilt from the fresh rec before
    // the registration offsets are stored.
    f = reinterpret_cast<epcfacrec *>(rec);
    epcput32(f->head, head);
    epcput32(f->detail, detoff);
    if ((sv = epcfac_update(prc->fac, rec)) != nullptr) {
      epcstat_free(sv);
      release_own_buffer();
      return fail_with_exit(EPCFAC_ST_UPDATE);
    }
  }
  epcinitnode *node = static_cast<epcinitnode *>(epcmem_alloc(sizeof(epcinitnode)));
  if (node == nullptr) {
    release_own_buffer();
    return EPC_ST_NOMEM;
  }
  node->handle = off;
  node->evbuf = evbuf;
  node->buftype = static_cast<uint8_t>(buftype);
  // From here on the init list holds the buffer and the exit handler frees it, so a later failure
  // must not call release_own_buffer, which would free it twice.
  append_node(prc, node);
  if ((sv = epcccst_fac_col(handle, prc)) != nullptr) {
    // The exit handler releases the buffer with the facility: the caller
    // must not keep its address.
    if (buftype == EPC_BUF_LIBRARY) *retbuf = nullptr;
    return fail_with_exit(epcstat_take(sv));
  }
  return 0;
}

extern "C" int32_t epc_drop_fac(uint32_t version, uint32_t, uint32_t, const char *,
                                uint32_t *handle) {
  if (version != EPC_VERSION) return EPC_ST_VERSION;
  epcusrprc *prc = epc__usrprc_ptr;
  if (prc == nullptr) return EPC_ST_NOBLOCK;
  if (handle == nullptr || *handle == 0) return EPC_ST_HANDLE;
  const uint32_t h = *handle;
  uint8_t *rec = nullptr;
  epcstatvec *sv = epcfac_read(prc->fac, h, &rec);
  if (sv != nullptr) return epcstat_take(sv);
  uint32_t head = epcget32(reinterpret_cast<epcfacrec *>(rec)->head);
  if (head != 0) {
    if ((sv = epcrid_del_all_regid(prc->rid, h, &head)) != nullptr) return epcstat_take(sv);
    // Read again because deleting registrations may have moved the mapping; the old rec must not
    // be written through.
    if ((sv = epcfac_read(prc->fac, h, &rec)) != nullptr) return epcstat_take(sv);
    epcput32(reinterpret_cast<epcfacrec *>(rec)->head, 0);
    epcput32(reinterpret_cast<epcfacrec *>(rec)->detail, 0);
  }
  sv = epccccan_fac_col(rec, prc, 1);
  // The buffer the library allocated goes with the record, either way; the
  // facility leaves the init list only when it left its collections.
  for (epcinitnode *n = prc->initlist; n != nullptr; n = n->next) {
    if (n->handle != h || n->buftype != EPC_BUF_LIBRARY) continue;
    epcmem_free(n->evbuf);
    // If the node stays on the list after a failure below, the null pointer and changed type keep
    // a repeated drop from freeing the buffer again.
    n->evbuf = nullptr;
    n->buftype = EPC_BUF_NONE;
  }
  if (sv != nullptr) {
    // The record is deleted even so, but the status of that is discarded: the caller gets the
    // first failure, the one from leaving the collections.
    epcstat_free(epcfac_delete(prc->fac, h));
    return epcstat_take(sv);
  }
  // Only the node is left to free, its library buffer having gone in the loop above.
  epcmem_free(unlink_node(prc, h));
  return epcstat_take(epcfac_delete(prc->fac, h));
}
