// The process block, the disabled switch and the exit handler.
#include "trace/process/process_block.h"

#include <signal.h>

#include <atomic>

#include "core/signals/signal_registry.h"
#include "trace/active/active_collections.h"

// Sets up the process's block on first need and takes it apart at exit. Setup fills in the
// identity, points the block at the shared registry contexts and registers the exit handler. That
// handler walks the init list through drop_facility while the registries are still open, next
// stops the remaining collections, and only then closes the registries and frees the block. The
// disabled switch stands apart from the block and outlives it.
epcusrprc *epc__usrprc_ptr = nullptr;

namespace {

// Relaxed ordering is enough because the flag publishes no other data.
std::atomic<bool> disabled{false};

// Removes what one facility registered here left in the registries, when
// its record is still this process's.
void drop_facility(epcusrprc *prc, const epcinitnode *node) {
  uint8_t *rec = nullptr;
  epcstatvec *sv = epcfac_read(prc->fac, node->handle, &rec);
  if (sv != nullptr) {
    epcstat_free(sv);
    return;
  }
  epcfacrec *f = reinterpret_cast<epcfacrec *>(rec);
  // A handle is only an offset, so the record there may have gone to another owner since; marker
  // and process id must both match before anything is removed.
  if (epcget32(f->marker) != EPCFAC_INUSE || epcget32(f->pid) != prc->pid) return;
  uint32_t head = epcget32(f->head);
  if (head != 0) {
    sv = epcrid_del_all_regid(prc->rid, node->handle, &head);
    if (sv == nullptr && epcfac_read(prc->fac, node->handle, &rec) == nullptr) {
      epcput32(reinterpret_cast<epcfacrec *>(rec)->head, 0);
      epcput32(reinterpret_cast<epcfacrec *>(rec)->detail, 0);
    }
    epcstat_free(sv);
  }
  if ((sv = epcfac_read(prc->fac, node->handle, &rec)) == nullptr)
    sv = epccccan_fac_col(rec, prc, 1);
  // Failures are freed and passed over, since an exit handler has no caller to report to; the
  // record's deletion is still tried.
  epcstat_free(sv);
  epcstat_free(epcfac_delete(prc->fac, node->handle));
}

}  // namespace

extern "C" int32_t epcdisabled(void) { return disabled.load(std::memory_order_relaxed) ? 1 : 0; }

extern "C" void epcset_disabled(void) { disabled.store(true, std::memory_order_relaxed); }

extern "C" int32_t epcinit_process_block(void) {
  if (epc__usrprc_ptr == nullptr) {
    epcusrprc *prc = static_cast<epcusrprc *>(epcmem_alloc(sizeof(epcusrprc)));
    if (prc == nullptr) return EPC_ST_NOMEM;
    epc__usrprc_ptr = prc;
  }
  epcusrprc *prc = epc__usrprc_ptr;
  if (sepcoget_host(prc->host, sizeof prc->host) != 0) return EPC_ST_HOST;
  prc->pid = sepcoget_pid();
  sepcoget_login(prc->login);
  // The block only points to these process-wide contexts, so exit closes them but does not free
  // them.
  prc->col = &epcgcol;
  prc->rid = &epcgrid;
  prc->fac = &epcgfac;
  sepceatexit(epc_exit_handler);
  return 0;
}

extern "C" void epc_exit_handler(void) {
  epcusrprc *prc = epc__usrprc_ptr;
  // The pointer is cleared at the end, so a second run stops here.
  if (prc == nullptr) return;
  // The facilities registered here, their ids and collections.
  for (epcinitnode *node = prc->initlist; node != nullptr;) {
    epcinitnode *next = node->next;
    drop_facility(prc, node);
    // A type 1 buffer belongs to the caller and stays allocated.
    if (node->buftype == 2) epcmem_free(node->evbuf);
    epcmem_free(node);
    node = next;
  }
  prc->initlist = nullptr;
  // The collections this process writes to, and the records of ended
  // processes.
  for (uint32_t i = 0; i < EPC_ACTIVE_SLOTS; ++i) {
    if (prc->actcol[i] != nullptr) epcstat_free(epcccpstop_collection(prc, prc->actid[i], 0));
  }
  epcstat_free(epccolpurge(prc->col, prc->fac, prc->rid));
  sslcsig(SIGCHLD, SSLSIG_IGN);
  if (prc->rid != nullptr && prc->rid->reg.fh != nullptr) epcstat_free(epcrid_close(prc->rid));
  if (prc->col != nullptr && prc->col->fh != nullptr) epcstat_free(epccol_close(prc->col));
  if (prc->fac != nullptr && prc->fac->fh != nullptr) epcstat_free(epcfac_close(prc->fac));
  for (epccfcb *cb = prc->callbacks; cb != nullptr;) {
    epccfcb *next = cb->next;
    epcmem_free(cb);
    cb = next;
  }
  for (struct epctaskblk *&block : prc->tasks) {
    epcmem_free(block);
    block = nullptr;
  }
  epcmem_free(prc);
  epc__usrprc_ptr = nullptr;
}
