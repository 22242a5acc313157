// The growable chained hash table: creation and destruction, elements and
// their free list, insertion with growth, find, delete and the walk.
#include "kernel/hash/growable_hash.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "core/utils/small_utils.h"

static_assert(sizeof(float) == 4, "the growth factor and threshold are 32-bit floats");
// Callers size their elements as this header plus their own part.
static_assert(sizeof(kgghse) == 2 * sizeof(void*), "an element header is two pointers");

namespace {

uint32_t default_hash(const void* key) {
  uint16_t v;
  memcpy(&v, key, sizeof v);
  return v;
}

int default_compare(const void* sought, const void* key) {
  uint16_t a;
  uint16_t b;
  memcpy(&a, sought, sizeof a);
  memcpy(&b, key, sizeof b);
  return a == b;
}

uint32_t hash_of(const kgghst* t, const void* key) {
  return t->kgghsthfn ? t->kgghsthfn(key) : default_hash(key);
}

bool same_key(const kgghst* t, const void* sought, const void* key) {
  return (t->kgghstcmp ? t->kgghstcmp(sought, key) : default_compare(sought, key)) != 0;
}

kgghse** bucket_of(const kgghst* t, const void* key) {
  return &t->kgghsttab[hash_of(t, key) % static_cast<uint32_t>(t->kgghstsze)];
}

// A double stored in a float field: values beyond the float range become
// infinite rather than undefined.
float to_float(double x) {
  if (x > FLT_MAX) return INFINITY;
  if (x < -FLT_MAX) return -INFINITY;
  return static_cast<float>(x);
}

// x truncated to a count in 0 .. INT32_MAX (NaN and negatives give 0).
int64_t truncated_count(double x) {
  if (!(x > 0)) return 0;
  if (x >= INT32_MAX) return INT32_MAX;
  return static_cast<int64_t>(x);
}

kgghse** new_buckets(const kgghst* t, int32_t count) {
  const size_t bytes = static_cast<size_t>(count) * sizeof(kgghse*);
  auto** tab = static_cast<kgghse**>(t->kgghstalc(t->kgghstctx, bytes, KGGHST_KIND_TABLE));
  if (tab != nullptr) memset(tab, 0, bytes);
  return tab;
}

// Moves every element into a bucket array grown by the growth factor. Each
// old chain is reversed before its elements are pushed onto their new
// chains, so equal keys keep their order and the latest inserted is still
// found first. When the factor would not enlarge the table, or the new
// array cannot be had, the table stays as it is: still correct, only
// fuller.
void grow(kgghst* t) {
  const int64_t want = truncated_count(static_cast<double>(t->kgghstgrw) * t->kgghstsze);
  const uint32_t size = lmxprim(static_cast<uint32_t>(want));
  if (size <= static_cast<uint32_t>(t->kgghstsze) || size > INT32_MAX) return;
  kgghse** tab = new_buckets(t, static_cast<int32_t>(size));
  if (tab == nullptr) return;
  for (int32_t b = 0; b < t->kgghstsze; ++b) {
    kgghse* reversed = nullptr;
    for (kgghse* e = t->kgghsttab[b]; e != nullptr;) {
      kgghse* next = e->kgghsenxt;
      e->kgghsenxt = reversed;
      reversed = e;
      e = next;
    }
    for (kgghse* e = reversed; e != nullptr;) {
      kgghse* next = e->kgghsenxt;
      kgghse** head = &tab[hash_of(t, e->kgghsekey) % size];
      e->kgghsenxt = *head;
      *head = e;
      e = next;
    }
  }
  t->kgghstfre(t->kgghstctx, t->kgghsttab, KGGHST_KIND_TABLE);
  t->kgghsttab = tab;
  t->kgghstsze = static_cast<int32_t>(size);
}

}  // namespace

extern "C" kgghst* kgghstcrt(int32_t size, double grow, double threshold, int32_t ntoc,
                             uint32_t elsz, kgghsthfn_t hfn, kgghstcmp_t cmp, kgghstalc_t alc,
                             kgghstfre_t fre, void* ctx) {
  // The header is written into every element: a smaller element would be
  // overrun.
  if (elsz < sizeof(kgghse) || alc == nullptr || fre == nullptr) return nullptr;
  auto* t = static_cast<kgghst*>(alc(ctx, sizeof(kgghst), KGGHST_KIND_TABLE));
  if (t == nullptr) return nullptr;
  memset(t, 0, sizeof *t);
  t->kgghstsze = static_cast<int32_t>(lmxprim(size < 0 ? 0u : static_cast<uint32_t>(size)));
  t->kgghstgrw = to_float(grow);
  t->kgghstgtr = to_float(threshold);
  t->kgghsthfn = hfn;
  t->kgghstcmp = cmp;
  t->kgghstntoc = ntoc;
  t->kgghstelsz = elsz;
  t->kgghstalc = alc;
  t->kgghstfre = fre;
  t->kgghstctx = ctx;
  t->kgghsttab = new_buckets(t, t->kgghstsze);
  if (t->kgghsttab == nullptr) {
    fre(ctx, t, KGGHST_KIND_TABLE);
    return nullptr;
  }
  return t;
}

extern "C" void kgghstdestr(kgghst* t) {
  if (t == nullptr) return;
  for (kgghse* e = t->kgghstcach; e != nullptr;) {
    kgghse* next = e->kgghsenxt;
    t->kgghstfre(t->kgghstctx, e, KGGHST_KIND_ELEMENT);
    e = next;
  }
  int32_t freed = 0;
  for (int32_t b = 0; b < t->kgghstsze && freed < t->kgghstcnt; ++b) {
    for (kgghse* e = t->kgghsttab[b]; e != nullptr; ++freed) {
      kgghse* next = e->kgghsenxt;
      t->kgghstfre(t->kgghstctx, e, KGGHST_KIND_ELEMENT);
      e = next;
    }
  }
  kgghstfre_t fre = t->kgghstfre;
  void* ctx = t->kgghstctx;
  fre(ctx, t->kgghsttab, KGGHST_KIND_TABLE);
  fre(ctx, t, KGGHST_KIND_TABLE);
}

extern "C" kgghse* kgghstgnel(kgghst* t) {
  kgghse* e = t->kgghstcach;
  if (e != nullptr) {
    t->kgghstcach = e->kgghsenxt;
    --t->kgghstchnt;
  } else {
    e = static_cast<kgghse*>(t->kgghstalc(t->kgghstctx, t->kgghstelsz, KGGHST_KIND_ELEMENT));
    if (e == nullptr) return nullptr;
  }
  memset(e, 0, t->kgghstelsz);
  return e;
}

extern "C" void kgghstine(kgghst* t, const void* key, kgghse* element) {
  kgghse** head = bucket_of(t, key);
  element->kgghsekey = key;
  element->kgghsenxt = *head;
  *head = element;
  ++t->kgghstcnt;
  const double limit = static_cast<double>(t->kgghstgtr) * t->kgghstsze;
  if (t->kgghstcnt > truncated_count(limit)) grow(t);
}

extern "C" kgghse* kgghstfel(kgghst* t, const void* key) {
  for (kgghse* e = *bucket_of(t, key); e != nullptr; e = e->kgghsenxt) {
    if (same_key(t, key, e->kgghsekey)) return e;
  }
  return nullptr;
}

extern "C" int kgghstdle(kgghst* t, const void* key) {
  for (kgghse** link = bucket_of(t, key); *link != nullptr; link = &(*link)->kgghsenxt) {
    kgghse* e = *link;
    if (!same_key(t, key, e->kgghsekey)) continue;
    *link = e->kgghsenxt;
    --t->kgghstcnt;
    if (t->kgghstchnt < t->kgghstntoc) {
      e->kgghsenxt = t->kgghstcach;
      t->kgghstcach = e;
      ++t->kgghstchnt;
    } else {
      t->kgghstfre(t->kgghstctx, e, KGGHST_KIND_ELEMENT);
    }
    return 1;
  }
  return 0;
}

extern "C" void kgghstmap(kgghst* t, kgghstmapfn_t fn, void* arg) {
  // The count at the start bounds the walk: fn may delete the element it is
  // given, and the live count would then end the walk before the elements
  // of later buckets were visited.
  const int32_t total = t->kgghstcnt;
  int32_t visited = 0;
  for (int32_t b = 0; b < t->kgghstsze && visited < total; ++b) {
    for (kgghse* e = t->kgghsttab[b]; e != nullptr; ++visited) {
      kgghse* next = e->kgghsenxt;  // fn may release e
      fn(e, arg);
      e = next;
    }
  }
}
