// The date text before the date service is part of the library: every
// request fails the way a date context that cannot be had fails, with 849
// recorded on the global context's error stack, so callers take their
// failure path instead of writing a date they do not have.
#include "network/common/dates/date_text.h"

#include "network/common/errors/error_stack.h"

extern "C" int32_t nldatxt(nlstdgd *gd, char *buf, size_t size, size_t *length) {
  if (length != nullptr) *length = 0;
  if (buf != nullptr && size != 0) buf[0] = '\0';
  if (gd == nullptr || gd->nlsgdnsc == nullptr) return 1;
  nlerrec(gd->nlsgdnsc, NLEPE_FAC_NETWORK, NLDA_NOMEMORY, 0);
  return NLDA_NOMEMORY;
}
