// Finding, inserting and searching keys: open addressing with double
// hashing. The first hash gives the first slot; the second gives a step that
// is never 0, and since every size is prime, the probe visits every slot
// once before it repeats.
#include <cstring>

#include "core/hash/hash_internal.h"

namespace {

bool lhtqsame(const LhtStrTab *tab, const char *slotkey, const char *key) {
  if (tab->cmp_LhtStrTab != nullptr)
    return tab->cmp_LhtStrTab(tab->cctx_LhtStrTab, slotkey, key) == 0;
  return std::strcmp(slotkey, key) == 0;
}

void lhtqbadarg(LhtStrTab *tab, uint8_t *errflag, uint8_t pos) {
  LhtqRec(tab->meta_LhtStrTab, tab->fac_LhtStrTab, errflag, LHTERR_BADARG, 0,
          static_cast<int>(lwsftub1), &pos, 0);
}

}  // namespace

// Walks the probe path until it meets the key or an empty slot, or has looked at size slots. With
// size 11, first index 9 and step 4 the path is 9, 2, 6, 10, 3, 7, 0 and so on.
extern "C" int32_t LhtStqGetIndex(LhtStrTab *tab, const char *key,
                                  uint32_t *index, LhtStqSlot **slot) {
  const uint32_t size = tab->size_LhtStrTab;
  uint32_t i = tab->hash1_LhtStrTab(tab->hctx_LhtStrTab, key, size);
  uint32_t step = 0;
  LhtStqSlot *removed = nullptr;
  uint32_t removedidx = 0;
  for (uint32_t visited = 0; visited < size; ++visited) {
    LhtStqSlot *s = LhtStqSlotAt(tab, i);
    // An insert of this key would have stopped here, so the key cannot lie further along the path.
    if (s->state_LhtStqSlot == LHTQ_EMPTY) {
      if (removed != nullptr) {
        *slot = removed;
        *index = removedidx;
      } else {
        *slot = s;
        *index = i;
      }
      return LHTQ_NOTFOUND;
    }
    if (s->state_LhtStqSlot == LHTQ_USED) {
      if (lhtqsame(tab, s->key_LhtStqSlot, key)) {
        *slot = s;
        *index = i;
        return LHTQ_FOUND;
      }
    } else if (removed == nullptr) {
      // A removed slot does not end the search, as the key may lie beyond it. The first one is
      // kept so that an insert reuses it.
      removed = s;
      removedidx = i;
    }
    // The second hash runs only once the first slot has missed; 0 can mean "not yet computed"
    // because the routine gives at least 1.
    if (step == 0) step = tab->hash2_LhtStrTab(nullptr, key, size);
    i = static_cast<uint32_t>((uint64_t{i} + step) % size);
  }
  *slot = removed;
  *index = removedidx;
  return LHTQ_NOTFOUND;
}

extern "C" int32_t LhtStrInsert(LhtStrTab *tab, const char *key, void *value) {
  if (tab == nullptr) return -LHTERR_BADARG;
  uint8_t errflag = 0;
  lhtqhold hold(tab);
  if (tab->count_LhtStrTab >= LHTQ_MAXSIZE) {
    LhtqRec(tab->meta_LhtStrTab, tab->fac_LhtStrTab, &errflag, LHTERR_NOMEM,
            0, 0);
    return -LHTERR_NOMEM;
  }
  if (tab->busy_LhtStrTab != 0) {
    LhtqRec(tab->meta_LhtStrTab, tab->fac_LhtStrTab, &errflag, LHTERR_BUSY, 0,
            0);
    return -LHTERR_BUSY;
  }
  if (key == nullptr) {
    lhtqbadarg(tab, &errflag, 2);
    return -LHTERR_BADARG;
  }
  uint32_t index = 0;
  LhtStqSlot *slot = nullptr;
  if (LhtStqGetIndex(tab, key, &index, &slot) == LHTQ_FOUND) {
    LhtqRec(tab->meta_LhtStrTab, tab->fac_LhtStrTab, &errflag, LHTERR_PRESENT,
            0, static_cast<int>(lwsftdvo), slot->value_LhtStqSlot, 0);
    return -LHTERR_PRESENT;
  }
  if (slot == nullptr) {
    // Every slot is taken: a growth that failed earlier left the table
    // full. The growth is tried again before the key is stored; without
    // one pending, the table is full.
    const uint32_t want = lhtqPrime[tab->sidx_LhtStrTab];
    // The size index runs ahead of the size only after a failed growth: 521 slots with index 10
    // want 1031.
    if (want <= tab->size_LhtStrTab) {
      LhtqRec(tab->meta_LhtStrTab, tab->fac_LhtStrTab, &errflag, LHTERR_NOMEM,
              0, 0);
      return -LHTERR_NOMEM;
    }
    const int32_t rc = LhtStqResize(tab, want, &errflag);
    if (rc != 1) return rc;
    LhtStqGetIndex(tab, key, &index, &slot);
  }
  // Later probes compare this text and a resize hashes it again, so it must stay in place and
  // unchanged while the table is in use.
  slot->key_LhtStqSlot = key;
  slot->value_LhtStqSlot = value;
  slot->state_LhtStqSlot = LHTQ_USED;
  tab->count_LhtStrTab++;
  // Growth comes with the insert that fills the last slot: the 11th entry takes a table of 11
  // slots to 17. At the last prime the size stays as it is.
  if (tab->count_LhtStrTab > tab->size_LhtStrTab - 1 &&
      tab->sidx_LhtStrTab <= LHTQ_MAXIDX - 1) {
    // The index is not taken back on failure, so when the new segments cannot be made the growth
    // stays pending for a later insert. The key is already stored by then, and repeating the
    // insert reports it as present.
    tab->sidx_LhtStrTab++;
    const int32_t rc =
        LhtStqResize(tab, lhtqPrime[tab->sidx_LhtStrTab], &errflag);
    if (rc != 1) return rc;
  }
  return 1;
}

extern "C" int32_t LhtStrSearch(LhtStrTab *tab, const char *key,
                                void **value) {
  if (tab == nullptr) return -LHTERR_BADARG;
  uint8_t errflag = 0;
  lhtqhold hold(tab);
  if (key == nullptr || value == nullptr) {
    lhtqbadarg(tab, &errflag, key == nullptr ? 2 : 3);
    return -LHTERR_BADARG;
  }
  uint32_t index = 0;
  LhtStqSlot *slot = nullptr;
  // A missing key is recorded as an error too, and *value is left untouched.
  if (LhtStqGetIndex(tab, key, &index, &slot) != LHTQ_FOUND) {
    LhtqRec(tab->meta_LhtStrTab, tab->fac_LhtStrTab, &errflag, LHTERR_ABSENT,
            0, 0);
    return -LHTERR_ABSENT;
  }
  *value = slot->value_LhtStqSlot;
  return 1;
}
