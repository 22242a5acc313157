// Helpers shared by the message-file reader's files: the two tables of a
// handle seen through one record, little-endian reads, node payloads and
// the block and index searches.
#ifndef MORVEX_CORE_MESSAGE_FILE_INTERNAL_H
#define MORVEX_CORE_MESSAGE_FILE_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "core/messages/message_files.h"

// Nodes are carved one after another; each starts pointer-aligned.
constexpr size_t kLmsAlign = alignof(lmsnd);
constexpr size_t lmsround(size_t n) {
  return (n + kLmsAlign - 1) / kLmsAlign * kLmsAlign;
}
// Bytes of the control header as carved.
constexpr size_t kLmsCaHead = lmsround(sizeof(lmsca));
// Payload of a message node: a one-record block and its text.
constexpr size_t kLmsMsgPayload = LMS_MSGNODE_HEAD + LMS_MSGNODE_TEXT;

inline uint16_t lmsrd2(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t lmsrd4(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void lmswr2(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The bytes after a node's header.
inline uint8_t *lmspayload(lmsnd *n) { return reinterpret_cast<uint8_t *>(n + 1); }

// One table of a handle: the primary or the extension table through the
// same fields, so that both share the search and cache code.
struct lmstab {
  lmshd *h;
  uint32_t l2n;         // level-2 index block count (P1 or E1)
  uint32_t dn;          // data block count (P2 or E2)
  lmsnd **data;         // in-use data nodes
  lmsnd **index;        // in-use index nodes
  uint8_t *state;       // LMSH_*
  uint8_t idxflag;      // LMSCA_PIDX or LMSCA_EIDX
  uint8_t blkflag;      // LMSCA_PBLK or LMSCA_EBLK
  int datakind;         // LMSN_PDATA or LMSN_EDATA
  int idxkind;          // LMSN_PINDEX or LMSN_EINDEX
  uint32_t l1block;     // block number of the level-1 index
  uint32_t l2first;     // block number of the first level-2 index block
  uint32_t datafirst;   // block number of the first data block
  bool primary;
};

lmstab lmsprimary(lmshd *h);
lmstab lmsextension(lmshd *h);

// The lent cache area, or null.
inline lmsca *lmsarea(const lmshd *h) {
  auto *a = static_cast<lmsca *>(h->lmshdhdl.lmshx5);
  return a != nullptr && a->flags_lmsca != LMSCA_BAD ? a : nullptr;
}
// The table's level-1 copy in the area, or null.
uint8_t **lmsl1copy(lmsca *a, const lmstab &t);

// Reads block number blk (from 1) into a zero-filled 512-byte buffer.
bool lmsaprb(lmshd *h, uint32_t blk, uint8_t *buf);

// Lower-bound search over count 16-bit entries: the first entry not below
// n, or -1. In level-2 entries a 0 past the first ends the list.
int32_t lmslower(const uint8_t *entries, uint32_t count, uint32_t n,
                 bool level2);
// The record numbered n in a data block of size bytes, or -1; also -1 when
// the block's record table does not fit it.
int32_t lmsapnm(const uint8_t *block, size_t size, uint32_t n);
// The text of record k of a block: false when its offsets leave the block
// or run backwards.
bool lmsrectext(const uint8_t *block, size_t size, uint32_t k,
                const uint8_t **text, uint32_t *len);
// Sets a block node's header from its block: false for a block without
// records or whose record table does not fit.
bool lmsapfc(lmsnd *node, const uint8_t *block, uint16_t pos);

// Puts a node at the front of an in-use list (taking it out first when it
// is already in it).
void lmsapic(lmsnd **list, lmsnd *node);

#endif  // MORVEX_CORE_MESSAGE_FILE_INTERNAL_H
