// ttcbur: a record value field by field, in the order of its descriptor.
// Each field goes through the routine negotiation chose for its type; a
// field that holds a pointer goes as the presence byte of its pointer type.
// In records whose descriptor looks for pairs, a pointer marked for
// allocation followed by its count travels as the 4-byte count and the
// array it points at; the receiving side allocates the array.
#include <string.h>

#include <array>

#include "twotask/conversion/byte_moves.h"

namespace {

struct bur_frame {
  int32_t state;
  uint32_t done;      // bytes of the value done (whole records)
  uint32_t field;     // index of the current field
  uint32_t count;     // count of the current pair
  uint64_t bytes;     // byte count of the pair's array
  int32_t word;       // length/indicator word of the pair's array, or of a drop
  uint8_t pairs;      // the record looks for pairs
  uint8_t pres;       // the presence byte
  uint16_t pad;
  uint32_t size;      // host size of one record
  uint32_t records;   // records in the value
  uint32_t pad2;
};
static_assert(sizeof(bur_frame) <= TTC_FRAME_BUR, "ttcbur's frame fits its room");

enum {
  S_START = 0,
  S_PRESENCE = 1,
  S_FIELD = 2,
  S_PAIR_COUNT = 3,
  S_PAIR_ALLOC = 4,
  S_PAIR_DATA = 5,
  S_PLAIN = 6,
  S_DROP = 7,
};

// A count field's value, by its type's width.
uint32_t load_count(const uint8_t *p, uint8_t type) {
  if (type == TTC_T_BIN) return p[0];
  if (type == TTC_T_UB2) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
  }
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Stores a count in its field's width; false when it does not fit.
bool store_count(uint8_t *p, uint8_t type, uint32_t v) {
  if (type == TTC_T_BIN) {
    if (v > 0xFF) return false;
    p[0] = static_cast<uint8_t>(v);
  } else if (type == TTC_T_UB2) {
    if (v > 0xFFFF) return false;
    const uint16_t h = static_cast<uint16_t>(v);
    memcpy(p, &h, 2);
  } else {
    if ((type == TTC_T_WORD || type == TTC_T_B4) && v > 0x7FFFFFFFu) return false;
    memcpy(p, &v, 4);
  }
  return true;
}

// The field at i starts a pair with the next one: an allocated pointer and
// a count that is a value of its own (a length field that is itself a
// pointer carries an address, not a count).
inline bool is_pair(const pirdef *pir, uint32_t i) {
  if ((pir->pirpie.pieflg & PIE_PAIRS) == 0 || i + 1 >= pir->pirflc) return false;
  const pifdef &f = pir->pirpif[i];
  const pifdef &c = pir->pirpif[i + 1];
  const uint32_t role = c.pifflg & 0xFFu;
  return (f.pifflg & PIF_ALLOC) != 0 && (role & 0x03u) != 0 && (role & PIF_ROLE_POINTER) == 0;
}

bool converts(hstdef *hst, uint8_t ptype) {
  const ttclx *lx = hst_lx(hst);
  return ptype == TTC_T_CHR && lx != nullptr && (lx->ttcflags & TTCLX_CONVERT) != 0;
}

// The allocation comment of a pair's array of that pointer type; its
// release names the same one.
const char *pair_comment(const piedef *pd) {
  return pd->piepnt == TTC_T_PB ? "DALC, ttcbur DTYPB alloc" : "DALC, ttcbur alloc";
}

int32_t run(hstdef *hst, bur_frame *fr, const pirdef *pir, uint8_t *value, uint8_t mode,
            int32_t *lind) {
  int32_t e = 0;
  for (;;) {
    uint8_t *rec = value + fr->done;
    const pifdef *f = fr->field < pir->pirflc ? &pir->pirpif[fr->field] : nullptr;
    switch (fr->state) {
      case S_PRESENCE:
        if (mode == TTC_SEND) {
          fr->pres = *lind == -4 ? 0 : pir->pirpsz;
          if ((e = ttcsndb(hst, &fr->pres, 1)) != 0) return e;
          // A null record is the presence byte 0 alone.
          if (fr->pres == 0) return 0;
        } else {
          if ((e = ttcrcvb(hst, &fr->pres, 1)) != 0) return e;
          if (fr->pres == 0) {
            *lind = 0;
            return 0;
          }
          *lind = fr->records == 0 ? -static_cast<int32_t>(fr->size)
                                   : static_cast<int32_t>(fr->size);
        }
        fr->state = S_FIELD;
        break;
      case S_FIELD:
        if (fr->done / fr->size >= fr->records) {
          if (mode == TTC_RECEIVE && lind != nullptr && fr->records > 0)
            *lind = static_cast<int32_t>(fr->done);
          return 0;
        }
        if (f == nullptr) {
          fr->field = 0;
          fr->done += fr->size;
          break;
        }
        fr->state = is_pair(pir, fr->field) ? S_PAIR_COUNT : S_PLAIN;
        break;
      case S_PLAIN: {
        uint32_t type = f->pifdty;
        if ((f->pifflg & PIF_ROLE_POINTER) != 0 && ttcpie[type] != nullptr)
          type = ttcpie[type]->piepnt;
        if ((e = ttcmovefix(hst, rec + f->pifoff, f->pifsiz, type, mode)) != 0) return e;
        ++fr->field;
        fr->state = S_FIELD;
        break;
      }
      case S_PAIR_COUNT: {
        const pifdef *cf = f + 1;
        const uint8_t ptype = f->pifdty;
        const piedef *pd = ttcpie[ptype];
        if (pd == nullptr) return TTC_ERR_UNSUPPORTED;
        if (mode == TTC_SEND) {
          const uint32_t n = load_count(rec + cf->pifoff, cf->pifdty);
          uint64_t sent = n;
          if (converts(hst, ptype)) sent *= hst_lx(hst)->ttcl2nrat;
          if (sent > 0xFFFFFFFFu) return TTC_ERR_WORD;
          fr->count = static_cast<uint32_t>(sent);
          fr->bytes = static_cast<uint64_t>(n) * pd->piesiz;
          if (fr->bytes > 0x7FFFFFFF) return TTC_ERR_WORD;
          void *data;
          memcpy(&data, rec + f->pifoff, sizeof data);
          if (fr->bytes > 0 && data == nullptr) return TTC_ERR_WORD;
          if ((e = ttcmovefix(hst, &fr->count, 4, TTC_T_UB4, TTC_SEND)) != 0) return e;
          fr->word = 0;
          fr->state = fr->bytes > 0 ? S_PAIR_DATA : S_FIELD;
          if (fr->bytes == 0) fr->field += 2;
          break;
        }
        if ((e = ttcmovefix(hst, &fr->count, 4, TTC_T_UB4, TTC_RECEIVE)) != 0) return e;
        fr->state = S_PAIR_ALLOC;
        break;
      }
      case S_PAIR_ALLOC: {
        // Receive: the array is allocated once, before its data arrive.
        const pifdef *cf = f + 1;
        const uint8_t ptype = f->pifdty;
        const piedef *pd = ttcpie[ptype];
        uint64_t bytes = static_cast<uint64_t>(fr->count) * pd->piesiz;
        if (converts(hst, ptype)) bytes *= hst_lx(hst)->ttcn2lrat;
        void *mem = nullptr;
        if (bytes > 0x7FFFFFFF || !store_count(rec + cf->pifoff, cf->pifdty, fr->count)) {
          // A size no array can have: nothing is stored, the call fails.
          store_count(rec + cf->pifoff, cf->pifdty, 0);
          memcpy(rec + f->pifoff, &mem, sizeof mem);
          return TTC_ERR_NOMEM;
        }
        if (bytes > 0) {
          if (hst->hstmalc != nullptr) mem = hst->hstmalc(hst->hstmctx, bytes, pair_comment(pd));
        }
        // Zeroed, so that a value cut short leaves the records of the array
        // that did not arrive without pointers for ttcburfree to follow.
        if (mem != nullptr) memset(mem, 0, static_cast<size_t>(bytes));
        memcpy(rec + f->pifoff, &mem, sizeof mem);
        fr->bytes = bytes;
        fr->word = 0;
        if (bytes > 0 && mem == nullptr) {
          // No memory: the count says no element, and the array's bytes are
          // read and dropped when they are a byte string; the call fails.
          store_count(rec + cf->pifoff, cf->pifdty, 0);
          if (ttcrtnum(hst, ptype) != 1) return TTC_ERR_NOMEM;
          fr->state = S_DROP;
          break;
        }
        fr->state = bytes > 0 ? S_PAIR_DATA : S_FIELD;
        if (bytes == 0) fr->field += 2;
        break;
      }
      case S_PAIR_DATA: {
        const pifdef *cf = f + 1;
        const uint8_t ptype = f->pifdty;
        void *data;
        memcpy(&data, rec + f->pifoff, sizeof data);
        e = ttcmove(hst, data, static_cast<int32_t>(fr->bytes), ptype, mode, &fr->word);
        if (e != 0) return e;
        if (mode == TTC_RECEIVE) {
          // The value must fill the array exactly, or at most, for converted text.
          if (fr->word < 0) return TTC_ERR_WORD;
          if (converts(hst, ptype)) store_count(rec + cf->pifoff, cf->pifdty,
                                                static_cast<uint32_t>(fr->word));
        }
        fr->field += 2;
        fr->state = S_FIELD;
        break;
      }
      case S_DROP: {
        uint8_t scratch[256];
        const uint8_t ptype = f->pifdty;
        do {
          if ((e = ttcmove(hst, scratch, sizeof scratch, ptype, TTC_RECEIVE, &fr->word)) != 0)
            return e;
        } while (fr->word < 0);
        return TTC_ERR_NOMEM;
      }
      default:
        return TTC_ERR_MODE;
    }
  }
}

// What a record type's value is when every field moves as its bytes, made
// once from the record descriptors when the library loads: the runs of
// fields that lie next to each other in the record (one copy each, as they
// go one after the other on the wire), the pairs between them (their count
// as a 4-byte word), and the types whose routines must be the copying one.
// A record with a field that holds a pointer, or too many runs or types for
// the plan, has none (`usable` 0), and so has every type before the plans
// are made: its values take the walk.
struct plan_run {
  uint16_t off;        // the run's first field, or a pair's pointer field
  uint16_t len;        // bytes of the run (0 for a pair)
  uint16_t wire;       // where the run starts in the record's wire bytes
  uint16_t count_off;  // a pair's count field
  uint8_t count_type;  // and its type
  uint8_t pair;
};

struct copy_plan {
  uint8_t usable;
  uint8_t runs;
  uint8_t types;
  uint8_t type[13];
  uint32_t wire;  // wire bytes of one record
  plan_run run[24];
};

bool note_type(copy_plan &p, uint8_t t) {
  for (uint32_t k = 0; k < p.types; ++k)
    if (p.type[k] == t) return true;
  if (p.types == sizeof p.type) return false;
  p.type[p.types++] = t;
  return true;
}

copy_plan plan_of(uint32_t type) {
  copy_plan p{};
  const pirdef *pir = ttcpir(type);
  if (pir == nullptr || pir->pirpie.piedty != type || pir->pirpie.piesiz == 0) return p;
  for (uint32_t i = 0; i < pir->pirflc; ++i) {
    const pifdef *f = &pir->pirpif[i];
    if (is_pair(pir, i)) {
      if (ttcpie[f->pifdty] == nullptr || p.runs == sizeof p.run / sizeof p.run[0] || !note_type(p, TTC_T_UB4))
        return copy_plan{};
      p.run[p.runs++] = {f->pifoff, 0, static_cast<uint16_t>(p.wire), f[1].pifoff, f[1].pifdty, 1};
      p.wire += 4;
      ++i;
      continue;
    }
    if ((f->pifflg & PIF_ROLE_POINTER) != 0 || !note_type(p, f->pifdty)) return copy_plan{};
    plan_run *last = p.runs > 0 ? &p.run[p.runs - 1] : nullptr;
    if (last != nullptr && !last->pair && last->off + last->len == f->pifoff) {
      last->len = static_cast<uint16_t>(last->len + f->pifsiz);
    } else {
      if (p.runs == sizeof p.run / sizeof p.run[0]) return copy_plan{};
      p.run[p.runs++] = {f->pifoff, f->pifsiz, static_cast<uint16_t>(p.wire), 0, 0, 0};
    }
    p.wire += f->pifsiz;
  }
  p.usable = 1;
  return p;
}

std::array<copy_plan, TTCNPI> make_plans() {
  std::array<copy_plan, TTCNPI> t{};
  for (uint32_t ty = 0; ty < TTCNPI; ++ty) t[ty] = plan_of(ty);
  return t;
}

const std::array<copy_plan, TTCNPI> plans = make_plans();

// The records of a value without a presence byte in one pass, when the walk
// would only copy bytes: the type has a plan, every type it names moves as
// its bytes (negotiation chose the copying routine for it, it may be
// copied, and it is no record, which is sent without its padding), every
// pair is without elements, the whole value is in the buffer (receive) or
// has room there (send), and the walk's frame is fresh (not a value the walk
// began and the transport stopped) with nothing begun above it. The bytes on
// the wire and in the records are the walk's: this spares the walk's steps
// and a move per field for the descriptors and small records each call
// carries. False, with nothing moved, when the walk must go.
bool move_copies(hstdef *hst, uint32_t type, uint8_t *value, uint32_t size, uint32_t records,
                 uint8_t mode) {
  const copy_plan &pl = plans[type];
  if (!pl.usable) return false;
  constexpr size_t room = TTC_FRAME_ROOM(sizeof(bur_frame));
  const uint8_t *top = reinterpret_cast<const uint8_t *>(hst->hsttts);
  const uint8_t *end = reinterpret_cast<const uint8_t *>(hst->hsttte);
  const uint8_t *tti = hst->hsttti;
  if (tti == nullptr || top == nullptr || end == nullptr || top > end ||
      static_cast<size_t>(end - top) < room)
    return false;
  uint64_t words[room / 8];
  memcpy(words, top, room);
  uint64_t any = 0;
  for (uint64_t w : words) any |= w;
  if (any != 0) return false;
  if (static_cast<size_t>(end - top) >= room + sizeof(ttsdef) &&
      reinterpret_cast<const ttsdef *>(top + room)->s_ttssta != 0)
    return false;
  for (uint32_t k = 0; k < pl.types; ++k) {
    const uint8_t t = pl.type[k];
    if (t >= TTCNPI || tti[t] != 1 || (ttc_raw_types[t] & (TTC_RAW_OK | TTC_RAW_RECORD)) != TTC_RAW_OK)
      return false;
  }
  uint8_t *const cur = hst->hstifc.ifcccur;
  const uint64_t need = static_cast<uint64_t>(pl.wire) * records;
  if (need > ttcspan(cur, mode == TTC_SEND ? hst->hstifc.ifccsdl : hst->hstifc.ifccrcl)) return false;
  // Pairs go without elements only.
  for (uint32_t r = 0; r < records; ++r) {
    const uint8_t *rec = value + static_cast<uint64_t>(r) * size;
    for (uint32_t k = 0; k < pl.runs; ++k) {
      const plan_run &run = pl.run[k];
      if (!run.pair) continue;
      uint32_t count;
      if (mode == TTC_SEND) count = load_count(rec + run.count_off, run.count_type);
      else memcpy(&count, cur + static_cast<uint64_t>(r) * pl.wire + run.wire, 4);
      if (count != 0) return false;
    }
  }
  uint8_t *at = cur;
  for (uint32_t r = 0; r < records; ++r) {
    uint8_t *rec = value + static_cast<uint64_t>(r) * size;
    for (uint32_t k = 0; k < pl.runs; ++k) {
      const plan_run &run = pl.run[k];
      if (run.pair) {
        if (mode == TTC_SEND) {
          memset(at, 0, 4);
        } else {
          // No element: no array, and a count of none.
          void *none = nullptr;
          memcpy(rec + run.off, &none, sizeof none);
          store_count(rec + run.count_off, run.count_type, 0);
        }
        at += 4;
        continue;
      }
      if (mode == TTC_SEND) ttccopy(at, rec + run.off, run.len);
      else ttccopy(rec + run.off, at, run.len);
      at += run.len;
    }
  }
  hst->hstifc.ifcccur = at;
  return true;
}

// What receiving length bytes of the type allocated, when negotiation sent
// the type through this routine: the arrays of the pairs (after what their
// own records hold) and what the nested records hold, record by record.
void release(hstdef *hst, uint8_t *value, uint64_t length, uint8_t type) {
  // Only a record can hold what its receive allocated: the table of raw
  // types says which types are, before the routine is asked for each field.
  if (value == nullptr || type >= TTCNPI || (ttc_raw_types[type] & TTC_RAW_RECORD) == 0) return;
  if (ttcroutine(hst, type) != ttcbur) return;
  const pirdef *pir = ttcpir(type);
  if (pir == nullptr || pir->pirpie.piedty != type || pir->pirpie.piesiz == 0) return;
  const uint32_t size = pir->pirpie.piesiz;
  for (uint64_t at = 0; at + size <= length; at += size) {
    uint8_t *rec = value + at;
    for (uint32_t i = 0; i < pir->pirflc; ++i) {
      const pifdef *f = &pir->pirpif[i];
      if (is_pair(pir, i)) {
        const pifdef *cf = f + 1;
        const piedef *pd = ttcpie[f->pifdty];
        void *data;
        memcpy(&data, rec + f->pifoff, sizeof data);
        if (data != nullptr && pd != nullptr) {
          // The count field holds the elements that arrived (the bytes, for
          // converted text, which holds no records).
          const uint64_t n = load_count(rec + cf->pifoff, cf->pifdty);
          release(hst, static_cast<uint8_t *>(data), n * pd->piesiz, f->pifdty);
          if (hst->hstmfre != nullptr) hst->hstmfre(hst->hstmctx, data, pair_comment(pd));
        }
        data = nullptr;
        memcpy(rec + f->pifoff, &data, sizeof data);
        store_count(rec + cf->pifoff, cf->pifdty, 0);
        ++i;
        continue;
      }
      // A pointer field travels as its presence byte alone.
      if ((f->pifflg & PIF_ROLE_POINTER) == 0) release(hst, rec + f->pifoff, f->pifsiz, f->pifdty);
    }
  }
}

}  // namespace

extern "C" void ttcburfree(hstdef *hst, void *value, int32_t length, uint8_t type) {
  if (hst == nullptr || length <= 0) return;
  release(hst, static_cast<uint8_t *>(value), static_cast<uint64_t>(length), type);
}

extern "C" int32_t ttcbur(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  const pirdef *pir = ttcpir(type);
  if (pir == nullptr) return TTC_ERR_UNSUPPORTED;
  if (pir->pirpie.piedty != type) return 1022;
  const uint32_t size = pir->pirpie.piesiz;
  if (mode == TTC_DESCRIBE) {
    if (lind == nullptr) {
      static_cast<uint8_t *>(value)[0] = type;
      static_cast<uint8_t *>(value)[1] = 1;
    } else {
      return ttcdlen(length, size, lind);
    }
    return 0;
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (length < 0 || static_cast<uint32_t>(length) % size != 0) return TTC_ERR_WORD;
  if (lind != nullptr && mode == TTC_SEND && *lind < 0 && *lind != -4) return TTC_ERR_WORD;
  if (lind == nullptr &&
      move_copies(hst, type, static_cast<uint8_t *>(value), size, static_cast<uint32_t>(length) / size, mode))
    return 0;
  int32_t e = 0;
  bur_frame *fr = static_cast<bur_frame *>(ttcfrm_take(hst, sizeof(bur_frame), &e));
  if (fr == nullptr) return e;
  if (fr->state == S_START) {
    fr->size = size;
    fr->records = static_cast<uint32_t>(length) / size;
    const bool presence = lind != nullptr && (mode == TTC_SEND || *lind >= 0);
    fr->state = presence ? S_PRESENCE : S_FIELD;
  }
  e = run(hst, fr, pir, static_cast<uint8_t *>(value), mode, lind);
  // The transport's errors and those of the routines below keep the frame
  // for the repeated call; what this routine decides completes the value.
  if (e == 0 || e == TTC_ERR_NOMEM || e == TTC_ERR_WORD || e == TTC_ERR_MODE)
    ttcfrm_done(hst, fr, sizeof(bur_frame));
  return e;
}
