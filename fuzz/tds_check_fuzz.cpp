// Fuzz target: the check of type descriptor segments from outside
// (koptchk), the readers behind it, and the generator. The first byte
// chooses the mode.
//  - Even: the rest is a TDS as it might arrive. When the check accepts it,
//    every reader runs over a copy of exactly the TDS's length (so a read
//    past its end is caught) at every position the TDS has, and what they
//    answer agrees with a walk of the root group: positions name the walk's
//    leaves, segments and references lie inside the TDS, a named
//    collection's segment is itself a TDS the check accepts and that reads
//    the same way.
//  - Odd: the rest is a program of generator calls (cells, attribute lists,
//    references, fixed arrays, collections, user types with segments made
//    earlier in the run, generations). Every TDS the generator makes passes
//    the check and reads as above.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/pickler/tds/type_descriptors.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool inside(const uint8_t* p, const uint8_t* t, size_t total) { return p >= t && p < t + total; }

void read_all(const uint8_t* t, size_t total, int depth);

// A segment a UPT names: inside the TDS, after its 253, with its block
// inside too; a named collection's block is a TDS that reads the same way.
void segment(const uint8_t* t, size_t total, const uint8_t* seg, uint8_t code, int depth) {
  FUZZ_CHECK(inside(seg - 1, t, total) && seg[-1] == KOPT_OP_SEGMENT);
  FUZZ_CHECK(seg + 4 <= t + total);
  const size_t size = be32(seg) + size_t{4};
  FUZZ_CHECK(seg + size <= t + total);
  if (code == KOPT_UPT_COLLECTION) {
    FUZZ_CHECK(koptchk(seg, size) == KOPTCHK_OK);
    read_all(seg, size, depth + 1);
  }
}

void read_all(const uint8_t* t, size_t total, int depth) {
  FUZZ_CHECK(depth <= KOPTCHK_MAXDEPTH);
  FUZZ_CHECK(koptlen(t) == total);
  // The walk of the root group: every cursor inside, ending at ENDADT.
  std::vector<const uint8_t*> leaves;
  const uint8_t* cursor = nullptr;
  koptiinit(t, &cursor);
  FUZZ_CHECK(cursor == t + KOPT_ROOT_AT);
  uint16_t len = 0;
  uint8_t code = 0;
  const uint8_t* seg = nullptr;
  FUZZ_CHECK(koptinext(t, &cursor, &len, &code, &seg) == KOPT_OP_STARTADT);
  for (size_t steps = 0;; ++steps) {
    FUZZ_CHECK(steps < total && inside(cursor, t, total));
    const uint8_t* at = cursor;
    seg = nullptr;
    const uint8_t op = koptinext(t, &cursor, &len, &code, &seg);
    if (op == KOPT_OP_ENDADT) {
      FUZZ_CHECK(cursor == at);
      FUZZ_CHECK(koptinext(t, &cursor, &len, &code, &seg) == KOPT_OP_ENDADT && cursor == at);
      break;
    }
    if (op == KOPT_OP_STARTEMBADT || op == KOPT_OP_ENDEMBADT) continue;
    FUZZ_CHECK(op >= 1 && op <= 31);
    leaves.push_back(at);
    if (op == KOPM_OTS_VARRAY || op == KOPM_OTS_PTR || op == KOPM_OTS_COLLECTION || op == KOPM_OTS_UPT) {
      const uint8_t* named = koptogvo(t, at);
      FUZZ_CHECK(inside(named, t, total) && named >= t + KOPT_ROOT_AT);
    }
    if (op == KOPM_OTS_UPT) segment(t, total, seg, code, depth);
  }
  const uint16_t n = koptgna(t);
  FUZZ_CHECK(n == leaves.size());
  for (uint32_t pos = 1; pos <= n && pos <= 255; ++pos) {
    const uint8_t p8 = static_cast<uint8_t>(pos);
    seg = nullptr;
    const uint8_t op = koptgabp(t, p8, &len, &seg);
    FUZZ_CHECK(op == *leaves[pos - 1]);
    const uint16_t slots = koptgnds(t, static_cast<uint16_t>(pos));
    FUZZ_CHECK(slots >= 1 && slots <= n - pos + 1);
    uint32_t elop = 0, maxcount = 0;
    uint16_t ellen = 0;
    uint8_t kind = 0, ucode = 0;
    const uint8_t* eseg = nullptr;
    const uint8_t r = koptgcmd(t, p8, &elop, &ellen, &maxcount, &kind, &ucode, &eseg);
    if (op == KOPM_OTS_COLLECTION) {
      FUZZ_CHECK(r == 0);
      FUZZ_CHECK(elop >= 1 && elop <= 31 && elop != KOPM_OTS_VARRAY && elop != KOPM_OTS_PTR &&
                 elop != KOPM_OTS_COLLECTION);
      if (elop == KOPM_OTS_UPT) segment(t, total, eseg, ucode, depth);
    } else {
      FUZZ_CHECK(r == 3);
    }
    uint8_t status = 9;
    const uint8_t uc = koptguc(t, p8, &status);
    FUZZ_CHECK(status == (op == KOPM_OTS_UPT ? 0 : 4));
    const uint8_t* useg = koptgut(t, p8, &status);
    if (op == KOPM_OTS_UPT) {
      FUZZ_CHECK(status == 0 && useg == seg);
      segment(t, total, useg, uc, depth);
    } else {
      FUZZ_CHECK(status == 4 && useg == nullptr);
    }
  }
  if (koptgudsc(t) == KOPT_KIND_COLLECTION) FUZZ_CHECK(n == 1 && *leaves[0] == KOPM_OTS_COLLECTION);
  // The patches of a copy stay inside it.
  Bytes copy(t, t + total);
  koptsudsc(copy.data(), 7);
  FUZZ_CHECK(koptgudsc(copy.data()) == (koptgudsc(t) == KOPT_KIND_COLLECTION ? KOPT_KIND_COLLECTION : 7));
  const uint8_t first = n > 0 ? *leaves[0] : 0;
  const bool first_is_root_attr = n > 0 && leaves[0] == t + KOPT_ROOT_AT + KOPT_STARTADT_SIZE;
  FUZZ_CHECK(koptsetcollen(copy.data(), 3) == (first_is_root_attr && first == KOPM_OTS_COLLECTION ? 0 : 3));
  const bool sized = first == KOPM_OTS_SQL_CHAR || first == KOPM_OTS_SQL_VARCHAR2 || first == KOPM_OTS_RAW;
  FUZZ_CHECK(koptmsz(copy.data(), 3) == (first_is_root_attr && sized ? 0 : 2));
}

// A TDS as it might arrive.
void outside(const uint8_t* data, size_t size) {
  uint8_t* held = static_cast<uint8_t*>(malloc(size ? size : 1));
  FUZZ_CHECK(held != nullptr);
  if (size) memcpy(held, data, size);
  const int r = koptchk(held, size);
  FUZZ_CHECK(r >= KOPTCHK_OK && r <= KOPTCHK_DEPTH);
  if (r == KOPTCHK_OK) {
    const size_t total = koptlen(held);
    FUZZ_CHECK(total <= size && total <= KOPT_MAX_SIZE);
    // Exactly the TDS's bytes, so that the readers cannot lean on more.
    uint8_t* exact = static_cast<uint8_t*>(malloc(total));
    FUZZ_CHECK(exact != nullptr);
    memcpy(exact, held, total);
    FUZZ_CHECK(koptchk(exact, total) == KOPTCHK_OK);
    read_all(exact, total, 0);
    free(exact);
  }
  free(held);
}

void* fz_alloc(void*, size_t size) { return malloc(size); }
void* fz_realloc(void*, void* p, size_t size) { return realloc(p, size); }
void fz_free(void*, void* p) { free(p); }

// A program of generator calls.
struct Program {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t next() { return p < end ? *p++ : 0; }
  // Operands are read in program order.
  uint16_t next16() {
    const uint8_t hi = next();
    return static_cast<uint16_t>((hi << 8) | next());
  }
  uint32_t next32() {
    const uint16_t hi = next16();
    return (uint32_t{hi} << 16) | next16();
  }
};

uint32_t (*const kLeaves[])(kopectx*) = {
    koptdate, koptdouble, koptref, koptlob, koptblob, koptclob, koptbfile, kopt32uint,
    kopt32sint, kopt16uint, kopt16sint, kopt8uint, kopt8sint, koptrowid, koptcanonical,
};

void generator(const uint8_t* data, size_t size) {
  kopectx* ctx = kopeini(nullptr, fz_alloc, fz_realloc, fz_free, nullptr, fz_alloc, fz_realloc, fz_free,
                         nullptr);
  FUZZ_CHECK(ctx != nullptr);
  Program prog{data, data + size};
  std::vector<uint32_t> cells;    // cells made, in order
  std::vector<uint32_t> objects;  // object cells among them
  std::vector<Bytes> made;        // TDSs generated so far
  auto pick = [&](const std::vector<uint32_t>& from) -> uint32_t {
    const uint8_t b = prog.next();
    return from.empty() ? b : from[b % from.size()];
  };
  auto keep = [&](uint32_t n) {
    if (n != 0) cells.push_back(n);
    return n;
  };
  auto generate = [&](uint32_t root) {
    const uint16_t n = koptsize(ctx, root);
    FUZZ_CHECK(ctx->tdstmp_kopectx == nullptr || n != 0);
    if (n == 0) return;
    Bytes tds(n);
    koptinit(ctx, tds.data());
    FUZZ_CHECK(ctx->tdstmp_kopectx == nullptr);
    FUZZ_CHECK(koptchk(tds.data(), tds.size()) == KOPTCHK_OK);
    read_all(tds.data(), tds.size(), 0);
    if (made.size() < 8) made.push_back(tds);
  };
  uint8_t status = 0;
  for (int step = 0; step < 96 && prog.p < prog.end; ++step) {
    switch (prog.next() % 14) {
      case 0:
        keep(kLeaves[prog.next() % (sizeof kLeaves / sizeof kLeaves[0])](ctx));
        break;
      case 1: {
        const uint16_t maxlen = prog.next16();
        const uint8_t form = static_cast<uint8_t>(prog.next() % 4);
        const uint16_t csid = prog.next16();
        keep(prog.next() & 1 ? koptchar_sql(ctx, maxlen, form, csid, &status)
                             : koptvc2_sql(ctx, maxlen, form, csid, &status));
        break;
      }
      case 2: {
        const uint8_t kind = prog.next() % 4;
        const uint8_t a = prog.next();
        const uint8_t b = prog.next();
        keep(kind == 0 ? koptnumber(ctx, a, static_cast<int8_t>(b), &status)
             : kind == 1 ? koptdecimal(ctx, a, static_cast<int8_t>(b), &status)
             : kind == 2 ? koptfloat(ctx, a, &status)
                         : koptraw(ctx, static_cast<uint16_t>(a << 8 | b), &status));
        break;
      }
      case 3: {
        const uint32_t n = keep(koptcadt(ctx));
        if (n != 0) objects.push_back(n);
        break;
      }
      case 4:
      case 5: {
        const uint32_t obj = pick(objects);
        koptadelt(ctx, obj, pick(cells));
        break;
      }
      case 6:
        keep(koptptr(ctx, pick(cells)));
        break;
      case 7: {
        const uint32_t elem = pick(cells);
        keep(koptvarray(ctx, elem, prog.next32()));
        break;
      }
      case 8: {
        const uint32_t elem = pick(cells);
        keep(koptfarray(ctx, elem, static_cast<uint16_t>(prog.next() % 9)));
        break;
      }
      case 9: {
        const uint32_t elem = pick(cells);
        const uint8_t kind = prog.next() % 4;
        const uint32_t max = prog.next32();
        const uint32_t n = keep(koptcollection(ctx, elem, kind, max, &status));
        if (n != 0 && prog.next() & 1) koptcattr(ctx, n);
        break;
      }
      case 10: {
        // A user type over a segment: a TDS made earlier, a pair of them,
        // or a few opaque bytes.
        const uint8_t which = prog.next();
        const uint8_t code = which % 3 == 0 ? 0 : which % 3 == 1 ? KOPT_UPT_ELEMENTS : KOPT_UPT_COLLECTION;
        Bytes seg;
        if (!made.empty() && prog.next() % 4 != 0) {
          const Bytes& a = made[prog.next() % made.size()];
          if (code == KOPT_UPT_ELEMENTS) {
            const Bytes& b = made[prog.next() % made.size()];
            const uint32_t len = static_cast<uint32_t>(a.size() + b.size());
            seg = {static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16),
                   static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
            seg.insert(seg.end(), a.begin(), a.end());
            seg.insert(seg.end(), b.begin(), b.end());
          } else {
            seg = a;
          }
        } else {
          const uint8_t n = prog.next() % 8;
          seg = {0, 0, 0, n};
          for (uint8_t i = 0; i < n; ++i) seg.push_back(prog.next());
        }
        keep(koptupt(ctx, code, seg.data()));
        break;
      }
      case 11: {
        const bool plain = prog.next() & 1;
        const uint8_t opcode = prog.next();
        keep(plain ? kopta0(ctx, opcode) : kopta1_b4(ctx, opcode, pick(cells)));
        break;
      }
      case 12:
        generate(pick(cells));
        break;
      case 13:
        if (prog.next() % 8 == 0) {
          koptreset(ctx);
          cells.clear();
          objects.clear();
        }
        break;
    }
  }
  if (!objects.empty()) generate(objects.back());
  kopedst(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    outside(data + 1, size - 1);
  } else {
    generator(data + 1, size - 1);
  }
  return 0;
}
