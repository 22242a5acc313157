// brokergate's shared object carries the simulated database for now; it is
// attached when the broker loads the cartridge.
#include "broker/site.h"

namespace {

__attribute__((constructor)) void attach_site() { site::attach(); }

}  // namespace
