// The published positions of the generic context's areas, one read-only
// constant per area, each equal to its area's offset within its part.
#include <stddef.h>

#include "kernel/context/generic_context.h"

// One constant per area of each part.
#define KGSM_DEFINE_P(type, field, constant) constexpr uint32_t constant = offsetof(kgsmp, field);
#define KGSM_DEFINE_S(type, field, constant) constexpr uint32_t constant = offsetof(kgsms, field);
#define KGSM_DEFINE_U(type, field, constant) constexpr uint32_t constant = offsetof(kgsmu, field);
KGSMP_AREAS(KGSM_DEFINE_P)
KGSMS_AREAS(KGSM_DEFINE_S)
KGSMU_AREAS(KGSM_DEFINE_U)

namespace {

// Each position equals the offset of its area.
#define KGSM_CHECK_P(type, field, constant) \
  static_assert(constant == offsetof(kgsmp, field), #constant " is not its area's offset");
#define KGSM_CHECK_S(type, field, constant) \
  static_assert(constant == offsetof(kgsms, field), #constant " is not its area's offset");
#define KGSM_CHECK_U(type, field, constant) \
  static_assert(constant == offsetof(kgsmu, field), #constant " is not its area's offset");
KGSMP_AREAS(KGSM_CHECK_P)
KGSMS_AREAS(KGSM_CHECK_S)
KGSMU_AREAS(KGSM_CHECK_U)

// One area as the layout sees it.
struct area {
  uint32_t position;
  size_t size;
  size_t align;
};

// The areas follow one another in the listed order, each at the first
// position its alignment allows behind the one before, and the first at 0:
// the positions follow from the order and sizes alone.
template <size_t N>
constexpr bool laid_out_in_order(const area (&areas)[N], size_t partsize) {
  size_t next = 0;
  for (const area& a : areas) {
    const size_t at = (next + a.align - 1) / a.align * a.align;
    if (a.position != at) return false;
    next = at + a.size;
  }
  return next <= partsize;
}

#define KGSM_AREA(type, field, constant) area{constant, sizeof(type), alignof(type)},
constexpr area process_areas[] = {KGSMP_AREAS(KGSM_AREA)};
constexpr area shared_areas[] = {KGSMS_AREAS(KGSM_AREA)};
constexpr area session_areas[] = {KGSMU_AREAS(KGSM_AREA)};
#undef KGSM_AREA

static_assert(laid_out_in_order(process_areas, sizeof(kgsmp)));
static_assert(laid_out_in_order(shared_areas, sizeof(kgsms)));
static_assert(laid_out_in_order(session_areas, sizeof(kgsmu)));

// The service vector is 266 pointer-sized slots; a memory vector has one
// pointer-sized entry per KGSMV_UNIT bytes of the offsets heaps store.
static_assert(sizeof(kgsfve) == sizeof(void*) && sizeof(kgsfv) == KGSFV_SLOTS * sizeof(void*));
static_assert(sizeof(kgsmve) == sizeof(void*));

// Positions are published as 32-bit constants.
static_assert(sizeof(kgsmp) <= UINT32_MAX && sizeof(kgsms) <= UINT32_MAX);

}  // namespace
