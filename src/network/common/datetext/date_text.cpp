// The diagnostic date text over the date type and its format printer. The
// date layer reports faults by calling back and never returning, so every
// call into it runs inside a handler frame of the global's error stack: the
// callback raises there and the frame turns it into a return code.
#include "network/common/datetext/date_text.h"

#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "datatypes/dates/date_format.h"
#include "network/common/errors/error_stack.h"
#include "network/common/messages/message_context.h"

namespace {

lx_langid nlda_language(const nlstdgd *gd) {
  return gd->nlsgdnec != nullptr ? gd->nlsgdnec->nlemcxl.nlemlahptr : nullptr;
}

void nlda_free(nlstdgd *gd) {
  free(gd->nlda_nlstdgd);
  gd->nlda_nlstdgd = nullptr;
}

// Writes the text; runs inside a handler frame (nothing here may own a
// resource a raise would skip).
void nlda_write(nldagbl *da, char *buffer, size_t size, size_t *length) {
  ldxx *ctx = &da->ldxx_nldagbl;
  ldxg now;
  int32_t ms = 0;
  sldxgd(ctx, &now, &ms);
  uint8_t compiled[NLDA_COMPILED_SIZE];
  ldxsto(ctx, reinterpret_cast<const uint8_t *>(NLDADEF_FORMAT), sizeof NLDADEF_FORMAT - 1,
         compiled, sizeof compiled);
  const uint16_t room = size > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(size);
  const int32_t n = ldxdts(ctx, reinterpret_cast<uint8_t *>(buffer), room, &now, compiled);
  if (length != nullptr) *length = static_cast<size_t>(n);
}

}  // namespace

extern "C" {

void nldaerrf(ldxx *ctx, int32_t code) {
  auto *gd = static_cast<nlstdgd *>(ctx->ldxxecx);
  nlersec(gd->nlsgdnsc, NLDA_FACILITY, code, 0);
}

int32_t nldaini(nlstdgd *gd) {
  auto *da = static_cast<nldagbl *>(slalloc(sizeof(nldagbl)));
  if (da == nullptr) {
    nlerrec(gd->nlsgdnsc, NLEPE_FAC_NETWORK, NLDA_NOMEMORY, 0);
    return NLDA_NOMEMORY;
  }
  memset(da, 0, sizeof *da);
  gd->nlda_nlstdgd = da;
  nlercx *cx = gd->nlsgdnsc;
  if (cx == nullptr) {
    // No stack to raise to: a fault of the date layer would end the process.
    nlda_free(gd);
    return NLDA_NOSTACK;
  }
  nlerfc fr;
  if (slgset(&fr.nlerfcofr) == 0) {
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    ldxini(&da->ldxx_nldagbl, nlda_language(gd), nldaerrf, gd);
    cx->nlercxtfr = fr.nlerfcprv;
    return 0;
  }
  nlda_free(gd);
  return nlergoc(cx, 1);
}

void nldatrm(nlstdgd *gd) {
  if (gd != nullptr) nlda_free(gd);
}

int32_t nldatxt(nlstdgd *gd, char *buffer, size_t size, size_t *length) {
  if (gd == nullptr || gd->nlsgdnsc == nullptr) return NLDA_NOSTACK;
  if (gd->nlda_nlstdgd == nullptr) {
    const int32_t rc = nldaini(gd);
    if (rc != 0) return rc;
  }
  nlercx *cx = gd->nlsgdnsc;
  nlerfc fr;
  if (slgset(&fr.nlerfcofr) == 0) {
    fr.nlerfcprv = cx->nlercxtfr;
    cx->nlercxtfr = &fr;
    nlda_write(static_cast<nldagbl *>(gd->nlda_nlstdgd), buffer, size, length);
    cx->nlercxtfr = fr.nlerfcprv;
    return 0;
  }
  return nlergoc(cx, 1);
}

}  // extern "C"
