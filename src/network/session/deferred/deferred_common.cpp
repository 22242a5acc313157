// Tests the deferred steps share.
#include "network/session/deferred/deferred_internal.h"

#include "network/session/events/session_events.h"
#include "network/session/open/session_close.h"

// Lets a stepping call or answer tell a step worth repeating from a failed one, closes failed
// connections and picks sessions of a shared transport in turn.
bool nsevdnotyet(const nsctx *ctx) {
  if (ctx == nullptr || ctx->nsctxres == nullptr) return false;
  // The transport's own error as the failed step recorded it.
  switch (ctx->nsctxres->nsresnt[0]) {
    case NTE_TIMEOUT:
    case NTE_WOULDBLOCK:
    case NTE_PEEK:
    case NTE_INTR:
    case NTE_ALREADY:
    case NTE_INPROGRESS:
      return true;
    default:
      return false;
  }
}

bool nsevdnainprog(const nsctx *ctx) { return (ctx->nsctxflg & NSCTX_NA_EXCHANGE) != 0; }

// Returns the completion event even for a failure, since the outcome is read from the error
// record.
int nsevdclose(nscxd *cxd) {
  cxd->nscxdwrd = 0;
  nsctx *ctx = static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  if (ctx != nullptr) {
    // The caller finds why in the error record, whatever the close records.
    nsres *res = ctx->nsctxres != nullptr ? ctx->nsctxres : &cxd->nscxdres;
    const nsres why = *res;
    nsclose(cxd, 0, NSCLOSE_NOFLUSH);
    *res = why;
  }
  return NSEV_CALL_COMPLETE;
}

// Resumes at *seq so that sessions take turns. With three sessions and the cursor past the second,
// it tries the third, restarts once at 0, then tries the first and second. Without a match *seq
// stays unchanged.
nsctx *nsevdrotate(nsntx *ntx, int32_t *seq, bool (*want)(const nsctx *)) {
  nlhth *table = ntx->session_hash_table_nsntx;
  const uint32_t size = nlhthsize(table);
  uint32_t cursor = static_cast<uint32_t>(*seq);
  uint32_t seen = 0;
  bool wrapped = false;
  while (seen < size) {
    nsctx *s = static_cast<nsctx *>(nlhthseq(table, &cursor));
    if (s == nullptr) {
      if (wrapped) break;
      wrapped = true;
      cursor = 0;
      continue;
    }
    ++seen;
    if (want(s)) {
      *seq = static_cast<int32_t>(cursor);
      return s;
    }
  }
  return nullptr;
}
