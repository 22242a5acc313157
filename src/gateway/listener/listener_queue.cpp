// The request queue and pagegate's threads: dispatchers read each request
// and hand it to a file thread (static files) or to an SQL thread of the DAD
// it names (one kept database connection per SQL thread); the cleanup thread
// logs idle connections off.
//
// Locks: mtxReqQueue (the incoming queue and the request counter) is always
// taken before mtxDispatch (requeue list, thread lists, DAD groups, hand-over,
// and every log-off of a connection by a thread other than its owner).
#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gateway/error_pages.h"
#include "gateway/gateway_config.h"
#include "gateway/listener/listener.h"
#include "morvex/cursor.h"

namespace {

void *dispatcher_proc(void *arg);
void *file_proc(void *arg);
void *sql_proc(void *arg);
void *cleanup_proc(void *arg);

int32_t level(const wwwlctx *lctx) { return lctx->cfg != nullptr ? lctx->cfg->loglevel : 0; }

void log_off(wwwdbctx *db) {
  if (db == nullptr || !db->loggedon) return;
  oclose(&db->cda);
  ologof(&db->lda);
  db->loggedon = 0;
}

void free_node(swwwlnode *node) {
  if (node->host != nullptr) {
    if (!node->host->closed && node->host->sock >= 0) {
      swwwlsc_SClose(node->host);
    }
    wwwlfwc_FreeZhvContext(node->host);
  } else if (node->sock >= 0) {
    shutdown(node->sock, SHUT_WR);
    close(node->sock);
  }
  free(node);
}

// Hands the node to an idle worker; the caller holds mtxDispatch.
void hand_over(swwwlthd *worker, swwwlnode *node) {
  node->host->thread = worker;
  worker->node = node;
  node->dispatched = 1;
  worker->host = node->host;
  worker->busy = 1;
  swwwcse_SetEvent(worker->wake);
}

bool start(swwwlthd *t, swwwcproc proc) {
  if (swwwcct_CreateThread(proc, t)) return true;
  swwwldt_DeleteThread(t);
  return false;
}

swwwlthd *find_file_thread(wwwlctx *lctx, swwwlnode *node) {
  swwwlpool &pool = lctx->pool;
  swwwcam_AcquireMutex(mtxDispatch);
  swwwlthd *worker = nullptr, *tail = nullptr;
  for (swwwlthd *t = pool.files; t != nullptr; t = t->next) {
    if (!t->busy && worker == nullptr) worker = t;
    tail = t;
  }
  if (worker == nullptr && pool.nfiles < lctx->cfg->filethreads) {
    swwwlthd *t = swwwlnt_NewThread(lctx, WWWL_KIND_FILE, tail != nullptr ? tail->number + 1 : 0);
    if (t != nullptr) {
      t->busy = 1;
      hand_over(t, node);
      if (start(t, file_proc)) {
        if (tail != nullptr) tail->next = t; else pool.files = t;
        ++pool.nfiles;
        swwwcrm_ReleaseMutex(mtxDispatch);
        return t;
      }
      node->dispatched = 0;
      node->host->thread = nullptr;
    }
  }
  if (worker != nullptr) hand_over(worker, node);
  swwwcrm_ReleaseMutex(mtxDispatch);
  return worker;
}

swwwlthd *find_sql_thread(wwwlctx *lctx, swwwlnode *node) {
  ZhvContext *host = node->host;
  wwwctx *gw = lctx->mainhost != nullptr ? lctx->mainhost->gateway : nullptr;
  int32_t dad = -1, redirect = 0;
  char *target = nullptr;
  if (gw == nullptr || !wwwlgdi_GetDadIndex(host, gw->cfg, &dad, &redirect, &target)) {
    wwwusep_SimpleErrorPage(host, 404, nullptr);
    node->abandoned = 1;
    return nullptr;
  }
  if (redirect) {
    if (target != nullptr) wwwlrhr_ReturnHTTPRedirect(host, target, 0);
    free(target);
    node->abandoned = 1;
    return nullptr;
  }
  const wwwdad &d = gw->cfg->dads[dad];
  const char *name = d.values[WWWDAD_NAME];
  const char *user = d.values[WWWDAD_USERNAME];
  const char *password = d.values[WWWDAD_PASSWORD];
  if (user == nullptr || password == nullptr) {
    user = host->user;
    password = host->password;
  }
  char debugid[31] = "";
  bool debug = wwwugds_GetDebugSession(host, debugid, sizeof debugid) != 0;

  swwwlpool &pool = lctx->pool;
  swwwcam_AcquireMutex(mtxDispatch);
  swwwldadgroup *group = nullptr, *last = nullptr;
  for (swwwldadgroup *g = pool.groups; g != nullptr; g = g->next) {
    if (strcasecmp(g->name, name) == 0) group = g;
    last = g;
  }
  if (group == nullptr) {
    group = static_cast<swwwldadgroup *>(calloc(1, sizeof(swwwldadgroup)));
    if (group == nullptr) {
      swwwcrm_ReleaseMutex(mtxDispatch);
      return nullptr;
    }
    snprintf(group->name, sizeof group->name, "%s", name);
    const char *max = d.values[WWWDAD_CONNMAX];
    group->max = max != nullptr && atoi(max) > 0 ? atoi(max) : 10;
    if (last != nullptr) last->next = group; else pool.groups = group;
  }
  swwwlthd *worker = nullptr, *tail = nullptr;
  if (debug) {
    for (swwwlthd *t = group->threads; t != nullptr; t = t->next) {
      if (!t->busy && t->dbctx != nullptr && t->dbctx->debugging &&
          strcmp(t->dbctx->debugid, debugid) == 0) {
        worker = t;
        break;
      }
    }
    if (worker == nullptr) {
      swwwcrm_ReleaseMutex(mtxDispatch);
      wwwusep_SimpleErrorPage(host, 404, "debug.htm");
      node->abandoned = 1;
      return nullptr;
    }
  }
  if (worker == nullptr && user != nullptr && password != nullptr) {
    for (swwwlthd *t = group->threads; t != nullptr; t = t->next) {
      if (!t->busy && t->dbctx->loggedon && !t->dbctx->debugging &&
          strcasecmp(t->dbctx->user, user) == 0 && strcasecmp(t->dbctx->password, password) == 0) {
        worker = t;
        break;
      }
    }
  }
  if (worker == nullptr) {
    // A thread of the DAD that is logged on as someone else logs off, so
    // that the request logs on with its own credentials.
    for (swwwlthd *t = group->threads; t != nullptr; t = t->next) {
      if (!t->busy && !t->dbctx->debugging) {
        worker = t;
        log_off(t->dbctx);
        break;
      }
    }
  }
  for (swwwlthd *t = group->threads; t != nullptr; t = t->next) tail = t;
  if (worker == nullptr && group->count < group->max) {
    swwwlthd *t = swwwlnt_NewThread(lctx, WWWL_KIND_SQL, tail != nullptr ? tail->number + 1 : 0);
    if (t != nullptr) {
      snprintf(t->dadname, sizeof t->dadname, "%s", group->name);
      t->dbctx = static_cast<wwwdbctx *>(calloc(1, sizeof(wwwdbctx)));
      if (t->dbctx != nullptr) {
        t->busy = 1;
        hand_over(t, node);
        if (start(t, sql_proc)) {
          if (tail != nullptr) tail->next = t; else group->threads = t;
          ++group->count;
          ++pool.nsql;
          swwwcrm_ReleaseMutex(mtxDispatch);
          return t;
        }
        node->dispatched = 0;
        node->host->thread = nullptr;
      } else {
        swwwldt_DeleteThread(t);
      }
    }
  }
  if (worker != nullptr) hand_over(worker, node);
  swwwcrm_ReleaseMutex(mtxDispatch);
  return worker;
}

// Reads the request and picks its worker: 1 handed over, 0 not (the node is
// requeued unless it was marked abandoned).
int dispatch(wwwlctx *lctx, swwwlnode *node, swwwlthd *dispatcher) {
  if (node->attempts == 0 && node->host == nullptr) {
    node->host = wwwlcwc_CreateZhvContext(lctx);
    if (node->host == nullptr) {
      node->abandoned = 1;
      return 0;
    }
    ZhvContext *host = node->host;
    host->sock = node->sock;
    host->fallback = dispatcher;
    char peer[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &node->peer.sin_addr, peer, sizeof peer);
    if (level(lctx) > 4) {
      char when[64] = "";
      swwwlctl_CurrentTimeLocal(host, when, sizeof when);
      swwwlfm_FormatMessage(lctx, dispatcher, 5, "*** Connect from %s at %s", peer, when);
    }
    // A client that sends nothing must not hold a dispatcher for long.
    struct timeval tv = {lctx->cfg->readtimeout, 0};
    setsockopt(host->sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(host->sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const char *only = lctx->cfg->onlyclient;
    if (only != nullptr && strcmp(only, peer) != 0) {
      wwwusep_SimpleErrorPage(host, 403, nullptr);
      node->abandoned = 1;
      return 0;
    }
    wwwliPutEnv(host->env, "REMOTE_HOST", peer);
    wwwliPutEnv(host->env, "REMOTE_ADDR", peer);
    if (!wwwlprl_ProcessRequestLine(host) || !wwwlph_ProcessHeaders(host) ||
        !wwwlcbl_CheckBodyLength(host) || wwwlihp_IsHomePage(host)) {
      node->abandoned = 1;
      return 0;
    }
    host->translated = wwwlgpt_GetPathTranslated(host);
  }
  // Once handed over, the node belongs to the worker, which frees it.
  int32_t id = node->id;
  swwwlthd *worker;
  if (node->host->translated != nullptr) {
    worker = find_file_thread(lctx, node);
    if (worker != nullptr)
      swwwlfm_FormatMessage(lctx, dispatcher, 5, "Found File thread %d for Request %d ", worker->number, id);
  } else {
    worker = find_sql_thread(lctx, node);
    if (worker != nullptr)
      swwwlfm_FormatMessage(lctx, dispatcher, 5, "Found SQL thread %d for Request %d ", worker->number, id);
  }
  if (worker == nullptr) {
    ++node->attempts;
    return 0;
  }
  return 1;
}

swwwlnode *take_requeued(swwwlpool &pool) {
  if (pool.requeue == nullptr) return nullptr;
  swwwcam_AcquireMutex(mtxDispatch);
  swwwlnode *node = pool.requeue;
  if (node != nullptr) {
    pool.requeue = node->next;
    if (pool.requeue == nullptr) pool.requeuetail = nullptr;
    node->next = nullptr;
  }
  swwwcrm_ReleaseMutex(mtxDispatch);
  return node;
}

swwwlnode *take_incoming(swwwlpool &pool) {
  swwwcam_AcquireMutex(mtxReqQueue);
  swwwlnode *node = pool.incoming;
  if (node != nullptr) {
    pool.incoming = node->next;
    if (pool.incoming == nullptr) pool.incomingtail = nullptr;
    node->next = nullptr;
  }
  bool more = pool.incoming != nullptr;
  swwwcrm_ReleaseMutex(mtxReqQueue);
  // The event wakes one dispatcher and remembers only one setting: with more
  // requests waiting, wake a peer so that a slow client here does not hold
  // up the requests queued behind it.
  if (more) swwwcse_SetEvent(evtReqQueue);
  return node;
}

void requeue(wwwlctx *lctx, swwwlnode *node, swwwlthd *dispatcher, bool *skip) {
  swwwlpool &pool = lctx->pool;
  swwwlfm_FormatMessage(lctx, dispatcher, 5, "Request %d is being requeued", node->id);
  swwwcam_AcquireMutex(mtxDispatch);
  node->next = nullptr;
  if (pool.requeuetail != nullptr) pool.requeuetail->next = node; else pool.requeue = node;
  pool.requeuetail = node;
  if (node->requeuer != dispatcher) {
    node->requeuer = dispatcher;
  } else {
    // Second failure in a row here: turn to new requests instead of spinning.
    for (swwwlnode *n = pool.requeue; n != nullptr; n = n->next)
      if (n->requeuer == dispatcher) n->requeuer = nullptr;
    *skip = true;
  }
  swwwcrm_ReleaseMutex(mtxDispatch);
}

void *dispatcher_proc(void *arg) {
  swwwlthd *self = static_cast<swwwlthd *>(arg);
  wwwlctx *lctx = self->lctx;
  swwwlfm_FormatMessage(lctx, self, 5, "Dispatcher thread  %d has handle %lu  ", self->number,
                        static_cast<unsigned long>(swwwccti_CurrentThreadId()));
  while (!self->stop) {
    self->busy = 0;
    swwwcwe_WaitForEvent(evtReqQueue);
    if (self->stop || (stateListener & WWWL_STATE_STOPPING)) continue;
    self->busy = 1;
    bool skip = false;
    for (;;) {
      if (stateListener & WWWL_STATE_STOPPING) break;
      swwwlnode *node = skip ? nullptr : take_requeued(lctx->pool);
      if (node == nullptr) node = take_incoming(lctx->pool);
      if (node == nullptr) break;
      if (dispatch(lctx, node, self)) continue;
      if (node->abandoned) {
        swwwlfm_FormatMessage(lctx, self, 5, "Request %d Abandoned", node->id);
        free_node(node);
        continue;
      }
      requeue(lctx, node, self, &skip);
      if (skip && lctx->pool.incoming == nullptr) break;
    }
  }
  swwwcam_AcquireMutex(mtxDispatch);
  swwwlthd **link = &lctx->pool.dispatchers;
  while (*link != nullptr && *link != self) link = &(*link)->next;
  if (*link == self) *link = self->next;
  swwwcrm_ReleaseMutex(mtxDispatch);
  swwwldt_DeleteThread(self);
  __atomic_sub_fetch(&lctx->pool.ndispatchers, 1, __ATOMIC_SEQ_CST);
  return nullptr;
}

// The request of a worker ends: close, access record, back to idle.
void finish(swwwlthd *self, int32_t id) {
  swwwlsc_SClose(self->host);
  swwwllr_LogRequest(self, id);
  ZhvContext *host = self->host;
  swwwcam_AcquireMutex(mtxDispatch);
  self->host = nullptr;
  self->busy = 0;
  swwwcrm_ReleaseMutex(mtxDispatch);
  wwwlfwc_FreeZhvContext(host);
  swwwcse_SetEvent(evtReqQueue);
}

// Takes the worker's node: its id; the node record goes, the host context stays.
int32_t take_node(swwwlthd *self) {
  swwwlnode *node = self->node;
  self->node = nullptr;
  int32_t id = node->id;
  free(node);
  return id;
}

void unlink_and_delete(swwwlthd *self) {
  wwwlctx *lctx = self->lctx;
  swwwcam_AcquireMutex(mtxDispatch);
  if (self->kind == WWWL_KIND_FILE) {
    swwwlthd **link = &lctx->pool.files;
    while (*link != nullptr && *link != self) link = &(*link)->next;
    if (*link == self) *link = self->next;
    --lctx->pool.nfiles;
  } else {
    for (swwwldadgroup *g = lctx->pool.groups; g != nullptr; g = g->next) {
      swwwlthd **link = &g->threads;
      while (*link != nullptr && *link != self) link = &(*link)->next;
      if (*link == self) {
        *link = self->next;
        --g->count;
      }
    }
    --lctx->pool.nsql;
  }
  swwwcrm_ReleaseMutex(mtxDispatch);
  swwwldt_DeleteThread(self);
}

void *file_proc(void *arg) {
  swwwlthd *self = static_cast<swwwlthd *>(arg);
  wwwlctx *lctx = self->lctx;
  swwwcwe_WaitForEvent(self->wake);
  swwwlfm_FormatMessage(lctx, self, 5, "File thread  %d has handle %lu  ", self->number,
                        static_cast<unsigned long>(swwwccti_CurrentThreadId()));
  while (!self->stop) {
    if (self->host != nullptr) {
      int32_t id = take_node(self);
      ZhvContext *host = self->host;
      swwwlfm_FormatMessage(lctx, self, 3, "\n[request begin]");
      wwwllpi_LogPathInfo(host);
      wwwllm_LogMessage(host, "GET\n", -1);
      // The head and a small file leave in one block.
      wwwluwc_UpdateZhvCtx(host);
      if (!swwwltf_TransmitFile(host, host->translated)) wwwusep_SimpleErrorPage(host, 404, nullptr);
      finish(self, id);
    }
    swwwcwe_WaitForEvent(self->wake);
  }
  unlink_and_delete(self);
  return nullptr;
}

// The gateway request: a request context over the thread's kept database
// connection, Auth, Exec when authorized and the client is still there, Shut.
void other_main(ZhvContext *host) {
  wwwctx *ctx = wwwxcc_CreateContext(host->gateway, host->dbctx);
  if (ctx == nullptr) {
    wwwusep_SimpleErrorPage(host, 500, nullptr);
    return;
  }
  host->gateway = ctx;
  int32_t authorized = 0;
  host->entry.auth(host, ctx, &authorized);
  if (!host->closed && authorized == 1) host->entry.exec(host, ctx);
  host->entry.shut(host, ctx);
  host->gateway = nullptr;
}

void close_dad_connections(swwwlthd *self) {
  wwwlctx *lctx = self->lctx;
  swwwcam_AcquireMutex(mtxDispatch);
  for (swwwldadgroup *g = lctx->pool.groups; g != nullptr; g = g->next) {
    if (strcasecmp(g->name, self->dadname) != 0) continue;
    for (swwwlthd *t = g->threads; t != nullptr; t = t->next) {
      if (!t->busy && t->dbctx != nullptr && !t->dbctx->debugging) log_off(t->dbctx);
    }
  }
  swwwcrm_ReleaseMutex(mtxDispatch);
  self->dbctx->rolledback = 0;
}

void *sql_proc(void *arg) {
  swwwlthd *self = static_cast<swwwlthd *>(arg);
  wwwlctx *lctx = self->lctx;
  swwwcwe_WaitForEvent(self->wake);
  swwwlfm_FormatMessage(lctx, self, 5, "Sql thread  %d has handle %lu  ", self->number,
                        static_cast<unsigned long>(swwwccti_CurrentThreadId()));
  while (!self->stop) {
    if (self->host != nullptr) {
      ZhvContext *host = self->host;
      host->dbctx = self->dbctx;
      int32_t id = take_node(self);
      swwwlfm_FormatMessage(lctx, self, 3, "\n[request begin]");
      swwwlfm_FormatMessage(lctx, self, 5, "Processing request %d  ", id);
      wwwllpi_LogPathInfo(host);
      wwwluwc_UpdateZhvCtx(host);
      other_main(host);
      finish(self, id);
      if (self->dbctx->rolledback) close_dad_connections(self);
      self->dbctx->idlerounds = 0;
    }
    swwwcwe_WaitForEvent(self->wake);
  }
  unlink_and_delete(self);
  return nullptr;
}

void *cleanup_proc(void *arg) {
  swwwlthd *self = static_cast<swwwlthd *>(arg);
  wwwlctx *lctx = self->lctx;
  swwwlfm_FormatMessage(lctx, self, 5, "Cleanup thread  has handle %lu  ",
                        static_cast<unsigned long>(swwwccti_CurrentThreadId()));
  while (!self->stop) {
    // A round lasts 300 seconds; a stop ends the wait at once.
    if (swwwcwet_WaitForEventTimed(self->wake, 300000) || self->stop) continue;
    swwwcam_AcquireMutex(mtxDispatch);
    for (swwwldadgroup *g = lctx->pool.groups; g != nullptr; g = g->next) {
      for (swwwlthd *t = g->threads; t != nullptr; t = t->next) {
        wwwdbctx *db = t->dbctx;
        if (t->busy || db == nullptr || !db->loggedon || db->debugging) continue;
        if (db->idlerounds > 0) {
          log_off(db);
          db->idlerounds = 0;
        } else {
          ++db->idlerounds;
        }
      }
    }
    swwwcrm_ReleaseMutex(mtxDispatch);
  }
  swwwcam_AcquireMutex(mtxDispatch);
  lctx->pool.cleanup = nullptr;
  swwwcrm_ReleaseMutex(mtxDispatch);
  swwwldt_DeleteThread(self);
  __atomic_sub_fetch(&lctx->pool.ncleanup, 1, __ATOMIC_SEQ_CST);
  return nullptr;
}

}  // namespace

extern "C" swwwlthd *swwwlnt_NewThread(wwwlctx *lctx, int32_t kind, int32_t number) {
  swwwlthd *t = static_cast<swwwlthd *>(calloc(1, sizeof(swwwlthd)));
  if (t == nullptr) return nullptr;
  t->kind = kind;
  t->number = number;
  t->lctx = lctx;
  t->wake = swwwcce_CreateEvent();
  if (t->wake == nullptr) {
    free(t);
    return nullptr;
  }
  return t;
}

extern "C" void swwwldt_DeleteThread(swwwlthd *t) {
  if (t == nullptr) return;
  if (t->dbctx != nullptr) {
    log_off(t->dbctx);
    free(t->dbctx);
  }
  swwwcde_DeleteEvent(t->wake);
  swwwlclf_CloseLogFile(t);
  free(t);
}

extern "C" int swwwlqr_QueueRequest(wwwlctx *lctx, int sock, const struct sockaddr_in *peer) {
  swwwlnode *node = static_cast<swwwlnode *>(calloc(1, sizeof(swwwlnode)));
  if (node == nullptr) {
    close(sock);
    return 0;
  }
  node->sock = sock;
  node->peer = *peer;
  swwwcam_AcquireMutex(mtxReqQueue);
  swwwlpool &pool = lctx->pool;
  if (pool.incomingtail != nullptr) pool.incomingtail->next = node; else pool.incoming = node;
  pool.incomingtail = node;
  int32_t id = node->id = ++pool.requests;
  swwwcrm_ReleaseMutex(mtxReqQueue);
  if (level(lctx) >= 5) swwwlfm_FormatMessage(lctx, lctx->mainhost->thread, 5, "Request %d Queued", id);
  swwwcse_SetEvent(evtReqQueue);
  return 1;
}

extern "C" int swwwlsd_StartDispatcher(wwwlctx *lctx) {
  int32_t started = 0;
  swwwlthd *tail = nullptr;
  for (int32_t i = 0; i < lctx->cfg->dispthreads; ++i) {
    swwwlthd *t = swwwlnt_NewThread(lctx, WWWL_KIND_DISPATCHER, i);
    if (t == nullptr) break;
    t->busy = 1;
    swwwcam_AcquireMutex(mtxDispatch);
    if (tail != nullptr) tail->next = t; else lctx->pool.dispatchers = t;
    tail = t;
    __atomic_add_fetch(&lctx->pool.ndispatchers, 1, __ATOMIC_SEQ_CST);
    swwwcrm_ReleaseMutex(mtxDispatch);
    if (!swwwcct_CreateThread(dispatcher_proc, t)) {
      swwwcam_AcquireMutex(mtxDispatch);
      swwwlthd **link = &lctx->pool.dispatchers;
      while (*link != t) link = &(*link)->next;
      *link = nullptr;
      __atomic_sub_fetch(&lctx->pool.ndispatchers, 1, __ATOMIC_SEQ_CST);
      swwwcrm_ReleaseMutex(mtxDispatch);
      swwwldt_DeleteThread(t);
      break;
    }
    ++started;
  }
  return started;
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

extern "C" int swwwlati_AllThreadsIdle(wwwlctx *lctx) {
  for (swwwlthd *t = lctx->pool.files; t != nullptr; t = t->next)
    if (t->busy) return 0;
  for (swwwldadgroup *g = lctx->pool.groups; g != nullptr; g = g->next)
    for (swwwlthd *t = g->threads; t != nullptr; t = t->next)
      if (t->busy) return 0;
  return 1;
}

// Tells every thread to stop and waits (bounded) until all have ended; then
// closes what is left in the queues. 1 when every thread ended.
extern "C" int swwwltat_TerminateAllThreads(wwwlctx *lctx) {
  swwwlpool &pool = lctx->pool;
  int waited_ms = 0;
  const int limit_ms = (lctx->cfg->readtimeout + 20) * 1000;
  for (;;) {
    swwwcam_AcquireMutex(mtxDispatch);
    for (swwwlthd *t = pool.dispatchers; t != nullptr; t = t->next) t->stop = 1;
    for (swwwlthd *t = pool.files; t != nullptr; t = t->next) {
      if (!t->stop) {
        t->stop = 1;
        swwwcse_SetEvent(t->wake);
      }
    }
    for (swwwldadgroup *g = pool.groups; g != nullptr; g = g->next) {
      for (swwwlthd *t = g->threads; t != nullptr; t = t->next) {
        if (!t->stop) {
          t->stop = 1;
          swwwcse_SetEvent(t->wake);
        }
      }
    }
    if (pool.cleanup != nullptr && !pool.cleanup->stop) {
      pool.cleanup->stop = 1;
      swwwcse_SetEvent(pool.cleanup->wake);
    }
    bool done = __atomic_load_n(&pool.ndispatchers, __ATOMIC_SEQ_CST) == 0 && pool.nfiles == 0 &&
                pool.nsql == 0 && __atomic_load_n(&pool.ncleanup, __ATOMIC_SEQ_CST) == 0;
    swwwcrm_ReleaseMutex(mtxDispatch);
    if (done) break;
    if (waited_ms >= limit_ms) return 0;
    swwwcse_SetEvent(evtReqQueue);
    usleep(10000);
    waited_ms += 10;
  }
  while (swwwlnode *node = take_requeued(pool)) free_node(node);
  while (swwwlnode *node = take_incoming(pool)) free_node(node);
  while (pool.groups != nullptr) {
    swwwldadgroup *g = pool.groups;
    pool.groups = g->next;
    free(g);
  }
  return 1;
}
