// Time and date conversions of the toolkit: certificate validity from an
// expiry date, the security server's date texts, and broken-down times.
//
// The date layer reports faults through its error callback, which must not
// return: nzutmldxs_errf jumps back to the recovery point set by the
// function that started the layer. Nothing between the two has a
// destructor.
#include <stdio.h>
#include <string.h>

#include "core/os/jump_buffer.h"
#include "datatypes/dates/date_format.h"
#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/system/toolkit_system.h"

namespace {

// The recovery point of a date-layer call and the status it came back with.
struct nzutm_jump {
  slgbuf jb;
  int32_t status;
};

constexpr char kSlashMask[] = "MM/DD/YYYY";
constexpr char kDtsMask[] = "dd-mm-yy hh:mi:ss";
constexpr uint32_t kSecondsPerDay = 86400;

lx_langid nzutm_language(const nzctx *ctx) {
  return ctx != nullptr && ctx->gbl_nzctx != nullptr ? ctx->gbl_nzctx->langhnd_nzgblctx : nullptr;
}

// month/day/year: three runs of decimal digits split by "/", nothing else.
bool nzutm_slash_form(const char *s, uint32_t len) {
  uint32_t runs = 0;
  uint32_t digits = 0;
  for (uint32_t i = 0; i < len; ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      ++digits;
    } else if (s[i] == '/' && digits != 0 && runs < 2) {
      ++runs;
      digits = 0;
    } else {
      return false;
    }
  }
  return runs == 2 && digits != 0;
}

// The seconds from today to the text's date, inside a started date layer
// (any fault leaves through the callback).
void nzutm_seconds_to(ldxx *dctx, const char *text, uint32_t len, uint32_t *seconds) {
  ldxg today;
  int32_t ms = 0;
  sldxgd(dctx, &today, &ms);
  uint8_t compiled[LDXF_MAX_COMPILED];
  ldxsti(dctx, reinterpret_cast<const uint8_t *>(kSlashMask), sizeof kSlashMask - 1, compiled,
         sizeof compiled);
  ldxg date;
  ldxstd(dctx, &date, &today, reinterpret_cast<const uint8_t *>(text), len, compiled);
  nzutmlxs_ldxsec(dctx, &date, &today, seconds);
}

// "dd-mm-yy hh:mi:ss" of the date into text, inside a started date layer.
void nzutm_dts(ldxx *dctx, const ldxg *date, char *text, size_t size) {
  uint8_t compiled[LDXF_MAX_COMPILED];
  ldxsto(dctx, reinterpret_cast<const uint8_t *>(kDtsMask), sizeof kDtsMask - 1, compiled,
         sizeof compiled);
  const uint16_t room = size > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(size);
  ldxdts(dctx, reinterpret_cast<uint8_t *>(text), room, date, compiled);
}

void nzutm_today(ldxx *dctx, ldxg *date) {
  int32_t ms = 0;
  sldxgd(dctx, date, &ms);
}

// The date-text form of a record.
void nzutm_text(const ldxg *d, char *text, size_t size) {
  snprintf(text, size, "%02d-%02d-%04d %02d:%02d:%02d", d->ldxgda, d->ldxgmo, d->ldxgye,
           d->ldxgtim.ldximhh, d->ldxgtim.ldximmm, d->ldxgtim.ldximss);
}

}  // namespace

extern "C" {

void nzutmldxs_errf(ldxx *dctx, int32_t status) {
  auto *jump = static_cast<nzutm_jump *>(dctx->ldxxecx);
  jump->status = status;
  slgjmp(&jump->jb, 1);
}

void nzutmlxs_ldxsec(ldxx *dctx, const ldxg *a, const ldxg *b, uint32_t *seconds) {
  ldxj ja;
  ldxj jb;
  ldxdtd(dctx, a, &ja);
  ldxdtd(dctx, b, &jb);
  const int64_t days = int64_t{ja.ldxjul} - jb.ldxjul;
  // Whole days that 32 bits of seconds can hold.
  if (days > 0 && days * kSecondsPerDay <= int64_t{UINT32_MAX})
    *seconds = static_cast<uint32_t>(days * kSecondsPerDay);
}

nzerror nzutmtts_tsecs(nzctx *ctx, const nzstring *date, uint32_t *seconds) {
  if (ctx == nullptr || date == nullptr || seconds == nullptr ||
      (date->text_nzstring == nullptr && date->len_nzstring != 0))
    return NZERROR_GENERIC;
  // The text, zero-padded, in an area of its own.
  char text[32];
  memset(text, 0, sizeof text);
  if (date->len_nzstring >= sizeof text) return NZERROR_GENERIC;
  if (date->len_nzstring != 0) memcpy(text, date->text_nzstring, date->len_nzstring);
  if (!nzutm_slash_form(text, date->len_nzstring)) return NZERROR_GENERIC;
  nzutm_jump jump;
  jump.status = 0;
  ldxx dctx;
  uint32_t result = 0;
  if (slgset(&jump.jb) != 0) return NZERROR_GENERIC;
  ldxbegin(&dctx, nzutm_language(ctx), nzutmldxs_errf, &jump);
  nzutm_seconds_to(&dctx, text, date->len_nzstring, &result);
  ldxlxt(&dctx, 1);
  // A date not after today leaves the result unset.
  if (result == 0) return NZERROR_GENERIC;
  *seconds = result;
  return NZERROR_OK;
}

nzerror nzutmcdg_curdate_get(nzctx *ctx, ldxg *date) {
  if (date == nullptr) return NZERROR_GENERIC;
  nzutm_jump jump;
  jump.status = 0;
  ldxx dctx;
  if (slgset(&jump.jb) != 0) return NZERROR_GENERIC;
  ldxbegin(&dctx, nzutm_language(ctx), nzutmldxs_errf, &jump);
  nzutm_today(&dctx, date);
  ldxlxt(&dctx, 1);
  return NZERROR_OK;
}

nzerror nzutmdts_dat_tostr(nzctx *ctx, const ldxg *date, char *text, size_t size) {
  if (date == nullptr || text == nullptr || size < NZUTM_DTS_SIZE) return NZERROR_GENERIC;
  nzutm_jump jump;
  jump.status = 0;
  ldxx dctx;
  if (slgset(&jump.jb) != 0) return NZERROR_GENERIC;
  ldxbegin(&dctx, nzutm_language(ctx), nzutmldxs_errf, &jump);
  nzutm_dts(&dctx, date, text, size);
  ldxlxt(&dctx, 1);
  return NZERROR_OK;
}

nzerror nzutmgmt_gmt(nzctx *ctx, char *text, size_t size) {
  ldxg today;
  uint32_t seconds = 0;
  nzerror st = nzutmcdg_curdate_get(ctx, &today);
  if (st == NZERROR_OK) st = snzutmcs_cts(ctx, &today, &seconds);
  if (st == NZERROR_OK) st = snzutmts_tostr(ctx, &seconds, text, size, NZUTM_GMT);
  return st;
}

void snzutmcg_ctldxg(nzctx *, const struct tm *tm, ldxg *date) {
  if (date == nullptr) return;
  memset(date, 0, sizeof *date);
  if (tm == nullptr) return;
  date->ldxgye = static_cast<int16_t>(tm->tm_year + 1900);
  date->ldxgmo = static_cast<uint8_t>(tm->tm_mon + 1);
  date->ldxgda = static_cast<uint8_t>(tm->tm_mday);
  date->ldxgtim.ldximhh = static_cast<uint8_t>(tm->tm_hour);
  date->ldxgtim.ldximmm = static_cast<uint8_t>(tm->tm_min);
  date->ldxgtim.ldximss = static_cast<uint8_t>(tm->tm_sec);
}

nzerror snzutml_local(nzctx *ctx, uint32_t seconds, ldxg *date) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  if (date == nullptr || localtime_r(&t, &tm) == nullptr) return NZERROR_GENERIC;
  snzutmcg_ctldxg(ctx, &tm, date);
  return NZERROR_OK;
}

nzerror snzutmg_gmt(nzctx *ctx, uint32_t seconds, ldxg *date) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  if (date == nullptr || gmtime_r(&t, &tm) == nullptr) return NZERROR_GENERIC;
  snzutmcg_ctldxg(ctx, &tm, date);
  return NZERROR_OK;
}

nzerror snzutmts_tostr(nzctx *ctx, const uint32_t *seconds, char *text, size_t size,
                       uint32_t kind) {
  if (text == nullptr || size < NZUTM_TEXT_SIZE) return NZERROR_GENERIC;
  ldxg date;
  memset(&date, 0, sizeof date);
  nzerror st = NZERROR_GENERIC;
  if (seconds != nullptr && kind == NZUTM_LOCAL) st = snzutml_local(ctx, *seconds, &date);
  else if (seconds != nullptr && kind == NZUTM_GMT) st = snzutmg_gmt(ctx, *seconds, &date);
  if (st != NZERROR_OK) memset(&date, 0, sizeof date);
  nzutm_text(&date, text, size);
  if (nzutraced(ctx))
    nzutrace(ctx, NZ_TRL_SUPPORT, NZFN_SNZUTMTS_TOSTR, NZ_TRWORDS, NZMSG_PARAMTEXT, "date", text);
  return st;
}

nzerror snzutmcs_cts(nzctx *, const ldxg *date, uint32_t *seconds) {
  if (date == nullptr || seconds == nullptr) return NZERROR_GENERIC;
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = date->ldxgye - 1900;
  tm.tm_mon = date->ldxgmo - 1;
  tm.tm_mday = date->ldxgda;
  tm.tm_hour = date->ldxgtim.ldximhh;
  tm.tm_min = date->ldxgtim.ldximmm;
  tm.tm_sec = date->ldxgtim.ldximss;
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  const int64_t s = static_cast<int64_t>(t);
  // mktime's -1 is also 1969-12-31 23:59:59 UTC, which 32 unsigned bits
  // cannot hold either.
  if (s < 0 || s > int64_t{UINT32_MAX}) return NZERROR_GENERIC;
  *seconds = static_cast<uint32_t>(s);
  return NZERROR_OK;
}

}  // extern "C"
