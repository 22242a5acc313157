// UCS-2 code points of the characters of a character-set object and back:
// computed for UTF-8 sets, otherwise through the byte tree or rectangular
// bytes-to-UCS-2 table and the UCS-2-to-bytes page table (the steps are in
// charset_codepoints.h).
#include "nls/charsets/charset_codepoints.h"

lxcsdec lxcsdecof(const uint8_t* cs) {
  lxcsdec d;
  d.cs = cs;
  d.flags = lxcsflags(cs);
  d.tab = lxcsm2utab(cs);
  d.lead_lo = cs[LXCS_OFF_LEADLO];
  d.lead_hi = cs[LXCS_OFF_LEADHI];
  d.trail_lo = cs[LXCS_OFF_TRAILLO];
  d.width = lxrd2(cs + LXCS_OFF_ROWW);
  // The range lxcslastbyte checks.
  d.last_lo = cs[LXCS_OFF_TRAILLO];
  d.last_hi = cs[LXCS_OFF_LEADLO];
  d.last_any = true;
  if (!(d.flags & (LXCSF_TREE | LXCSF_UTF8 | LXCSF_UTF8X))) {
    d.last_any = d.width != 0;
    d.last_hi = d.last_lo + d.width - 1u;
  }
  return d;
}

lxcsenc lxcsencof(const uint8_t* cs) {
  lxcsenc e;
  e.cs = cs;
  e.flags = lxcsflags(cs);
  e.tab = lxcsu2mtab(cs);
  return e;
}

unsigned lxcsreplv(const lxcsenc& e, lxuchar u, uint8_t hint, uint8_t* out) {
  uint8_t single = e.cs[LXCS_OFF_SBREPL];
  lxwchar multi = lxrd4(e.cs + LXCS_OFF_MBREPL);
  bool use_multi = hint == 1 ? !single : hint == 2 ? multi != 0 : (u >= 0x3000 && multi != 0);
  if (use_multi) return lxwcput(out, multi);
  out[0] = single;
  return 1;
}

extern "C" {

lxuchar lxcsm2u(const uint8_t* cs, const uint8_t* b, uint16_t len) {
  if (len < 2) return len == 0 ? LXUCHAR_NONE : lxcsucs2(cs, b[0]);
  return lxcsm2uv(lxcsdecof(cs), b, len);
}

unsigned lxcsu2m(const uint8_t* cs, uint8_t* out, lxuchar u, uint8_t hint, lxglo* ctx) {
  return lxcsu2mv(lxcsencof(cs), out, u, hint, ctx);
}

}  // extern "C"
