// Packet buffers of the data engine: a per-global free list of buffers
// (linked through nsbfsopt while free), the two buffers of a context, and
// the public descriptor form.
#include <string.h>

#include "network/session/data/data_engine.h"
#include "network/session/packets/packets.h"

namespace {

nsgbu *gbu_of(nsgbd *gbd) { return gbd != nullptr ? gbd->nsgbdgbh : nullptr; }

// Builds a temporary descriptor for calls that take an nsgbd when only the global is at hand.
nsgbd gbd_of(nsgbu *gbu) {
  nsgbd gbd{};
  gbd.nsgbdgbh = gbu;
  gbd.nsgbdnpd = gbu != nullptr ? gbu->nsgbunpd : nullptr;
  return gbd;
}

}  // namespace

extern "C" {

// First fit, not best fit: the buffer returned may be much larger than asked. Walking by the
// address of the link lets the head and a middle entry be removed the same way.
nsbfs *nsbgetfl(nsgbu *gbu, uint32_t minimum) {
  if (gbu == nullptr) return nullptr;
  nsbfs **link = &gbu->nsgbufreelist;
  while (*link != nullptr) {
    nsbfs *bfs = *link;
    if (bfs->nsbfsbln >= minimum) {
      *link = reinterpret_cast<nsbfs *>(bfs->nsbfsopt);
      bfs->nsbfsopt = nullptr;
      gbu->nsgbucfl--;
      return bfs;
    }
    link = reinterpret_cast<nsbfs **>(&bfs->nsbfsopt);
  }
  return nullptr;
}

// Really frees the buffer, bypassing the free list.
void nsbrfr(nsgbu *gbu, nsbfs **bfs) {
  if (bfs == nullptr || *bfs == nullptr) return;
  nsgbd gbd = gbd_of(gbu);
  nspbffre(&gbd, *bfs);
  *bfs = nullptr;
}

void nsbaddfl(nsgbu *gbu, nsbfs *bfs) {
  if (bfs == nullptr) return;
  // A negative limit keeps every buffer.
  if (gbu == nullptr || (gbu->nsgbumfl >= 0 && gbu->nsgbucfl >= gbu->nsgbumfl)) {
    nsbrfr(gbu, &bfs);
    return;
  }
  // While listed, nsbfsopt is the link, so a buffer must not be added twice: it would end up
  // pointing to itself.
  bfs->nsbfsopt = reinterpret_cast<uint8_t *>(gbu->nsgbufreelist);
  bfs->nsbfsoln = 0;
  gbu->nsgbufreelist = bfs;
  gbu->nsgbucfl++;
}

void nsbfrfl(nsgbu *gbu) {
  if (gbu == nullptr) return;
  while (gbu->nsgbufreelist != nullptr) {
    // The next link is read before the buffer holding it is freed.
    nsbfs *bfs = gbu->nsgbufreelist;
    gbu->nsgbufreelist = reinterpret_cast<nsbfs *>(bfs->nsbfsopt);
    bfs->nsbfsopt = nullptr;
    nsbrfr(gbu, &bfs);
  }
  gbu->nsgbucfl = 0;
}

void nsbflimit(nsbfs *bfs, uint32_t limit) {
  if (bfs == nullptr) return;
  // The last NSPSIDLEN bytes stay out of the limit, leaving room for a session identifier to be
  // appended.
  const uint32_t room = bfs->nsbfsbln > NSPSIDLEN ? bfs->nsbfsbln - NSPSIDLEN : 0;
  bfs->nsbfseln = limit < room ? limit : room;
  bfs->nsbfsptc = bfs->nsbfseln;
}

int nsbal(nsgbd *gbd, nsbfs **out, uint32_t sdu) {
  *out = nullptr;
  // Asking for the identifier's room on top keeps the full sdu usable after nsbflimit. A larger
  // recycled buffer is still limited to sdu.
  const uint32_t usable = sdu + NSPSIDLEN;
  nsbfs *bfs = nsbgetfl(gbu_of(gbd), usable);
  if (bfs == nullptr) bfs = nspbfalc(gbd, usable);
  if (bfs == nullptr) return -1;
  bfs->nsbfsopt = nullptr;
  bfs->nsbfsoln = 0;
  bfs->nsbfsdln = 0;
  bfs->nsbfsptn = bfs->nsbfspti = bfs->nsbfsgtn = bfs->nsbfsgtc = NSPDADAT;
  nsbflimit(bfs, sdu);
  *out = bfs;
  return 0;
}

void nsbfr(nsgbd *gbd, nsbfs **bfs) {
  if (bfs == nullptr || *bfs == nullptr) return;
  nsbaddfl(gbu_of(gbd), *bfs);
  *bfs = nullptr;
}

// On failure no new buffer is attached. Without free_first the old pointers are overwritten, so
// the context must not still own buffers.
int nsbalc(nsctx *ctx, uint32_t sdu, int one_buffer, int free_first) {
  if (sdu <= 9) return -1;
  if (free_first) nsbfrc(ctx);
  nsbfs *rb = nullptr, *sb = nullptr;
  if (nsbal(&ctx->nsctxgbd, &rb, sdu) != 0) return -1;
  if (one_buffer) {
    sb = rb;
  } else if (nsbal(&ctx->nsctxgbd, &sb, sdu) != 0) {
    nsbfr(&ctx->nsctxgbd, &rb);
    return -1;
  }
  // Security services shrink what one packet carries by their overhead.
  const uint32_t eln = sdu > ctx->nsctxdel ? sdu - ctx->nsctxdel : sdu;
  nsbflimit(sb, eln);
  sb->nsbfspti = sb->nsbfsptn = NSPDADAT;
  rb->nsbfsgtn = rb->nsbfsgtc = NSPDADAT;
  rb->nsbfsdln = 0;
  ctx->nsctxrb = rb;
  ctx->nsctxsb = sb;
  return 0;
}

void nsbfrc(nsctx *ctx) {
  // A shared buffer must go back to the list only once.
  if (ctx->nsctxsb == ctx->nsctxrb) ctx->nsctxsb = nullptr;
  nsbfr(&ctx->nsctxgbd, &ctx->nsctxrb);
  nsbfr(&ctx->nsctxgbd, &ctx->nsctxsb);
}

int nsballoc(nsgbu *gbu, nsbfd *bfd, uint32_t sdu) {
  if (bfd == nullptr) return -1;
  memset(bfd, 0, sizeof *bfd);
  // Small requests, 0 included, get 2048, while 512 is kept.
  if (sdu < 512) sdu = 2048;
  nsgbd gbd = gbd_of(gbu);
  nsbfs *bfs = nullptr;
  if (nsbal(&gbd, &bfs, sdu) != 0) return -1;
  // The caller sees only the data area, so the packet header can be written in front of it.
  bfd->nsbfdbuf = bfs->nsbfsbpt + NSPDADAT;
  bfd->nsbfdlen = bfs->nsbfseln - NSPDADAT;
  bfd->nsbfdbfs = bfs;
  return 0;
}

void nsbfree(nsgbu *gbu, nsbfd *bfd) {
  if (bfd == nullptr) return;
  nsgbd gbd = gbd_of(gbu);
  nsbfr(&gbd, &bfd->nsbfdbfs);
  // Clearing the descriptor makes a second call harmless.
  memset(bfd, 0, sizeof *bfd);
}

}  // extern "C"
