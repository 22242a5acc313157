// Dumps of the library cache as text through the trace output.
//
// The cache dump is not written yet: it prints nothing, so that shutdown of
// a cache that is not empty still reports its internal error.
#include "kernel/libcache/libcache.h"

extern "C" int kgldmc(kgsmp*, int32_t) { return 0; }
