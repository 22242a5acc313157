// The check of a TDS that comes from outside (inside a type descriptor from
// the server): after it, no reader of a TDS reads outside the bytes held.
//
// Every TDS is checked in three walks. The first follows the framing from
// the root group to the position tables, proving that every opcode is
// known, in its place and inside the descriptor area, that the brackets
// nest, that group ordinals, table offsets and entries match what the walk
// finds, and marking where each descriptor starts. The second proves that
// every reference operand names a marked descriptor of a fitting kind. The
// third checks the embedded segments, one level of nesting down. Marks are
// kept by offset from the outermost TDS, so the segments' own marks (all
// inside their blocks) never stand for descriptors of the TDS around them.
#include <string.h>

#include "objects/pickler/tds/tds_internal.h"

namespace {

using kopt::get16;
using kopt::get32;

constexpr size_t kBits = (KOPT_MAX_SIZE + 1) / 8;

struct Work {
  const uint8_t* base;   // the outermost bytes checked
  uint8_t starts[kBits]; // descriptor starts, by offset from base
  uint8_t ends[kBits];   // varrays whose element chain is known to end
};

void set_bit(const Work& w, uint8_t* bits, const uint8_t* p) {
  const size_t at = static_cast<size_t>(p - w.base);
  bits[at >> 3] = static_cast<uint8_t>(bits[at >> 3] | (1u << (at & 7)));
}

bool bit(const Work& w, const uint8_t* bits, const uint8_t* p) {
  const size_t at = static_cast<size_t>(p - w.base);
  return (bits[at >> 3] & (1u << (at & 7))) != 0;
}

void mark(Work& w, const uint8_t* p) { set_bit(w, w.starts, p); }
bool marked(const Work& w, const uint8_t* p) { return bit(w, w.starts, p); }
void end_mark(Work& w, const uint8_t* p) { set_bit(w, w.ends, p); }
bool ended(const Work& w, const uint8_t* p) { return bit(w, w.ends, p); }

void start_work(Work& w, const uint8_t* base) {
  w.base = base;
  memset(w.starts, 0, sizeof w.starts);
  memset(w.ends, 0, sizeof w.ends);
}

// Calls visit(offset) for every opcode of a TDS whose framing the first
// walk accepted: the groups' opcodes (brackets and ENDADT included) and the
// out-of-line descriptors. Stops at the first nonzero answer.
template <typename Visit>
int each_opcode(const uint8_t* t, uint32_t dend, Visit&& visit) {
  uint32_t pos = KOPT_ROOT_AT;
  while (pos < dend) {
    const uint8_t op = t[pos];
    if (int r = visit(pos); r != 0) return r;
    if (op == KOPT_OP_STARTADT) {
      uint32_t q = pos + KOPT_STARTADT_SIZE;
      for (;;) {
        const uint8_t o = t[q];
        if (int r = visit(q); r != 0) return r;
        q += kopt::opsize(o);
        if (o == KOPT_OP_ENDADT) break;
      }
      pos = q;
    } else if (op == KOPT_OP_SEGMENT) {
      pos += 5 + get32(t + pos + 1);
    } else {
      pos += kopt::opsize(op);
    }
  }
  return 0;
}

int check_tds(Work& w, const uint8_t* t, size_t held, int depth, bool exact);

// The segments' blocks, one level down.
int check_segment(Work& w, const uint8_t* block, size_t held, int depth) {
  switch (kopt::shape_of(block, held)) {
    case kopt::kTds:
      if (depth > KOPTCHK_MAXDEPTH) return KOPTCHK_DEPTH;
      return check_tds(w, block, held, depth, true);
    case kopt::kPair: {
      if (depth > KOPTCHK_MAXDEPTH) return KOPTCHK_DEPTH;
      const uint8_t* first = block + 4;
      const size_t room = held - 4;
      if (int r = check_tds(w, first, room, depth, false); r != 0) return r;
      const size_t size = get32(first) + size_t{4};
      return check_tds(w, first + size, room - size, depth, true);
    }
    case kopt::kOpaque:
      break;
  }
  return KOPTCHK_OK;
}

// The first walk: one group at pos, its position entries from tp on.
int walk_group(Work& w, const uint8_t* t, uint32_t total, uint32_t dend, uint32_t pos,
               uint16_t ordinal, uint32_t tp, uint32_t* end, uint32_t* leaves) {
  if (pos + KOPT_STARTADT_SIZE > dend) return KOPTCHK_OPCODE;
  if (get16(t + pos + 1) != ordinal) return KOPTCHK_GROUP;
  if (uint64_t{pos} + get32(t + pos + 3) + 2 != tp) return KOPTCHK_POSITION;
  mark(w, t + pos);
  uint32_t q = pos + KOPT_STARTADT_SIZE;
  uint32_t nest = 0;
  uint32_t n = 0;
  for (;;) {
    if (q >= dend) return KOPTCHK_OPCODE;
    const uint8_t o = t[q];
    if (o == KOPT_OP_ENDADT) {
      ++q;
      break;
    }
    if (o == KOPT_OP_STARTEMBADT) {
      ++nest;
      ++q;
    } else if (o == KOPT_OP_ENDEMBADT) {
      if (nest == 0) return KOPTCHK_GROUP;
      --nest;
      ++q;
    } else if (kopt::is_leaf(o)) {
      const uint32_t size = kopt::opsize(o);
      if (q + size > dend) return KOPTCHK_OPCODE;
      const uint32_t entry = tp + 2 * n;
      if (entry + 2 > total) return KOPTCHK_POSITION;
      if (get16(t + entry) != q - pos) return KOPTCHK_POSITION;
      mark(w, t + q);
      ++n;
      q += size;
    } else {
      return KOPTCHK_OPCODE;
    }
  }
  if (nest != 0) return KOPTCHK_GROUP;
  *end = q;
  *leaves = n;
  return KOPTCHK_OK;
}

int check_tds(Work& w, const uint8_t* t, size_t held, int depth, bool exact) {
  if (held < 4) return KOPTCHK_LENGTH;
  const uint32_t len = get32(t);
  if (len > held - 4) return KOPTCHK_LENGTH;
  const size_t whole = size_t{len} + 4;
  if (exact && whole != held) return KOPTCHK_LENGTH;
  if (whole > KOPT_MAX_SIZE) return KOPTCHK_SIZE;
  if (whole < KOPT_MIN_SIZE) return KOPTCHK_LENGTH;
  const uint32_t total = static_cast<uint32_t>(whole);
  if (t[KOPT_VERSION_AT] != KOPT_OP_VERSION || t[KOPT_VERSION_AT + 1] != KOPT_FORMAT) {
    return KOPTCHK_VERSION;
  }
  const uint32_t groups = get16(t + KOPT_GROUPS_AT);
  const uint32_t entries = get16(t + KOPT_ENTRIES_AT);
  const uint8_t kind = t[KOPT_KIND_AT];
  if (2 * entries > total - KOPT_MIN_SIZE) return KOPTCHK_COUNT;
  const uint32_t dend = total - 2 * entries;  // where the position tables start
  if (t[KOPT_ROOT_AT] != KOPT_OP_STARTADT) return KOPTCHK_GROUP;

  // First walk: framing, counts, tables, descriptor starts.
  uint32_t pos = KOPT_ROOT_AT;
  uint32_t ngroups = 0;
  uint32_t nentries = 0;
  uint32_t tp = dend;
  while (pos < dend) {
    const uint8_t op = t[pos];
    if (op == KOPT_OP_STARTADT) {
      if (ngroups > 0xFFFF) return KOPTCHK_COUNT;
      uint32_t end = 0;
      uint32_t leaves = 0;
      if (int r = walk_group(w, t, total, dend, pos, static_cast<uint16_t>(ngroups), tp, &end, &leaves);
          r != 0) {
        return r;
      }
      // A collection type's root group holds its collection opcode only.
      if (ngroups == 0 && kind == KOPT_KIND_COLLECTION &&
          (leaves != 1 || t[pos + KOPT_STARTADT_SIZE] != KOPM_OTS_COLLECTION ||
           end != pos + KOPT_STARTADT_SIZE + kopt::opsize(KOPM_OTS_COLLECTION) + 1)) {
        return KOPTCHK_GROUP;
      }
      ++ngroups;
      nentries += leaves;
      tp += 2 * leaves;
      pos = end;
    } else if (op == KOPT_OP_SEGMENT) {
      if (pos + 5 > dend) return KOPTCHK_OPCODE;
      const uint32_t blen = get32(t + pos + 1);
      if (blen > dend - pos - 5) return KOPTCHK_OPCODE;
      mark(w, t + pos);
      pos += 5 + blen;
    } else if (kopt::is_leaf(op)) {
      const uint32_t size = kopt::opsize(op);
      if (pos + size > dend) return KOPTCHK_OPCODE;
      mark(w, t + pos);
      pos += size;
    } else {
      return KOPTCHK_OPCODE;
    }
  }
  if (ngroups != groups || nentries != entries) return KOPTCHK_COUNT;

  // Second walk: every reference names a descriptor that fits it.
  uint32_t varrays = 0;
  auto reference = [&](uint32_t q) -> int {
    const uint8_t op = t[q];
    if (!kopt::is_reference(op)) return 0;
    if (op == KOPM_OTS_VARRAY) ++varrays;
    const uint32_t target = get32(t + q + 1);
    if (target >= dend || !marked(w, t + target)) return KOPTCHK_REFERENCE;
    const uint8_t named = t[target];
    if (!kopt::target_fits(op, named)) return KOPTCHK_REFERENCE;
    if (op == KOPM_OTS_UPT) {
      const uint8_t* block = t + target + 1;
      if (!kopt::shape_fits(t[q + 5], kopt::shape_of(block, get32(block) + size_t{4}))) {
        return KOPTCHK_SEGMENT;
      }
    }
    return 0;
  };
  if (int r = each_opcode(t, dend, reference); r != 0) return r;
  // A varray whose element is a varray names a chain that must end: a
  // chain longer than the varrays there are has come round. Varrays found
  // on a chain that ends are marked, so no chain is followed twice.
  auto chain = [&](uint32_t q) -> int {
    uint32_t at = q;
    for (uint32_t steps = 0; t[at] == KOPM_OTS_VARRAY && !ended(w, t + at); ++steps) {
      if (steps > varrays) return KOPTCHK_REFERENCE;
      at = get32(t + at + 1);
    }
    for (at = q; t[at] == KOPM_OTS_VARRAY && !ended(w, t + at); at = get32(t + at + 1)) {
      end_mark(w, t + at);
    }
    return 0;
  };
  if (int r = each_opcode(t, dend, chain); r != 0) return r;

  // Third walk: the embedded segments.
  auto segment = [&](uint32_t q) -> int {
    if (t[q] != KOPT_OP_SEGMENT) return 0;
    const uint8_t* block = t + q + 1;
    return check_segment(w, block, get32(block) + size_t{4}, depth + 1);
  };
  return each_opcode(t, dend, segment);
}

}  // namespace

namespace kopt {

int check_block(const uint8_t* block, size_t held) {
  Work w;
  start_work(w, block);
  if (held < 4 || held > KOPT_MAX_SIZE || get32(block) + size_t{4} != held) return KOPTCHK_LENGTH;
  return check_segment(w, block, held, 1);
}

}  // namespace kopt

extern "C" int koptchk(const uint8_t* tds, size_t held) {
  if (tds == nullptr) return KOPTCHK_LENGTH;
  Work w;
  start_work(w, tds);
  return check_tds(w, tds, held, 0, false);
}
