// The remote-call trace: opened by the binding code when a binding asks
// for it (NCROB_TRACE) and the network global context has no trace yet. It
// writes to "ncr_cli.trc" for a client binding and "ncr_srv.trc" for any
// other, in the current directory, or, for an inherited connection, under
// a name made unique by the process number. Every event is traced but a
// few of the chattiest, at the highest level. The global context's end
// closes it.
#include <string.h>

#include "network/common/diag/diag_streams.h"
#include "network/common/files/file_names.h"
#include "network/common/trace/trace.h"
#include "network/rpc/binding/binding.h"
#include "network/rpc/ops/operation_layer.h"

namespace {

constexpr size_t kDirMax = 256;
constexpr uint32_t kTraceLevel = 16;
// Event bits the trace leaves off.
constexpr uint32_t kQuietEvents[] = {3, 4, 10, 38};

// The trace record (ncrogcx.rslv): the file's description, the stream and
// the context installed in the network global context.
struct rpc_trace {
  nlfn fn;
  char dir[kDirMax + 1];
  nldsh *stream;
  nldtcx *cx;
  bool open;
};

}  // namespace

extern "C" {

uint32_t ncrori(ncrogcx *gcx, uint32_t flags) {
  if (gcx == nullptr) return NCRO_E_NOTAVAIL;
  // Every global context holds its network global context from creation
  // on, so there is nothing to obtain here.
  nlstdgd *gd = ncro_netglobal(gcx);
  if (gd == nullptr) return NCRO_E_NOTAVAIL;
  if (gd->nlsgdntc != nullptr || gcx->rslv != nullptr || (flags & NCROB_TRACE) == 0) return 0;
  // A trace that cannot be set up stays off: the binding goes on.
  auto *t = static_cast<rpc_trace *>(ncrmalc(gcx->mctx, sizeof(rpc_trace), NCRM_CLASS_OWN));
  if (t == nullptr) return 0;
  t->fn.nlfnsname = (flags & NCROB_CLIENT) != 0 ? "ncr_cli.trc" : "ncr_srv.trc";
  t->fn.nlfnssize = 11;
  t->fn.nlfnename = "trc";
  t->fn.nlfnesize = 3;
  if ((flags & NCROB_INHERIT) != 0) {
    t->fn.nlfnflag = NLFN_UNIQUE;
  } else {
    slerc err;
    memset(&err, 0, sizeof err);
    size_t len = 0;
    if (snlfncdir(&err, t->dir, sizeof t->dir, &len) == 0 && len < sizeof t->dir) {
      t->dir[len] = '\0';
      t->fn.nlfndname = t->dir;
      t->fn.nlfndsize = static_cast<uint32_t>(len);
    }
  }
  nlepe pe;
  memset(&pe, 0, sizeof pe);
  if (nldsinit(&pe, &t->stream, nullptr, NLDS_KIND_FILE, 0, &t->fn) != 0 ||
      nldtin2(&pe, &t->cx, nullptr, t->stream, nullptr, 0, nullptr, 0, nullptr, 0) != 0 ||
      nldtlvlalter(&pe, t->cx, kTraceLevel) != 0) {
    if (t->cx != nullptr) nldtdestroy(&pe, &t->cx);
    if (t->stream != nullptr) nldsdestroy(&pe, &t->stream);
    ncrmfr(gcx->mctx, t, NCRM_CLASS_OWN);
    return 0;
  }
  t->cx->nldtcxflag |= NLDT_FLAG_ON;
  memset(t->cx->nldtcxmask, 0xff, sizeof t->cx->nldtcxmask);
  for (uint32_t bit : kQuietEvents)
    t->cx->nldtcxmask[bit / 8] = static_cast<uint8_t>(t->cx->nldtcxmask[bit / 8] & ~(1u << (bit % 8)));
  gd->nlsgdntc = t->cx;
  t->open = true;
  gcx->rslv = t;
  return 0;
}

void ncro_trace_close(ncrogcx *gcx) {
  auto *t = static_cast<rpc_trace *>(gcx->rslv);
  if (t == nullptr) return;
  nlstdgd *gd = ncro_netglobal(gcx);
  nlepe pe;
  memset(&pe, 0, sizeof pe);
  if (t->open) {
    if (gd != nullptr && gd->nlsgdntc == t->cx) gd->nlsgdntc = nullptr;
    nldtdestroy(&pe, &t->cx);
    nldsclose(&pe, t->stream);
    nldsdestroy(&pe, &t->stream);
  }
  ncrmfr(gcx->mctx, t, NCRM_CLASS_OWN);
  gcx->rslv = nullptr;
}

}  // extern "C"
