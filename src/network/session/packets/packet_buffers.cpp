// Packet buffers and the small services the packet routines share.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "network/common/hash/hash_table.h"
#include "network/common/trace/trace.h"
#include "network/session/packets/packets_internal.h"
#include "network/transport/framework/transport_internal.h"

// Allocates and releases packet buffers, and gives the packet routines their trace output and
// transport error record. A buffer is a record plus a separate block, and nspbffre works out the
// block's start and size again from the record, so nsbfsbpt and nsbfsbln must stay as set here. A
// new buffer has its positions at 10, past header and data flags, and keeps 16 bytes at the end
// for a session identifier: size 8192 gives nsbfseln 8176.
extern "C" nsbfs *nspbfalc(nsgbd *gbd, uint32_t size) {
  if (size < NSPDADAT) return nullptr;
  nsbfs *bfs = static_cast<nsbfs *>(nsmal(gbd, sizeof(nsbfs)));
  if (bfs == nullptr) return nullptr;
  // The packet starts 6 bytes into its block (SDU + 22 bytes); the spare
  // byte past the usable length takes the zero that the checksum of an odd
  // length stores after the data.
  uint8_t *block = static_cast<uint8_t *>(nsmal(gbd, static_cast<size_t>(size) + NSPBFLEAD + 1));
  bfs->nsbfsbpt = block != nullptr ? block + NSPBFLEAD : nullptr;
  if (bfs->nsbfsbpt == nullptr) {
    nsmfr(gbd, bfs, sizeof(nsbfs));
    return nullptr;
  }
  bfs->nsbfsbln = size;
  bfs->nsbfseln = size - NSPSIDLEN;
  bfs->nsbfsptn = bfs->nsbfspti = bfs->nsbfsgtn = bfs->nsbfsgtc = NSPDADAT;
  bfs->nsbfsptc = bfs->nsbfseln;
  return bfs;
}

extern "C" void nspbffre(nsgbd *gbd, nsbfs *bfs) {
  if (bfs == nullptr) return;
  if (bfs->nsbfsbpt != nullptr)
    nsmfr(gbd, bfs->nsbfsbpt - NSPBFLEAD, static_cast<size_t>(bfs->nsbfsbln) + NSPBFLEAD + 1);
  nsmfr(gbd, bfs, sizeof(nsbfs));
}

// Releases what ntx holds, not ntx itself. The hold area is freed before holdcap_nsntx is zeroed,
// because that field gives its size.
extern "C" void nspntfre(nsgbd *gbd, nsntx *ntx) {
  nspbffre(gbd, ntx->receive_buffer_nsntx);
  ntx->receive_buffer_nsntx = nullptr;
  if (ntx->hold_nsntx != nullptr) nsmfr(gbd, ntx->hold_nsntx, ntx->holdcap_nsntx);
  ntx->hold_nsntx = nullptr;
  ntx->holdlen_nsntx = ntx->holdcap_nsntx = ntx->holdoff_nsntx = 0;
  ntx->holdtail_nsntx = 0;
  nlhthfre(ntx->session_hash_table_nsntx);
  ntx->session_hash_table_nsntx = nullptr;
  ntx->pwr_nsntx = ntx->prd_nsntx = 0;
}

// Tests just the byte at index 8, so an identifier with a zero there counts as absent.
extern "C" int nsphasid(const nsctx *ctx) { return ctx->session_identifier_nsctx[8] != 0; }

extern "C" void nsptrc(const nsctx *ctx, uint32_t function, uint32_t level, const char *format,
                       ...) {
  nlstdgd *gd = ctx->nsctxgbd.nsgbdnpd;
  // Checked before formatting, so an untraced call skips that work.
  if (gd == nullptr || !nldttraced(gd->nlsgdntc)) return;
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  nttrc(gd, function, level, "%s", line);
}

// nspnterr writes and nsperr reads through this choice, so both use the same record.
ntres *nspntres(nsntx *ntx) {
  return ntx->ntcxd_nsntx.ntcxdres != nullptr ? ntx->ntcxd_nsntx.ntcxdres : &ntx->ntres_nsntx;
}

void nspnterr(nsntx *ntx, int32_t op, int32_t error) { ntresset(nspntres(ntx), op, error, 0); }
