// Helpers shared by the files of the memory manager's generic layer.
#ifndef MORVEX_CORE_MEMORY_MANAGER_INTERNAL_H
#define MORVEX_CORE_MEMORY_MANAGER_INTERNAL_H

#include <stdint.h>

#include "core/memory/memory_manager.h"

// The text of a sub-code of the generic layer ("" when unknown).
const char *lmmotext(int32_t subcode);
// Records error 3 with a sub-code of the generic layer.
void lmmofail(lmmctx *ctx, int32_t subcode, uint32_t flags, int32_t *marked);
// Records errnum (33 or 34) with the operation's name as its text.
void lmmobad(lmmctx *ctx, int32_t errnum, const char *op, uint32_t flags,
             int32_t *marked);

// Holds a heap's mutex for the lifetime of the object.
class lmmolock {
 public:
  lmmolock(lmmctx *ctx, lmmhp *heap);
  ~lmmolock();
  lmmolock(const lmmolock &) = delete;
  lmmolock &operator=(const lmmolock &) = delete;

 private:
  sltsctx *ts_;
  sltsmx *mx_;
};

#endif  // MORVEX_CORE_MEMORY_MANAGER_INTERNAL_H
