// Message lookups: finding a number through the two-level index and the
// data blocks (or the nodes of a lent cache area), and delivering its text
// converted into the caller's character set, or the not-found text.
#include <cstdio>
#include <cstring>

#include "core/messages/message_file_internal.h"
#include "core/messages/message_files.h"
#include "core/messages/message_files_lock.h"
#include "nls/charsets/charset_conversion.h"

namespace {

// Where a record was found: a block (a data block, a block node or a
// message node's one-record block) and the record's index in it.
struct lmsrec {
  const uint8_t *block;
  size_t size;
  uint32_t k;
};

// The in-use node whose range holds n, or null; *victim becomes the node
// before the one found, or the last node when none holds n.
lmsnd *lmsapsc(lmsnd *list, uint32_t n, lmsnd **victim) {
  lmsnd *prev = nullptr;
  for (lmsnd *node = list; node != nullptr; node = node->next_lmsnd) {
    if (node->lo_lmsnd <= n && n <= node->hi_lmsnd) {
      *victim = prev;
      return node;
    }
    prev = node;
  }
  *victim = prev;
  return nullptr;
}

// Takes node off the head of a free list when it is there.
void lmsunfree(lmscnl *kind, lmsnd *node) {
  if (kind->free_lmscnl == node) kind->free_lmscnl = node->next_lmsnd;
}

// The data block (counted from 0) of the table that can hold n, or -1.
int32_t lmsapbn(const lmstab &t, uint32_t n) {
  lmsca *a = lmsarea(t.h);
  lmsnd *victim = nullptr;
  lmsnd *node = lmsapsc(*t.index, n, &victim);
  if (a != nullptr) a->nodes_lmsca[t.idxkind].victim_lmscnl = victim;
  if (node != nullptr) {
    const int32_t i = lmslower(lmspayload(node), node->cnt_lmsnd, n, true);
    if (i < 0) return -1;
    lmsapic(t.index, node);
    const uint32_t blk = (node->pos_lmsnd - 1u) * LMS_INDEX_ENTRIES + static_cast<uint32_t>(i);
    return blk < t.dn ? static_cast<int32_t>(blk) : -1;
  }
  if (a != nullptr && (a->flags_lmsca & t.idxflag) != 0) return -1;
  if (t.l2n == 0) return -1;

  // The level-1 index: the area's copy, else block 2 of the table.
  uint8_t l1buf[LMS_BLOCK];
  const uint8_t *l1 = a != nullptr ? *lmsl1copy(a, t) : nullptr;
  if (l1 == nullptr) {
    if (!lmsaprb(t.h, t.l1block, l1buf)) return -1;
    l1 = l1buf;
  }
  const int32_t j = lmslower(l1, t.l2n, n, false);
  if (j < 0) return -1;
  uint8_t l2[LMS_BLOCK];
  if (!lmsaprb(t.h, t.l2first + static_cast<uint32_t>(j), l2)) return -1;
  const int32_t i = lmslower(l2, LMS_INDEX_ENTRIES, n, true);

  // Keep the level-2 block in an index node: a free one, else the least
  // recently used.
  lmscnl *kind = a != nullptr ? &a->nodes_lmsca[t.idxkind] : nullptr;
  lmsnd *keep = kind != nullptr ? (kind->free_lmscnl != nullptr ? kind->free_lmscnl
                                                                 : kind->victim_lmscnl)
                                : nullptr;
  const uint32_t uj = static_cast<uint32_t>(j);
  if (keep != nullptr) {
    std::memcpy(lmspayload(keep), l2, LMS_BLOCK);
    keep->lo_lmsnd = uj == 0 ? 0 : static_cast<uint16_t>(lmsrd2(l1 + 2 * (uj - 1)) + 1);
    keep->hi_lmsnd = lmsrd2(l1 + 2 * uj);
    keep->pos_lmsnd = static_cast<uint16_t>(uj + 1);
    keep->cnt_lmsnd = static_cast<uint16_t>(
        uj + 1 == t.l2n ? t.dn - uj * LMS_INDEX_ENTRIES : LMS_INDEX_ENTRIES);
    if (i >= 0) {
      lmsunfree(kind, keep);
      lmsapic(t.index, keep);
    }
  }
  if (i < 0) return -1;
  const uint32_t blk = uj * LMS_INDEX_ENTRIES + static_cast<uint32_t>(i);
  return blk < t.dn ? static_cast<int32_t>(blk) : -1;
}

// Copies record k of a block into a message node as a one-record block.
void lmsfillmsg(lmsnd *node, const uint8_t *block, uint32_t k,
                const uint8_t *text, uint32_t len) {
  if (len > LMS_MSGNODE_TEXT) len = LMS_MSGNODE_TEXT;
  uint8_t *p = lmspayload(node);
  const uint8_t *rec = block + LMS_DATA_FIRST_REC + LMS_REC_SIZE * k;
  lmswr2(p, 1);
  lmswr2(p + 2, lmsrd2(rec));      // number
  lmswr2(p + 4, lmsrd2(rec + 2));  // attribute word
  lmswr2(p + 6, LMS_MSGNODE_HEAD);
  lmswr2(p + 8, 0);
  lmswr2(p + 10, 0);
  lmswr2(p + 12, static_cast<uint16_t>(LMS_MSGNODE_HEAD + len));
  std::memcpy(p + LMS_MSGNODE_HEAD, text, len);
  node->lo_lmsnd = node->hi_lmsnd = lmsrd2(rec);
  node->cnt_lmsnd = 1;
  node->pos_lmsnd = 0;
}

// Finds record n of a table, reading through scratch (512 bytes) when the
// cache does not hold it.
bool lmsfind(const lmstab &t, uint32_t n, uint8_t *scratch, lmsrec *r) {
  if (n > 0xFFFF || (*t.state != LMSH_OPEN && *t.state != LMSH_RESIDENT))
    return false;
  lmsca *a = lmsarea(t.h);
  const bool blocks = a != nullptr && (a->flags_lmsca & t.blkflag) != 0;
  const size_t nodesize = blocks ? LMS_BLOCK : kLmsMsgPayload;
  lmsnd *victim = nullptr;
  lmsnd *node = lmsapsc(*t.data, n, &victim);
  if (a != nullptr) a->nodes_lmsca[t.datakind].victim_lmscnl = victim;
  const uint8_t *text = nullptr;
  uint32_t len = 0;
  if (node != nullptr) {
    const int32_t k = lmsapnm(lmspayload(node), nodesize, n);
    if (k < 0 || !lmsrectext(lmspayload(node), nodesize, static_cast<uint32_t>(k), &text, &len))
      return false;
    lmsapic(t.data, node);
    *r = {lmspayload(node), nodesize, static_cast<uint32_t>(k)};
    return true;
  }
  if (*t.state != LMSH_OPEN) return false;
  const int32_t blk = lmsapbn(t, n);
  if (blk < 0 || !lmsaprb(t.h, t.datafirst + static_cast<uint32_t>(blk), scratch))
    return false;

  lmscnl *kind = a != nullptr ? &a->nodes_lmsca[t.datakind] : nullptr;
  lmsnd *keep = kind != nullptr ? (kind->free_lmscnl != nullptr ? kind->free_lmscnl
                                                                 : kind->victim_lmscnl)
                                : nullptr;
  if (keep != nullptr && blocks) {
    if (!lmsapfc(keep, scratch, static_cast<uint16_t>(blk + 1))) return false;
    std::memcpy(lmspayload(keep), scratch, LMS_BLOCK);
    lmsunfree(kind, keep);
    lmsapic(t.data, keep);
    const int32_t k = lmsapnm(lmspayload(keep), LMS_BLOCK, n);
    if (k < 0 || !lmsrectext(lmspayload(keep), LMS_BLOCK, static_cast<uint32_t>(k), &text, &len))
      return false;
    *r = {lmspayload(keep), LMS_BLOCK, static_cast<uint32_t>(k)};
    return true;
  }
  const int32_t k = lmsapnm(scratch, LMS_BLOCK, n);
  if (k < 0 || !lmsrectext(scratch, LMS_BLOCK, static_cast<uint32_t>(k), &text, &len))
    return false;
  if (keep != nullptr) {
    lmsfillmsg(keep, scratch, static_cast<uint32_t>(k), text, len);
    lmsunfree(kind, keep);
    lmsapic(t.data, keep);
  }
  *r = {scratch, LMS_BLOCK, static_cast<uint32_t>(k)};
  return true;
}

// Converts len bytes of text from set scs into the handle's buffer (at most
// 121 bytes, NUL-terminated); the same set, or a set that is not known,
// copies the bytes unchanged.
void lmsconvert(lmshd *h, const uint8_t *text, size_t len, const uint8_t *scs) {
  std::memset(h->lmshdbuf, 0, sizeof h->lmshdbuf);
  size_t out = 0;
  if (len != 0 && scs != nullptr && h->lmshdoid != nullptr &&
      scs != h->lmshdoid && h->lmshdlxg != nullptr) {
    out = lxgcnv(reinterpret_cast<uint8_t *>(h->lmshdbuf), h->lmshdoid,
                 LMS_TEXT_MAX, text, scs, len, h->lmshdlxg);
    if (out > LMS_TEXT_MAX) out = LMS_TEXT_MAX;
  } else {
    out = len < LMS_TEXT_MAX ? len : LMS_TEXT_MAX;
    if (out != 0) std::memcpy(h->lmshdbuf, text, out);
  }
  h->lmshdbuf[out] = '\0';
}

// Copies the delivered text into the caller's destination: at most 122
// bytes of the buffer, the last of them a NUL.
void lmscopyout(const lmshd *h, char *dst, size_t dstlen) {
  if (dst == nullptr || dstlen == 0) return;
  const size_t n = dstlen < LMSHDBUF ? dstlen : LMSHDBUF;
  std::memcpy(dst, h->lmshdbuf, n);
  dst[n - 1] = '\0';
}

// Delivers record k of a block.
void lmsapts(lmshd *h, const lmsrec &r) {
  const uint8_t *text = nullptr;
  uint32_t len = 0;
  lmsrectext(r.block, r.size, r.k, &text, &len);
  h->lmshdsev = lmsrd2(r.block + LMS_DATA_FIRST_REC + LMS_REC_SIZE * r.k + 2);
  h->lmshderr = LMSE_OK;
  lmsconvert(h, text, len, h->lmshdsid);
}

// The not-found text of the handle's state, with "%1" the product, "%2" the
// facility and "%3" the number.
void lmsnotfound(lmshd *h, uint32_t number) {
  h->lmshderr = LMSE_NOTFOUND;
  h->lmshdsev = 0;
  const char *tmpl = nullptr;
  switch (h->lmshdtyp) {
    case LMSH_NOFILE:
      tmpl = "Message %3 not found; No message file for product=%1, facility=%2";
      break;
    case LMSH_OPEN:
    case LMSH_RESIDENT:
      tmpl = "Message %3 not found;  product=%1; facility=%2\n";
      break;
    default:
      tmpl = "message %3 not found; message handle not initialized\n";
      break;
  }
  char num[16];
  std::snprintf(num, sizeof num, "%d", static_cast<int32_t>(number));
  char out[LMSHDBUF];
  size_t n = 0;
  for (const char *p = tmpl; *p != '\0' && n < LMS_TEXT_MAX; p++) {
    if (*p != '%') {
      out[n++] = *p;
      continue;
    }
    if (p[1] == '\0') break;
    const char c = *++p;
    const char *sub = c == '1'   ? h->lmshdprd
                      : c == '2' ? h->lmshdtfc
                      : c == '3' ? num
                                 : nullptr;
    for (; sub != nullptr && *sub != '\0' && n < LMS_TEXT_MAX; sub++) out[n++] = *sub;
  }
  lmsconvert(h, reinterpret_cast<const uint8_t *>(out), n, h->lmshdeid);
}

}  // namespace

int32_t lmslower(const uint8_t *entries, uint32_t count, uint32_t n,
                 bool level2) {
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(count) - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const uint16_t e = lmsrd2(entries + 2 * mid);
    if (level2 && e == 0 && mid != 0) {
      hi = mid - 1;
    } else if (e < n) {
      lo = mid + 1;
    } else if (mid == 0 || e == n || lmsrd2(entries + 2 * (mid - 1)) < n) {
      return mid;
    } else {
      hi = mid - 1;
    }
  }
  return -1;
}

int32_t lmsapnm(const uint8_t *block, size_t size, uint32_t n) {
  const uint32_t count = lmsrd2(block);
  // The records and the end entry must lie inside the block.
  if (LMS_DATA_FIRST_REC + LMS_REC_SIZE * (static_cast<size_t>(count) + 1) > size)
    return -1;
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(count) - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const uint16_t e = lmsrd2(block + LMS_DATA_FIRST_REC + LMS_REC_SIZE * mid);
    if (e == n) return mid;
    if (e < n) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return -1;
}

bool lmsrectext(const uint8_t *block, size_t size, uint32_t k,
                const uint8_t **text, uint32_t *len) {
  const uint32_t count = lmsrd2(block);
  const size_t table = LMS_DATA_FIRST_REC + LMS_REC_SIZE * (static_cast<size_t>(count) + 1);
  if (k >= count || table > size) return false;
  const uint8_t *rec = block + LMS_DATA_FIRST_REC + LMS_REC_SIZE * k;
  const uint32_t start = lmsrd2(rec + 4);
  const uint32_t end = lmsrd2(rec + LMS_REC_SIZE + 4);
  if (start < table || end < start || end > size) return false;
  *text = block + start;
  *len = end - start;
  return true;
}

bool lmsapfc(lmsnd *node, const uint8_t *block, uint16_t pos) {
  const uint32_t count = lmsrd2(block);
  if (count == 0 ||
      LMS_DATA_FIRST_REC + LMS_REC_SIZE * (static_cast<size_t>(count) + 1) > LMS_BLOCK)
    return false;
  node->lo_lmsnd = lmsrd2(block + LMS_DATA_FIRST_REC);
  node->hi_lmsnd = lmsrd2(block + LMS_DATA_FIRST_REC + LMS_REC_SIZE * (count - 1));
  node->cnt_lmsnd = static_cast<uint16_t>(count);
  node->pos_lmsnd = pos;
  return true;
}

void lmsapic(lmsnd **list, lmsnd *node) {
  for (lmsnd **p = list; *p != nullptr; p = &(*p)->next_lmsnd) {
    if (*p == node) {
      *p = node->next_lmsnd;
      break;
    }
  }
  node->next_lmsnd = *list;
  *list = node;
}

std::recursive_mutex &lmshdmutex(const lmshd *h) {
  // A few locks shared out by address: handles live in their callers'
  // memory, which has no room for one.
  static std::recursive_mutex locks[64];
  const auto at = reinterpret_cast<uintptr_t>(h);
  return locks[((at >> 4) ^ (at >> 10)) % 64];
}

extern "C" const char *lmsagb1(lmshd *h, int32_t table, uint32_t number,
                               char *dst, size_t dstlen, uint16_t *attr) {
  if (h == nullptr) return nullptr;
  // Unserialised, two lookups moving the same node between the area's
  // lists can link a node to itself, and the next search of that list
  // never ends.
  std::lock_guard<std::recursive_mutex> hold(lmshdmutex(h));
  uint8_t scratch[LMS_BLOCK];
  lmsrec r{};
  if (table == LMS_EXTENSION) {
    const lmstab t = lmsextension(h);
    if (attr != nullptr) *attr = 0;
    if (!lmsfind(t, number, scratch, &r)) return nullptr;
    if (attr != nullptr)
      *attr = lmsrd2(r.block + LMS_DATA_FIRST_REC + LMS_REC_SIZE * r.k + 2);
    if (dst == nullptr || dstlen == 0) return dst;
    // The second text is copied as it is, cut to leave room for a NUL.
    const uint8_t *text = nullptr;
    uint32_t len = 0;
    lmsrectext(r.block, r.size, r.k, &text, &len);
    const size_t n = len < dstlen - 1 ? len : dstlen - 1;
    std::memcpy(dst, text, n);
    dst[n] = '\0';
    return dst;
  }
  h->lmshderr = LMSE_OK;
  if (lmsfind(lmsprimary(h), number, scratch, &r)) {
    lmsapts(h, r);
  } else {
    lmsnotfound(h, number);
  }
  if (attr != nullptr) *attr = static_cast<uint16_t>(h->lmshdsev);
  lmscopyout(h, dst, dstlen);
  return h->lmshdbuf;
}

extern "C" const char *lmsagbc(lmshd *h, uint32_t number, char *dst,
                               size_t dstlen, uint16_t *extattr, char *extdst,
                               size_t extlen) {
  if (h == nullptr) return nullptr;
  const char *text = lmsagb1(h, LMS_PRIMARY, number, dst, dstlen, nullptr);
  if (extdst != nullptr) lmsagb1(h, LMS_EXTENSION, number, extdst, extlen, extattr);
  return text;
}

extern "C" const char *lmsagbf(lmshd *h, uint32_t number, char *dst,
                               size_t dstlen) {
  return lmsagbc(h, number, dst, dstlen, nullptr, nullptr, 0);
}
