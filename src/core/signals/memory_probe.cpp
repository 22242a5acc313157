// The memory probe: can the two end bytes of a range be read? The kernel
// heap dumper asks before it walks memory that may be gone.
#include <setjmp.h>
#include <signal.h>

#include "core/signals/signal_registry.h"

// The probe's jump point, process-wide like the dispositions it borrows.
sigjmp_buf sslgbuf;

namespace {

// Handler of SIGBUS and SIGSEGV during the probe: back to the jump point,
// whose mask (saved by sigsetjmp) unblocks the signal again.
void slbad(int) { siglongjmp(sslgbuf, 1); }

// Reads one byte. The address may be anything at all, null included: that
// is the point, so the sanitizers must not look at it first.
__attribute__((no_sanitize("address", "undefined"))) void touch(const volatile unsigned char* p) {
  unsigned char c = *p;
  (void)c;
}

}  // namespace

extern "C" int32_t slrac(const void* addr, uint32_t len) {
  const volatile unsigned char* first = static_cast<const volatile unsigned char*>(addr);
  const volatile unsigned char* last = first + (len > 0 ? len - 1 : 0);
  // The previous dispositions are put back whole, flags included: they may
  // be three-argument handlers on an alternate stack.
  struct sigaction old_bus;
  struct sigaction old_segv;
  sigaction(SIGBUS, nullptr, &old_bus);
  sigaction(SIGSEGV, nullptr, &old_segv);
  sslcsig(SIGBUS, slbad);
  sslcsig(SIGSEGV, slbad);
  // volatile: the value must survive the jump back.
  volatile int32_t result = 1;
  if (sigsetjmp(sslgbuf, 1) == 0) {
    touch(first);
    touch(last);
    result = 0;
  }
  sigaction(SIGBUS, &old_bus, nullptr);
  sigaction(SIGSEGV, &old_segv, nullptr);
  return result;
}
