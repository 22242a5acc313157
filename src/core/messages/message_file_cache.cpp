// Cache areas of message handles: preparing an area, lending it to a
// handle (carving it into index and data nodes for each table, optionally
// loading every index or data block up front) and the in-use and free
// lists of its nodes.
#include <cstdint>
#include <cstring>

#include "core/messages/message_file_internal.h"
#include "core/messages/message_files.h"

namespace {

// Carves count nodes of size bytes from *at onto a free list.
void lmscarve(uint8_t **at, size_t size, uint32_t count, lmsnd **freelist) {
  for (uint32_t i = 0; i < count; i++) {
    auto *node = reinterpret_cast<lmsnd *>(*at);
    *node = lmsnd{};
    node->next_lmsnd = *freelist;
    *freelist = node;
    *at += size;
  }
}

// Bytes of the last index node of a table, header included.
size_t lmslastidxsz(const lmstab &t) {
  const uint32_t entries = t.dn - (t.l2n - 1) * LMS_INDEX_ENTRIES;
  return lmsround(sizeof(lmsnd) + 2 * static_cast<size_t>(entries));
}

// Loads every level-2 index block of a table into nodes carved from *at,
// all of them in use. False on a read failure.
bool lmsapli(lmstab &t, const uint8_t *l1, uint8_t **at) {
  slerc err{};
  uint16_t prevhi = 0;
  for (uint32_t i = 1; i <= t.l2n; i++) {
    const bool last = i == t.l2n;
    const size_t size = last ? lmslastidxsz(t) : lmsidxsz();
    auto *node = reinterpret_cast<lmsnd *>(*at);
    *node = lmsnd{};
    *at += size;
    node->lo_lmsnd = i == 1 ? 0 : static_cast<uint16_t>(prevhi + 1);
    node->hi_lmsnd = lmsrd2(l1 + 2 * (i - 1));
    node->pos_lmsnd = static_cast<uint16_t>(i);
    node->cnt_lmsnd = static_cast<uint16_t>(
        last ? t.dn - (t.l2n - 1) * LMS_INDEX_ENTRIES : LMS_INDEX_ENTRIES);
    prevhi = node->hi_lmsnd;
    const uint32_t blk = t.l2first + i - 1;
    if (slmsrd(&err, &t.h->lmshdfhd, (blk - 1) * LMS_BLOCK, lmspayload(node),
               2u * node->cnt_lmsnd, nullptr) != 0)
      return false;
    lmsapic(t.index, node);
  }
  return true;
}

// Sets up one table's share of the area; false on a read failure.
bool lmsacb1(lmshd *h, int32_t preload, uint8_t *start, size_t size,
             int32_t table) {
  lmsca *a = lmsarea(h);
  lmstab t = table == LMS_PRIMARY ? lmsprimary(h) : lmsextension(h);
  if (a == nullptr) return true;
  if (t.dn == 0) {
    // A table without data has nothing to keep.
    a->flags_lmsca &= static_cast<uint8_t>(~(t.blkflag | t.idxflag));
    return true;
  }
  if (preload != 0) a->flags_lmsca |= t.blkflag;
  uint8_t *at = start;
  size_t rest = size;
  const bool holdsall = (a->flags_lmsca & t.blkflag) != 0 &&
                        static_cast<uint64_t>(t.dn) * lmsblksz() <= size;
  if (!holdsall) {
    const size_t l1size = lmsround(2 * static_cast<size_t>(t.l2n));
    if (size < l1size) {
      a->flags_lmsca &= static_cast<uint8_t>(~t.blkflag);
      preload = 0;
    } else {
      uint8_t l1[LMS_BLOCK];
      if (!lmsaprb(h, t.l1block, l1)) return false;
      if (t.primary) {
        a->p1n_lmsca = static_cast<uint16_t>(t.l2n);
      } else {
        a->e1n_lmsca = static_cast<uint16_t>(t.l2n);
      }
      const size_t allidx = (t.l2n - 1) * lmsidxsz() + lmslastidxsz(t);
      if (size >= allidx) {
        a->flags_lmsca |= t.idxflag;
        if (!lmsapli(t, l1, &at)) return false;
        rest = size - allidx;
      } else {
        std::memcpy(at, l1, 2 * static_cast<size_t>(t.l2n));
        *lmsl1copy(a, t) = at;
        at += l1size;
        const size_t count = (size - l1size) / lmsidxsz();
        lmscarve(&at, lmsidxsz(), static_cast<uint32_t>(count),
                 &a->nodes_lmsca[t.idxkind].free_lmscnl);
        rest = size - l1size - count * lmsidxsz();
      }
    }
  }

  // Data nodes: whole blocks when the table keeps blocks and one fits,
  // else single messages.
  lmsnd **freedata = &a->nodes_lmsca[t.datakind].free_lmscnl;
  if ((a->flags_lmsca & t.blkflag) != 0 && rest < lmsblksz())
    a->flags_lmsca &= static_cast<uint8_t>(~t.blkflag);
  const bool blocks = (a->flags_lmsca & t.blkflag) != 0;
  const size_t nodesize = blocks ? lmsblksz() : lmsmsgsz();
  lmscarve(&at, nodesize, static_cast<uint32_t>(rest / nodesize), freedata);

  if (preload == 0 || !blocks) return true;
  uint8_t buf[LMS_BLOCK];
  uint32_t d = 0;
  for (; d < t.dn && *freedata != nullptr; d++) {
    if (!lmsaprb(h, t.datafirst + d, buf)) return false;
    lmsnd *node = *freedata;
    if (!lmsapfc(node, buf, static_cast<uint16_t>(d + 1))) return false;
    std::memcpy(lmspayload(node), buf, LMS_BLOCK);
    *freedata = node->next_lmsnd;
    lmsapic(t.data, node);
  }
  if (d == t.dn) *t.state = LMSH_RESIDENT;
  if (h->lmshdtyp == LMSH_RESIDENT &&
      h->lmshdend.lmshdehd.lmshdstp == LMSH_RESIDENT) {
    slerc err{};
    slmscl(&err, &h->lmshdfhd);
  }
  return true;
}

// Takes the area back from the handle after a failed setup.
void lmsdetach(lmshd *h) {
  h->lmshdhdl.lmshx5 = nullptr;
  h->lmshdhdl.lmshx3 = nullptr;
  h->lmshdhdl.lmshx4 = nullptr;
  h->lmshdend.lmshdehd.lmshdse.lmshex3 = nullptr;
  h->lmshdend.lmshdehd.lmshdse.lmshex4 = nullptr;
}

}  // namespace

extern "C" void lmsaci1(void *area, uint32_t len, uint32_t reserved,
                        int32_t mode) {
  if (area == nullptr) return;
  auto *a = static_cast<lmsca *>(area);
  // An area the header cannot live in, or not aligned for its pointers, is
  // marked unusable.
  const bool aligned = reinterpret_cast<uintptr_t>(area) % alignof(lmsca) == 0;
  if (len < reserved || len - reserved < kLmsCaHead || !aligned) {
    *static_cast<uint8_t *>(area) = LMSCA_BAD;
    return;
  }
  std::memset(a, 0, sizeof *a);
  a->len_lmsca = len;
  a->rsv_lmsca = reserved;
  if (mode != 1) a->flags_lmsca = LMSCA_PBLK | LMSCA_EBLK;
}

extern "C" void lmsacin(void *area, uint32_t len, int32_t mode) {
  lmsaci1(area, len, 0, mode);
}

extern "C" void lmsacb(lmshd *h, void *area, int32_t ppreload,
                       int32_t epreload, uint32_t extshare) {
  if (h == nullptr || area == nullptr || h->lmshdtyp != LMSH_OPEN) return;
  auto *a = static_cast<lmsca *>(area);
  if (a->flags_lmsca == LMSCA_BAD) return;
  const size_t end = a->len_lmsca - a->rsv_lmsca;
  const size_t space = end - kLmsCaHead;
  if (space < extshare) {
    a->flags_lmsca = LMSCA_BAD;
    return;
  }
  // Carved afresh: nothing of an earlier lending survives.
  a->flags_lmsca &= LMSCA_PBLK | LMSCA_EBLK;
  a->p1_lmsca = a->e1_lmsca = nullptr;
  a->p1n_lmsca = a->e1n_lmsca = 0;
  for (lmscnl &k : a->nodes_lmsca) k = lmscnl{};
  h->lmshdhdl.lmshx5 = a;

  auto *base = static_cast<uint8_t *>(area);
  const size_t pend = (end - extshare) / kLmsAlign * kLmsAlign;
  if (!lmsacb1(h, ppreload, base + kLmsCaHead, pend - kLmsCaHead, LMS_PRIMARY)) {
    lmsdetach(h);
    return;
  }
  if (h->lmshdend.lmshdehd.lmshdstp == LMSH_OPEN)
    lmsacb1(h, epreload, base + pend, end - pend, LMS_EXTENSION);
}

extern "C" void lmsacbn(lmshd *h, void *area, int32_t preload) {
  lmsacb(h, area, preload, 0, 0);
}
