// Keeps of the library cache: dropping every keep in the cache.
//
// Handles are kept only through the keep operations of handles, which the
// cache does not have yet; until then no handle can carry a keep and
// dropping every keep has nothing to do. Shutdown calls it all the same.
#include "kernel/libcache/libcache.h"

extern "C" void kgluka(kgsmp*) {}
