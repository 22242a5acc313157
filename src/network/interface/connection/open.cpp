// The open: starts the interface's share of the network global, makes a
// session global for the connection, connects (client) or takes a
// connection over (server), and hands the caller its transport vector and
// cursor. A failure after the network global was taken leaves the fatal
// connect error block in the network log.
#include <stdlib.h>
#include <string.h>

#include "network/common/params/params.h"
#include "network/common/utils/network_utils.h"
#include "network/interface/connection/connection_internal.h"
#include "network/interface/interrupt/ni_interrupt.h"
#include "network/interface/startup/ni_startup.h"
#include "network/interface/startup/ni_startup_lock.h"
#include "network/interface/transfer/ni_transfer.h"
#include "network/session/global/session_errors.h"
#include "network/session/open/session_close.h"
#include "network/session/open/session_open.h"
#include "network/session/timers/dead_connection.h"

namespace {

const char kDescriptionList[] = "DESCRIPTION_LIST";
const char kSourceRoute[] = "DESCRIPTION/SOURCE_ROUTE";
const char kRecvTimeout[] = "WIRLEX.RECV_TIMEOUT";

// A client's receive time-out from the network parameters, in seconds: how
// long a call waits for its server's next packet before it fails. Missing,
// zero, negative or not a number: no limit, the wait of old.
int32_t receive_timeout(nlstdgd *gd) {
  if (gd == nullptr || gd->nlsgdnpc == nullptr) return 0;
  nlepe pe{};
  int32_t seconds = 0;
  if (nlpagip(&pe, gd->nlsgdnpc, kRecvTimeout, sizeof kRecvTimeout - 1, 0, &seconds) != 0) return 0;
  return seconds > 0 ? seconds : 0;
}

// Takes a use of the interface block for this connection: the first open
// of the process starts it (which also pins it for the process's life);
// later opens count themselves in, so that the disconnect's release is
// matched whatever the number of connections open at once.
int take_block(niopen *op) {
  nictx *ctx = op->ctx;
  nlstdini(&ctx->nictxgh);
  nlstdgd *gd = ctx->nictxgh;
  if (gd == nullptr) return NIE_NOMEM;
  if (gd->nlsgdgyt == nullptr) {
    const int rc = nigini1(&ctx->nictxgh, op->flags, op->ci);
    if (rc != 0) {
      nlstdgd *copy = gd;
      nlstdtrm(&copy);
      return rc;
    }
    // nigini1 took the uses it keeps: drop the one taken above.
    nlstdgd *copy = gd;
    nlstdtrm(&copy);
  } else {
    niqbl *bl = static_cast<niqbl *>(gd->nlsgdgyt);
    if (gd->nlctx_nlstdgd != nullptr) sltsmda(gd->nlctx_nlstdgd, &gd->gytmutex_nlstdgd);
    ++bl->niqblct;
    if (gd->nlctx_nlstdgd != nullptr) sltsmdr(gd->nlctx_nlstdgd, &gd->gytmutex_nlstdgd);
  }
  ctx->nictxgh = gd;
  ctx->nictxog = static_cast<niqbl *>(gd->nlsgdgyt);
  op->holds_block = 1;
  return 0;
}

// Counts the descriptions of a list and, with USE_CMAN, keeps only the
// source-routed ones when there are any.
int read_list(niopen *op) {
  nlnvb *root = op->tree;
  if (root->nlnvbnme.nlnvstsize != sizeof kDescriptionList - 1 ||
      strncasecmp(root->nlnvbnme.nlnvstname, kDescriptionList, sizeof kDescriptionList - 1) != 0)
    return 0;
  op->has_list = 1;
  if ((root->nlnvbflg & NLNVBFATOM) != 0) return NIE_NORESULT;
  uint32_t n = 0;
  for (nlnvb *d = root->nlnvb_u.nlnvbbndp; d != nullptr; d = d->nlnvblstp) ++n;
  if (n > NI_DESCRIPTIONS_MAX || n == 0) return NIE_NORESULT;
  op->count = static_cast<uint16_t>(n);
  // A carried-on connect picks again as well: the generator was stopped
  // when the first call returned.
  nlrnini();
  op->rng_started = 1;
  if (op->use_cman && !op->resumed) {
    bool any = false;
    bool routed[NI_DESCRIPTIONS_MAX] = {};
    uint32_t i = 0;
    for (nlnvb *d = root->nlnvb_u.nlnvbbndp; d != nullptr; d = d->nlnvblstp, ++i) {
      nlnvb *found = nullptr;
      nlnvse se{};
      routed[i] = nlnvfbp(d, kSourceRoute, sizeof kSourceRoute - 1, &found, &se) == 0;
      any = any || routed[i];
    }
    if (any)
      for (i = 0; i < n; ++i)
        if (!routed[i]) op->tried[i] = 1;
  }
  return 0;
}

// Steps up to the connect: the session global, the parsed text.
int prepare(niopen *op) {
  nictx *ctx = op->ctx;
  niqbl *bl = ctx->nictxog;
  if (!op->resumed && (op->flags & NIOQRM_CLIENT) == 0 && bl != nullptr &&
      bl->niqblns != nullptr && (bl->niqblps.initflag_niqps & NIQPS_REGISTERED) != 0) {
    // A pre-spawned server that stayed for its next client waits on the
    // listening endpoint it registered, which belongs to the session
    // global of its first open: a new one would never see the client.
    ctx->nictxpg = bl->niqblns;
    memset(op->tried, 0, sizeof op->tried);
  } else if (!op->resumed) {
    nsind ind;
    memset(&ind, 0, sizeof ind);
    ind.mxs_nsind = 256;
    nsgbu *sg = nullptr;
    if (nsgblini(ctx->nictxgh, &sg, &ind) == nullptr || sg == nullptr) return NIE_NOSESSION;
    ctx->nictxpg = sg;
    op->made_global = 1;
    if (ctx->nictxog != nullptr) ctx->nictxog->niqblns = sg;
    memset(op->tried, 0, sizeof op->tried);
  } else {
    op->count = op->ci->dsc_count;
    memcpy(op->tried, op->ci->tried_dsc, sizeof op->tried);
  }
  nlnvse se{};
  if (op->text == nullptr || op->length == 0 ||
      nlnvcrb(op->text, op->length, &op->tree, &se) != 0) {
    op->tree = nullptr;
    return NIE_NORESULT;
  }
  return read_list(op);
}

// The caller's view of a connection that is made.
void hand_over(niopen *op, ifccdf *cur) {
  nictx *ctx = op->ctx;
  cur->ifccptr = ctx;
  cur->ifcccur = cur->ifccsdl = cur->ifccrcl = ctx->nictxbr.nsbfdbuf;
}

// The refusal's own number: DESCRIPTION/ERR of the listener's refuse data.
int refusal_number(niopen *op, int result) {
  const nscnd *data = op->errp;
  if (data == nullptr || data->nscndlen == 0 || data->nscndlen > data->nscndblen) return result;
  nlnvb *tree = nullptr;
  nlnvse se{};
  if (nlnvcrb(reinterpret_cast<const char *>(data->nscndbuf), data->nscndlen, &tree,
              &se) != 0)
    return result;
  const char *text = nullptr;
  uint32_t len = 0;
  static const char path[] = "DESCRIPTION/ERR";
  if (nlnvgap(tree, path, sizeof path - 1, &text, &len, &se) == 0 && len > 0 && len < 12) {
    char digits[12];
    memcpy(digits, text, len);
    digits[len] = '\0';
    char *end = nullptr;
    const long number = strtol(digits, &end, 10);
    if (end != digits && *end == '\0' && number != 0) {
      const int mapped = niqme(op->ctx, static_cast<int>(number), 3);
      if (mapped != NIE_RANGE) result = mapped;
    }
  }
  nlnvdeb(tree);
  return result;
}

void release_session(nictx *ctx) {
  if (ctx->nictxcd.nscxdptr[NSCXD_CTX] != nullptr) {
    const int32_t how = (ctx->nictxfl & NICTX_CLIENT) != 0 ? 0 : NSCLOSE_NOFLUSH;
    if (nsdisc(&ctx->nictxcd, how) < 0 && how == 0) nsdisc(&ctx->nictxcd, NSCLOSE_NOFLUSH);
  }
  nsbfree(ctx->nictxpg, &ctx->nictxbr);
  nsbfree(ctx->nictxpg, &ctx->nictxbs);
}

// Step 16: the failed open gives back everything it took.
int fail(niopen *op, ifccdf *cur) {
  nictx *ctx = op->ctx;
  int result = op->result != 0 ? op->result : NIE_NORESULT;
  nlstdgd *gd = ctx->nictxgh;
  if (gd != nullptr) {
    if (ctx->nictxcd.nscxdres.nsresns == NI_NS_REFUSED) result = refusal_number(op, result);
    nttrc(gd, NIFN_QRM, NI_LEVEL_ERR, "open failed with %d\n", result);
    niqlce(gd, op->text, &ctx->nictxcd.nscxdres, result);
  }
  // A session that got as far as opening is closed, buffers or not.
  release_session(ctx);
  if (ctx->nictxih != 0) {
    nigcui(ctx->nictxih);
    ctx->nictxih = 0;
  }
  if (ctx->nictxop != nullptr) *ctx->nictxop = ctx->nictxcd.nscxdres.nsresnt[1];
  memset(&ctx->nictxcd.nscxdres, 0, sizeof ctx->nictxcd.nscxdres);
  if (op->holds_block) {
    niqbl *bl = ctx->nictxog;
    if (bl != nullptr && bl->niqblns == ctx->nictxpg) bl->niqblns = nullptr;
    nlstdgd *hold = gd;
    nigtrm(&hold, ctx->nictxpg);
  } else if (ctx->nictxpg != nullptr) {
    nsgbltrm(ctx->nictxpg);
  }
  if (op->ci != nullptr && op->ci->nic_niconi == ctx) {
    op->ci->nic_niconi = nullptr;
    op->ci->nsgbhp_niconi = nullptr;
    op->ci->cc_niconi = nullptr;
    op->ci->retry_niconi = 0;
  }
  if (op->ci != nullptr) op->ci->retcode_niconi = result;
  free(ctx);
  cur->ifccptr = nullptr;
  return result;
}

// The pending connect's refuse data record goes once the connect has its
// outcome (after a failure's refusal number was read from it).
void end_pending(niopen *op) {
  if (!op->pending) nipendfree(op->ci);
}

}  // namespace

void nioqmk(niopen *op, const nsinf *inf) {
  nictx *ctx = op->ctx;
  ctx->nictxfl |= NICTX_CONNECTED;
  ctx->nictxcd.nscxdapl[0] = ctx;
  if ((inf->nsinfgbl[1] & NSGBL_SENDATTN) != 0) ctx->nictxbt = 1;
  op->connected = 1;
}

namespace {

int open_unlocked(const char *text, size_t length, const ifcdef *, uint32_t flags, void **vecout,
                  ifccdf *cur, int32_t *maxlen, int32_t *oserr, nibrkf brk, void *brkctx,
                  niconi *ci) {
  if (cur == nullptr) return NIE_NORESULT;
  if ((flags & NIOQRM_VERSION) != 0) {
    cur->ifcccur = cur->ifccsdl = cur->ifccrcl = nullptr;
    cur->ifccptr = const_cast<nivsn *>(&niqvsn);
    return NIE_VERSION;
  }
  cur->ifccptr = nullptr;
  niopen *op = static_cast<niopen *>(calloc(1, sizeof(niopen)));
  if (op == nullptr) return NIE_NOMEM;
  op->ci = ci;
  op->flags = flags;
  op->text = text;
  op->length = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
  op->brk = brk;
  op->brkctx = brkctx;
  op->resumed = ci != nullptr && (ci->mode_niconi & NICONI_NOBLOCK) != 0 &&
                ci->retry_niconi != 0 && ci->retcode_niconi == NIE_PENDING &&
                ci->nic_niconi != nullptr;
  nictx *ctx;
  if (op->resumed) {
    ctx = ci->nic_niconi;
    op->ctx = ctx;
    op->holds_block = 1;
    op->made_global = 1;
  } else {
    ctx = static_cast<nictx *>(calloc(1, sizeof(nictx)));
    if (ctx == nullptr) {
      free(op);
      return NIE_NOMEM;
    }
    op->ctx = ctx;
    if ((flags & NIOQRM_USERINTR) != 0) ctx->nictxfl |= NICTX_USERINTR;
    if ((flags & NIOQRM_CLIENT) != 0) ctx->nictxfl |= NICTX_CLIENT;
    ctx->nictxbf = 3;
    const int rc = take_block(op);
    if (rc != 0) {
      op->result = rc;
      const int r = fail(op, cur);
      free(op);
      return r;
    }
  }
  nlstdgd *gd = ctx->nictxgh;
  nttrc(gd, NIFN_QRM, NI_LEVEL_INFO, "open, flags 0x%x%s\n", flags,
        op->resumed ? ", carrying on a pending connect" : "");

  // Step 4.
  op->use_cman = niparbool(gd, "USE_CMAN");
  op->cdata.nscndlen = op->cdata.nscndblen = op->length;
  op->cdata.nscndbuf = reinterpret_cast<uint8_t *>(const_cast<char *>(text));
  op->errdata.nscndlen = 0;
  op->errdata.nscndblen = sizeof op->errbuf;
  op->errdata.nscndbuf = op->errbuf;
  op->errp = &op->errdata;
  ctx->nictxsf = 0;
  ctx->nictxrf = 1;
  ctx->nictxop = oserr != nullptr ? oserr : &ctx->nictxho;
  if (!op->resumed) memcpy(&ctx->nictxov, &niotniov, sizeof niotniov);
  if (vecout != nullptr) vecout[0] = &ctx->nictxov;
  if ((flags & NIOQRM_BREAK) != 0) {
    ctx->nictxbp = brk;
    ctx->nictxbc = brkctx;
  }
  // Step 5.
  if ((flags & NIOQRM_CLIENT) != 0 && (flags & NIOQRM_USERINTR) != 0 && !op->resumed &&
      (ci == nullptr || ci->retry_niconi == 0)) {
    const int rc = nigsui(&ctx->nictxih, nioqih, ctx);
    if (rc != 0) op->result = rc;
  }
  // Step 6.
  if (maxlen != nullptr) *maxlen = 0x7FFFFFFF;
  // Steps 7 to 10.
  if (op->result == 0) op->result = prepare(op);
  if (op->result == 0) {
    memset(&op->inf, 0, sizeof op->inf);
    if ((flags & NIOQRM_CLIENT) != 0) op->inf.nsinfrto = receive_timeout(gd);
    if ((flags & NIOQRM_CLIENT) == 0) {
      const uint16_t minutes = nstimgxt(gd);
      if (minutes != 0) {
        op->inf.nsinfexp = minutes;
        op->inf.nsinftas = 1;
      }
    }
    op->inf.nainf_nsinf.naflags_nsnainf |= 0x10;
    if ((flags & NIOQRM_CLIENT) != 0)
      nioqcl(op);
    else
      nioqsv(op);
  }
  // Steps 11 and 12.
  if (op->connected && op->result == 0) {
    if ((flags & NIOQRM_HANDLE) != 0 && vecout != nullptr) {
      vecout[1] = &ctx->nictxcd;
      vecout[2] = ctx->nictxog != nullptr ? ctx->nictxog->niqblcd : nullptr;
    }
    if (nsballoc(ctx->nictxpg, &ctx->nictxbr, op->inf.nsinfsdu) != 0 ||
        nsballoc(ctx->nictxpg, &ctx->nictxbs, op->inf.nsinfsdu) != 0 ||
        ctx->nictxbr.nsbfdbuf == nullptr || ctx->nictxbs.nsbfdbuf == nullptr)
      op->result = NIE_NOMEM;
    else if ((op->inf.nsinfgbl[1] & NSGBL_HDX) != 0)
      ctx->nictxfl |= NICTX_HDX;
  }
  // Step 13.
  if (op->tree != nullptr) nlnvdeb(op->tree);
  op->tree = nullptr;
  free(op->dtext);
  op->dtext = nullptr;
  if (op->rng_started) nlrntrm();
  int result;
  if (op->result == 0 && op->pending) {
    result = NIE_PENDING;  // step 14
  } else if (op->result == 0 && op->connected) {
    hand_over(op, cur);  // step 15
    result = 0;
  } else {
    result = fail(op, cur);  // step 16
  }
  end_pending(op);
  free(op);
  return result;
}

}  // namespace


extern "C" int nioqrm(const char *text, size_t length, const ifcdef *row, uint32_t flags,
                      void **vecout, ifccdf *cur, int32_t *maxlen, int32_t *oserr, nibrkf brk,
                      void *brkctx, niconi *ci) {
  std::lock_guard<std::recursive_mutex> hold(niqlock());
  return open_unlocked(text, length, row, flags, vecout, cur, maxlen, oserr, brk, brkctx, ci);
}
