// The current local date and time, or the context's fixed date.
#include <sys/time.h>
#include <stdlib.h>
#include <time.h>

#include "datatypes/dates/date_type.h"

extern "C" {

void sldxgd(ldxx* ctx, ldxg* date, int32_t* milliseconds) {
  if (ctx->ldxxfxd.ldxgye != 0) {
    *date = ctx->ldxxfxd;
    *milliseconds = 0;
    return;
  }
  struct timeval now;
  struct tm local;
  if (gettimeofday(&now, nullptr) != 0 || !localtime_r(&now.tv_sec, &local)) {
    // Reported to the owner directly: the layer is not open here.
    if (ctx->ldxxerr) ctx->ldxxerr(ctx, LDXE_CLOCK);
    abort();
  }
  date->ldxgye = static_cast<int16_t>(local.tm_year + 1900);
  date->ldxgmo = static_cast<uint8_t>(local.tm_mon + 1);
  date->ldxgda = static_cast<uint8_t>(local.tm_mday);
  date->ldxgtim.ldximhh = static_cast<uint8_t>(local.tm_hour);
  date->ldxgtim.ldximmm = static_cast<uint8_t>(local.tm_min);
  date->ldxgtim.ldximss = static_cast<uint8_t>(local.tm_sec);
  *milliseconds = static_cast<int32_t>(now.tv_usec / 1000);
}

}  // extern "C"
