// Null position vectors of a null description, and the conversions
// between the null bitmaps of pickled images and per-object summaries.
#include "objects/nulls/null_structures.h"

namespace {

bool is_object_start(uint8_t op) { return op == KOPT_OP_STARTADT || op == KOPT_OP_STARTEMBADT; }
bool is_object_end(uint8_t op) { return op == KOPT_OP_ENDADT || op == KOPT_OP_ENDEMBADT; }

// 2-bit states, four to a byte, lowest bits first; slots count from 0.
uint8_t get2(const uint8_t* map, uint32_t slot) { return (map[slot / 4] >> (2 * (slot % 4))) & 0x3; }

void put2(uint8_t* map, uint32_t slot, uint8_t v) {
  const uint32_t shift = 2 * (slot % 4);
  map[slot / 4] = static_cast<uint8_t>((map[slot / 4] & ~(0x3u << shift)) | (v & 0x3u) << shift);
}

}  // namespace

extern "C" {

uint16_t konsnpv(const koptds* nds) {
  const uint8_t* cursor = nullptr;
  koptiinit(nds, &cursor);
  uint16_t n = 1;
  uint16_t len = 0;
  uint8_t code = 0;
  const uint8_t* seg = nullptr;
  for (;;) {
    const uint8_t op = koptinext(nds, &cursor, &len, &code, &seg);
    if (is_object_start(op)) n++;
    if (op == KOPT_OP_ENDADT) break;
  }
  return n;
}

// The entries are written in the order objects start; an object's span is
// known when its bracket closes, and the innermost open entry is the last
// one whose span is still 0.
konnpe* koncnpv(konnpv* vec, const koptds* nds) {
  konnpe* e = vec->ent_konnpv;
  uint16_t cnt = 0;
  uint16_t pos = 0;
  const uint8_t* cursor = nullptr;
  koptiinit(nds, &cursor);
  uint16_t len = 0;
  uint8_t code = 0;
  const uint8_t* seg = nullptr;
  for (;;) {
    const uint8_t op = koptinext(nds, &cursor, &len, &code, &seg);
    if (is_object_start(op)) {
      e[cnt].start_konnpe = static_cast<uint16_t>(pos + 1);
      e[cnt].span_konnpe = 0;
      cnt++;
    } else if (is_object_end(op)) {
      for (uint16_t i = cnt; i-- > 0;) {
        if (e[i].span_konnpe == 0) {
          e[i].span_konnpe = static_cast<uint16_t>(pos + 1 - e[i].start_konnpe);
          break;
        }
      }
      if (op == KOPT_OP_ENDADT) break;
    } else if (op <= KOPT_LEAF_MAX) {
      pos++;
    }
  }
  e[cnt].start_konnpe = KONNP_END;
  e[cnt].span_konnpe = 1;
  vec->cnt_konnpv = static_cast<uint16_t>(cnt + 1);
  return &e[cnt];
}

uint16_t konpgnds(const konnpv* vec, uint16_t pos) {
  const uint16_t i = konpxu2s(vec, pos);
  return i == 0 ? 0 : vec->ent_konnpv[i - 1].span_konnpe;
}

uint16_t konpxu2s(const konnpv* vec, uint16_t pos) {
  for (uint16_t i = 0; i + 1 < vec->cnt_konnpv; i++) {
    if (vec->ent_konnpv[i].start_konnpe == pos) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

void konnpiinit(konnpi* it, const konnpv* vec, uint32_t flags) {
  it->vec_konnpi = vec;
  it->flg_konnpi = flags;
  it->pos_konnpi = 0;
  it->cnt_konnpi = 0;
}

uint16_t konnpinext(konnpi* it) {
  const konnpv* vec = it->vec_konnpi;
  if (vec == nullptr || vec->cnt_konnpv < 2) return 0;
  const uint32_t end = static_cast<uint32_t>(vec->ent_konnpv[0].start_konnpe) + vec->ent_konnpv[0].span_konnpe;
  uint32_t next = it->pos_konnpi + 1u;
  // An embedded object is stepped over with everything inside it; the top
  // object is always entered.
  if (it->pos_konnpi > 1 && (it->flg_konnpi & KONNPI_WHOLE) != 0) {
    const uint16_t span = konpgnds(vec, it->pos_konnpi);
    if (span != 0) next = static_cast<uint32_t>(it->pos_konnpi) + span;
  }
  if (it->pos_konnpi != 0 && next >= end) {
    it->pos_konnpi = static_cast<uint16_t>(end);
    return 0;
  }
  if (next >= end) return 0;
  it->pos_konnpi = static_cast<uint16_t>(next);
  it->cnt_konnpi++;
  return it->pos_konnpi;
}

uint16_t konpxd2u(const konnpv* vec, uint16_t pos) {
  if (vec->cnt_konnpv < 2 || pos == 0 || pos >= static_cast<uint32_t>(vec->ent_konnpv[0].start_konnpe) +
                                                     vec->ent_konnpv[0].span_konnpe) {
    return 0;
  }
  konnpi it;
  konnpiinit(&it, vec, KONNPI_WHOLE);
  uint16_t at = 0;
  uint16_t count = 0;
  while ((at = konnpinext(&it)) != 0 && at <= pos) count = it.cnt_konnpi;
  return count;
}

void konisni(const konnpv* vec, uint8_t* summary, const uint8_t* image) {
  for (uint16_t k = 0; k + 1 < vec->cnt_konnpv; k++) {
    put2(summary, k, get2(image, vec->ent_konnpv[k].start_konnpe - 1u));
  }
}

uint16_t koniuni(const konnpv* vec, uint16_t first, uint8_t* image, const uint8_t* summary) {
  const konnpe* e = vec->ent_konnpv;
  const uint16_t last = static_cast<uint16_t>(vec->cnt_konnpv - 1);  // the terminating entry
  if (first >= last) return first;
  const uint32_t end = static_cast<uint32_t>(e[first].start_konnpe) + e[first].span_konnpe;
  uint16_t i = first;
  uint32_t k = 0;
  while (i < last && e[i].start_konnpe < end) {
    if (get2(summary, k) == 0) {
      i++, k++;
      continue;
    }
    const uint32_t start = e[i].start_konnpe;
    const uint32_t stop = start + e[i].span_konnpe;
    for (uint32_t p = start; p < stop; p++) put2(image, p - 1, 2);
    put2(image, start - 1, 1);
    // Entries nested inside it are stepped over, and count.
    do {
      i++, k++;
    } while (i < last && e[i].start_konnpe < stop);
  }
  return i;
}

}  // extern "C"
