// The naming global: the adapter table, the records the switch keeps for
// each adapter, making and releasing the global, and choosing the current
// adapter.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/messages/message_context.h"
#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"
#include "network/names/common/names_trace.h"
#include "network/names/switch/naming_switch.h"

extern "C" {

// Row order carries meaning: record i of the global mirrors row i, row 0 becomes the current
// adapter after an initialisation, and an empty name given to nnfgssrv selects it too. KELDIR and
// PYVT share one boot function, so their records differ by row and name. NNFGTENT counts the four
// named rows without the all-null one; a new adapter needs both a row here and a higher NNFGTENT.
const nnfgtrow nnfgtable[NNFGTENT + 1] = {
    {"QRMNAMES", nnftboot, "_nnftboot", "nnft"},
    {"KELDIR", nnfoboot, "_nnfoboot", "nnfo"},
    {"PYVT", nnfoboot, "_nnfoboot", "nnfo"},
    {"HOSTNAME", nnfhboot, "_nnfhboot", "nnfh"},
    {nullptr, nullptr, nullptr, nullptr},
};

const char *const nnfunm_attr[2] = {"A.SMD", "V1ADDR.NPD.JFW"};

}  // extern "C"

namespace {

// Accepts a global only when both the check word and the state are set, so a slot holding an
// unfinished record counts as empty. It reads gbl directly, so callers must have ruled out a null
// context first.
nnfggbl *valid_global(nlstdgd *gbl) {
  auto *g = static_cast<nnfggbl *>(gbl->nnfg_nlstdgd);
  if (g == nullptr || g->check_nnfggbl != NNFG_CHECK || g->state_nnfggbl != 1) return nullptr;
  return g;
}

// With a thread context, the names layer's mutex word is marked held from
// the start of an initialisation until the global is released (or the
// initialisation fails), and the common library's word is marked around
// every store into or clear of the global's slot. Without one nothing is
// marked.
void mark_names(nlstdgd *gbl) {
  if (gbl->nlctx_nlstdgd != nullptr) sltsmda(gbl->nlctx_nlstdgd, &gbl->nnmutex_nlstdgd);
}

void unmark_names(nlstdgd *gbl) {
  if (gbl->nlctx_nlstdgd != nullptr) sltsmdr(gbl->nlctx_nlstdgd, &gbl->nnmutex_nlstdgd);
}

// The common library's word covers just this one store; building a global or tearing one down
// happens outside it.
void set_slot(nlstdgd *gbl, nnfggbl *g) {
  sltsctx *threads = gbl->nlctx_nlstdgd;
  if (threads != nullptr) sltsmda(threads, &gbl->nlmutex_nlstdgd);
  gbl->nnfg_nlstdgd = g;
  if (threads != nullptr) sltsmdr(threads, &gbl->nlmutex_nlstdgd);
}

// Boots every adapter inside a frame: 0, or the raised error.
int32_t boot_all(nlstdgd *gbl, nnfggbl *g) {
  nlercx *cx = gbl->nlsgdnsc;
  nlerfc fr;
  // slgset gives 0 when the frame is set up and non-zero when an error raised by a boot function
  // lands back here, which is how a raise in the loop below turns into a return value.
  int32_t rc = slgset(&fr.nlerfcofr);
  if (rc != 0) return rc;
  // The frame lives on this function's stack, so the previous top is kept and put back after the
  // loop; otherwise the chain would point into a dead stack frame.
  fr.nlerfcprv = cx->nlercxtfr;
  cx->nlercxtfr = &fr;
  for (uint32_t i = 0; i < NNFGTENT; i++) {
    nnfgsvc *s = &g->svc_nnfggbl[i];
    // The array comes from slalloc and is not cleared by make_global, so this gives the operation
    // table, the adapter context and the client context their null start. Row, name length and
    // boot pointer are filled in before the boot call, so the boot function can already read them.
    memset(s, 0, sizeof *s);
    s->row_nnfgsvc = &nnfgtable[i];
    s->namelen_nnfgsvc = static_cast<uint32_t>(strlen(nnfgtable[i].name_nnfgtrow));
    s->boot_nnfgsvc = nnfgtable[i].boot_nnfgtrow;
    s->boot_nnfgsvc(gbl, s);
    // Counted after the boot returns, so count_nnfggbl covers only adapters whose boot finished.
    g->count_nnfggbl++;
  }
  cx->nlercxtfr = fr.nlerfcprv;
  return 0;
}

// Makes the global and stores it in its slot: 0 or an error.
int32_t make_global(nlstdgd *gbl) {
  nlepe pe{};
  // Both message facilities are registered before anything is allocated, so a failure here has
  // nothing to free. The detail in pe goes on the error stack first, then NNCE_INITFAIL.
  if (nlemfireg(&pe, gbl->nlsgdnec, NNC_FACILITY, NNC_PRODUCT, 7, "NNC", 3) != 0 ||
      nlemfireg(&pe, gbl->nlsgdnec, NNF_FACILITY, NNC_PRODUCT, 7, "NNF", 3) != 0) {
    nlerlpe(gbl->nlsgdnsc, &pe);
    return nncpper_push_err(gbl, NNCE_INITFAIL);
  }
  auto *g = static_cast<nnfggbl *>(slalloc(sizeof(nnfggbl)));
  auto *svc = static_cast<nnfgsvc *>(slalloc(NNFGTENT * sizeof(nnfgsvc)));
  // Both allocations are tested together; free accepts null, so one branch serves whichever of
  // them failed.
  if (g == nullptr || svc == nullptr) {
    free(g);
    free(svc);
    return nncpper_push_err(gbl, NNCE_NOMEM);
  }
  memset(g, 0, sizeof *g);
  g->svc_nnfggbl = svc;
  int32_t rc = boot_all(gbl, g);
  nncpctx *ctx = nullptr;
  // The client context is asked for only after every adapter has booted. It is therefore still
  // null in the records while the boot functions run, and is handed out further down.
  if (rc == 0) rc = nncpcin_maybe_init(gbl, &ctx, 0);
  if (rc != 0) {
    free(svc);
    free(g);
    return rc;
  }
  for (uint32_t i = 0; i < g->count_nnfggbl; i++) svc[i].nncctx_nnfgsvc = ctx;
  g->nncctx_nnfggbl = ctx;
  g->cur_nnfggbl = &svc[0];
  // The check word and the state are set last, just before the slot is filled, so valid_global
  // cannot accept a record whose context or current adapter is still missing.
  g->check_nnfggbl = NNFG_CHECK;
  g->state_nnfggbl = 1;
  set_slot(gbl, g);
  return 0;
}

// Makes the global when it is missing or not valid: 0 or an error.
int32_t nnfgiinit(nlstdgd *gbl) {
  if (valid_global(gbl) != nullptr) return 0;
  mark_names(gbl);
  int32_t rc = make_global(gbl);
  if (rc != 0) unmark_names(gbl);
  return rc;
}

}  // namespace

extern "C" {

// Safe to call repeatedly: a valid global gives 0 at once, and the entries here call it first for
// that reason. A null context or one without an error stack gives NNFE_NOADAPTER as a bare return
// value, since there is nowhere to record it.
int32_t nnfgainit(nlstdgd *gbl) {
  return nlu_trace_call(gbl, NNTR_AINIT, [&]() -> int32_t {
    if (gbl == nullptr || gbl->nlsgdnsc == nullptr) return NNFE_NOADAPTER;
    return nnfgiinit(gbl);
  });
}

int32_t nnfgdei(nlstdgd *gbl) {
  return nlu_trace_call(gbl, NNTR_GDEI, [&]() -> int32_t {
    if (gbl == nullptr) return NNCE_NOTINIT;
    auto *g = static_cast<nnfggbl *>(gbl->nnfg_nlstdgd);
    if (g == nullptr || g->check_nnfggbl != NNFG_CHECK) {
      // A record no initialisation completed is dropped all the same.
      if (g != nullptr) {
        set_slot(gbl, nullptr);
        unmark_names(gbl);
      }
      return nncpper_push_err(gbl, NNCE_NOTINIT);
    }
    // The slot is emptied before anything is freed, so a lookup made during the teardown finds no
    // global instead of a half-released one.
    set_slot(gbl, nullptr);
    g->check_nnfggbl = 0;
    free(g->path_nnfggbl);
    for (uint32_t i = 0; i < g->count_nnfggbl; i++) {
      nnfgsvc *s = &g->svc_nnfggbl[i];
      // The de-initialise operations receive their record, so this loop must run before the record
      // array is freed. The client context those records point to is released after them, by
      // nncidei.
      if (s->ops_nnfgsvc != nullptr && s->ops_nnfgsvc->dei != nullptr) s->ops_nnfgsvc->dei(gbl, s);
    }
    free(g->svc_nnfggbl);
    nncidei(gbl);
    free(g);
    unmark_names(gbl);
    return 0;
  });
}

int32_t nnfsdei(nlstdgd *gbl) {
  return nlu_trace_call(gbl, NNTR_SDEI, [&] { return nnfgdei(gbl); });
}

int32_t nnfsgan_get_adapter_no(nlstdgd *gbl, uint32_t *count) {
  return nlu_trace_call(gbl, NNTR_GAN, [&]() -> int32_t {
    // Whatever error the initialisation gave is replaced by NNFE_NOADAPTER here; the original
    // remains only where it was recorded.
    if (nnfgainit(gbl) != 0) return NNFE_NOADAPTER;
    *count = valid_global(gbl)->count_nnfggbl;
    return 0;
  });
}

// The array carries no size, so the caller must provide at least as many items as
// nnfsgan_get_adapter_no reports. The names point into the static adapter table and must not be
// freed.
int32_t nnfsgis_get_installed_service(nlstdgd *gbl, nnfgitem *items) {
  return nlu_trace_call(gbl, NNTR_GIS, [&]() -> int32_t {
    if (nnfgainit(gbl) != 0) return NNFE_NOADAPTER;
    nnfggbl *g = valid_global(gbl);
    for (uint32_t i = 0; i < g->count_nnfggbl; i++) {
      items[i].name_nnfgitem = g->svc_nnfggbl[i].row_nnfgsvc->name_nnfgtrow;
      items[i].len_nnfgitem = g->svc_nnfggbl[i].namelen_nnfgsvc;
    }
    return 0;
  });
}

// Either output may be null when the caller wants only the other one.
int32_t nnfggsrv(nlstdgd *gbl, const char **name, uint32_t *len) {
  return nlu_trace_call(gbl, NNTR_GGSRV, [&]() -> int32_t {
    int32_t rc = nnfgainit(gbl);
    if (rc != 0) return rc;
    nnfgsvc *cur = valid_global(gbl)->cur_nnfggbl;
    if (name != nullptr) *name = cur->row_nnfgsvc->name_nnfgtrow;
    if (len != nullptr) *len = cur->namelen_nnfgsvc;
    return 0;
  });
}

int32_t nnfsgsrv_get_service(nlstdgd *gbl, const char **name, uint32_t *len) {
  return nlu_trace_call(gbl, NNTR_SGSRV, [&] { return nnfggsrv(gbl, name, len); });
}

// name and len are both input and output. On success they hold the table's own spelling and
// length; on failure they and the current adapter stay as they were.
int32_t nnfgssrv(nlstdgd *gbl, const char **name, uint32_t *len) {
  return nlu_trace_call(gbl, NNTR_GSSRV, [&]() -> int32_t {
    int32_t rc = nnfgainit(gbl);
    if (rc != 0) return rc;
    if (name == nullptr || len == nullptr) {
      nlerrec(gbl->nlsgdnsc, NNF_FACILITY, NNFE_NOADAPTER, 0);
      return NNFE_NOADAPTER;
    }
    nnfggbl *g = valid_global(gbl);
    nnfgsvc *pick = nullptr;
    // A zero length with a non-null name means the name is null-terminated. "keldir" with length 0
    // gives n = 6, matches row 1 regardless of case and comes back as "KELDIR", 6. The lengths
    // must be equal, so "KEL" matches nothing.
    size_t n = *name == nullptr ? 0 : (*len != 0 ? *len : strlen(*name));
    if (n == 0) {
      pick = &g->svc_nnfggbl[0];
    } else {
      for (uint32_t i = 0; i < g->count_nnfggbl && pick == nullptr; i++)
        if (g->svc_nnfggbl[i].namelen_nnfgsvc == n &&
            strncasecmp(g->svc_nnfggbl[i].row_nnfgsvc->name_nnfgtrow, *name, n) == 0)
          pick = &g->svc_nnfggbl[i];
      if (pick == nullptr) {
        nlerrec(gbl->nlsgdnsc, NNF_FACILITY, NNFE_UNKNOWN, 1, NLER_PTEXT, static_cast<unsigned>(n),
                *name);
        return NNFE_UNKNOWN;
      }
    }
    g->cur_nnfggbl = pick;
    *name = pick->row_nnfgsvc->name_nnfgtrow;
    *len = pick->namelen_nnfgsvc;
    return 0;
  });
}

}  // extern "C"
