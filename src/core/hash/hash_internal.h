// Helpers the string-table operations share: the guard held for one
// operation, segment geometry, making and releasing segment arrays, and the
// recording of failed allocations and releases.
#ifndef MORVEX_CORE_HASH_INTERNAL_H
#define MORVEX_CORE_HASH_INTERNAL_H

#include "core/errors/error_manager.h"
#include "core/hash/hash_table.h"

// Segment geometry of a table of `size` slots.
struct lhtqgeo {
  uint32_t nsegs;    // segments
  uint32_t lastlen;  // slots of the last one
};
lhtqgeo lhtqgeometry(uint32_t size, uint32_t seglen);
// Slots per segment for tables created now.
uint32_t lhtqseglen();

// A segment table with every slot empty, or null after recording message
// 9 (caller's routines, with 0) or 24.
LhtStqSlot **lhtqmksegs(LhtStrTab *tab, lhtqgeo geo, uint8_t *errflag);
// Releases the segments and the segment table; each released pointer is
// cleared, so that a release that failed half-way can be repeated. 1, or the
// negative message number after recording it.
int32_t lhtqfrsegs(LhtStrTab *tab, LhtStqSlot **segs, lhtqgeo geo,
                   uint8_t *errflag);
// Records the failure of an allocation (rc 0) or release (rc its result)
// and returns -9 for the caller's routines, else -24. before is the stack
// depth before the failed call: what the memory manager recorded itself
// opens the group, so that the operation leaves one.
int32_t lhtqmemfail(LhtStrTab *tab, int32_t rc, uint8_t *errflag,
                    uint32_t before);
// Depth of the table's error stack.
uint32_t lhtqdepth(const lslmc *meta);
// Records message 24 (or 9 for the caller's routines) for a failed call of
// the memory source that started at stack depth before.
void lhtqmemrec(lslmc *meta, lwemfa *fac, bool caller, int32_t rc,
                uint8_t *errflag, uint32_t before);

// The error manager of the meta context and its operation in slot op; null
// when either is missing.
lemctx *lhtqlem(const lslmc *meta, uint32_t op, lslpdfn *fn);

// Sets the guard word for one operation and clears it again.
class lhtqhold {
 public:
  explicit lhtqhold(LhtStrTab *tab) : tab_(tab) {
    sltsmda(tab_->ts_LhtStrTab, &tab_->guard_LhtStrTab);
  }
  ~lhtqhold() { sltsmdr(tab_->ts_LhtStrTab, &tab_->guard_LhtStrTab); }
  lhtqhold(const lhtqhold &) = delete;
  lhtqhold &operator=(const lhtqhold &) = delete;

 private:
  LhtStrTab *tab_;
};

#endif  // MORVEX_CORE_HASH_INTERNAL_H
