// Reading the type descriptor records: one field each.
#include "objects/types/type_accessors.h"

extern "C" {

const koptds* kotgttds(kgsmp*, const void* tdo) { return static_cast<const kottd*>(tdo)->kottdtds; }

const koptds* kotgtntds(kgsmp*, const void* tdo) { return static_cast<const kottd*>(tdo)->kottdnts; }

}  // extern "C"
