// The request queue and pagegate's threads: dispatchers read each request
// and hand it to a file thread (static files) or to an SQL thread of the DAD
// it names (one kept database connection per SQL thread).
//
// A request node goes from the incoming queue (the accept thread appends)
// into the working list, which a dispatcher fills with the whole incoming
// queue at once; a node that finds no free worker goes to the requeue list,
// which dispatchers serve first.
//
// Locks: mtxReqQueue (the incoming queue and the request counter) is always
// taken before mtxDispatch (working and requeue lists, thread lists, DAD
// groups, hand-over, and every log-off of a connection by a thread other than
// its owner). List heads and busy flags are read without a lock as hints;
// every change is decided again under the lock.
#include <arpa/inet.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <new>

#include "gateway/error_pages.h"
#include "gateway/gateway_config.h"
#include "gateway/listener/listener.h"
#include "morvex/cursor.h"

namespace {

void *dispatcher_proc(void *arg);
void *file_proc(void *arg);
void *sql_proc(void *arg);
bool worker_free_for(const wwwlctx *lctx, const swwwlnode *node);
bool is_static(const swwwlnode *n);
swwwlnode *first_servable(const wwwlctx *lctx, swwwlnode **before);
void unlink_requeued(swwwlpool &pool, swwwlnode *before, swwwlnode *node);

int32_t level(const wwwlctx *lctx) {
  const wwwlcfg *cfg = wwwlgcf_Config(lctx);
  return cfg != nullptr ? cfg->loglevel : 0;
}

bool is_busy(const swwwlthd *t) { return t->busy.load() != 0; }
void set_busy(swwwlthd *t, int32_t busy) { t->busy.store(busy); }

bool switch_pending() { return (stateListener.load() & WWWL_STATE_CHANGED) != 0; }
bool stopping() { return (stateListener.load() & WWWL_STATE_STOPPING) != 0; }

template <typename T>
T *hint(T *const &head) {
  return __atomic_load_n(&head, __ATOMIC_ACQUIRE);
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
  free(node->head);
  free(node);
}

// Hands the node to an idle worker; the caller holds mtxDispatch. The
// worker's number goes to *number while the lock still keeps the worker:
// once released, the worker may end its request and be deleted at any time.
void hand_over(swwwlthd *worker, swwwlnode *node, int32_t *number) {
  *number = worker->number;
  node->host->thread = worker;
  worker->node = node;
  node->dispatched = 1;
  worker->host = node->host;
  set_busy(worker, 1);
  swwwcse_SetEvent(worker->wake);
}

bool start(swwwlthd *t, swwwcproc proc) {
  if (swwwcct_CreateThread(proc, t)) return true;
  swwwldt_DeleteThread(t);
  return false;
}

swwwlthd *find_file_thread(wwwlctx *lctx, swwwlnode *node, int32_t *number) {
  swwwlpool &pool = lctx->pool;
  swwwcam_AcquireMutex(mtxDispatch);
  swwwlthd *worker = nullptr, *tail = nullptr;
  for (swwwlthd *t = pool.files; t != nullptr; t = t->next) {
    if (!is_busy(t) && worker == nullptr) worker = t;
    tail = t;
  }
  if (worker == nullptr && pool.nfiles < wwwlgcf_Config(lctx)->filethreads) {
    swwwlthd *t = swwwlnt_NewThread(lctx, WWWL_KIND_FILE, tail != nullptr ? tail->number + 1 : 0);
    if (t != nullptr) {
      set_busy(t, 1);
      hand_over(t, node, number);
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
  if (worker != nullptr) hand_over(worker, node, number);
  swwwcrm_ReleaseMutex(mtxDispatch);
  return worker;
}

// What the request handed to an SQL thread does to its debug session; the
// caller holds mtxDispatch.
void note_debug(swwwlthd *t, bool start_debug, bool debug) {
  t->debugstart = start_debug || debug ? 1 : 0;
  if (start_debug) t->debugused = 0;
  if (debug) t->debugused = 1;
}

// Under mtxDispatch: one more debug session leaves the group a connection
// for its pages. The sessions held, and those being started, count: a busy
// thread's session is known from its request (its connection is its own
// until the request ends), an idle one's from the connection.
bool room_for_debug_session(const swwwldadgroup *group) {
  if (group == nullptr) return false;
  int32_t held = 0;
  for (const swwwlthd *t = group->threads; t != nullptr; t = t->next) {
    if (t->dbctx != nullptr && (is_busy(t) ? t->debugstart != 0 : t->dbctx->debugging != 0)) ++held;
  }
  return held + 1 < group->max;
}

// Answers a request for a debug session that would take the DAD's last
// connection: a session holds its connection for as long as it lasts, and
// the DAD's pages must still be served.
void refuse_debug_session(ZhvContext *host, int32_t max) {
  char text[512];
  snprintf(text, sizeof text,
           "Content-Type: text/html\r\n\r\n<html><body><h1>No connection for a debug "
           "session</h1><p>This DAD has %d connection%s, and a debug session may not take the "
           "last one that serves its pages. End a debug session (ResetDebugSession) or try again "
           "later.</p></body></html>\n",
           max, max == 1 ? "" : "s");
  wwwbrhe_ReturnHTTPError(host, 503, nullptr, 0);
  wwwlcw_ClientWrite(host, text, static_cast<int32_t>(strlen(text)));
  host->status = 503;
}

swwwlthd *find_sql_thread(wwwlctx *lctx, swwwlnode *node, int32_t *number) {
  ZhvContext *host = node->host;
  wwwctx *gw = lctx->mainhost != nullptr ? lctx->mainhost->gateway : nullptr;
  // The request as the gateway core will run it: the DAD that serves it and
  // what its procedure does to a debug session are decided on the same
  // decoded, resolved name the core takes, whatever spelling the URL used.
  wwwureq req{};
  char *target = nullptr;
  if (gw == nullptr || !wwwlgdi_GetDadIndex(host, gw->cfg, &req, &target)) {
    if (req.badpath)
      wwwlrbp_RefuseBadPath(host);
    else
      wwwlnd_NoDad(host, gw != nullptr ? gw->cfg : nullptr);
    node->abandoned = 1;
    return nullptr;
  }
  const int32_t dad = req.dadindex;
  if (req.redirect) {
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
    group->max = swwwlcmx_ConnMax(&d);
    if (last != nullptr) last->next = group; else pool.groups = group;
  }
  swwwlthd *worker = nullptr, *tail = nullptr;
  // A new debug session never takes the DAD's last connection.
  const bool start_debug = !debug && req.debug == WWWU_DEBUG_START;
  if (start_debug) {
    if (!room_for_debug_session(group)) {
      const int32_t max = group->max;
      swwwcrm_ReleaseMutex(mtxDispatch);
      refuse_debug_session(host, max);
      node->abandoned = 1;
      return nullptr;
    }
  }
  if (debug) {
    for (swwwlthd *t = group->threads; t != nullptr; t = t->next) {
      if (!is_busy(t) && t->dbctx != nullptr && t->dbctx->debugging &&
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
      if (!is_busy(t) && t->dbctx->loggedon && !t->dbctx->debugging &&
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
      if (!is_busy(t) && !t->dbctx->debugging) {
        worker = t;
        swwwllo_LogOff(t->dbctx);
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
        set_busy(t, 1);
        note_debug(t, start_debug, debug);
        hand_over(t, node, number);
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
  if (worker != nullptr) {
    note_debug(worker, start_debug, debug);
    hand_over(worker, node, number);
  } else {
    snprintf(node->waitdad, sizeof node->waitdad, "%s", group->name);
    node->waitsettings = lctx->settings;
    node->debugstart = start_debug ? 1 : 0;
  }
  swwwcrm_ReleaseMutex(mtxDispatch);
  return worker;
}

// Reads the request and picks its worker: 1 handed over, 0 not (the node is
// requeued unless it was marked abandoned).
int dispatch(wwwlctx *lctx, swwwlnode *node, swwwlthd *dispatcher) {
  // A node that waited across a switch to new settings must not keep the
  // gateway context of the old ones (no switch runs while a dispatcher is
  // busy).
  if (node->host != nullptr) node->host->gateway = lctx->mainhost->gateway;
  if (node->attempts == 0 && node->host == nullptr) {
    // The head the accept thread read becomes the input buffer: the request
    // line and headers are read from it without waiting for the client.
    node->host = wwwlcwh_CreateZhvContextWithHead(lctx, node->head, node->headsize, node->headfill);
    if (node->host == nullptr) {
      node->abandoned = 1;
      return 0;
    }
    node->head = nullptr;
    ZhvContext *host = node->host;
    host->sock = node->sock;
    host->bodydeadline = node->bodydeadline;
    host->fallback = dispatcher;
    char peer[INET_ADDRSTRLEN] = "";
    swwwldq_DottedQuad(&node->peer.sin_addr, peer);
    if (level(lctx) > 4) {
      char when[64] = "";
      swwwlctl_CurrentTimeLocal(host, when, sizeof when);
      swwwlfm_FormatMessage(lctx, dispatcher, 5, "*** Connect from %s at %s", peer, when);
    }
    if (!swwwlsso_SetSocketOptions(lctx, node)) {
      swwwlfm_FormatMessage(lctx, dispatcher, 1, "Request %d from %s dropped: the socket time-outs "
                            "cannot be set (errno %d)", node->id, peer, errno);
      node->abandoned = 1;
      return 0;
    }
    const char *only = wwwlgcf_Config(lctx)->onlyclient;
    if (only != nullptr && strcmp(only, peer) != 0) {
      wwwusep_SimpleErrorPage(host, 403, nullptr);
      node->abandoned = 1;
      return 0;
    }
    wwwlhpe_HostPutEnv(host, "REMOTE_HOST", peer);
    wwwlhpe_HostPutEnv(host, "REMOTE_ADDR", peer);
    if (node->headstatus != 0) {
      wwwlrhl_RefuseHeadOverLimit(host, node->headstatus);
      swwwlfm_FormatMessage(lctx, dispatcher, 1, "Request %d from %s refused with %d: its request %s is too long",
                            node->id, peer, node->headstatus, node->headstatus == 414 ? "line" : "head");
      node->abandoned = 1;
      return 0;
    }
    if (!wwwlprl_ProcessRequestLine(host) || !wwwlph_ProcessHeaders(host) ||
        !wwwlcbl_CheckBodyLength(host) || wwwlihp_IsHomePage(host)) {
      node->abandoned = 1;
      return 0;
    }
    host->translated = wwwlgpt_GetPathTranslated(host);
    if (!host->versionless && !wwwlcm_CheckMethod(host)) {
      node->abandoned = 1;
      return 0;
    }
  }
  // Once handed over, the node belongs to the worker, which frees it.
  int32_t id = node->id;
  swwwlthd *worker;
  int32_t number = 0;
  if (node->host->translated != nullptr) {
    worker = find_file_thread(lctx, node, &number);
    if (worker != nullptr)
      swwwlfm_FormatMessage(lctx, dispatcher, 5, "Found File thread %d for Request %d ", number, id);
  } else {
    worker = find_sql_thread(lctx, node, &number);
    if (worker != nullptr)
      swwwlfm_FormatMessage(lctx, dispatcher, 5, "Found SQL thread %d for Request %d ", number, id);
  }
  if (worker == nullptr) {
    ++node->attempts;
    return 0;
  }
  return 1;
}

// Takes the head of a list kept under mtxDispatch.
swwwlnode *take_head(swwwlnode *&head, swwwlnode *&tail) {
  if (hint(head) == nullptr) return nullptr;
  swwwcam_AcquireMutex(mtxDispatch);
  swwwlnode *node = head;
  if (node != nullptr) {
    __atomic_store_n(&head, node->next, __ATOMIC_RELEASE);
    if (head == nullptr) tail = nullptr;
    node->next = nullptr;
  }
  swwwcrm_ReleaseMutex(mtxDispatch);
  return node;
}

// Takes the first requeued node that a worker is free for now (unless
// skip), or else the working list's head, in one hold of the lock. A
// requeued node that no worker is free for stays where it is: taking it only
// to requeue it behind the others cost two lock rounds and a search of the
// workers for each requeued request, every time a dispatcher woke while all
// workers were busy.
swwwlnode *take_next(swwwlpool &pool, const wwwlctx *lctx, bool skip) {
  if ((skip || hint(pool.requeue) == nullptr) && hint(pool.working) == nullptr) return nullptr;
  swwwcam_AcquireMutex(mtxDispatch);
  swwwlnode *before = nullptr;
  swwwlnode *node = skip ? nullptr : first_servable(lctx, &before);
  if (node != nullptr) {
    unlink_requeued(pool, before, node);
  } else if ((node = pool.working) != nullptr) {
    __atomic_store_n(&pool.working, node->next, __ATOMIC_RELEASE);
    if (pool.working == nullptr) pool.workingtail = nullptr;
    node->next = nullptr;
  }
  swwwcrm_ReleaseMutex(mtxDispatch);
  return node;
}

// With the working list empty, takes the incoming queue's head and moves the
// rest of the queue into the working list in one step.
swwwlnode *take_incoming_batch(swwwlpool &pool) {
  if (hint(pool.working) != nullptr || hint(pool.incoming) == nullptr) return nullptr;
  swwwcam_AcquireMutex(mtxReqQueue);
  swwwcam_AcquireMutex(mtxDispatch);
  swwwlnode *node = nullptr;
  if (pool.working == nullptr && pool.incoming != nullptr) {
    node = pool.incoming;
    __atomic_store_n(&pool.working, node->next, __ATOMIC_RELEASE);
    pool.workingtail = pool.working != nullptr ? pool.incomingtail : nullptr;
    __atomic_store_n(&pool.incoming, nullptr, __ATOMIC_RELEASE);
    pool.incomingtail = nullptr;
    node->next = nullptr;
  }
  swwwcrm_ReleaseMutex(mtxDispatch);
  swwwcrm_ReleaseMutex(mtxReqQueue);
  return node;
}

void requeue(wwwlctx *lctx, swwwlnode *node, swwwlthd *dispatcher, bool *skip) {
  swwwlpool &pool = lctx->pool;
  swwwlfm_FormatMessage(lctx, dispatcher, 5, "Request %d is being requeued", node->id);
  swwwcam_AcquireMutex(mtxDispatch);
  node->next = nullptr;
  if (pool.requeuetail != nullptr) pool.requeuetail->next = node;
  else __atomic_store_n(&pool.requeue, node, __ATOMIC_RELEASE);
  pool.requeuetail = node;
  if (!is_static(node)) ++pool.requeuedpages;
  if (node->requeuer != dispatcher) {
    node->requeuer = dispatcher;
  } else {
    // Second failure in a row here: turn to new requests instead of spinning
    // on the requeued ones until the next wake.
    for (swwwlnode *n = pool.requeue; n != nullptr; n = n->next)
      if (n->requeuer == dispatcher) n->requeuer = nullptr;
    *skip = true;
  }
  // Workers wake the dispatchers only for requeued nodes: one that went idle
  // between the search and this append saw no node here. Only a worker that
  // can take this node counts: an idle SQL thread does nothing for a static
  // file, and waking the dispatchers for it would pass the node between
  // them without end while every file thread is busy.
  bool retry = worker_free_for(lctx, node);
  // A dispatcher that turns away from the requeued nodes may have been woken
  // for one of them (an SQL thread that went idle woke it for its page):
  // that wake is spent now, so when any requeued node has a free worker the
  // dispatchers are woken again, or the page would wait for the next new
  // request although its worker is idle.
  if (*skip && !retry) retry = first_servable(lctx, nullptr) != nullptr;
  swwwcrm_ReleaseMutex(mtxDispatch);
  if (retry) swwwcse_SetEvent(evtReqQueue);
}

// Switches to the rewritten configuration files once every thread is idle;
// the caller holds nothing. A switch that cannot read the new files keeps
// the current settings (and says so in the log): the listener goes on.
void try_switch(wwwlctx *lctx, swwwlthd *self) {
  swwwcam_AcquireMutex(mtxReqQueue);
  swwwcam_AcquireMutex(mtxDispatch);
  if (switch_pending() && swwwlati_AllThreadsIdle(lctx)) {
    if (wwwlucs_UpdateConfigSettings(lctx) && wwwlats_AdjustThreadState(lctx)) {
      swwwlfm_FormatMessage(lctx, self, 5, "Transitioned to new settings by dispatcher %d  ",
                            self->number);
    } else {
      swwwlfm_FormatMessage(lctx, self, 1, "Reading listener configuration failed; "
                            "the current settings stay");
    }
    stateListener.fetch_and(~WWWL_STATE_CHANGED);
  }
  swwwcrm_ReleaseMutex(mtxDispatch);
  swwwcrm_ReleaseMutex(mtxReqQueue);
}

// Serves the lists until they are empty (or a stop or a switch is pending).
void dispatch_round(wwwlctx *lctx, swwwlthd *self) {
  swwwlpool &pool = lctx->pool;
  bool skip = false;
  for (;;) {
    if (stopping() || switch_pending()) break;
    // Requeued requests first, then the working list, then (once the
    // working list is empty) the incoming queue.
    swwwlnode *node = take_next(pool, lctx, skip);
    if (node == nullptr) node = take_incoming_batch(pool);
    if (node == nullptr) {
      if (hint(pool.working) == nullptr && hint(pool.incoming) == nullptr) break;
      continue;
    }
    // No peer is woken for the requests behind this one: a node comes with
    // its whole request head already read (the accept thread waited for
    // it), so a dispatch never waits for a client, and this round serves
    // the lists until they are empty. Waking peers for them only made the
    // dispatchers contend for the lists, a context switch per request.
    if (dispatch(lctx, node, self)) continue;
    if (node->abandoned) {
      swwwlfm_FormatMessage(lctx, self, 5, "Request %d Abandoned", node->id);
      free_node(node);
      continue;
    }
    requeue(lctx, node, self, &skip);
  }
}

void *dispatcher_proc(void *arg) {
  swwwlthd *self = static_cast<swwwlthd *>(arg);
  wwwlctx *lctx = self->lctx;
  swwwlfm_FormatMessage(lctx, self, 5, "Dispatcher thread  %d has handle %lu  ", self->number,
                        static_cast<unsigned long>(swwwccti_CurrentThreadId()));
  // Created busy: going idle, it may be what a waiting switch needs.
  set_busy(self, 0);
  if (switch_pending()) swwwcse_SetEvent(evtReqQueue);
  while (!self->stop) {
    swwwcwe_WaitForEvent(evtReqQueue);
    if (self->stop || stopping()) continue;
    if (switch_pending()) {
      try_switch(lctx, self);
      if (switch_pending()) continue;  // not every thread is idle yet
    }
    // Busy first, then look again: a switch that saw this dispatcher idle
    // is then seen here, and no request is dispatched while it runs.
    set_busy(self, 1);
    if (!switch_pending()) dispatch_round(lctx, self);
    set_busy(self, 0);
    // The last thread to go idle while a switch waits lets it happen.
    if (switch_pending()) swwwcse_SetEvent(evtReqQueue);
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

// Takes the worker's node: its id; the node record goes, the host context stays.
int32_t take_node(swwwlthd *self) {
  swwwlnode *node = self->node;
  self->node = nullptr;
  int32_t id = node->id;
  free(node);
  return id;
}

// The request of a worker ends: close and access record; the caller then
// goes idle with go_idle.
void finish(swwwlthd *self, int32_t id) {
  swwwlsc_SClose(self->host);
  swwwllr_LogRequest(self, id);
}

bool is_static(const swwwlnode *n) { return n->host != nullptr && n->host->translated != nullptr; }

// Under mtxDispatch: whether the idle worker self can serve the requeued
// node n, as a dispatch would have found it: a file thread a static file;
// an SQL thread a page of its DAD. A thread in a debug session serves no
// other request, and a page requeued under settings that a switch has since
// replaced is left to the dispatchers, which look its DAD up again. Which
// user an SQL thread's kept connection is logged on as does not matter: the
// logon reuses it for the same user and logs it off for another, as after a
// dispatch.
bool serves(const swwwlthd *self, const swwwlnode *n) {
  if (self->kind == WWWL_KIND_FILE) return is_static(n);
  return self->dbctx != nullptr && !self->dbctx->debugging && n->host != nullptr && !is_static(n) &&
         n->waitsettings == self->lctx->settings && strcasecmp(n->waitdad, self->dadname) == 0;
}

// Under mtxDispatch: the DAD group of an SQL thread (it is in one while it
// serves).
const swwwldadgroup *own_group(const swwwlthd *self) {
  for (const swwwldadgroup *g = self->lctx->pool.groups; g != nullptr; g = g->next) {
    if (strcasecmp(g->name, self->dadname) == 0) return g;
  }
  return nullptr;
}

// Under mtxDispatch: takes the first requeued request the worker self can
// serve, which it stays busy with; false when none waits.
bool take_requeued(swwwlthd *self) {
  swwwlpool &pool = self->lctx->pool;
  const bool file = self->kind == WWWL_KIND_FILE;
  // An SQL thread serves pages only: past the last requeued page there is
  // nothing for it.
  if (!file && pool.requeuedpages == 0) return false;
  swwwlnode *prev = nullptr;
  for (swwwlnode *n = pool.requeue; n != nullptr; prev = n, n = n->next) {
    if (!serves(self, n)) continue;
    // A debug session asked for while every connection was busy is
    // weighed again now: others may have started meanwhile. Without room
    // it waits for a dispatcher, which refuses it.
    if (n->debugstart && !room_for_debug_session(own_group(self))) continue;
    if (!file) note_debug(self, n->debugstart != 0, false);
    unlink_requeued(pool, prev, n);
    // As a dispatch of a requeued node does: a switch to new settings may
    // have replaced the gateway context while it waited.
    n->host->gateway = self->lctx->mainhost->gateway;
    n->host->thread = self;
    n->dispatched = 1;
    self->node = n;
    self->host = n->host;
    return true;
  }
  return false;
}

// The worker is free again. It first takes a request of its kind that waits
// in the requeue list (a file thread a static file, an SQL thread a page of
// its DAD), as a dispatcher would have handed it over: under a load that
// keeps every worker busy this is the usual way a request reaches one, and
// it saves waking a dispatcher and then this thread again (two context
// switches and about two futex calls per request). The dispatchers are
// woken only when a requeued request has a free worker now, or a switch to
// new settings waits for every thread to be idle: a wake-up per request that
// finds nothing to do costs a context switch each time. True when the thread
// took a request (self->host), and stays busy.
bool go_idle(swwwlthd *self) {
  ZhvContext *host = self->host;
  swwwcam_AcquireMutex(mtxDispatch);
  self->host = nullptr;
  const bool file = self->kind == WWWL_KIND_FILE;
  bool took = !self->stop && !stopping() && !switch_pending() && take_requeued(self);
  if (!took) set_busy(self, 0);
  // A file thread wakes no dispatcher for static-file requests in the
  // requeue list: it took one, or there are none. A thread that took a
  // request wakes them only for a requeued request that some other worker
  // is free for; one that did not, for any requeued request it cannot take.
  const swwwlpool &pool = self->lctx->pool;
  bool wanted = switch_pending();
  if (!wanted && took) wanted = first_servable(self->lctx, nullptr) != nullptr;
  else if (!wanted) wanted = file ? pool.requeuedpages > 0 : hint(pool.requeue) != nullptr;
  swwwcrm_ReleaseMutex(mtxDispatch);
  wwwlfwc_FreeZhvContext(host);
  if (wanted) swwwcse_SetEvent(evtReqQueue);
  return took;
}

// Under mtxDispatch: the requeued node before node, or null for the first.
void unlink_requeued(swwwlpool &pool, swwwlnode *before, swwwlnode *node) {
  if (before != nullptr) before->next = node->next;
  else __atomic_store_n(&pool.requeue, node->next, __ATOMIC_RELEASE);
  if (pool.requeuetail == node) pool.requeuetail = before;
  node->next = nullptr;
  if (!is_static(node)) --pool.requeuedpages;
}

// Under mtxDispatch: the first requeued node that a worker is free for now
// (and the node before it in *before), or null. Every static file has the
// same answer, so the file threads are looked at once; once that answer is
// no and no page is left further on, the rest of the list is not walked:
// under load it holds a request for each connection, and this runs for
// every request a worker ends.
swwwlnode *first_servable(const wwwlctx *lctx, swwwlnode **before) {
  int32_t pages = lctx->pool.requeuedpages;
  int statics = -1;  // unknown yet
  swwwlnode *prev = nullptr;
  for (swwwlnode *n = lctx->pool.requeue; n != nullptr; prev = n, n = n->next) {
    bool free;
    if (is_static(n)) {
      if (statics < 0) statics = worker_free_for(lctx, n) ? 1 : 0;
      free = statics == 1;
    } else {
      free = worker_free_for(lctx, n);
      --pages;
    }
    if (free) {
      if (before != nullptr) *before = prev;
      return n;
    }
    if (pages <= 0 && statics == 0) break;
  }
  return nullptr;
}

// Under mtxDispatch: a worker that could take the requeued node is idle
// now, or may be created for it.
bool worker_free_for(const wwwlctx *lctx, const swwwlnode *node) {
  const swwwlpool &pool = lctx->pool;
  if (is_static(node)) {
    for (const swwwlthd *t = pool.files; t != nullptr; t = t->next)
      if (!is_busy(t)) return true;
    return pool.nfiles < wwwlgcf_Config(lctx)->filethreads;
  }
  for (const swwwldadgroup *g = pool.groups; g != nullptr; g = g->next) {
    if (strcasecmp(g->name, node->waitdad) != 0) continue;
    // A debug request is never requeued (it is refused when its session's
    // thread is busy), and a thread in a debug session serves no other.
    for (const swwwlthd *t = g->threads; t != nullptr; t = t->next)
      if (!is_busy(t) && !t->dbctx->debugging) return true;
    return g->count < g->max;
  }
  return false;
}

// An SQL thread leaves its group at once, so that no other thread finds it
// (and logs its connection off beside it), but it is counted as running
// until its connection is logged off: the listener's stop waits for the
// count, and whatever ends after the stop (the process, an in-process
// database) must not meet a log-off still under way. A file thread holds
// no connection; its count stays what the dispatcher weighs new threads by.
void unlink_and_delete(swwwlthd *self) {
  wwwlctx *lctx = self->lctx;
  const bool sql = self->kind != WWWL_KIND_FILE;
  swwwcam_AcquireMutex(mtxDispatch);
  if (!sql) {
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
  }
  swwwcrm_ReleaseMutex(mtxDispatch);
  swwwldt_DeleteThread(self);
  if (sql) {
    swwwcam_AcquireMutex(mtxDispatch);
    --lctx->pool.nsql;
    swwwcrm_ReleaseMutex(mtxDispatch);
  }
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
      wwwlProcessFileRequest(host, host->translated);
      finish(self, id);
      if (go_idle(self)) {
        swwwlfm_FormatMessage(lctx, self, 5, "File thread %d took Request %d from the requeue list",
                              self->number, self->node->id);
        continue;
      }
    }
    swwwcwe_WaitForEvent(self->wake);
  }
  unlink_and_delete(self);
  return nullptr;
}

// After a request that rolled back, the DAD's other idle connections are
// logged off too.
void close_dad_connections(swwwlthd *self) {
  wwwlctx *lctx = self->lctx;
  swwwcam_AcquireMutex(mtxDispatch);
  for (swwwldadgroup *g = lctx->pool.groups; g != nullptr; g = g->next) {
    if (strcasecmp(g->name, self->dadname) != 0) continue;
    for (swwwlthd *t = g->threads; t != nullptr; t = t->next) {
      if (!is_busy(t) && t->dbctx != nullptr && !t->dbctx->debugging) swwwllo_LogOff(t->dbctx);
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
      wwwlProcessSqlRequest(host);
      finish(self, id);
      // Still busy: no other thread touches this connection meanwhile.
      if (self->dbctx->rolledback) close_dad_connections(self);
      __atomic_store_n(&self->dbctx->idlerounds, 0, __ATOMIC_SEQ_CST);
      if (go_idle(self)) {
        swwwlfm_FormatMessage(lctx, self, 5, "Sql thread %d took Request %d from the requeue list",
                              self->number, self->node->id);
        continue;
      }
    }
    swwwcwe_WaitForEvent(self->wake);
  }
  unlink_and_delete(self);
  return nullptr;
}

}  // namespace

extern "C" void swwwldq_DottedQuad(const struct in_addr *address, char *out) {
  // Every request's peer is written so: the library's general form costs
  // more than the request's head is worth.
  unsigned char b[4];
  memcpy(b, &address->s_addr, sizeof b);
  char *p = out;
  for (int i = 0; i < 4; ++i) {
    unsigned v = b[i];
    if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
    *p++ = i < 3 ? '.' : '\0';
  }
}

extern "C" void swwwllo_LogOff(wwwdbctx *db) {
  if (db == nullptr || !db->loggedon) return;
  oclose(&db->cda);
  ologof(&db->lda);
  db->loggedon = 0;
}

extern "C" int32_t swwwlcmx_ConnMax(const wwwdad *dad) {
  // A value that is not a positive number would leave the DAD without any
  // thread, its requests requeued for ever: it counts as unset.
  const char *max = dad != nullptr ? dad->values[WWWDAD_CONNMAX] : nullptr;
  char *end = nullptr;
  long n = max != nullptr ? strtol(max, &end, 10) : 0;
  return n > 0 && n <= 10000 ? static_cast<int32_t>(n) : 10;
}

extern "C" swwwlthd *swwwlnt_NewThread(wwwlctx *lctx, int32_t kind, int32_t number) {
  swwwlthd *t = new (std::nothrow) swwwlthd();
  if (t == nullptr) return nullptr;
  t->kind = kind;
  t->number = number;
  t->lctx = lctx;
  t->wake = swwwcce_CreateEvent();
  if (t->wake == nullptr) {
    delete t;
    return nullptr;
  }
  return t;
}

extern "C" void swwwldt_DeleteThread(swwwlthd *t) {
  if (t == nullptr) return;
  if (t->dbctx != nullptr) {
    swwwllo_LogOff(t->dbctx);
    free(t->dbctx);
  }
  swwwcde_DeleteEvent(t->wake);
  swwwlclf_CloseLogFile(t);
  free(t->outbuf);
  delete t;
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
  if (pool.incomingtail != nullptr) pool.incomingtail->next = node;
  else __atomic_store_n(&pool.incoming, node, __ATOMIC_RELEASE);
  pool.incomingtail = node;
  int32_t id = node->id = ++pool.requests;
  // Logged under the lock: a switch to new settings replaces the
  // configuration and the listener's log record while holding it.
  if (level(lctx) >= 5) swwwlfm_FormatMessage(lctx, lctx->mainhost->thread, 5, "Request %d Queued", id);
  swwwcrm_ReleaseMutex(mtxReqQueue);
  swwwcse_SetEvent(evtReqQueue);
  return 1;
}

extern "C" int swwwlqb_QueueBatch(wwwlctx *lctx, swwwlnode *nodes) {
  if (nodes == nullptr) return 0;
  swwwlnode *tail = nodes;
  int32_t count = 1;
  for (; tail->next != nullptr; tail = tail->next) ++count;
  swwwcam_AcquireMutex(mtxReqQueue);
  swwwlpool &pool = lctx->pool;
  bool log = level(lctx) >= 5;
  for (swwwlnode *n = nodes; n != nullptr; n = n->next) {
    n->id = ++pool.requests;
    if (log) swwwlfm_FormatMessage(lctx, lctx->mainhost->thread, 5, "Request %d Queued", n->id);
  }
  if (pool.incomingtail != nullptr) pool.incomingtail->next = nodes;
  else __atomic_store_n(&pool.incoming, nodes, __ATOMIC_RELEASE);
  pool.incomingtail = tail;
  swwwcrm_ReleaseMutex(mtxReqQueue);
  // One dispatcher wakes; while more requests wait, each one that takes a
  // request wakes the next, so no more dispatchers wake than there is work.
  swwwcse_SetEvent(evtReqQueue);
  return count;
}

extern "C" int swwwlsd_StartDispatcher(wwwlctx *lctx) {
  int32_t started = 0;
  swwwlthd *tail = nullptr;
  for (int32_t i = 0; i < wwwlgcf_Config(lctx)->dispthreads; ++i) {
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

// The caller holds mtxDispatch, so that the lists stay as they are.
extern "C" int swwwlati_AllThreadsIdle(wwwlctx *lctx) {
  for (swwwlthd *t = lctx->pool.dispatchers; t != nullptr; t = t->next)
    if (is_busy(t)) return 0;
  for (swwwlthd *t = lctx->pool.files; t != nullptr; t = t->next)
    if (is_busy(t)) return 0;
  for (swwwldadgroup *g = lctx->pool.groups; g != nullptr; g = g->next)
    for (swwwlthd *t = g->threads; t != nullptr; t = t->next)
      if (is_busy(t)) return 0;
  return 1;
}

// Tells every thread to stop and waits (bounded) until all have ended; then
// closes what is left in the queues. 1 when every thread ended.
extern "C" int swwwltat_TerminateAllThreads(wwwlctx *lctx) {
  swwwlpool &pool = lctx->pool;
  int waited_ms = 0;
  const int limit_ms = (wwwlgcf_Config(lctx)->readtimeout + 20) * 1000;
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
  while (swwwlnode *node = take_head(pool.requeue, pool.requeuetail)) free_node(node);
  pool.requeuedpages = 0;
  while (swwwlnode *node = take_head(pool.working, pool.workingtail)) free_node(node);
  while (swwwlnode *node = take_incoming_batch(pool)) free_node(node);
  while (swwwlnode *node = take_head(pool.working, pool.workingtail)) free_node(node);
  while (pool.groups != nullptr) {
    swwwldadgroup *g = pool.groups;
    pool.groups = g->next;
    free(g);
  }
  return 1;
}
