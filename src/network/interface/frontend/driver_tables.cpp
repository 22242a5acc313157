// The built-in two-task network driver tables: one row each, opened by the
// network interface's nioqrm, chosen by the prefixes "QRM_TWO_TASK:" and
// "QRM:" (a descriptor text counts as "QRM:").
#include "network/interface/frontend/ni_frontend.h"

const ifcdef gyttab[2] = {
    {nioqrm, "QRM_TWO_TASK:", "QRM:", "QRM V1-V3", "wirlex", ""},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

const ifcdef gyttab1[2] = {
    {nioqrm, "QRM_TWO_TASK:", "QRM:", "QRM interface", "wirlex", ""},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Rows hold pointers, so the size follows the platform's pointer width.
const size_t gyttabsz = sizeof gyttab;
static_assert(sizeof gyttab == 2 * 6 * sizeof(void *), "a row is six pointers");

const ifcdef *const gytdfn = gyttab;
const ifcdef *const gytdfh = gyttab;

extern "C" int32_t nigcall(const char *text, size_t length, const ifcdef *row, uint32_t flags,
                           void **vector, ifccdf *cursor, int32_t *maxlen, int32_t *oserr,
                           nibrkf brk, void *brkctx, niconi *ci) {
  return nioqrm(text, length, row, flags, vector, cursor, maxlen, oserr, brk, brkctx, ci);
}
