// The paged element storage: radix trees of 4096-byte pages whose leaves
// hold the element slots and form one chain in ascending key order, so
// that traversal never descends. Every step may raise through the kernel
// error area (its own errors or the owner's callbacks'), so nothing here
// holds an object with a destructor.
#include <stdint.h>
#include <string.h>

#include "objects/datatypes/collections/paged_storage.h"

namespace {

[[noreturn]] void internal(kgsmp* env, const char* text, int64_t n) {
  kgesicu(env, env->kgefac, KOLS_I_TREE, 2, KGETXT(text, strlen(text)), KGENUM(n));
}

[[noreturn]] void no_element(kgsmp* env, uint32_t key) { kgesec1(env, env->kgefac, KOLS_E_NOELEM, KGENUM(key)); }

uint32_t per_leaf(const kolsmd* md) { return md->elemppg_kolsmd; }
uint32_t per_index(const kolsmd* md) { return md->ixppg_kolsmd; }
bool has_flags(const kolsmd* md) { return (md->umd_kolsmd.flag_kolsumd & KOLSUMD_FLAGS) != 0; }

// The index of a key of the negative tree (key 2^31 gives the smallest
// 32-bit index).
int32_t negative_index(uint32_t key) { return static_cast<int32_t>(0u - key); }

// Negative indexes live in their own tree under their absolute value, so -1 has key 1 and -7 has
// key 7. A larger key there is a smaller index, and walking up the indexes walks down the keys.
// The subtraction is unsigned, so the smallest 32-bit index gives key 2^31 without overflow.
kolstre* tree_for(kolsdes* d, int32_t idx, uint32_t* key) {
  if (idx < 0) {
    *key = 0u - static_cast<uint32_t>(idx);
    return &d->neg_kolsdes;
  }
  *key = static_cast<uint32_t>(idx);
  return &d->pos_kolsdes;
}

uint32_t first_key(const kolstre* t) { return static_cast<uint32_t>(t->first_kolstre); }
uint32_t last_key(const kolstre* t) { return static_cast<uint32_t>(t->last_kolstre); }
// The count is tested first, because the first and last keys of an empty tree mean nothing.
bool in_range(const kolstre* t, uint32_t key) {
  return t->cur_kolstre > 0 && key >= first_key(t) && key <= last_key(t);
}

// The page comes back uncleared; each caller zeroes or overwrites what it needs.
void* new_page(kgsmp* env, const kolsmd* md) {
  void* p = md->umd_kolsmd.alloc_kolsumd(env, md->umd_kolsmd.memctx_kolsumd, KOLS_PAGE);
  if (p == nullptr) internal(env, "kols: no memory for a page", KOLS_PAGE);
  return p;
}

void free_page(kgsmp* env, const kolsmd* md, void* p) {
  md->umd_kolsmd.free_kolsumd(env, md->umd_kolsmd.memctx_kolsumd, p);
}

// Without flag bytes nothing records absence, so every slot of an existing page counts as present.
bool present(const kolsmd* md, kolslpg* pg, uint32_t slot) {
  const uint8_t* f = kolsflag(md, pg, slot);
  return f == nullptr || (*f & KOLS_PRESENT) != 0;
}

bool holds(const kolsmd* md, const kolslpg* pg, uint32_t key) {
  const uint32_t base = static_cast<uint32_t>(pg->base_kolslpg);
  // The distance from the base is compared, not the key with the end of the page, so a page near
  // the top of the key range cannot overflow the test.
  return key >= base && key - base < per_leaf(md);
}

// The span of a root child of a tree of L >= 2 levels: E x X^(L-2).
uint64_t root_span(const kolsmd* md, uint8_t levels) {
  // With E = 100 slots per leaf and X = 500 pointers per index page, a root child spans 100 keys
  // in a tree of 2 levels and 50000 in one of 3.
  uint64_t span = per_leaf(md);
  for (uint8_t l = 2; l < levels; ++l) span *= per_index(md);
  return span;
}

// The leaf page that would hold key, or null; the slot within it.
kolslpg* find_leaf(kgsmp* env, const kolstre* t, uint32_t key, uint32_t* slot) {
  // Walks from the root by dividing the key by the span of a child and keeping the remainder. With
  // E = 100, X = 500 and 3 levels, key 123456 takes child 2 (remainder 23456), then child 234
  // (remainder 56), and ends at slot 56. When a page on the way is missing, slot is left
  // unwritten.
  if (t->levels_kolstre == 0 || t->root_kolstre == nullptr) return nullptr;
  const kolsmd* md = t->md_kolstre;
  uint64_t k = key;
  void* page = t->root_kolstre;
  if (t->levels_kolstre > 1) {
    uint64_t span = root_span(md, t->levels_kolstre);
    for (uint8_t lvl = t->levels_kolstre; lvl >= 2; --lvl) {
      const uint64_t c = k / span;
      // A child number past the page means that the key needs a deeper tree than this one.
      if (c >= per_index(md)) internal(env, "kolseget: index >= max index ptr per page", static_cast<int64_t>(c));
      k %= span;
      page = static_cast<kolsipg*>(page)->child_kolsipg[c];
      if (page == nullptr) return nullptr;
      // At level 2 the span is that of one leaf, and the remainder is already the slot, so it is
      // not divided again.
      if (lvl > 2) span /= per_index(md);
    }
  }
  if (k >= per_leaf(md)) internal(env, "kolseget: index >= max elems per page", static_cast<int64_t>(k));
  *slot = static_cast<uint32_t>(k);
  return static_cast<kolslpg*>(page);
}

// The metadata pointer stays, so the tree can be filled again.
void reset(kolstre* t) {
  t->levels_kolstre = 0;
  t->root_kolstre = nullptr;
  t->cur_kolstre = 0;
  t->first_kolstre = -1;
  t->last_kolstre = -1;
}

void free_tree(kgsmp* env, kolstre* t) {
  void* root = t->root_kolstre;
  const uint8_t levels = t->levels_kolstre;
  // The tree is emptied before its pages are freed, so a destructor that raises midway leaves an
  // empty tree and not one that points at freed pages.
  reset(t);
  if (root != nullptr) kolsftre(env, t->md_kolstre, root, levels);
}

// A new element in an existing slot: counts, first and last, construct,
// flags.
void make_element(kgsmp* env, kolstre* t, kolslpg* pg, uint32_t slot, uint32_t key) {
  const kolsmd* md = t->md_kolstre;
  pg->cnt_kolslpg++;
  // An empty tree has no valid ends to compare with, so the first element becomes both. The count
  // is raised only after both tests have read it.
  if (t->cur_kolstre == 0 || key < first_key(t)) t->first_kolstre = static_cast<int32_t>(key);
  if (t->cur_kolstre == 0 || key > last_key(t)) t->last_kolstre = static_cast<int32_t>(key);
  t->cur_kolstre++;
  void* s = kolsslot(md, pg, slot);
  if (md->umd_kolsmd.construct_kolsumd != nullptr) {
    md->umd_kolsmd.construct_kolsumd(env, md->umd_kolsmd.ctx_kolsumd, s);
  } else {
    memset(s, 0, md->umd_kolsmd.elemsiz_kolsumd);
  }
  uint8_t* f = kolsflag(md, pg, slot);
  // The marks are added to what is there: a slot that was deleted and filled again keeps
  // KOLS_DELETED as well, so presence must be judged by KOLS_PRESENT alone.
  if (f != nullptr) *f = static_cast<uint8_t>(*f | KOLS_PRESENT | KOLS_INSERTED);
}

// Destroys the element in a slot (or zero-fills it) and marks it deleted.
void drop_element(kgsmp* env, const kolsmd* md, kolslpg* pg, uint32_t slot, bool zero_fill) {
  // The tree's count and its first and last keys are left to the caller, since a trim settles the
  // ends once for many elements.
  void* s = kolsslot(md, pg, slot);
  if (md->umd_kolsmd.destruct_kolsumd != nullptr) {
    md->umd_kolsmd.destruct_kolsumd(env, md->umd_kolsmd.ctx_kolsumd, s);
  } else if (zero_fill) {
    memset(s, 0, md->umd_kolsmd.elemsiz_kolsumd);
  }
  if (pg->cnt_kolslpg > 0) pg->cnt_kolslpg--;
  uint8_t* f = kolsflag(md, pg, slot);
  // A deleted slot keeps non-zero flags, which lets kolstdel tell it from a slot that was never
  // used.
  if (f != nullptr) *f = static_cast<uint8_t>((*f | KOLS_DELETED) & ~KOLS_PRESENT);
}

// The smallest present key at or above key (-1 when none), with its page.
int32_t scan_up(kgsmp* env, const kolstre* t, uint32_t key, kolslpg** page) {
  const kolsmd* md = t->md_kolstre;
  *page = nullptr;
  if (t->cur_kolstre == 0) return -1;
  // The search is limited to the range between the first and last keys, and k has 64 bits so that
  // a jump past the largest key does not wrap.
  uint64_t k = key < first_key(t) ? first_key(t) : key;
  while (k <= last_key(t)) {
    uint32_t slot = 0;
    kolslpg* pg = find_leaf(env, t, static_cast<uint32_t>(k), &slot);
    if (pg != nullptr) {
      int32_t found = -1;
      // kolsgnext starts behind the slot it is given, so one less is passed to let the slot of k
      // itself count. From there the leaf chain finds the answer without another descent.
      kolsgnext(env, md, pg, static_cast<int32_t>(slot) - 1, &found, page);
      return found;
    }
    // A missing leaf is passed in one step: with 100 slots per leaf, key 250 goes on at 300.
    k = k - k % per_leaf(md) + per_leaf(md);
  }
  return -1;
}

// The largest present key at or below key (-1 when none), with its page.
int32_t scan_down(kgsmp* env, const kolstre* t, uint32_t key, kolslpg** page) {
  const kolsmd* md = t->md_kolstre;
  *page = nullptr;
  if (t->cur_kolstre == 0) return -1;
  // Signed and 64 bits wide, so that stepping below key 0 gives -1 and ends the loop.
  int64_t k = key > last_key(t) ? last_key(t) : key;
  while (k >= static_cast<int64_t>(first_key(t))) {
    uint32_t slot = 0;
    kolslpg* pg = find_leaf(env, t, static_cast<uint32_t>(k), &slot);
    if (pg != nullptr) {
      int32_t found = -1;
      // One more than the slot is passed, as kolsgprev starts before it.
      kolsgprev(env, md, pg, static_cast<int32_t>(slot) + 1, &found, page);
      return found;
    }
    // The step goes to the last key of the leaf span below: with 100 slots per leaf, 250 goes on
    // at 199.
    k = k - k % per_leaf(md) - 1;
  }
  return -1;
}

// Inserts before or after a page of the chain.
void link_before(kolslpg* at, kolslpg* pg) {
  pg->next_kolslpg = at;
  // The old neighbour is read before at->prev_kolslpg is overwritten; otherwise the chain would
  // lose the pages before it.
  pg->prev_kolslpg = at->prev_kolslpg;
  if (at->prev_kolslpg != nullptr) at->prev_kolslpg->next_kolslpg = pg;
  at->prev_kolslpg = pg;
}

void link_after(kolslpg* at, kolslpg* pg) {
  pg->prev_kolslpg = at;
  // The following page must be taken over before at->next_kolslpg changes.
  pg->next_kolslpg = at->next_kolslpg;
  if (at->next_kolslpg != nullptr) at->next_kolslpg->prev_kolslpg = pg;
  at->next_kolslpg = pg;
}

// A leaf made for key: header and flag bytes zeroed, base set.
kolslpg* new_leaf(kgsmp* env, const kolsmd* md, uint32_t key) {
  auto* pg = static_cast<kolslpg*>(new_page(env, md));
  // The slots themselves stay uncleared; make_element constructs or zeroes each one when it is
  // first used.
  memset(pg, 0, md->elemsofst_kolsmd);
  // The base is the first key of the leaf: with 100 slots per leaf, key 250 gives 200.
  pg->base_kolslpg = static_cast<int32_t>(key - key % per_leaf(md));
  return pg;
}

void copy_value(kgsmp* env, const kolsmd* md, const void* value, void* slot) {
  if (md->umd_kolsmd.copy_kolsumd != nullptr) {
    // The copy callback expects the address of a slot, where the first word is a pointer to the
    // value, so the address of a local pointer stands for such a slot.
    const void* word = value;
    md->umd_kolsmd.copy_kolsumd(env, md->umd_kolsmd.ctx_kolsumd, &word, slot);
  } else {
    // A whole slot is read from value, so it must supply the indicator part as well as the value
    // part.
    memcpy(slot, value, md->umd_kolsmd.elemsiz_kolsumd);
  }
}

size_t round_up(size_t n, size_t a) { return (n + a - 1) / a * a; }

}  // namespace

extern "C" {

// Works out how many slots fit a leaf and where they start. The flag bytes, one per slot, lie
// between the page header and the slots. A slot size of 0 gives a count of 0, which kolsalc
// refuses.
void kolsgeo(kolsmd* md) {
  const size_t s = md->umd_kolsmd.elemsiz_kolsumd;
  // The alignment follows from the slot size, as the owner rounds it: 28 gives 4, 24 gives 8 and
  // 32 gives 16.
  const size_t align = s % 16 == 0 ? 16 : s % 8 == 0 ? 8 : 4;
  size_t e = 0;
  size_t ofst = 0;
  if (s != 0 && has_flags(md)) {
    // The first guess charges each element its slot and one flag byte but ignores the padding
    // after the flags. The loop below then takes off elements until the aligned start and the
    // slots fit the page.
    e = (KOLS_PAGE - KOLS_LEAF_HEADER) / (s + 1);
    while (e > 0 && round_up(KOLS_LEAF_HEADER + e, align) + e * s > KOLS_PAGE) --e;
    ofst = round_up(KOLS_LEAF_HEADER + e, align);
  } else if (s != 0) {
    ofst = round_up(KOLS_LEAF_HEADER, align);
    e = (KOLS_PAGE - ofst) / s;
  }
  md->elemppg_kolsmd = static_cast<uint16_t>(e);
  md->ixppg_kolsmd = static_cast<uint16_t>(KOLS_INDEX_PTRS);
  md->elemsofst_kolsmd = static_cast<uint16_t>(ofst);
}

kolsdes* kolsalc(kgsmp* env, const kolsumd* umd) {
  kolsmd md = {};
  md.umd_kolsmd = *umd;
  kolsgeo(&md);
  // No slot fits a page: the descent would divide by zero.
  if (md.elemppg_kolsmd == 0) internal(env, "kolsalc: element size", umd->elemsiz_kolsumd);
  auto* d = static_cast<kolsdes*>(umd->alloc_kolsumd(env, umd->memctx_kolsumd, sizeof(kolsdes)));
  if (d == nullptr) internal(env, "kolsalc: no memory", sizeof(kolsdes));
  memset(d, 0, sizeof *d);
  d->scollmd_kolsdes = md;
  // Both trees point at the metadata inside this same block, so a descriptor must not be copied or
  // moved byte by byte.
  d->pos_kolsdes.md_kolstre = &d->scollmd_kolsdes;
  d->neg_kolsdes.md_kolstre = &d->scollmd_kolsdes;
  return d;
}

void kolsfre(kgsmp* env, kolsdes** des) {
  if (des == nullptr || *des == nullptr) return;
  kolsdes* d = *des;
  // The elements are destroyed while the descriptor still holds the callbacks and the slot layout.
  kolstal(env, d);
  *des = nullptr;
  const kolsumd* u = &d->scollmd_kolsdes.umd_kolsmd;
  // The free callback and its context are read from the block that is being freed, so nothing may
  // use d after this call.
  u->free_kolsumd(env, u->memctx_kolsumd, d);
}

// Empties both trees and keeps the descriptor with its callbacks, ready for new elements.
void kolstal(kgsmp* env, kolsdes* des) {
  if (des == nullptr) return;
  free_tree(env, &des->pos_kolsdes);
  free_tree(env, &des->neg_kolsdes);
}

// Finds the place of a key and not necessarily an element: the result is 1 when the leaf exists,
// even if the slot is unused or deleted. Callers that need an element must look at the flag.
int32_t kolseget(kgsmp* env, kolstre* tre, uint32_t key, uint8_t** flag, void** slot, kolslpg** page) {
  if (flag != nullptr) *flag = nullptr;
  if (slot != nullptr) *slot = nullptr;
  if (page != nullptr) *page = nullptr;
  if (!in_range(tre, key)) return 0;
  uint32_t s = 0;
  kolslpg* pg = find_leaf(env, tre, key, &s);
  if (pg == nullptr) return 0;
  if (flag != nullptr) *flag = kolsflag(tre->md_kolstre, pg, s);
  if (slot != nullptr) *slot = kolsslot(tre->md_kolstre, pg, s);
  if (page != nullptr) *page = pg;
  return 1;
}

int32_t kolsget(kgsmp* env, kolsdes* des, int32_t idx, void** slot) {
  uint32_t key = 0;
  kolstre* t = tree_for(des, idx, &key);
  uint8_t* flag = nullptr;
  void* s = nullptr;
  const int32_t found = kolseget(env, t, key, &flag, &s, nullptr);
  // The slot address is handed out even when the element is absent but its leaf exists, so the
  // return value decides whether it may be used.
  if (slot != nullptr) *slot = s;
  return found != 0 && (flag == nullptr || (*flag & KOLS_PRESENT) != 0) ? 1 : 0;
}

int32_t kolsexi(kgsmp* env, kolsdes* des, int32_t idx) { return kolsget(env, des, idx, nullptr); }

// Finds or creates the slot for a key: deepens the tree if needed, makes the missing pages on the
// way down, links a new leaf into the chain and constructs the element. Returns 1 when an element
// was created and 0 when one was already there; the slot is handed out either way.
int32_t kolstins(kgsmp* env, uint32_t key, kolstre* tre, void** slot, kolslpg** page) {
  const kolsmd* md = tre->md_kolstre;
  const int32_t bound = md->umd_kolsmd.max_kolsumd;
  // A bound of 10 admits keys 0 to 9.
  if (bound != -1 && static_cast<int64_t>(key) >= bound) no_element(env, key);
  const uint32_t e = per_leaf(md);
  uint8_t levels = 1;
  uint64_t leaves = 1;
  // (key + E) / E is the number of leaves needed to reach the key. With E = 100 and X = 500, key
  // 99 needs 1 leaf and 1 level, key 100 needs 2 leaves and 2 levels, and key 50000 needs 501
  // leaves and 3 levels.
  while ((uint64_t{key} + e) / e > leaves) {
    leaves *= per_index(md);
    ++levels;
  }
  bool made = false;
  if (tre->levels_kolstre < levels) {
    // An empty tree is started at the full depth at once, with a leaf as its root when one level
    // is enough.
    if (tre->root_kolstre == nullptr) {
      if (levels == 1) {
        tre->root_kolstre = new_leaf(env, md, key);
        made = true;
      } else {
        tre->root_kolstre = new_page(env, md);
        memset(tre->root_kolstre, 0, KOLS_PAGE);
      }
      tre->levels_kolstre = levels;
    } else {
      while (tre->levels_kolstre < levels) {
        auto* ip = static_cast<kolsipg*>(new_page(env, md));
        memset(ip, 0, KOLS_PAGE);
        // The tree grows at the top. The old root covers the keys from 0, so it becomes child 0
        // and no element changes its place.
        ip->child_kolsipg[0] = tre->root_kolstre;
        ip->cnt_kolsipg = 1;
        tre->root_kolstre = ip;
        tre->levels_kolstre++;
      }
    }
  }
  kolspth path[KOLS_MAXPATH];
  uint32_t depth = 0;
  void* pg = tre->root_kolstre;
  uint64_t k = key;
  if (tre->levels_kolstre > 1) {
    // The descent uses the tree's own depth, which is greater than levels when larger keys were
    // stored before.
    uint64_t span = root_span(md, tre->levels_kolstre);
    for (uint8_t lvl = tre->levels_kolstre; lvl >= 2; --lvl) {
      auto* ip = static_cast<kolsipg*>(pg);
      const uint64_t c = k / span;
      if (c >= per_index(md)) internal(env, "kolseget: index >= max index ptr per page", static_cast<int64_t>(c));
      k %= span;
      // Each step is kept for kolslnk, which looks for the left neighbour of a new leaf along this
      // path.
      path[depth++] = kolspth{ip, static_cast<uint32_t>(c), lvl};
      void* child = ip->child_kolsipg[c];
      if (child == nullptr) {
        if (lvl == 2) {
          child = new_leaf(env, md, key);
          made = true;
        } else {
          child = new_page(env, md);
          memset(child, 0, KOLS_PAGE);
        }
        ip->child_kolsipg[c] = child;
        // The child count must match the pointers set, because kolsftre stops looking for children
        // once it has freed that many.
        ip->cnt_kolsipg++;
      }
      pg = child;
      if (lvl > 2) span /= per_index(md);
    }
  }
  if (k >= e) internal(env, "kolseget: index >= max elems per page", static_cast<int64_t>(k));
  auto* leaf = static_cast<kolslpg*>(pg);
  // Linked before the element is counted: kolslnk compares the key with the old first and last
  // keys, which make_element would already have moved.
  if (made) kolslnk(env, key, tre, leaf, path, depth);
  const uint32_t s = static_cast<uint32_t>(k);
  if (slot != nullptr) *slot = kolsslot(md, leaf, s);
  if (page != nullptr) *page = leaf;
  const uint8_t* f = kolsflag(md, leaf, s);
  const bool fresh = f != nullptr ? (*f & KOLS_PRESENT) == 0 : made;
  // An element that is present is not constructed again, as that would lose the value its slot
  // owns.
  if (!fresh) return 0;
  make_element(env, tre, leaf, s, key);
  return 1;
}

int32_t kolsins(kgsmp* env, int32_t idx, kolsdes* des, void** slot) {
  uint32_t key = 0;
  kolstre* t = tree_for(des, idx, &key);
  return kolstins(env, key, t, slot, nullptr);
}

// Inserts near a remembered position. A run of ascending keys stays on the same leaf or moves to
// the next one in the chain, and so avoids the descent of kolstins. The position is then moved to
// the inserted element.
int32_t kolsiins(kgsmp* env, int32_t idx, kolsdes* des, kolspos* pos, void** slot) {
  uint32_t key = 0;
  kolstre* t = tree_for(des, idx, &key);
  const kolsmd* md = t->md_kolstre;
  kolslpg* pg = nullptr;
  kolslpg* at = pos->page_kolspos;
  // The signs must agree, because the two trees use the same keys: key 5 is index 5 in one and -5
  // in the other.
  if (at != nullptr && (pos->idx_kolspos < 0) == (idx < 0)) {
    if (holds(md, at, key)) {
      pg = at;
    } else if (at->next_kolslpg != nullptr && holds(md, at->next_kolslpg, key)) {
      pg = at->next_kolslpg;
    }
  }
  void* s = nullptr;
  if (pg != nullptr) {
    const uint32_t n = key - static_cast<uint32_t>(pg->base_kolslpg);
    if (!present(md, pg, n)) make_element(env, t, pg, n, key);
    s = kolsslot(md, pg, n);
  } else {
    kolstins(env, key, t, &s, &pg);
  }
  pos->idx_kolspos = idx;
  pos->page_kolspos = pg;
  if (slot != nullptr) *slot = s;
  return 1;
}

void kolsase(kgsmp* env, int32_t idx, const void* value, kolsdes* des) {
  void* slot = nullptr;
  // An absent element is created first; a present one keeps its slot, and the copy replaces its
  // value.
  kolsins(env, idx, des, &slot);
  copy_value(env, &des->scollmd_kolsdes, value, slot);
}

void kolsapp(kgsmp* env, const void* value, kolsdes* des) {
  // An empty storage starts at index 0. When only negative indexes exist, the next one follows the
  // one nearest to zero: after -3 comes -2, and after -1 comes 0.
  int32_t idx = 0;
  if (des->pos_kolsdes.cur_kolstre > 0) {
    idx = des->pos_kolsdes.last_kolstre + 1;
  } else if (des->neg_kolsdes.cur_kolstre > 0) {
    idx = static_cast<int32_t>(1 - int64_t{first_key(&des->neg_kolsdes)});
  }
  void* slot = nullptr;
  kolsins(env, idx, des, &slot);
  if (slot == nullptr) internal(env, "kolsapp: elem insert failed", idx);
  copy_value(env, &des->scollmd_kolsdes, value, slot);
}

// Deletes one element and moves the tree's ends if they pointed at it. The leaf stays in the chain
// even when it becomes empty, until the last element of the tree goes.
void kolstdel(kgsmp* env, uint32_t key, kolstre* tre) {
  const kolsmd* md = tre->md_kolstre;
  if (!in_range(tre, key)) no_element(env, key);
  uint32_t s = 0;
  kolslpg* pg = find_leaf(env, tre, key, &s);
  if (pg == nullptr) no_element(env, key);
  const uint8_t* f = kolsflag(md, pg, s);
  // Flags of 0 mean that the slot was never used. A slot that was used and then deleted raises the
  // other error below.
  if (f != nullptr && *f == 0) no_element(env, key);
  if (f != nullptr && (*f & KOLS_PRESENT) == 0) kgesec1(env, env->kgefac, KOLS_E_DELETED, KGENUM(key));
  drop_element(env, md, pg, s, true);
  tre->cur_kolstre--;
  if (tre->cur_kolstre == 0) {
    // With no element left, the ends could not be moved anywhere, so the pages are freed and the
    // tree starts afresh.
    free_tree(env, tre);
    return;
  }
  kolslpg* at = nullptr;
  // The deleted slot is no longer marked present, so the search from it along the chain finds the
  // next element, past leaves that have become empty.
  if (key == first_key(tre)) kolsgnext(env, md, pg, static_cast<int32_t>(s), &tre->first_kolstre, &at);
  if (key == last_key(tre)) kolsgprev(env, md, pg, static_cast<int32_t>(s), &tre->last_kolstre, &at);
}

void kolsdel(kgsmp* env, int32_t idx, kolsdes* des) {
  uint32_t key = 0;
  kolstre* t = tree_for(des, idx, &key);
  kolstdel(env, key, t);
}

// Removes the keys from first to last, both included, from the positive tree; the negative tree is
// not touched. Absent elements inside the range are skipped without an error.
void kolstrm(kgsmp* env, kolsdes* des, uint32_t first, uint32_t last) {
  kolstre* t = &des->pos_kolsdes;
  const kolsmd* md = t->md_kolstre;
  if (t->cur_kolstre == 0 || first > last) return;
  // Nothing lies above the last key: the walk stops there.
  const uint64_t hi = last < last_key(t) ? last : last_key(t);
  // 64 bits, so that the step to the end of the topmost page cannot wrap and restart the walk.
  uint64_t k = first;
  while (k <= hi) {
    uint32_t s = 0;
    kolslpg* pg = find_leaf(env, t, static_cast<uint32_t>(k), &s);
    // The walk goes leaf by leaf, so a missing leaf costs one descent and not one for each key.
    const uint64_t page_end = k - k % per_leaf(md) + per_leaf(md);
    if (pg != nullptr) {
      for (; k < page_end && k <= hi; ++k, ++s) {
        if (!present(md, pg, s)) continue;
        // Without flag bytes every slot counts, but only counted ones
        // leave the counts.
        if (kolsflag(md, pg, s) == nullptr && pg->cnt_kolslpg == 0) continue;
        // Without a destructor the bytes stay in the slot; they are zeroed when an element is made
        // there again.
        drop_element(env, md, pg, s, false);
        t->cur_kolstre--;
      }
    }
    k = page_end;
  }
  // A trim that empties the tree frees its pages as delete does, so that
  // a later leaf is linked into a chain that holds every page.
  if (t->cur_kolstre <= 0) {
    free_tree(env, t);
    return;
  }
  kolslpg* at = nullptr;
  // Here first is above 0: a range from 0 through the last key would have emptied the tree and
  // returned above.
  if (last_key(t) >= first && last_key(t) <= hi) t->last_kolstre = scan_down(env, t, first - 1, &at);
  // Some element lies above hi in this case, since the tree is not empty and its smallest key was
  // trimmed.
  if (first_key(t) >= first && first_key(t) <= hi) t->first_kolstre = scan_up(env, t, static_cast<uint32_t>(hi) + 1, &at);
}

int32_t kolsfst(const kolsdes* des, int32_t* idx) {
  // The smallest index is the negative one furthest from zero, so it is the largest key of that
  // tree: with keys 1 and 3 the answer is -3. An empty storage also writes -1, which is a valid
  // index too, so only the return value tells the two apart.
  if (des->neg_kolsdes.cur_kolstre > 0) {
    *idx = negative_index(last_key(&des->neg_kolsdes));
    return 1;
  }
  if (des->pos_kolsdes.cur_kolstre > 0) {
    *idx = des->pos_kolsdes.first_kolstre;
    return 1;
  }
  *idx = -1;
  return 0;
}

int32_t kolslst(const kolsdes* des, int32_t* idx) {
  // The mirror of kolsfst: with no positive element, the smallest negative key is the index
  // nearest to zero.
  if (des->pos_kolsdes.cur_kolstre > 0) {
    *idx = des->pos_kolsdes.last_kolstre;
    return 1;
  }
  if (des->neg_kolsdes.cur_kolstre > 0) {
    *idx = negative_index(first_key(&des->neg_kolsdes));
    return 1;
  }
  *idx = -1;
  return 0;
}

// Finds the next present key after a slot by walking the leaf and then the chain. A slot of -1
// starts with the first slot of the page.
int32_t kolsgnext(kgsmp*, const kolsmd* md, kolslpg* page, int32_t slot, int32_t* key, kolslpg** out) {
  const int64_t e = per_leaf(md);
  kolslpg* pg = page;
  int64_t s = int64_t{slot} + 1;
  // Without flag bytes the next slot is taken as it is, even when it lies beyond the tree's last
  // key; callers must check against the ends themselves.
  if (!has_flags(md)) {
    if (s >= e) {
      pg = pg->next_kolslpg;
      s = 0;
    }
    *key = pg != nullptr ? static_cast<int32_t>(pg->base_kolslpg + s) : -1;
    *out = pg;
    return pg != nullptr ? 1 : 0;
  }
  while (pg != nullptr) {
    // Leaves emptied by deletes stay in the chain, and their count lets the walk pass them without
    // looking at each slot.
    if (pg->cnt_kolslpg > 0) {
      for (; s < e; ++s) {
        if (present(md, pg, static_cast<uint32_t>(s))) {
          *key = static_cast<int32_t>(static_cast<uint32_t>(pg->base_kolslpg) + static_cast<uint32_t>(s));
          *out = pg;
          return 1;
        }
      }
    }
    pg = pg->next_kolslpg;
    s = 0;
  }
  *key = -1;
  *out = nullptr;
  return 0;
}

// The same walk downwards: the slots before the given one, then the earlier leaves from their last
// slot.
int32_t kolsgprev(kgsmp*, const kolsmd* md, kolslpg* page, int32_t slot, int32_t* key, kolslpg** out) {
  const int64_t e = per_leaf(md);
  kolslpg* pg = page;
  int64_t s = int64_t{slot} - 1;
  if (!has_flags(md)) {
    if (s < 0) {
      pg = pg->prev_kolslpg;
      s = e - 1;
    }
    *key = pg != nullptr ? static_cast<int32_t>(pg->base_kolslpg + s) : -1;
    *out = pg;
    return pg != nullptr ? 1 : 0;
  }
  // A slot number past the page is brought back to the last slot, so the scan stays inside the
  // page.
  if (s >= e) s = e - 1;
  while (pg != nullptr) {
    if (pg->cnt_kolslpg > 0) {
      for (; s >= 0; --s) {
        if (present(md, pg, static_cast<uint32_t>(s))) {
          *key = static_cast<int32_t>(static_cast<uint32_t>(pg->base_kolslpg) + static_cast<uint32_t>(s));
          *out = pg;
          return 1;
        }
      }
    }
    pg = pg->prev_kolslpg;
    s = e - 1;
  }
  *key = -1;
  *out = nullptr;
  return 0;
}

// Gives the next higher index that holds an element; idx itself need not exist. With elements at
// -7, -3 and 4, the answer after -9 is -7, after -7 it is -3, after -3 it is 4, and after 4 the
// return is 0 with out unchanged. If page is given, it must be null or the leaf that holds idx; it
// is then moved to the leaf of the result.
int32_t kolsnxt(kgsmp* env, int32_t idx, kolsdes* des, int32_t* out, kolslpg** page) {
  kolslpg* given = page != nullptr ? *page : nullptr;
  kolslpg* at = nullptr;
  int32_t key = -1;
  uint32_t s = 0;
  if (idx < 0) {
    const uint32_t k = 0u - static_cast<uint32_t>(idx);
    kolstre* neg = &des->neg_kolsdes;
    // No negative index is closer to zero than idx, so the next element is the first of the
    // positive tree.
    if (neg->cur_kolstre == 0 || first_key(neg) >= k) {
      kolstre* pos = &des->pos_kolsdes;
      if (pos->cur_kolstre == 0) return 0;
      *out = pos->first_kolstre;
      kolslpg* pg = find_leaf(env, pos, first_key(pos), &s);
      if (page != nullptr) *page = pg;
      return 1;
    }
    // idx lies below the smallest stored index, so that one is the answer, and no page needs to
    // exist for idx.
    if (k > last_key(neg)) {
      key = neg->last_kolstre;
      at = find_leaf(env, neg, last_key(neg), &s);
    } else {
      kolslpg* pg = given != nullptr ? given : find_leaf(env, neg, k, &s);
      if (pg != nullptr) {
        // A higher negative index has a smaller key, so the chain is walked backwards.
        kolsgprev(env, neg->md_kolstre, pg, static_cast<int32_t>(k - static_cast<uint32_t>(pg->base_kolslpg)), &key,
                  &at);
      } else {
        // idx falls on a leaf that was never made, so the search descends again from the key next
        // to it.
        key = scan_down(env, neg, k - 1, &at);
      }
    }
    if (key < 0 || at == nullptr) internal(env, "kolsnxt: failed negative index elem get", idx);
    *out = negative_index(static_cast<uint32_t>(key));
    if (page != nullptr) *page = at;
    return 1;
  }
  kolstre* pos = &des->pos_kolsdes;
  const uint32_t i = static_cast<uint32_t>(idx);
  // Nothing lies above the last key; this test also keeps i + 1 below from wrapping.
  if (pos->cur_kolstre == 0 || i >= last_key(pos)) return 0;
  if (i < first_key(pos)) {
    key = pos->first_kolstre;
    at = find_leaf(env, pos, first_key(pos), &s);
  } else {
    kolslpg* pg = given != nullptr ? given : find_leaf(env, pos, i, &s);
    if (pg != nullptr) {
      kolsgnext(env, pos->md_kolstre, pg, static_cast<int32_t>(i - static_cast<uint32_t>(pg->base_kolslpg)), &key,
                &at);
    } else {
      key = scan_up(env, pos, i + 1, &at);
    }
  }
  if (key < 0 || at == nullptr) internal(env, "kolsnxt: failed positive index elem get", idx);
  *out = key;
  if (page != nullptr) *page = at;
  return 1;
}

// The mirror of kolsnxt: gives the next lower index that holds an element and crosses from the
// positive tree to the negative one. The same rule holds for a page that is passed in.
int32_t kolsprv(kgsmp* env, int32_t idx, kolsdes* des, int32_t* out, kolslpg** page) {
  kolslpg* given = page != nullptr ? *page : nullptr;
  kolslpg* at = nullptr;
  int32_t key = -1;
  uint32_t s = 0;
  if (idx >= 0) {
    const uint32_t i = static_cast<uint32_t>(idx);
    kolstre* pos = &des->pos_kolsdes;
    // No smaller positive index exists, so the step goes to the negative index nearest to zero,
    // which is that tree's smallest key.
    if (pos->cur_kolstre == 0 || first_key(pos) >= i) {
      kolstre* neg = &des->neg_kolsdes;
      if (neg->cur_kolstre == 0) return 0;
      *out = negative_index(first_key(neg));
      kolslpg* pg = find_leaf(env, neg, first_key(neg), &s);
      if (page != nullptr) *page = pg;
      return 1;
    }
    if (i > last_key(pos)) {
      key = pos->last_kolstre;
      at = find_leaf(env, pos, last_key(pos), &s);
    } else {
      kolslpg* pg = given != nullptr ? given : find_leaf(env, pos, i, &s);
      if (pg != nullptr) {
        kolsgprev(env, pos->md_kolstre, pg, static_cast<int32_t>(i - static_cast<uint32_t>(pg->base_kolslpg)), &key,
                  &at);
      } else {
        key = scan_down(env, pos, i - 1, &at);
      }
    }
    if (key < 0 || at == nullptr) internal(env, "kolsprv: failed positive index elem get", idx);
    *out = key;
    if (page != nullptr) *page = at;
    return 1;
  }
  kolstre* neg = &des->neg_kolsdes;
  const uint32_t k = 0u - static_cast<uint32_t>(idx);
  // The largest negative key is the lowest index of the whole storage, so at or beyond it there is
  // no predecessor.
  if (neg->cur_kolstre == 0 || k >= last_key(neg)) return 0;
  if (k < first_key(neg)) {
    key = neg->first_kolstre;
    at = find_leaf(env, neg, first_key(neg), &s);
  } else {
    kolslpg* pg = given != nullptr ? given : find_leaf(env, neg, k, &s);
    if (pg != nullptr) {
      // A lower negative index has a larger key, so the walk goes forward along the chain.
      kolsgnext(env, neg->md_kolstre, pg, static_cast<int32_t>(k - static_cast<uint32_t>(pg->base_kolslpg)), &key,
                &at);
    } else {
      key = scan_up(env, neg, k + 1, &at);
    }
  }
  if (key < 0 || at == nullptr) internal(env, "kolsprv: failed negative index elem get", idx);
  *out = negative_index(static_cast<uint32_t>(key));
  if (page != nullptr) *page = at;
  return 1;
}

// The position's leaf must be the one that holds its index, since the slot is found from the page
// base alone.
void* kolspslot(const kolsdes* des, const kolspos* pos) {
  const uint32_t key = pos->idx_kolspos < 0 ? 0u - static_cast<uint32_t>(pos->idx_kolspos)
                                            : static_cast<uint32_t>(pos->idx_kolspos);
  const kolslpg* pg = pos->page_kolspos;
  return kolsslot(&des->scollmd_kolsdes, pg, key - static_cast<uint32_t>(pg->base_kolslpg));
}

int32_t kolsicur(kgsmp* env, kolsdes* des, kolspos* pos, int32_t start, void** slot) {
  if (des->pos_kolsdes.cur_kolstre == 0 && des->neg_kolsdes.cur_kolstre == 0) return 0;
  // Without start the position is used as it stands, so it must have been set by an earlier call.
  if (start != 0) {
    int32_t i = -1;
    kolsfst(des, &i);
    uint32_t key = 0;
    uint32_t s = 0;
    kolstre* t = tree_for(des, i, &key);
    kolslpg* pg = find_leaf(env, t, key, &s);
    if (pg == nullptr) internal(env, "kolsicur: current elem not found", i);
    pos->idx_kolspos = i;
    pos->page_kolspos = pg;
  }
  if (slot != nullptr) *slot = kolspslot(des, pos);
  return 1;
}

int32_t kolsinxt(kgsmp* env, kolsdes* des, kolspos* pos, int32_t start, void** slot, int32_t* idx) {
  if (start != 0) {
    int32_t i = -1;
    if (kolsfst(des, &i) == 0) return 0;
    uint32_t key = 0;
    uint32_t s = 0;
    kolstre* t = tree_for(des, i, &key);
    kolslpg* pg = find_leaf(env, t, key, &s);
    if (pg == nullptr) internal(env, "kolsinxt: next elem not found", i);
    pos->idx_kolspos = i;
    pos->page_kolspos = pg;
  } else {
    int32_t i = -1;
    // A local copy of the page is passed, so at the end the position still rests on the last
    // element.
    kolslpg* pg = pos->page_kolspos;
    if (kolsnxt(env, pos->idx_kolspos, des, &i, &pg) == 0) return 0;
    pos->idx_kolspos = i;
    pos->page_kolspos = pg;
  }
  if (slot != nullptr) *slot = kolspslot(des, pos);
  if (idx != nullptr) *idx = pos->idx_kolspos;
  return 1;
}

// Frees a subtree from the bottom up: the elements of a leaf are destroyed, then its page is
// freed, and an index page goes after its children.
void kolsftre(kgsmp* env, const kolsmd* md, void* page, uint8_t levels) {
  if (page == nullptr) return;
  if (levels <= 1) {
    auto* pg = static_cast<kolslpg*>(page);
    if (md->umd_kolsmd.destruct_kolsumd != nullptr) {
      // The count ends the search as soon as all elements are destroyed, so sparse leaves are not
      // read to their end.
      int32_t left = pg->cnt_kolslpg;
      for (uint32_t s = 0; s < per_leaf(md) && left > 0; ++s) {
        if (!present(md, pg, s)) continue;
        md->umd_kolsmd.destruct_kolsumd(env, md->umd_kolsmd.ctx_kolsumd, kolsslot(md, pg, s));
        --left;
      }
    }
  } else {
    auto* ip = static_cast<kolsipg*>(page);
    int32_t left = ip->cnt_kolsipg;
    for (uint32_t c = 0; c < per_index(md) && left > 0; ++c) {
      if (ip->child_kolsipg[c] == nullptr) continue;
      kolsftre(env, md, ip->child_kolsipg[c], static_cast<uint8_t>(levels - 1));
      --left;
    }
  }
  free_page(env, md, page);
}

// Follows the highest child at each level to the rightmost leaf, which is the last page of that
// subtree in the chain.
int32_t kolsfrp(kgsmp*, const kolsmd* md, void* page, uint8_t levels, kolslpg** out) {
  void* p = page;
  for (uint8_t l = levels; l > 1 && p != nullptr; --l) {
    auto* ip = static_cast<kolsipg*>(p);
    void* next = nullptr;
    for (uint32_t c = per_index(md); c-- > 0;) {
      if (ip->child_kolsipg[c] != nullptr) {
        next = ip->child_kolsipg[c];
        break;
      }
    }
    p = next;
  }
  *out = static_cast<kolslpg*>(p);
  return p != nullptr ? 1 : 0;
}

// Puts a new leaf into the chain so that the bases stay in ascending order. The tree's count and
// ends must still be those from before the insert, and path must hold the steps that led to the
// leaf.
void kolslnk(kgsmp* env, uint32_t key, kolstre* tre, kolslpg* page, const kolspth* path, uint32_t pathlen) {
  const kolsmd* md = tre->md_kolstre;
  const int32_t base = page->base_kolslpg;
  page->prev_kolslpg = nullptr;
  page->next_kolslpg = nullptr;
  // An empty tree holds no other leaf, so the new one is a chain of its own.
  if (tre->cur_kolstre == 0) return;
  if (tre->first_kolstre == -1 || tre->last_kolstre == -1) internal(env, "kolslnk: first and last are null", key);
  uint32_t s = 0;
  if (key < first_key(tre)) {
    // The leaf of the first element need not be the start of the chain, because leaves emptied by
    // deletes may lie before it. If it has base 500 and an empty leaf has base 300, a new leaf
    // with base 200 goes before 300, and one with base 400 goes between the two.
    kolslpg* at = find_leaf(env, tre, first_key(tre), &s);
    if (at == nullptr) internal(env, "kolslnk: failed to get elem at index first", tre->first_kolstre);
    while (at->prev_kolslpg != nullptr && at->prev_kolslpg->base_kolslpg > base) at = at->prev_kolslpg;
    link_before(at, page);
    return;
  }
  if (key > last_key(tre)) {
    // The same holds at the other end: emptied leaves after the last element are passed while
    // their base is below the new one.
    kolslpg* at = find_leaf(env, tre, last_key(tre), &s);
    if (at == nullptr) internal(env, "kolslnk: failed to get elem at index last", tre->last_kolstre);
    while (at->next_kolslpg != nullptr && at->next_kolslpg->base_kolslpg < base) at = at->next_kolslpg;
    link_after(at, page);
    return;
  }
  // The neighbour is the rightmost leaf of the nearest subtree to the left, sought from the
  // deepest step upwards. If the new leaf is child 234 and child 233 is missing, child 232 is
  // tried; when no child is left at this level, the search goes on one level up.
  for (uint32_t d = pathlen; d-- > 0;) {
    const kolspth* step = &path[d];
    for (uint32_t c = step->child_kolspth; c-- > 0;) {
      void* left = step->page_kolspth->child_kolsipg[c];
      if (left == nullptr) continue;
      kolslpg* at = nullptr;
      // The child lies one level below the page that the step recorded.
      if (kolsfrp(env, md, left, static_cast<uint8_t>(step->level_kolspth - 1), &at) == 0) {
        internal(env, "kolslnk: failed to get right most page", key);
      }
      link_after(at, page);
      return;
    }
  }
  internal(env, "kolslnk: failed to find page to link", key);
}

kolsipg* kolsipc(kgsmp* env, const kolsmd* tmd, const kolsipg* src) {
  auto* ip = static_cast<kolsipg*>(new_page(env, tmd));
  // The child pointers still refer to the source here; kolscpy clears them and puts in the copies.
  memcpy(ip, src, KOLS_PAGE);
  return ip;
}

// Copies one leaf and appends it to the chain of the copy, whose end is kept in last. Both
// storages must have the same slot layout, because header and flag bytes are taken over as they
// are.
kolslpg* kolsepc(kgsmp* env, const kolsmd* tmd, const kolslpg* src, kolslpg** last) {
  auto* pg = static_cast<kolslpg*>(new_page(env, tmd));
  memset(pg, 0, KOLS_PAGE);
  const kolscpyfn copy = tmd->umd_kolsmd.copy_kolsumd;
  if (copy != nullptr) {
    memcpy(pg, src, has_flags(tmd) ? tmd->elemsofst_kolsmd : KOLS_LEAF_HEADER);
    kolslpg* from = const_cast<kolslpg*>(src);
    // Linked first, so that an error in a copy leaves the page reachable
    // from the new chain with only the elements copied so far counted.
    pg->cnt_kolslpg = 0;
    pg->prev_kolslpg = *last;
    pg->next_kolslpg = nullptr;
    if (*last != nullptr) (*last)->next_kolslpg = pg;
    *last = pg;
    for (uint32_t s = 0; s < per_leaf(tmd); ++s) {
      if (!present(tmd, from, s)) continue;
      void* t = kolsslot(tmd, pg, s);
      // The first word is made null so that the copy callback creates a value of its own and does
      // not write into one the slot seems to own.
      memset(t, 0, sizeof(void*) <= tmd->umd_kolsmd.elemsiz_kolsumd ? sizeof(void*) : tmd->umd_kolsmd.elemsiz_kolsumd);
      copy(env, tmd->umd_kolsmd.ctx_kolsumd, kolsslot(tmd, from, s), t);
      pg->cnt_kolslpg++;
    }
    return pg;
  }
  // Without a copy callback the slots own nothing outside the page, so its bytes are the whole
  // value.
  memcpy(pg, src, KOLS_PAGE);
  pg->prev_kolslpg = *last;
  pg->next_kolslpg = nullptr;
  if (*last != nullptr) (*last)->next_kolslpg = pg;
  *last = pg;
  return pg;
}

void* kolscpy(kgsmp* env, const kolsmd* tmd, const void* page, uint8_t levels, kolslpg** last) {
  if (levels <= 1) return kolsepc(env, tmd, static_cast<const kolslpg*>(page), last);
  const auto* src = static_cast<const kolsipg*>(page);
  kolsipg* ip = kolsipc(env, tmd, src);
  // The copy refers to no source page while its children are copied.
  memset(ip->child_kolsipg, 0, sizeof ip->child_kolsipg);
  // The children are copied in ascending order, which is what puts the copied leaves into the
  // chain in key order.
  for (uint32_t c = 0; c < per_index(tmd); ++c) {
    if (src->child_kolsipg[c] == nullptr) continue;
    ip->child_kolsipg[c] = kolscpy(env, tmd, src->child_kolsipg[c], static_cast<uint8_t>(levels - 1), last);
  }
  return ip;
}

void kolstasg(kgsmp* env, const kolstre* src, kolstre* tgt) {
  // The target is emptied first, so source and target must be different trees. An empty source
  // just leaves the target empty.
  if (tgt->root_kolstre != nullptr) free_tree(env, tgt);
  if (src->root_kolstre == nullptr) return;
  kolslpg* last = nullptr;
  void* root = kolscpy(env, tgt->md_kolstre, src->root_kolstre, src->levels_kolstre, &last);
  // The tree takes the copy only once it is complete, so an error raised on the way leaves the
  // target empty. Its own metadata pointer is kept.
  tgt->root_kolstre = root;
  tgt->levels_kolstre = src->levels_kolstre;
  tgt->cur_kolstre = src->cur_kolstre;
  tgt->first_kolstre = src->first_kolstre;
  tgt->last_kolstre = src->last_kolstre;
}

void kolsasg(kgsmp* env, const kolsdes* src, kolsdes* tgt) {
  kolstasg(env, &src->pos_kolsdes, &tgt->pos_kolsdes);
  kolstasg(env, &src->neg_kolsdes, &tgt->neg_kolsdes);
}

// Copies the present elements from key first to key last of one tree into consecutive keys of
// another, each side in its own direction. Gaps in the source are closed: keys 1, 2 and 5 copied
// to start 10 become 10, 11 and 12. It returns the number of elements created, and ended is 0 when
// the target's keys ran out before the source's.
int32_t kolstxcpy(kgsmp* env, kolstre* src, uint32_t first, uint32_t last, int32_t sdir, kolstre* tgt,
                  uint32_t start, int32_t tdir, int64_t* sreached, int64_t* treached, int32_t* ended) {
  const kolsmd* tmd = tgt->md_kolstre;
  const bool up = sdir > 0;
  *sreached = int64_t{first} - (up ? 1 : -1);
  *treached = int64_t{start} - (tdir > 0 ? 1 : -1);
  *ended = 1;
  kolslpg* spg = nullptr;
  // The range may start at an absent key, so the walk begins at the nearest present one in its
  // direction.
  int64_t key = up ? scan_up(env, src, first, &spg) : scan_down(env, src, first, &spg);
  int32_t made = 0;
  int64_t tkey = start;
  kolslpg* tpg = nullptr;
  // A tree's keys are those of its own sign: the negative tree has none
  // below 1, the positive tree none beyond the largest index.
  const int64_t tlow = tdir > 0 ? 0 : 1;
  while (key >= 0 && (up ? key <= int64_t{last} : key >= int64_t{last})) {
    // Nothing has been written for this source key yet, so the last keys reached let the caller go
    // on with it elsewhere.
    if (tkey < tlow || tkey > INT32_MAX) {
      *ended = 0;
      break;
    }
    const uint32_t sk = static_cast<uint32_t>(key);
    const uint32_t tk = static_cast<uint32_t>(tkey);
    const void* sslot = kolsslot(src->md_kolstre, spg, sk - static_cast<uint32_t>(spg->base_kolslpg));
    void* tslot = nullptr;
    if (tpg != nullptr && holds(tmd, tpg, tk)) {
      // Within the page written last: no descent.
      const int32_t bound = tmd->umd_kolsmd.max_kolsumd;
      if (bound != -1 && int64_t{tk} >= bound) no_element(env, tk);
      const uint32_t n = tk - static_cast<uint32_t>(tpg->base_kolslpg);
      if (!present(tmd, tpg, n)) {
        // A present target element is not counted or constructed again; the copy below replaces
        // its value.
        make_element(env, tgt, tpg, n, tk);
        ++made;
      }
      tslot = kolsslot(tmd, tpg, n);
    } else {
      made += kolstins(env, tk, tgt, &tslot, &tpg);
    }
    if (tmd->umd_kolsmd.copy_kolsumd != nullptr) {
      tmd->umd_kolsmd.copy_kolsumd(env, tmd->umd_kolsmd.ctx_kolsumd, sslot, tslot);
    } else {
      memcpy(tslot, sslot, tmd->umd_kolsmd.elemsiz_kolsumd);
    }
    *sreached = key;
    *treached = tkey;
    tkey += tdir > 0 ? 1 : -1;
    if (key == int64_t{last}) break;
    // The next present source key along the chain; without flag bytes
    // every slot counts, so the tree's own ends bound the walk.
    int32_t next = -1;
    const int32_t slot = static_cast<int32_t>(sk - static_cast<uint32_t>(spg->base_kolslpg));
    const int32_t found = up ? kolsgnext(env, src->md_kolstre, spg, slot, &next, &spg)
                             : kolsgprev(env, src->md_kolstre, spg, slot, &next, &spg);
    if (found == 0 || next < 0) break;
    key = next;
    // The chain may run past the tree's ends when there are no flag bytes, so the key found is
    // checked against them.
    if (up ? key > int64_t{last_key(src)} : key < int64_t{first_key(src)}) break;
  }
  return made;
}

// Copies an index range that may cross zero into a target range that may cross zero too, by
// splitting it into runs that stay within one tree on each side. Copying -2 to 1 to start 5 first
// writes -2 and -1 to 5 and 6, then 0 and 1 to 7 and 8.
int32_t kolsxcpy(kgsmp* env, int32_t first, int32_t last, int32_t start, kolsdes* src, kolsdes* tgt) {
  // An empty range is accepted before first is looked up, so it need not exist. The 64-bit form
  // keeps first - 1 from overflowing.
  if (int64_t{last} == int64_t{first} - 1) return 0;
  if (src->pos_kolsdes.cur_kolstre == 0 && src->neg_kolsdes.cur_kolstre == 0) return 0;
  uint32_t key = 0;
  kolstre* t = tree_for(src, first, &key);
  kolslpg* pg = nullptr;
  uint8_t* flag = nullptr;
  void* s = nullptr;
  // The first index must have a slot in the source; whether that slot holds an element is not
  // tested, and the walk skips it when absent.
  if (kolseget(env, t, key, &flag, &s, &pg) == 0) no_element(env, key);
  if (last < first) return 0;
  // The range walks up the indexes: the negative tree's keys down to 1,
  // then the positive tree's up; the target the same way from its start.
  int32_t made = 0;
  bool negative = first < 0;
  int64_t from = key;
  uint32_t tkey = 0;
  kolstre* tt = tree_for(tgt, start, &tkey);
  bool tneg = start < 0;
  int64_t to = tkey;
  for (;;) {
    kolstre* st = negative ? &src->neg_kolsdes : &src->pos_kolsdes;
    uint32_t upto = 0;
    if (negative) {
      // In the negative tree the run goes down to the key of last, or to key 1 when the range
      // continues at index 0.
      upto = last < 0 ? 0u - static_cast<uint32_t>(last) : 1u;
    } else {
      upto = static_cast<uint32_t>(last);
    }
    int64_t sr = 0;
    int64_t tr = 0;
    int32_t ended = 1;
    const bool any = negative ? from >= int64_t{upto} : from <= int64_t{upto};
    if (any) {
      made += kolstxcpy(env, st, static_cast<uint32_t>(from), upto, negative ? -1 : 1, tt, static_cast<uint32_t>(to),
                        tneg ? -1 : 1, &sr, &tr, &ended);
    }
    if (any && ended == 0) {
      // Past the largest index there is nowhere to write.
      if (!tneg) no_element(env, static_cast<uint32_t>(tr + 1));
      // The target's negative tree is full down to index -1: the rest goes
      // on at index 0.
      from = sr + (negative ? -1 : 1);
      tt = &tgt->pos_kolsdes;
      tneg = false;
      to = 0;
      continue;
    }
    // The target continues where this run stopped. If that run ended at key 1 of the negative
    // tree, the next one starts with key 0, writes nothing, reports ended as 0, and the branch
    // above moves the target to index 0.
    if (any) to = tr + (tneg ? -1 : 1);
    if (!negative || last < 0) break;
    // The source's negative part is done and the range reaches index 0 or beyond, so the walk goes
    // on in the positive tree.
    negative = false;
    from = 0;
  }
  return made;
}

}  // extern "C"
