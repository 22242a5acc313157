// Operations on the volume under an open file: mirror resynchronisation,
// hot relocation, the mirrored and volume questions, and mirror scans
// attached to the open file.
#include <string.h>

#include "kernel/fileio/file_framework_internal.h"

namespace {

skgfrctx* layer(kgsmp* ctx) { return kgffpgap(ctx)->kgffpgrc; }

// The test volume's answers rise by one while the test event is set, so
// that a host can see the calls reach the volume.
bool test_volume(kgsmp* ctx, const kgffiov* iov) {
  return kgsevlvl(ctx, KGFF_EV_MIRROR_TEST) != 0 &&
         strcmp(iov->kgffiovfib->kgfffibid->skgfrfibname, KGFF_TEST_VOLUME) == 0;
}

// The block size recorded in an extent record (words: 1 first block, 2
// block size) against the file's.
bool same_blksize(const kgffiov* iov, const uintptr_t* extent) {
  return extent != nullptr && extent[2] == iov->kgffiovfib->kgfffibid->skgfrfibbsz;
}

}  // namespace

// 22 to 26 and 43: open the file and ask its volume.
KGFF_OPERATION(kgffop_mirror) {
  (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  kgffiov* iov = kgffgiov(ctx, hd, kgffpn(p, 1), 1, err);
  if (iov == nullptr) return;
  skgfriov* os = iov->kgffiovos;
  switch (op) {
    case KGFF_OP_MIRSTATE: {
      uint32_t state = 0;
      int32_t answer = skgfgmrs(err, layer(ctx), os, &state);
      if (test_volume(ctx, iov)) answer++;
      kgffrset(r, 0, kgffsword(answer));
      break;
    }
    case KGFF_OP_MIRSET:
      skgfcmrs(err, layer(ctx), os, kgffpn(p, 2));
      break;
    case KGFF_OP_HOTSTATE: {
      int32_t answer = skgfghrf(err, layer(ctx), os);
      if (test_volume(ctx, iov)) answer++;
      kgffrset(r, 0, kgffsword(answer));
      break;
    }
    case KGFF_OP_HOTCLEAR:
      skgfchrf(err, layer(ctx), os);
      break;
    case KGFF_OP_MIRRORED:
      kgffrset(r, 0, kgffsword(skgfrmms(err, layer(ctx), os)));
      break;
    default:  // KGFF_OP_ISVOLUME
      kgffrset(r, 0, uintptr_t{(os->skgfriovpart.skgfriovflags & SKGFR_IOV_VOLUME) != 0 ? 1u : 0u});
      break;
  }
}

// 27: attach a scan to the open file and start it.
KGFF_OPERATION(kgffop_scanstart) {
  (void)op, (void)r, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  const uintptr_t* extent = kgffpp<const uintptr_t>(p, 3);
  kgffiov* iov = kgffgiov(ctx, hd, kgffpn(p, 1), 1, err);
  if (iov == nullptr) return;
  if (iov->kgffiovmss == nullptr) iov->kgffiovmss = static_cast<kgffmss*>(kgffalo(ctx, hd, KGFF_T_MSS, 1));
  if (!same_blksize(iov, extent)) {
    kgfffre(ctx, hd, KGFF_T_MSS, iov->kgffiovmss);
    iov->kgffiovmss = nullptr;
    kgesicu(ctx, ctx->kgefac, KGFF_E_SCAN_BLKSIZE, 2, KGENUM(extent != nullptr ? extent[2] : 0),
            KGENUM(iov->kgffiovfib->kgfffibid->skgfrfibbsz));
  }
  skgfrfms(err, layer(ctx), iov->kgffiovmss->kgffmssos, iov->kgffiovos, static_cast<uint32_t>(extent[1]),
           kgffpn(p, 2));
}

// 28: the next piece of the scan.
KGFF_OPERATION(kgffop_scannext) {
  (void)op, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  const uintptr_t* extent = kgffpp<const uintptr_t>(p, 2);
  kgffiov* iov = kgffgiov(ctx, hd, kgffpn(p, 1), 0, err);
  if (iov == nullptr || iov->kgffiovmss == nullptr) {
    kgesicu(ctx, ctx->kgefac, KGFF_E_SCAN_NONE, 1, KGENUM(kgffpn(p, 1)));
  }
  if (!same_blksize(iov, extent)) {
    kgesicu(ctx, ctx->kgefac, KGFF_E_SCAN_NEXTBSZ, 2, KGENUM(extent != nullptr ? extent[2] : 0),
            KGENUM(iov->kgffiovfib->kgfffibid->skgfrfibbsz));
  }
  kgffrset(r, 0, kgffsword(skgfrnms(err, layer(ctx), iov->kgffiovmss->kgffmssos, static_cast<uint32_t>(extent[1]))));
}

// 29: the name of the scanned volume.
KGFF_OPERATION(kgffop_scanname) {
  (void)op, (void)mode, (void)cb, (void)arg;
  slerc scratch;
  slerc* err = kgfferr(p, 0, &scratch);
  kgffiov* iov = kgffgiov(ctx, hd, kgffpn(p, 1), 0, err);
  if (iov == nullptr || iov->kgffiovmss == nullptr) {
    kgesicu(ctx, ctx->kgefac, KGFF_E_SCAN_NONAME, 1, KGENUM(kgffpn(p, 1)));
  }
  size_t len = 0;
  const char* name = skgfgmsn(err, layer(ctx), iov->kgffiovmss->kgffmssos, &len);
  kgffrset(r, 0, const_cast<char*>(name));
  kgffrset(r, 1, uintptr_t{len});
}
