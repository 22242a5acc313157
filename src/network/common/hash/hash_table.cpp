// Open-addressing hash table. Probing steps from slot i to (3i + 3) mod
// capacity; the table doubles when it becomes half full, so every probe
// cycle (half the slots) keeps a free slot and every search ends.
#include "network/common/hash/hash_table.h"

#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"

namespace {

constexpr uint32_t kInitialSlots = 128;

struct nlhtslot {
  const void* key;
  size_t keyl;
  void* value;
  int used;
};

}  // namespace

struct nlhth {
  nlhtslot* slots;
  nlhthhash hash;
  nlhtheq equal;
  uint32_t capacity;  // a power of two
  uint32_t count;
};

namespace {

// A slot array of count slots, all free.
nlhtslot* nlhtnsl(uint32_t count) {
  auto* slots = static_cast<nlhtslot*>(slalloc(sizeof(nlhtslot) * count));
  if (slots != nullptr) memset(slots, 0, sizeof(nlhtslot) * count);
  return slots;
}

uint32_t home(const nlhth* t, const void* key, size_t keyl) {
  return t->hash(key, keyl) & (t->capacity - 1);
}

uint32_t next(const nlhth* t, uint32_t i) {
  return (3 * i + 3) & (t->capacity - 1);
}

// The slot holding key, or the free slot where its search ended; -1 when a
// whole probe cycle is used (a table at rest never is, see the top).
int64_t probe(const nlhth* t, const void* key, size_t keyl) {
  uint32_t start = home(t, key, keyl);
  uint32_t i = start;
  do {
    const nlhtslot& s = t->slots[i];
    if (!s.used || t->equal(s.key, s.keyl, key, keyl)) return i;
    i = next(t, i);
  } while (i != start);
  return -1;
}

// The first free slot on key's probe sequence (the key is not present).
int64_t free_slot(const nlhth* t, const void* key, size_t keyl) {
  uint32_t start = home(t, key, keyl);
  uint32_t i = start;
  do {
    if (!t->slots[i].used) return i;
    i = next(t, i);
  } while (i != start);
  return -1;
}

// Doubles the table; *ok is 0 when the new array could not be had (the
// table is then unchanged).
void nlhtrsiz(nlhth* t, int* ok) {
  uint32_t old_capacity = t->capacity;
  nlhtslot* old = t->slots;
  nlhtslot* slots = nlhtnsl(old_capacity * 2);
  if (slots == nullptr) {
    *ok = 0;
    return;
  }
  t->slots = slots;
  t->capacity = old_capacity * 2;
  for (uint32_t i = 0; i < old_capacity; i++) {
    if (!old[i].used) continue;
    // At most a quarter of the new slots are used: a free one exists.
    int64_t at = free_slot(t, old[i].key, old[i].keyl);
    t->slots[at] = old[i];
  }
  free(old);
  *ok = 1;
}

}  // namespace

extern "C" {

uint32_t nlhthskey(const void* key, size_t keyl) {
  const auto* p = static_cast<const unsigned char*>(key);
  uint32_t h = 0;
  for (size_t i = 0; i < keyl; i++) h = h * 8 + p[i];
  return h;
}

int nlhthteq(const void* key1, size_t key1l, const void* key2, size_t key2l) {
  return key1l == key2l && memcmp(key1, key2, key1l) == 0;
}

nlhth* nlhthnew(nlhthhash hash, nlhtheq equal) {
  auto* t = static_cast<nlhth*>(slalloc(sizeof(nlhth)));
  if (t == nullptr) return nullptr;
  t->slots = nlhtnsl(kInitialSlots);
  if (t->slots == nullptr) {
    free(t);
    return nullptr;
  }
  t->hash = hash != nullptr ? hash : nlhthskey;
  t->equal = equal != nullptr ? equal : nlhthteq;
  t->capacity = kInitialSlots;
  t->count = 0;
  return t;
}

void nlhthfre(nlhth* table) {
  if (table == nullptr) return;
  free(table->slots);
  free(table);
}

void* nlhthput(nlhth* table, const void* key, size_t keyl, void* value) {
  if (table == nullptr || key == nullptr) return nullptr;
  int64_t at = probe(table, key, keyl);
  if (at < 0) return nullptr;
  nlhtslot& s = table->slots[at];
  bool fresh = !s.used;
  s.key = key;
  s.keyl = keyl;
  s.value = value;
  if (!fresh) return value;
  s.used = 1;
  table->count++;
  if (table->count * 2 == table->capacity) {
    int ok = 0;
    nlhtrsiz(table, &ok);
    if (!ok) {
      // Undo the insertion: the table stays as it was.
      s.used = 0;
      table->count--;
      return nullptr;
    }
  }
  return value;
}

void* nlhthget(nlhth* table, const void* key, size_t keyl) {
  if (table == nullptr || key == nullptr) return nullptr;
  int64_t at = probe(table, key, keyl);
  if (at < 0 || !table->slots[at].used) return nullptr;
  return table->slots[at].value;
}

void* nlhthdel(nlhth* table, const void* key, size_t keyl) {
  if (table == nullptr || key == nullptr) return nullptr;
  int64_t at = probe(table, key, keyl);
  if (at < 0 || !table->slots[at].used) return nullptr;
  void* value = table->slots[at].value;
  table->slots[at].used = 0;
  table->count--;
  // Entries further along the chain may have probed past the freed slot:
  // put each back into the first free slot on its own sequence, so no
  // search stops early at the hole.
  uint32_t start = static_cast<uint32_t>(at);
  for (uint32_t i = next(table, start); i != start && table->slots[i].used;
       i = next(table, i)) {
    nlhtslot moved = table->slots[i];
    table->slots[i].used = 0;
    int64_t to = free_slot(table, moved.key, moved.keyl);
    table->slots[to] = moved;
  }
  return value;
}

void* nlhthseq(nlhth* table, uint32_t* cursor) {
  if (table == nullptr || cursor == nullptr) return nullptr;
  for (uint32_t i = *cursor; i < table->capacity; i++) {
    if (table->slots[i].used) {
      *cursor = i + 1;
      return table->slots[i].value;
    }
  }
  *cursor = table->capacity;
  return nullptr;
}

uint32_t nlhthsize(const nlhth* table) {
  return table != nullptr ? table->count : 0;
}

}  // extern "C"
