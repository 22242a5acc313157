// Opening and closing message handles: finding the file of a product,
// facility and language (falling back to American), reading and checking
// its header, and the two tables of a handle.
#include <cstring>
#include <initializer_list>

#include "core/messages/message_file_internal.h"
#include "core/messages/message_files.h"
#include "nls/boot/nls_objects.h"
#include "nls/handles/handle_items.h"
#include "nls/handles/language_handles.h"

namespace {

// Turns a product, facility and language into a handle on an open message file whose table sizes
// have been checked against the file, and takes such a handle apart again. lmsaic clears the
// handle and tries the caller's language, then kFallbackLanguage; both tries run through
// lmsopenfor and lmsapop, which stores the header's counts only once they fit. From those counts
// lmsprimary and lmsextension work out the block numbers that lookups read through lmsaprb. lmsaic
// has to come first and lmsatrm last, since lmsatrm returns the cache nodes, closes the file and
// wipes the handle.
constexpr char kFallbackLanguage[] = "AMERICAN_AMERICA.US7ASCII";
constexpr size_t kAbbrSize = 100;

// Decodes the header's character-set name in place: bytes 1 to 38 stand for
// "a".."z", "0".."9", "$" and "_"; 0 and 39 end the name. Returns its length.
size_t lmsdecodename(uint8_t *name) {
  // Adds no NUL, so the caller needs the returned length. The bytes 21, 19, 34, 0 become "us7" and
  // give 3, the digit coming from 34 - 27 = 7. Bytes above 39 stay as they are.
  size_t i = 0;
  for (; i < LMS_CSNAME_MAX; i++) {
    const uint8_t b = name[i];
    if (b == 0 || b == 39) break;
    if (b <= 26) {
      name[i] = static_cast<uint8_t>('a' + b - 1);
    } else if (b <= 36) {
      name[i] = static_cast<uint8_t>('0' + b - 27);
    } else if (b == 37) {
      name[i] = '$';
    } else if (b == 38) {
      name[i] = '_';
    }
  }
  return i;
}

// True when the counts of one table fit each other: at most one level-1
// block of level-2 entries, and a last level-2 block holding 1 to 256
// meaningful entries (no index blocks for an empty table).
bool lmscountsfit(uint32_t l2n, uint32_t dn) {
  if (l2n == 0) return dn == 0;
  // With 256 entries to a block, l2n = 2 accepts dn from 257 to 512. Testing the limit on l2n
  // first keeps the products within 32 bits.
  return l2n <= LMS_INDEX_ENTRIES && dn > (l2n - 1) * LMS_INDEX_ENTRIES &&
         dn <= l2n * LMS_INDEX_ENTRIES;
}

// True when the header's counts describe a file that the file holds whole:
// every block a lookup can reach lies inside the file and has a 16-bit
// number.
bool lmsheaderfits(uint32_t p1, uint32_t p2, uint32_t e1, uint32_t e2,
                   int64_t size) {
  if (!lmscountsfit(p1, p2) || !lmscountsfit(e1, e2)) return false;
  // Block 1 is the header and block 2 the level-1 index, hence the 2. An extension table brings
  // its own level-1 block, hence the 3: p1 = 1, p2 = 10, e1 = 1, e2 = 4 give 13 for the primary
  // table and 19 for the whole file.
  uint64_t last = 2 + static_cast<uint64_t>(p1) + p2;  // last primary block
  if (e1 != 0) last = 3 + static_cast<uint64_t>(p1) + p2 + e1 + e2;
  // A size of -1 from a failed slmsfsz has to be refused before the cast, which would make it
  // huge.
  return last <= 0xFFFF && size >= 0 &&
         static_cast<uint64_t>(size) >= last * LMS_BLOCK;
}

// Opens the file for the language abbreviation and reads its header into
// the handle; false (with the file closed) when there is none or it is
// refused.
bool lmsapop(lmshd *h, const char *dir, const char *lang, const char *path) {
  slerc err{};
  char name[SLMS_NAMESZ];
  // A given path wins: dir, facility and language then play no part in choosing the file.
  if (path == nullptr) {
    const size_t n =
        dir != nullptr ? slmsbdf(&err, name, dir, h->lmshdtfc, lang)
                       : slmsbfn(&err, name, h->lmshdprd, h->lmshdtfc, lang);
    if (n == 0) return false;
    path = name;
  }
  if (slmsop(&err, path, &h->lmshdfhd) != 0) return false;
  uint8_t hdr[LMS_HEADER_READ];
  bool ok = slmsrd(&err, &h->lmshdfhd, 0, hdr, sizeof hdr, nullptr) == 0 &&
            lmsrd4(hdr + LMS_HOFF_LEVEL) <= LMS_MAXLEVEL;
  const uint32_t p1 = lmsrd4(hdr + LMS_HOFF_P1);
  const uint32_t p2 = lmsrd4(hdr + LMS_HOFF_P2);
  const uint32_t e1 = lmsrd4(hdr + LMS_HOFF_E1);
  const uint32_t e2 = lmsrd4(hdr + LMS_HOFF_E2);
  ok = ok && lmsheaderfits(p1, p2, e1, e2, slmsfsz(&err, &h->lmshdfhd));
  // Closing here leaves the file record free for lmsaic's second try with the fallback language.
  if (!ok) {
    slmscl(&err, &h->lmshdfhd);
    return false;
  }
  const size_t len = lmsdecodename(hdr + LMS_HOFF_CSNAME);
  h->lmshdsid =
      h->lmshdlxg != nullptr
          ? lxhchtoid(reinterpret_cast<const char *>(hdr), len, h->lmshdlxg)
          : nullptr;
  h->lmshdhdl.lmshx1 = p1;
  h->lmshdhdl.lmshx2 = p2;
  h->lmshdend.lmshdehd.lmshdse.lmshex1 = e1;
  h->lmshdend.lmshdehd.lmshdse.lmshex2 = e2;
  return true;
}

// Opens with the language abbreviation of a handle.
bool lmsopenfor(lmshd *h, const char *dir, const lxhnd *lang,
                const char *path) {
  if (lang == nullptr || h->lmshdlxg == nullptr) return false;
  char abbr[kAbbrSize] = {};
  lxhlinfo(lang, LXLABBR, abbr, sizeof abbr, h->lmshdlxg);
  return lmsapop(h, dir, abbr, path);
}

// Moves an in-use list in front of a free list.
void lmsgiveback(lmsnd **inuse, lmsnd **freelist) {
  // An empty list has no tail to link from. Otherwise in-use A, B and free C become free A, B, C,
  // with the in-use list empty.
  if (*inuse == nullptr) return;
  lmsnd *tail = *inuse;
  while (tail->next_lmsnd != nullptr) tail = tail->next_lmsnd;
  tail->next_lmsnd = *freelist;
  *freelist = *inuse;
  *inuse = nullptr;
}

}  // namespace

// Rounded up so that the next node carved after this one starts aligned too.
size_t lmsblksz(void) { return lmsround(sizeof(lmsnd) + LMS_BLOCK); }
// Two bytes for each entry; lmsapbn copies a whole LMS_BLOCK into this payload, so the two sizes
// must agree.
size_t lmsidxsz(void) {
  return lmsround(sizeof(lmsnd) + 2 * LMS_INDEX_ENTRIES);
}
size_t lmsmsgsz(void) { return lmsround(sizeof(lmsnd) + kLmsMsgPayload); }

// The pointers lead into the handle, so list and state changes made through the view reach it,
// while the counts are copies taken now. The view must not outlive the handle.
lmstab lmsprimary(lmshd *h) {
  lmstab t{};
  t.h = h;
  t.l2n = h->lmshdhdl.lmshx1;
  t.dn = h->lmshdhdl.lmshx2;
  t.data = &h->lmshdhdl.lmshx3;
  t.index = &h->lmshdhdl.lmshx4;
  t.state = &h->lmshdtyp;
  t.idxflag = LMSCA_PIDX;
  t.blkflag = LMSCA_PBLK;
  t.datakind = LMSN_PDATA;
  t.idxkind = LMSN_PINDEX;
  t.l1block = 2;
  t.l2first = 3;
  // Level-2 blocks start at 3 and data follows them: l2n = 2 puts data at block 5.
  t.datafirst = t.l2n + 3;
  t.primary = true;
  return t;
}

// The extension table lies behind all primary blocks. With 11 of those (p1 = 1, p2 = 10) its
// level-1 index is block 14 and its level-2 blocks start at 15; e1 = 1 then puts data at 16.
lmstab lmsextension(lmshd *h) {
  lmshds &x = h->lmshdend.lmshdehd;
  const uint32_t pblocks = h->lmshdhdl.lmshx1 + h->lmshdhdl.lmshx2;
  lmstab t{};
  t.h = h;
  t.l2n = x.lmshdse.lmshex1;
  t.dn = x.lmshdse.lmshex2;
  t.data = &x.lmshdse.lmshex3;
  t.index = &x.lmshdse.lmshex4;
  t.state = &x.lmshdstp;
  t.idxflag = LMSCA_EIDX;
  t.blkflag = LMSCA_EBLK;
  t.datakind = LMSN_EDATA;
  t.idxkind = LMSN_EINDEX;
  t.l1block = pblocks + 3;
  t.l2first = pblocks + 4;
  t.datafirst = pblocks + t.l2n + 4;
  t.primary = false;
  return t;
}

// Returns the slot, not the copy: the slot may hold null, and lmsapbn then reads the index from
// the file.
uint8_t **lmsl1copy(lmsca *a, const lmstab &t) {
  return t.primary ? &a->p1_lmsca : &a->e1_lmsca;
}

bool lmsaprb(lmshd *h, uint32_t blk, uint8_t *buf) {
  std::memset(buf, 0, LMS_BLOCK);
  // Numbers start at 1, so block 3 is read from offset 1024. The 16-bit limit also keeps the
  // offset within 32 bits.
  if (blk == 0 || blk > 0xFFFF) return false;
  slerc err{};
  return slmsrd(&err, &h->lmshdfhd, (blk - 1) * LMS_BLOCK, buf, LMS_BLOCK,
                nullptr) == 0;
}

extern "C" lmshd *lmsaic(lmshd *h, const char *dir, const char *product,
                         const char *facility, uint32_t, const lxhnd *lang,
                         lxglo *ctx, uint32_t *cachesz, uint32_t *extsz,
                         const char *path) {
  if (cachesz != nullptr) *cachesz = 0;
  if (extsz != nullptr) *extsz = 0;
  if (h == nullptr) return nullptr;
  // This would drop the descriptor of a handle that is still open, so such a handle must go
  // through lmsatrm first.
  std::memset(h, 0, sizeof *h);
  // Zero is a valid descriptor, so the cleared value cannot stand for "no file".
  h->lmshdfhd.fd = -1;
  // Only the pointers are kept; both strings must outlive the handle, as lmsnotfound still reads
  // them.
  h->lmshdprd = product;
  h->lmshdtfc = facility;
  h->lmshdlxg = ctx;
  if (ctx != nullptr) {
    if (lang != nullptr) h->lmshdoid = lxdgetobj(lang->lxhndchi, LXOT_CHARSET, ctx);
    h->lmshdeid = lxhchtoid("US7ASCII", 8, ctx);
  }
  bool opened = lmsopenfor(h, dir, lang, path);
  if (!opened) {
    lxhnd fallback{};
    const bool built =
        ctx != nullptr && lxhlntoid(kFallbackLanguage, sizeof kFallbackLanguage - 1,
                                    &fallback, ctx) != nullptr;
    opened = built && lmsopenfor(h, dir, &fallback, path);
    if (!opened) {
      // The handle is returned even without a file: lookups on it then deliver the not-found text
      // chosen by LMSH_NOFILE.
      h->lmshderr = LMSE_NOFILE;
      h->lmshdtyp = LMSH_NOFILE;
      h->lmshdend.lmshdehd.lmshdstp = LMSH_NOFILE;
      if (built) h->lmshdsid = lxdgetobj(fallback.lxhndchi, LXOT_CHARSET, ctx);
      return h;
    }
  }
  h->lmshdtyp = LMSH_OPEN;
  h->lmshdend.lmshdehd.lmshdstp = LMSH_OPEN;
  // Room for the control header and one block node for each primary data block; the extension size
  // below has no header of its own.
  if (cachesz != nullptr)
    *cachesz = static_cast<uint32_t>(h->lmshdhdl.lmshx2 * lmsblksz() + kLmsCaHead);
  if (extsz != nullptr)
    *extsz = static_cast<uint32_t>(h->lmshdend.lmshdehd.lmshdse.lmshex2 * lmsblksz());
  return h;
}

extern "C" lmshd *lmsaip(lmshd *h, const char *product, const char *facility,
                         uint32_t ignored, const lxhnd *lang, lxglo *ctx,
                         uint32_t *cachesz) {
  return lmsaic(h, nullptr, product, facility, ignored, lang, ctx, cachesz,
                nullptr, nullptr);
}

extern "C" lmshd *lmsaid(lmshd *h, const char *dir, const char *product,
                         const char *facility, uint32_t ignored,
                         const lxhnd *lang, lxglo *ctx, uint32_t *cachesz) {
  return lmsaic(h, dir, product, facility, ignored, lang, ctx, cachesz,
                nullptr, nullptr);
}

extern "C" lmshd *lmsaitp(lmshd *h, const char *product, const char *facility,
                          uint32_t ignored, const lxhnd *lang, lxglo *ctx,
                          uint32_t *cachesz, const char *path) {
  return lmsaic(h, nullptr, product, facility, ignored, lang, ctx, cachesz,
                nullptr, path);
}

// When both are given, path decides and dir is ignored; a null path falls back to a name built
// from dir.
extern "C" lmshd *lmsaitd(lmshd *h, const char *dir, const char *product,
                          const char *facility, uint32_t ignored,
                          const lxhnd *lang, lxglo *ctx, uint32_t *cachesz,
                          const char *path) {
  return lmsaic(h, dir, product, facility, ignored, lang, ctx, cachesz,
                nullptr, path);
}

extern "C" void lmsatrm(lmshd *h) {
  if (h == nullptr) return;
  lmsca *a = static_cast<lmsca *>(h->lmshdhdl.lmshx5);
  const uint8_t ps = h->lmshdtyp;
  const uint8_t es = h->lmshdend.lmshdehd.lmshdstp;
  if (a != nullptr && a->flags_lmsca != LMSCA_BAD) {
    // The lists go back to the area before the handle is wiped, because their heads live in the
    // handle and the nodes would otherwise be lost to the area.
    for (lmstab t : {lmsprimary(h), lmsextension(h)}) {
      if (*t.state != LMSH_OPEN && *t.state != LMSH_RESIDENT) continue;
      lmsgiveback(t.data, &a->nodes_lmsca[t.datakind].free_lmscnl);
      lmsgiveback(t.index, &a->nodes_lmsca[t.idxkind].free_lmscnl);
    }
  }
  // Both tables read through one descriptor, so it is closed once if either table is still open on
  // it.
  if (ps == LMSH_OPEN || es == LMSH_OPEN) {
    slerc err{};
    slmscl(&err, &h->lmshdfhd);
  }
  // This clears the file record's seal as well, so a later read or close through it is refused
  // instead of reaching descriptor 0.
  std::memset(h, 0, sizeof *h);
}
