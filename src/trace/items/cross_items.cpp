// Cross-facility items, their change callbacks and the thread records that
// carry a thread's own items.
#include "trace/items/cross_items.h"

#include <unistd.h>

namespace {

// The common start of the item calls: version, disabled switch, a process
// block (bare when there was none). 0 or a status.
int32_t item_call_start(uint32_t version, epcusrprc **prc) {
  // The version and the disabled switch are tested first, so a refused call does not create a
  // process block.
  if (version != EPC_VERSION) return EPC_ST_VERSION;
  if (epcdisabled()) return EPC_ST_DISABLED;
  *prc = epcbare_process_block();
  return *prc == nullptr ? EPC_ST_NOMEM : 0;
}

// The 14 items of the process (thread 0) or of an allocated thread record:
// 0 or 47.
int32_t items_of(epcusrprc *prc, int32_t thread, uint32_t **items) {
  if (thread < 0) return EPC_ST_THREAD;
  // Thread 0 has to be handled here: epc__context_validate_thread_id takes an id of 0 as a request
  // for a new record and would use up a slot.
  if (thread == 0) {
    *items = prc->cfitems;
    return 0;
  }
  epcthdrec *rec = nullptr;
  const int32_t rc = epc__context_validate_thread_id(prc, &thread, &rec);
  if (rc != 0) return rc;
  *items = rec->cfitems;
  return 0;
}

// Runs, in registration order, the callbacks of the thread for every item
// that `changed` marks (bit i for item i). A callback may remove its own
// registration: the next one is taken before the call.
void run_callbacks(const epcusrprc *prc, int32_t thread, uint32_t changed) {
  for (epccfcb *cb = prc->callbacks; cb != nullptr;) {
    // With the next entry fixed before the call, a registration appended by the last callback is
    // not reached in this pass, while one appended by an earlier callback is.
    epccfcb *next = cb->next;
    // Items count from 1, so bit 0 is unused and item 14 is bit 14. The range test also keeps the
    // shift within the word.
    if (cb->thread == thread && cb->item >= 1 && cb->item <= EPC_CF_ITEMS &&
        (changed & (1u << cb->item)) != 0)
      cb->fn(cb->arg);
    cb = next;
  }
}

}  // namespace

extern "C" epcusrprc *epcbare_process_block(void) {
  // The block is made once and shared by later calls. A failed allocation leaves the pointer null,
  // so the next call tries again.
  if (epc__usrprc_ptr == nullptr)
    epc__usrprc_ptr = static_cast<epcusrprc *>(epcmem_alloc(sizeof(epcusrprc)));
  return epc__usrprc_ptr;
}

extern "C" int32_t epc__context_validate_thread_id(epcusrprc *prc, int32_t *id, epcthdrec **rec) {
  *rec = nullptr;
  // Looks for the lowest free slot, making blocks as it gets to them, so a new block is added only
  // when all earlier ones are full.
  if (*id == 0) {
    for (uint32_t b = 0; b < EPC_TASK_BLOCKS; ++b) {
      epctaskblk *blk = prc->tasks[b];
      if (blk == nullptr) {
        blk = static_cast<epctaskblk *>(epcmem_alloc(sizeof(epctaskblk)));
        if (blk == nullptr) return EPC_ST_NOMEM;
        prc->tasks[b] = blk;
      }
      // The search for a clear bit below ends only if there is one, so a full block must be passed
      // over first.
      if (blk->used == ~uint64_t{0}) continue;
      uint32_t s = 0;
      while ((blk->used & (uint64_t{1} << s)) != 0) ++s;
      // The slot is marked as taken before its id is handed out. The id is the position plus 1,
      // which keeps 0 for the process: block 1, slot 2 gives 1 * 64 + 2 + 1 = 67.
      blk->used |= uint64_t{1} << s;
      *id = static_cast<int32_t>(b * EPC_TASK_RECORDS + s + 1);
      *rec = &blk->rec[s];
      return 0;
    }
    return EPC_ST_TASKS_FULL;
  }
  if (*id < 0 || static_cast<uint32_t>(*id) > EPC_THREAD_MAX) return EPC_ST_THREAD;
  // Reverses the numbering above: id 67 gives n = 66, so block 1 and slot 2.
  const uint32_t n = static_cast<uint32_t>(*id) - 1;
  const epctaskblk *blk = prc->tasks[n / EPC_TASK_RECORDS];
  const uint32_t s = n % EPC_TASK_RECORDS;
  // An id within range is still refused when its block was not made or its slot was not handed
  // out.
  if (blk == nullptr || (blk->used & (uint64_t{1} << s)) == 0) return EPC_ST_THREAD;
  *rec = &prc->tasks[n / EPC_TASK_RECORDS]->rec[s];
  return 0;
}

extern "C" int32_t epc_thread_id(uint32_t version, int32_t *id) {
  epcusrprc *prc = nullptr;
  int32_t rc = item_call_start(version, &prc);
  if (rc != 0) return rc;
  if (id == nullptr) return EPC_ST_THREAD;
  const int32_t me = static_cast<int32_t>(gettid());
  int32_t found = 0;
  // Finds the record of an earlier call by the system thread id. Slots taken without a thread hold
  // 0, which no running thread has. The test of found ends the outer loop, as the break leaves
  // only the inner one.
  for (uint32_t b = 0; b < EPC_TASK_BLOCKS && found == 0; ++b) {
    const epctaskblk *blk = prc->tasks[b];
    if (blk == nullptr) continue;
    for (uint32_t s = 0; s < EPC_TASK_RECORDS; ++s)
      if ((blk->used & (uint64_t{1} << s)) != 0 && blk->tid[s] == me) {
        found = static_cast<int32_t>(b * EPC_TASK_RECORDS + s + 1);
        break;
      }
  }
  if (found == 0) {
    epcthdrec *rec = nullptr;
    // found is still 0 here, which asks for a new record, and it comes back as the new id.
    if ((rc = epc__context_validate_thread_id(prc, &found, &rec)) != 0) return rc;
    const uint32_t n = static_cast<uint32_t>(found) - 1;
    // Storing the system id is what lets the next call from this thread find the same record.
    prc->tasks[n / EPC_TASK_RECORDS]->tid[n % EPC_TASK_RECORDS] = me;
  }
  prc->curthread = static_cast<uint32_t>(found);
  *id = found;
  return 0;
}

extern "C" int32_t epc_get_cf_items(uint32_t version, uint32_t *copy, int32_t thread,
                                    uint32_t **items) {
  // Cleared before any check, so a caller sees null after every failure.
  if (items != nullptr) *items = nullptr;
  epcusrprc *prc = nullptr;
  int32_t rc = item_call_start(version, &prc);
  if (rc != 0) return rc;
  uint32_t *mine = nullptr;
  if ((rc = items_of(prc, thread, &mine)) != 0) return rc;
  if (copy != nullptr) memcpy(copy, mine, sizeof(uint32_t) * EPC_CF_ITEMS);
  // This is the live array, not a copy: a value written through it takes effect without running
  // callbacks.
  if (items != nullptr) *items = mine;
  return 0;
}

extern "C" int32_t epc_set_cf_items(uint32_t version, const uint32_t *items, int32_t thread) {
  epcusrprc *prc = nullptr;
  int32_t rc = item_call_start(version, &prc);
  if (rc != 0) return rc;
  uint32_t *mine = nullptr;
  // The thread is checked before the null test on items, so a bad thread is reported even when no
  // values are given.
  if ((rc = items_of(prc, thread, &mine)) != 0) return rc;
  // No new values: nothing can be set, and nothing is changed.
  if (items == nullptr) return EPC_ST_ITEM;
  // The changes are collected before anything is stored. If items 1 and 3 differ, bits 1 and 3 are
  // set and changed is 10.
  uint32_t changed = 0;
  for (uint32_t i = 0; i < EPC_CF_ITEMS; ++i)
    if (items[i] != mine[i]) changed |= 1u << (i + 1);
  // Callbacks see the old values, since the new ones are stored only afterwards. The copy replaces
  // all 14 items, so a value that a callback sets for the same thread is overwritten.
  if (changed != 0) run_callbacks(prc, thread, changed);
  memcpy(mine, items, sizeof(uint32_t) * EPC_CF_ITEMS);
  return 0;
}

extern "C" int32_t epc_cf_value(uint32_t version, uint32_t index, uint32_t value, int32_t thread,
                                uint32_t **item) {
  if (item != nullptr) *item = nullptr;
  epcusrprc *prc = nullptr;
  int32_t rc = item_call_start(version, &prc);
  if (rc != 0) return rc;
  if (index < 1 || index > EPC_CF_ITEMS) return EPC_ST_ITEM;
  uint32_t *mine = nullptr;
  if ((rc = items_of(prc, thread, &mine)) != 0) return rc;
  // Setting the value an item already has runs no callback. Otherwise the callbacks run first and
  // still find the old value.
  if (mine[index - 1] != value) {
    run_callbacks(prc, thread, 1u << index);
    mine[index - 1] = value;
  }
  // The address is returned whether or not the value changed; index 14 gives mine[13].
  if (item != nullptr) *item = &mine[index - 1];
  return 0;
}

extern "C" int32_t epc_reg_cf_cb(uint32_t version, uint32_t index, int32_t thread, epccfcbfn fn,
                                 void *arg) {
  epcusrprc *prc = nullptr;
  const int32_t rc = item_call_start(version, &prc);
  if (rc != 0) return rc;
  // Only a negative thread is refused. The id is not looked up, so a callback can be registered
  // before its thread record exists.
  if (thread < 0) return EPC_ST_THREAD;
  if (index < 1 || index > EPC_CF_ITEMS) return EPC_ST_ITEM;
  epccfcb *cb = static_cast<epccfcb *>(epcmem_alloc(sizeof(epccfcb)));
  if (cb == nullptr) return EPC_ST_NOMEM;
  // tail points at the link to fill, either the list head or the last entry's next, so an empty
  // list needs no separate case. Appending at the end gives the registration order in which
  // callbacks run.
  epccfcb **tail = &prc->callbacks;
  epccfcb *last = nullptr;
  for (; *tail != nullptr; tail = &(*tail)->next) {
    last = *tail;
    // All four values must agree to count as a duplicate; the same function with another argument
    // is a separate registration. The entry allocated above is then released.
    if (last->item == index && last->thread == thread && last->fn == fn && last->arg == arg) {
      epcmem_free(cb);
      return EPC_ST_CB_DUP;
    }
  }
  cb->item = index;
  cb->thread = thread;
  cb->fn = fn;
  cb->arg = arg;
  cb->prev = last;
  *tail = cb;
  return 0;
}

extern "C" int32_t epc_unreg_cf_cb(uint32_t version, uint32_t index, int32_t thread,
                                   epccfcbfn fn, void *arg) {
  epcusrprc *prc = nullptr;
  const int32_t rc = item_call_start(version, &prc);
  if (rc != 0) return rc;
  if (index < 1 || index > EPC_CF_ITEMS) return EPC_ST_ITEM;
  if (thread < 0) return EPC_ST_THREAD;
  for (epccfcb *cb = prc->callbacks; cb != nullptr; cb = cb->next) {
    // The same four values as in epc_reg_cf_cb identify the entry, and as duplicates are refused
    // there, at most one can match.
    if (cb->item != index || cb->thread != thread || cb->fn != fn || cb->arg != arg) continue;
    // The first entry has no predecessor, so the list head moves on instead.
    if (cb->prev != nullptr) cb->prev->next = cb->next;
    else prc->callbacks = cb->next;
    if (cb->next != nullptr) cb->next->prev = cb->prev;
    // The function returns right after this because the loop step would read cb->next from freed
    // memory.
    epcmem_free(cb);
    return 0;
  }
  return EPC_ST_CB_NONE;
}
