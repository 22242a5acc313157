// Fuzz target: images from outside read back into instances (kopeupic,
// kopenupic) for a fixed set of types, in this machine's format and in a
// 32-bit server's. The first byte chooses the type (bits 0-1), the image's
// format (bit 2) and the mode (bit 7); the rest is the input.
//  - Image mode: the rest is an image, held in exactly its length and read
//    through a handler that gives nothing past its end. Whatever it holds,
//    the read ends with a status the reader may give (the sanitizers judge
//    every byte it touches); the null-image reader runs over it too. An
//    object read with status 0 pickles again, and that image reads back
//    into an instance that pickles into the same bytes.
//  - Build mode: the rest fills an instance of the type (numbers, texts,
//    counts, which values are null); it pickles, reads back with status 0
//    and pickles into the same image again.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/pickle/pickling.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/pickler/unpickle/unpickling.h"
#include "objects/pickler/walk/walk_internal.h"
#include "objects/pickler/walk/work_list.h"
#include "objects/refs/object_refs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Memory handed out and not yet given back; whatever a run leaves is freed
// after it (an abandoned read keeps its lists).
struct Heap {
  std::map<void*, size_t> live;
  ~Heap() {
    for (auto& b : live) free(b.first);
  }
};
void* h_alloc(void* ctx, size_t size) {
  void* p = malloc(size != 0 ? size : 1);
  static_cast<Heap*>(ctx)->live[p] = size;
  return p;
}
void h_free(void* ctx, void* p) {
  if (p == nullptr) return;
  static_cast<Heap*>(ctx)->live.erase(p);
  free(p);
}
void* h_realloc(void* ctx, void* p, size_t size) {
  auto* h = static_cast<Heap*>(ctx);
  if (p != nullptr) h->live.erase(p);
  void* q = realloc(p, size != 0 ? size : 1);
  h->live[q] = size;
  return q;
}
void* h_resize(void* ctx, void* old, size_t size) { return h_realloc(ctx, old, size); }

// A byte space of exactly the image's length.
struct Source {
  const uint8_t* bytes;
  size_t size;
  Bytes out;
};
int32_t s_read(void* ctx, uint32_t off, void* dst, uint32_t len, uint32_t* moved) {
  auto* s = static_cast<Source*>(ctx);
  uint32_t n = off < s->size ? static_cast<uint32_t>(s->size - off) : 0;
  if (n > len) n = len;
  if (n != 0) memcpy(dst, s->bytes + off, n);
  *moved = n;
  return n == len ? 0 : 1;
}
int32_t s_write(void* ctx, uint32_t off, const void* src, uint32_t len, uint32_t* moved) {
  auto* s = static_cast<Source*>(ctx);
  if (s->out.size() < size_t{off} + len) s->out.resize(size_t{off} + len);
  memcpy(s->out.data() + off, src, len);
  *moved = len;
  return 0;
}
void s_move(void*, uint32_t, uint32_t, uint32_t) {}
void s_clear(void*, uint32_t, uint32_t) {}
void s_copy(void*, uint32_t, void*, uint32_t, uint32_t) {}
const kopmihdl kSource = {s_read, s_write, s_move, s_clear, s_copy};

// Collections of the target: element slots of one size, filled by the
// reader and walked by the writer.
struct Coll {
  size_t esize = 0;
  std::deque<Bytes> elems;
  std::vector<uint8_t> inds;
  std::vector<int32_t> idx;
  bool indexed = false;
};
struct Iter {
  Coll* coll;
  size_t next;
};
struct Layer {
  std::deque<Coll> colls;
  std::deque<Iter> iters;
  size_t esize = 0;
};
int32_t c_con(void* l, const uint8_t*, void** obj) {
  auto* layer = static_cast<Layer*>(l);
  layer->colls.emplace_back();
  layer->colls.back().esize = layer->esize;
  *obj = &layer->colls.back();
  return 0;
}
uint32_t c_size(void*, const void* c) { return static_cast<uint32_t>(static_cast<const Coll*>(c)->elems.size()); }
int32_t c_open(void* l, void* c, int32_t mode, uint32_t* indexed, void** it) {
  auto* coll = static_cast<Coll*>(c);
  if (mode == 1) coll->indexed = *indexed != 0;
  else *indexed = coll->indexed ? 1 : 0;
  static_cast<Layer*>(l)->iters.push_back({coll, mode == 1 ? SIZE_MAX : 0});
  *it = &static_cast<Layer*>(l)->iters.back();
  return 0;
}
int32_t c_next(void*, void* it, void** elem, uint8_t* ind, int32_t* index) {
  auto* i = static_cast<Iter*>(it);
  Coll* c = i->coll;
  if (i->next == SIZE_MAX) {
    c->elems.emplace_back(c->esize, 0);
    c->inds.push_back(*ind);
    c->idx.push_back(*index);
    *elem = c->elems.back().data();
    return 0;
  }
  if (i->next >= c->elems.size()) return 2;
  *elem = c->elems[i->next].data();
  *ind = c->inds[i->next];
  *index = c->idx[i->next];
  i->next++;
  return 0;
}
int32_t c_close(void*, void*) { return 0; }

using Fdo = std::vector<uint8_t>;

Fdo make_fdo(bool native) {
  std::vector<uint8_t> rep = {0x20, 0x08, 0xff, 0x03, 0x01, 0x00, 0x12, 0x34, 0x34, 0x34, 0x34,
                              0x34, 0x38, 0x10, 0x10, 0x32, 0x10, 0x32, 0x10, 0x32, 0x10, 0x32,
                              0x10, 0x32, 0x54, 0x76, 0x00, 0x38, 0x10, 0x32, 0x54, 0x76};
  if (native) {
    rep[9] = 0x78;
    rep[12] = 0x78;
  }
  Fdo f(KOPF_LEN, 0);
  kopfinitrep(f.data(), rep.data(), 31, 2000);
  return f;
}

struct Fixed {
  std::vector<Bytes> tds;
  Fdo fdo[2];
};

const Fixed& fixed() {
  static const Fixed f = [] {
    Fixed out;
    Heap heap;
    kopectx* ctx = kopeini(&heap, h_alloc, h_realloc, h_free, &heap, h_alloc, h_realloc, h_free, nullptr);
    uint8_t st = 0;
    auto gen = [&](uint32_t root) {
      Bytes t(koptsize(ctx, root));
      koptinit(ctx, t.data());
      koptreset(ctx);
      out.tds.push_back(t);
    };
    // 0: an object with a value of every kind, a PTR to an inner object and
    // one back to itself.
    const uint32_t inner = koptcadt(ctx);
    koptadelt(ctx, inner, kopt16sint(ctx));
    koptadelt(ctx, inner, koptvc2_sql(ctx, 20, 1, 0, &st));
    const uint32_t o = koptcadt(ctx);
    for (uint32_t a : {kopt32sint(ctx), koptvc2_sql(ctx, 20, 1, 0, &st), koptraw(ctx, 10, &st), koptref(ctx),
                       koptblob(ctx), koptvarray(ctx, kopt32sint(ctx), 50), koptptr(ctx, inner), koptdate(ctx),
                       koptnumber(ctx, 10, 0, &st), koptcanonical(ctx), koptvarray(ctx, koptvc2_sql(ctx, 8, 1, 0, &st), 5),
                       koptptr(ctx, o), koptchar_sql(ctx, 4, 1, 0, &st)})
      koptadelt(ctx, o, a);
    gen(o);
    // 1: an index-by table of 4-byte integers.
    const uint32_t c1 = koptcollection(ctx, kopt32sint(ctx), KOLCTITBL, 0, &st);
    koptcattr(ctx, c1);
    gen(c1);
    // 2: a nested table of texts.
    const uint32_t c2 = koptcollection(ctx, koptvc2_sql(ctx, 30, 1, 0, &st), KOLCTNTBL, 0, &st);
    koptcattr(ctx, c2);
    gen(c2);
    // 3: an object with a varray of objects holding a text and a number.
    const uint32_t e = koptcadt(ctx);
    koptadelt(ctx, e, koptvc2_sql(ctx, 12, 1, 0, &st));
    koptadelt(ctx, e, koptnumber(ctx, 5, 0, &st));
    const uint32_t o3 = koptcadt(ctx);
    koptadelt(ctx, o3, kopt16uint(ctx));
    koptadelt(ctx, o3, koptvarray(ctx, e, 20));
    gen(o3);
    kopedst(ctx);
    out.fdo[0] = make_fdo(true);
    out.fdo[1] = make_fdo(false);
    return out;
  }();
  return f;
}

// One run's allocators, context and callback vector.
struct Run {
  Heap heap;      // pickler memory
  Heap objects;   // instance memory
  Layer layer;
  kopectx* ctx = nullptr;
  kopefcs v{};
  Run(const Bytes& tds) {
    ctx = kopeini(&heap, h_alloc, h_realloc, h_free, &heap, h_alloc, h_realloc, h_free, nullptr);
    v.omemctx_kopefcs = &objects;
    v.orsz_kopefcs = h_resize;
    v.colctx_kopefcs = &layer;
    v.colcon_kopefcs = c_con;
    v.colsize_kopefcs = c_size;
    v.colitc_kopefcs = c_open;
    v.colgne_kopefcs = c_next;
    v.colitd_kopefcs = c_close;
    const uint8_t* d = tds.data() + KOPT_ROOT_AT + KOPT_STARTADT_SIZE;
    if (tds[KOPT_KIND_AT] == KOPT_KIND_COLLECTION) {
      const uint8_t* elem = koptogvo(tds.data(), d);
      layer.esize = kopfipt(*elem, fixed().fdo[0].data()) != 0 ? sizeof(void*) : kopfgsize(*elem, fixed().fdo[0].data());
    }
  }
  ~Run() {
    // An abandoned operation leaves the run state busy; its memory is the
    // heap's to free.
    ctx->rs_kopectx.jval_koper = 0;
    kopedst(ctx);
  }
};

Bytes pickle(Run& r, const Bytes& tds, const Fdo& img, void* obj, uint8_t* status) {
  Source out{nullptr, 0, {}};
  void* image = &out;
  uint32_t attrno = 0;
  kopepic(r.ctx, 0, obj, tds.data(), img.data(), fixed().fdo[0].data(), nullptr, nullptr, &r.v, &image, &kSource, 0, 0,
          &attrno, status);
  return out.out;
}

void* unpickle(Run& r, const Bytes& tds, const Fdo& img, const uint8_t* data, size_t size, uint8_t* status) {
  Source in{data, size, {}};
  void* obj = nullptr;
  uint32_t attrno = 0;
  kopeupic(r.ctx, &in, &kSource, 0, tds.data(), img.data(), fixed().fdo[0].data(), nullptr, nullptr, &r.v, &obj, 0,
           &attrno, status);
  return obj;
}

// An instance read with status 0 pickles, reads back and pickles the same.
void round_trip(const Bytes& tds, const Fdo& img, void* obj, Run& r) {
  if (tds[KOPT_KIND_AT] == KOPT_KIND_COLLECTION) return;
  uint8_t st = 0xEE;
  const Bytes first = pickle(r, tds, img, obj, &st);
  FUZZ_CHECK(st == KOPE_ST_OK || st == KOPE_ST_CHARCNV);
  if (st != KOPE_ST_OK) return;
  void* again = unpickle(r, tds, img, first.data(), first.size(), &st);
  FUZZ_CHECK(st == KOPE_ST_OK);
  const Bytes second = pickle(r, tds, img, again, &st);
  FUZZ_CHECK(st == KOPE_ST_OK);
  FUZZ_CHECK(second == first);
}

// Build mode: an instance of type 0 or 3 filled from the input.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

void* text(Run& r, Reader& in, uint32_t most) {
  const uint32_t len = in.byte() % (most + 1);
  auto* v = static_cast<uint8_t*>(h_alloc(&r.objects, 4 + len + 1));
  memcpy(v, &len, 4);
  for (uint32_t i = 0; i < len; ++i) v[4 + i] = static_cast<uint8_t>('a' + in.byte() % 26);
  v[4 + len] = 0;
  return v;
}

void put(uint8_t* at, const void* p) { memcpy(at, &p, sizeof p); }

void build(const Bytes& tds, const Fdo& img, Reader in) {
  Run r(tds);
  const Fdo& nat = fixed().fdo[0];
  Bytes lds(koplsize(tds.data()));
  kopldsinit(tds.data(), nat.data(), reinterpret_cast<koplds*>(lds.data()));
  const koplds* l = reinterpret_cast<const koplds*>(lds.data());
  auto* obj = static_cast<uint8_t*>(h_alloc(&r.objects, kopesiz(l)));
  memset(obj, 0, kopesiz(l));
  for (uint32_t i = 0; i < kopesiz(l); ++i)
    if (in.byte() & 1) obj[i] = in.byte();
  // The out-of-line values, each present or null as the input says.
  const uint8_t* first = tds.data() + KOPT_ROOT_AT + KOPT_STARTADT_SIZE;
  uint32_t k = 0;
  for (const uint8_t* p = first; *p != KOPT_OP_ENDADT; p += koptosmap[*p] != 0 ? koptosmap[*p] : 1) {
    if (*p < 1 || *p > 31) continue;
    ++k;
    uint8_t* slot = obj + kopeaof(l, k);
    if (kopfipt(*p, nat.data()) == 0) continue;
    memset(slot, 0, sizeof(void*));
    if ((in.byte() & 3) == 0) continue;
    switch (*p) {
      case KOPM_OTS_SQL_VARCHAR2:
      case KOPM_OTS_SQL_CHAR:
        put(slot, text(r, in, (static_cast<uint32_t>(p[1]) << 8) | p[2]));
        break;
      case KOPM_OTS_RAW:
        put(slot, text(r, in, 10));
        break;
      case KOPM_OTS_CANONICAL: {
        const uint32_t n = in.byte() % 16;
        auto* v = static_cast<uint8_t*>(h_alloc(&r.objects, 4 + n));
        v[0] = v[1] = v[2] = 0;
        v[3] = static_cast<uint8_t>(n);
        for (uint32_t i = 0; i < n; ++i) v[4 + i] = in.byte();
        put(slot, v);
        break;
      }
      case KOPM_OTS_REF: {
        const uint32_t n = in.byte() % 12;
        auto* body = static_cast<uint8_t*>(h_alloc(&r.objects, 2 + n));
        body[0] = 0;
        body[1] = static_cast<uint8_t>(n);
        for (uint32_t i = 0; i < n; ++i) body[2 + i] = in.byte();
        auto* ref = static_cast<korfc*>(h_alloc(&r.objects, sizeof(korfc)));
        memset(ref, 0, sizeof *ref);
        ref->korfcrfp = body;
        put(slot, ref);
        break;
      }
      case KOPM_OTS_BLOB: {
        auto* v = static_cast<uint8_t*>(h_alloc(&r.objects, 86));
        for (int i = 0; i < 86; ++i) v[i] = in.byte();
        put(slot, v);
        break;
      }
      case KOPM_OTS_VARRAY: {
        const uint8_t* elem = koptogvo(tds.data(), p);
        const uint32_t n = in.byte() % 6;
        const uint32_t pfx = kopevpfx(tds.data(), p, nat.data());
        uint32_t esize = kopfgsize(*elem, nat.data());
        if (*elem == KOPT_OP_STARTADT) esize = kope::group_table(l, elem)[0];
        auto* block = static_cast<uint8_t*>(h_alloc(&r.objects, pfx + n * esize + 1));
        memset(block, 0, pfx + n * esize + 1);
        uint8_t* arr = block + pfx;
        kopevsetcnt(arr, n);
        for (uint32_t j = 0; j < n; ++j) {
          if (*elem == KOPM_OTS_SQL_VARCHAR2) {
            if (in.byte() & 1) put(arr + j * esize, text(r, in, 8));
          } else if (*elem == KOPT_OP_STARTADT) {
            const koplds* et = kope::group_table(l, elem);
            put(arr + j * esize + et[1], text(r, in, 12));
            arr[j * esize + et[2]] = in.byte();
          } else {
            for (uint32_t b = 0; b < esize; ++b) arr[j * esize + b] = in.byte();
          }
        }
        put(slot, arr);
        break;
      }
      case KOPM_OTS_PTR: {
        const uint8_t* target = koptogvo(tds.data(), p);
        if (target == tds.data() + KOPT_ROOT_AT) {
          put(slot, obj);
          break;
        }
        const koplds* tt = kope::group_table(l, target);
        auto* t = static_cast<uint8_t*>(h_alloc(&r.objects, tt[0]));
        memset(t, 0, tt[0]);
        t[tt[1]] = in.byte();
        put(t + tt[2], text(r, in, 20));
        put(slot, t);
        break;
      }
      default:
        break;
    }
  }
  uint8_t st = 0xEE;
  const Bytes image = pickle(r, tds, img, obj, &st);
  FUZZ_CHECK(st == KOPE_ST_OK);
  void* got = unpickle(r, tds, img, image.data(), image.size(), &st);
  FUZZ_CHECK(st == KOPE_ST_OK);
  const Bytes again = pickle(r, tds, img, got, &st);
  FUZZ_CHECK(st == KOPE_ST_OK);
  FUZZ_CHECK(again == image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Fixed& f = fixed();
  const Bytes& tds = f.tds[data[0] & 3];
  const Fdo& img = f.fdo[(data[0] >> 2) & 1];
  if ((data[0] & 0x80) != 0) {
    if ((data[0] & 3) == 0 || (data[0] & 3) == 3) build(tds, img, Reader{data + 1, size - 1});
    return 0;
  }
  const Bytes image(data + 1, data + size);
  {
    Run r(tds);
    uint8_t st = 0xEE;
    void* obj = unpickle(r, tds, img, image.data(), image.size(), &st);
    FUZZ_CHECK(st == KOPE_ST_OK || st == KOPE_ST_MORE || st == KOPE_ST_VERSION || st == KOPE_ST_V1COLL ||
               st == KOPE_ST_CORRUPT || st == KOPE_ST_CHARCNV || st == KOPE_ST_CALLBACK);
    if (st == KOPE_ST_OK && obj != nullptr) round_trip(tds, img, obj, r);
  }
  {
    Run r(tds);
    Source in{image.data(), image.size(), {}};
    int16_t* ind = nullptr;
    uint8_t st = 0xEE;
    const uint32_t n = kopenupic(r.ctx, &in, &kSource, 0, tds.data(), &r.v, &ind, &st);
    FUZZ_CHECK(st == KOPE_ST_OK || st == KOPE_ST_MORE || st == KOPE_ST_NOTNULL);
    if (st == KOPE_ST_OK) FUZZ_CHECK(n != 0 && ind != nullptr);
  }
  return 0;
}
