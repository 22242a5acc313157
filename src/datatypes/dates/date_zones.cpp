// Time zones: the fixed table of zone names and offsets, finding a zone by
// name and shifting a date from one zone to another.
#include <string.h>

#include "core/utils/small_utils.h"
#include "datatypes/dates/date_type.h"

extern "C" {

const ldxtze ldxtzn[LDX_ZONES + 1] = {
    {"adt", -180}, {"ast", -240}, {"bdt", -600}, {"bst", -660}, {"cdt", -300},
    {"cst", -360}, {"edt", -240}, {"est", -300}, {"gmt", 0},    {"hdt", -540},
    {"hst", -600}, {"mdt", -360}, {"mst", -420}, {"nst", -210}, {"pdt", -420},
    {"pst", -480}, {"ydt", -480}, {"yst", -540}, {"", 0},
};

int32_t ldxgtz(ldxx* ctx, const char* name, size_t length) {
  for (int32_t i = 0; i < LDX_ZONES; ++i) {
    const char* zone = ldxtzn[i].ldxtznam;
    if (length == 0) {
      if (lcslcomp(name, zone) == 0) return i;
    } else if (strlen(zone) == length && lcmlcomp(name, zone, length) == 0) {
      return i;
    }
  }
  ldxerr(ctx, LDXE_ZONE);
}

void ldxatz(ldxx* ctx, ldxg* out, int32_t outzone, const ldxg* in, int32_t inzone) {
  if (outzone < 0 || outzone >= LDX_ZONES || inzone < 0 || inzone >= LDX_ZONES) {
    ldxerr(ctx, LDXE_ZONE);
  }
  const ldxj shift = {0, (ldxtzn[outzone].ldxtzoff - ldxtzn[inzone].ldxtzoff) * 60};
  ldxads(ctx, out, in, &shift);
}

}  // extern "C"
