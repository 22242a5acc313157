// The switch to rewritten configuration files without a restart. The
// administration pages report rewritten files through the binding's
// SettingsChanged; a dispatcher then waits until every thread is idle and,
// holding both mutexes, reads both files anew (Init runs again), logs off
// every kept connection and trims the SQL threads of DADs whose connmax
// shrank or that are gone.
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include "gateway/listener/listener.h"
#include "gateway/session_state.h"

namespace {

// The DAD of that name (any case) in the gateway configuration, or null.
const wwwdad *find_dad(const wwwcfgstate *cfg, const char *name) {
  if (cfg == nullptr) return nullptr;
  for (int32_t i = 0; i <= cfg->lastdad; ++i) {
    const char *n = cfg->dads[i].values[WWWDAD_NAME];
    if (n != nullptr && strcasecmp(n, name) == 0) return &cfg->dads[i];
  }
  return nullptr;
}

}  // namespace

extern "C" int swwwlsc_SettingsChanged(void) {
  stateListener.fetch_or(WWWL_STATE_CHANGED);
  return 1;
}

// Both files are read before anything is replaced: when either cannot be
// read, the current settings stay in force (0).
extern "C" int wwwlucs_UpdateConfigSettings(wwwlctx *lctx) {
  char *file = wwwalcf_ListenerCfgFile();
  wwwlcfg *cfg = static_cast<wwwlcfg *>(calloc(1, sizeof(wwwlcfg)));
  bool read = file != nullptr && cfg != nullptr && wwwlcrs_ReadServerCfg(cfg, file);
  free(file);
  ZhvContext *host = read ? wwwlInitCartridge(lctx) : nullptr;
  if (host == nullptr) {
    printf("Reading listener configuration failed\n");
    fflush(stdout);
    wwwlcfc_FreeContext(cfg);
    return 0;
  }
  // The replaced configuration stays readable by the threads that do not
  // wait for the switch (the accept and cleanup threads) until the context
  // is freed; without memory to record it, it is left as it is.
  wwwlcfg *oldcfg = lctx->cfg;
  ZhvContext *oldhost = lctx->mainhost;
  std::atomic_ref<wwwlcfg *>(lctx->cfg).store(cfg, std::memory_order_release);
  lctx->mainhost = host;
  ++lctx->settings;
  wwwlfmh_FreeMainHost(oldhost);
  if (auto *r = static_cast<wwwlretired *>(malloc(sizeof(wwwlretired)))) {
    r->cfg = oldcfg;
    r->next = lctx->retired;
    lctx->retired = r;
  }
  return 1;
}

extern "C" int wwwlats_AdjustThreadState(wwwlctx *lctx) {
  const wwwcfgstate *cfg =
      lctx->mainhost != nullptr && lctx->mainhost->gateway != nullptr ? lctx->mainhost->gateway->cfg : nullptr;
  for (swwwldadgroup *g = lctx->pool.groups; g != nullptr; g = g->next) {
    const wwwdad *dad = find_dad(cfg, g->name);
    g->max = dad != nullptr ? swwwlcmx_ConnMax(dad) : 0;
    for (swwwlthd *t = g->threads; t != nullptr; t = t->next) {
      if (t->dbctx == nullptr) continue;
      swwwllo_LogOff(t->dbctx);
      // The session is gone with its connection, so is a debug session on it.
      t->dbctx->debugging = 0;
      t->dbctx->idlerounds = 0;
    }
    // From the end of the list: each thread removed deletes itself.
    while (g->count > g->max && g->threads != nullptr) {
      swwwlthd **link = &g->threads;
      while ((*link)->next != nullptr) link = &(*link)->next;
      swwwlthd *t = *link;
      *link = nullptr;
      --g->count;
      t->host = nullptr;
      t->stop = 1;
      swwwcse_SetEvent(t->wake);
    }
  }
  return 1;
}
