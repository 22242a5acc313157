// The trace-collection calls of a context while trace collection is not
// part of the library: every operation answers as trace collection does
// when it is switched off in the process, so the engine's collection start
// fails cleanly (515), the context stays on its text stream and nothing
// else of collection is ever reached. When trace collection is built, its
// row of calls takes this one's place in nldtincfg.
#include "network/common/trace/trace_collection.h"
#include "network/common/trace/trace_internal.h"

namespace {

int32_t off_init(const char *, uint32_t **, uint32_t *) { return NLDT_EPC_DISABLED; }
int32_t off_collect(const uint32_t *, const char *, const char *, uint32_t) {
  return NLDT_EPC_DISABLED;
}
int32_t off_cfvalue(uint32_t, uint32_t, uint32_t **) { return NLDT_EPC_DISABLED; }
int32_t off_event(uint32_t, const void *, size_t, const uint32_t *, uint32_t) {
  return NLDT_EPC_DISABLED;
}
int32_t off_timed(uint32_t, uint32_t *, const void *, size_t, const uint32_t *, uint32_t) {
  return NLDT_EPC_DISABLED;
}
int32_t off_flush() { return 0; }  // nothing was started
int32_t off_addreg(const char *, uint32_t, uint32_t) { return NLDT_EPC_DISABLED; }
int32_t off_remreg(uint32_t, uint32_t) { return NLDT_EPC_DISABLED; }
int32_t off_drop(uint32_t) { return NLDT_EPC_DISABLED; }

}  // namespace

extern "C" const nldtepc nldtepcoff = {
    off_init, off_collect, off_cfvalue, off_event, off_timed,
    off_timed, off_flush,  off_addreg,  off_remreg, off_drop,
};

