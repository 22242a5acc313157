// The cleanup thread: every 300 seconds it looks at each SQL thread's kept
// connection. An idle connection is logged off at the second round after its
// last request (300 to 600 seconds idle); an idle one with a debug session
// after 12 rounds, its session reset first, or as an idle connection when no
// request has used the session; a debug session whose request has run for
// 24 rounds is cleaned up from a connection of its own.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gateway/gateway_database.h"
#include "gateway/listener/listener.h"

namespace {

const int32_t kIdleDebugRounds = 11;  // an idle debug session goes after 12 rounds
const int32_t kBusyDebugRounds = 23;  // a running one is cleaned up after 24

int32_t rounds(wwwdbctx *db) { return __atomic_load_n(&db->idlerounds, __ATOMIC_SEQ_CST); }
void set_rounds(wwwdbctx *db, int32_t n) { __atomic_store_n(&db->idlerounds, n, __ATOMIC_SEQ_CST); }

// What cleaning a debug session up needs of its connection, copied while
// mtxDispatch is held: the clean-up logs on by itself, which may take long,
// and must not hold up dispatching meanwhile.
wwwdbctx *session_copy(const wwwdbctx *db) {
  wwwdbctx *copy = static_cast<wwwdbctx *>(calloc(1, sizeof(wwwdbctx)));
  if (copy == nullptr) return nullptr;
  memcpy(copy->dadname, db->dadname, sizeof copy->dadname);
  memcpy(copy->user, db->user, sizeof copy->user);
  memcpy(copy->password, db->password, sizeof copy->password);
  memcpy(copy->logon, db->logon, sizeof copy->logon);
  memcpy(copy->connect, db->connect, sizeof copy->connect);
  memcpy(copy->debugid, db->debugid, sizeof copy->debugid);
  return copy;
}

void *cleanup_proc(void *arg) {
  swwwlthd *self = static_cast<swwwlthd *>(arg);
  wwwlctx *lctx = self->lctx;
  swwwlfm_FormatMessage(lctx, self, 5, "Cleanup thread  has handle %lu  ",
                        static_cast<unsigned long>(swwwccti_CurrentThreadId()));
  while (!self->stop) {
    // A round lasts 300 seconds; a stop ends the wait at once.
    if (swwwcwet_WaitForEventTimed(self->wake, 300000) || self->stop) continue;
    swwwlcr_CleanupRound(lctx);
  }
  swwwcam_AcquireMutex(mtxDispatch);
  lctx->pool.cleanup = nullptr;
  swwwcrm_ReleaseMutex(mtxDispatch);
  swwwldt_DeleteThread(self);
  __atomic_sub_fetch(&lctx->pool.ncleanup, 1, __ATOMIC_SEQ_CST);
  return nullptr;
}

}  // namespace

extern "C" void swwwlcr_CleanupRound(wwwlctx *lctx) {
  std::vector<wwwdbctx *> hung;
  swwwcam_AcquireMutex(mtxDispatch);
  for (swwwldadgroup *g = lctx->pool.groups; g != nullptr; g = g->next) {
    for (swwwlthd *t = g->threads; t != nullptr; t = t->next) {
      wwwdbctx *db = t->dbctx;
      if (db == nullptr) continue;
      bool busy = t->busy.load() != 0;
      bool debugging = __atomic_load_n(&db->debugging, __ATOMIC_SEQ_CST) != 0;
      if (!busy && db->loggedon && !debugging) {
        if (rounds(db) > 0) {
          swwwllo_LogOff(db);
          set_rounds(db, 0);
        } else {
          set_rounds(db, 1);
        }
      } else if (!busy && db->loggedon) {
        // A session that no request has used since it was taken holds its
        // connection no longer than an idle connection is kept: asking for
        // sessions does not use up the DAD's connections for an hour.
        const int32_t limit = t->debugused ? kIdleDebugRounds : 0;
        if (rounds(db) > limit) {
          wwwdrds_ResetDebugSession(db);
          swwwllo_LogOff(db);
          db->debugging = 0;
          set_rounds(db, 0);
        } else {
          set_rounds(db, rounds(db) + 1);
        }
      } else if (busy && debugging) {
        // The request still runs (a debugger holds it): its session is
        // cleaned up from outside, and the connection is no longer one of a
        // debug session.
        if (rounds(db) > kBusyDebugRounds) {
          wwwdbctx *copy = session_copy(db);
          if (copy != nullptr) {
            hung.push_back(copy);
            __atomic_store_n(&db->debugging, 0, __ATOMIC_SEQ_CST);
            set_rounds(db, 0);
          }
        } else {
          set_rounds(db, rounds(db) + 1);
        }
      }
    }
  }
  swwwcrm_ReleaseMutex(mtxDispatch);
  for (wwwdbctx *copy : hung) {
    wwwdcds_CleanupDebugSession(copy);
    free(copy);
  }
}

extern "C" int swwwlsct_StartCleanupThread(wwwlctx *lctx) {
  swwwlthd *t = swwwlnt_NewThread(lctx, WWWL_KIND_CLEANUP, 0);
  if (t == nullptr) return 0;
  t->busy = 1;
  lctx->pool.cleanup = t;
  lctx->pool.ncleanup = 1;
  if (!swwwcct_CreateThread(cleanup_proc, t)) {
    lctx->pool.cleanup = nullptr;
    lctx->pool.ncleanup = 0;
    swwwldt_DeleteThread(t);
    return 0;
  }
  return 1;
}
