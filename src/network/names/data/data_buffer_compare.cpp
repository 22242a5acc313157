// Comparing data buffers, writing them to a trace stream, and the names of
// the data syntaxes.
#include <ctype.h>
#include <string.h>

#include "network/common/diag/diag_line.h"
#include "network/names/common/names_errors.h"
#include "network/names/data/names_data.h"

namespace {

bool same_bytes(uint32_t la, const void *a, uint32_t lb, const void *b) {
  // Two empty values are equal without calling memcmp, so their pointers are not looked at.
  return la == lb && (la == 0 || memcmp(a, b, la) == 0);
}

bool same_text_nocase(uint32_t la, const char *a, uint32_t lb, const char *b) {
  if (la != lb) return false;
  for (uint32_t i = 0; i < la; i++)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Records the internal error naming facility 8 and raises it.
void internal(nncpctx *ctx, int32_t code) {
  // Without a context or a global there is no error stack to record on, so the call does nothing
  // and the callers carry on.
  nlstdgd *gbl = ctx != nullptr ? ctx->gbl_nncpctx : nullptr;
  if (gbl != nullptr) nlersic(gbl->nlsgdnsc, NNC_FACILITY, code, 0);
}

}  // namespace

extern "C" {

// Rows must stay in code order, since nngxt2n_stx_code2name uses the code as the index. Each
// length must match its name, because the lookup by name compares lengths first.
const nngxsirow nngxsi[NNCI_STX_MAX + 1] = {
    {"NULL", 4, NNCI_STX_NULL},     {"TEXT", 4, NNCI_STX_TEXT},
    {"OCTET", 5, NNCI_STX_OCTET},   {"UNUSED1", 7, NNCI_STX_UNUSED1},
    {"ADDR", 4, NNCI_STX_ADDR},     {"META", 4, NNCI_STX_META},
    {"NVSTR", 5, NNCI_STX_NVSTR},   {"DOMAIN", 6, NNCI_STX_DOMAIN},
    {"CTEXT", 5, NNCI_STX_CTEXT},
};

// Case is ignored: "addr" has length 4, fails against NULL and TEXT, then matches ADDR and stores
// 4. On failure *code is 0, which is also the code of NULL, so only the return value tells the two
// apart.
int32_t nngxn2t_stx_name2code(const char *name, size_t n, nncistx *code) {
  *code = 0;
  if (name == nullptr) return 0;
  if (n == 0) n = strlen(name);
  for (const nngxsirow &row : nngxsi)
    if (row.len_nngxsi == n && same_text_nocase(static_cast<uint32_t>(n), name, row.len_nngxsi,
                                                row.name_nngxsi)) {
      *code = row.code_nngxsi;
      return 1;
    }
  return 0;
}

const char *nngxt2n_stx_code2name(uint32_t code) {
  // The bound is tested before the table is indexed, so a code of 9 or more gives the placeholder
  // text.
  return code <= NNCI_STX_MAX ? nngxsi[code].name_nngxsi : "[unknown]";
}

int32_t nngxcmp_compare_datbuf(nncpctx *ctx, const nncidbuf *a, const nncidbuf *b) {
  // Buffers of different syntax are unequal whatever they hold, so TEXT and CTEXT with the same
  // characters do not match. Past this point both unions can be read through the same member.
  if (a->stx_nncidbuf != b->stx_nncidbuf) return 0;
  const auto &ua = a->un_nncidbuf;
  const auto &ub = b->un_nncidbuf;
  switch (a->stx_nncidbuf) {
    case NNCI_STX_NULL:
      return 1;
    case NNCI_STX_TEXT:
    case NNCI_STX_NVSTR:
      // These texts compare byte for byte, so case counts, unlike DOMAIN and CTEXT below.
      return same_bytes(ua.tb_nncidbuf.size_nncitxt, ua.tb_nncidbuf.data_nncitxt,
                        ub.tb_nncidbuf.size_nncitxt, ub.tb_nncidbuf.data_nncitxt);
    case NNCI_STX_OCTET:
      return same_bytes(ua.ub_nncidbuf.size_nnciub, ua.ub_nncidbuf.data_nnciub,
                        ub.ub_nncidbuf.size_nnciub, ub.ub_nncidbuf.data_nnciub);
    case NNCI_STX_ADDR:
      // Response time and cost describe the route, not the address.
      return same_bytes(ua.ad_nncidbuf.size_nnciadr, ua.ad_nncidbuf.buf_nnciadr,
                        ub.ad_nncidbuf.size_nnciadr, ub.ad_nncidbuf.buf_nnciadr);
    case NNCI_STX_META:
      // Comparing field by field leaves out any padding between the 8-bit code and the 16-bit
      // flags.
      return ua.mt_nncidbuf.stx_nncimeta == ub.mt_nncidbuf.stx_nncimeta &&
             ua.mt_nncidbuf.flags_nncimeta == ub.mt_nncidbuf.flags_nncimeta;
    case NNCI_STX_DOMAIN:
    case NNCI_STX_CTEXT:
      return same_text_nocase(ua.tb_nncidbuf.size_nncitxt, ua.tb_nncidbuf.data_nncitxt,
                              ub.tb_nncidbuf.size_nncitxt, ub.tb_nncidbuf.data_nncitxt);
    // UNUSED1 and codes above the maximum end here, but only when both buffers carry the same one.
    default:
      internal(ctx, NNCI_BADSYNTAX_CMP);
      return 0;
  }
}

}  // extern "C"

void nngxwst_check(nncpctx *ctx, const nncidbuf *buf) {
  // UNUSED1 needs its own test because it lies inside the valid range and has a row in the name
  // table.
  if (buf->stx_nncidbuf > NNCI_STX_MAX || buf->stx_nncidbuf == NNCI_STX_UNUSED1)
    internal(ctx, NNCI_BADSYNTAX_TRACE);
}

void nngxwst_datbuf_text(nldsline &line, const nncidbuf *buf) {
  const auto &u = buf->un_nncidbuf;
  line.add("\tSyntax is %s: ", nngxt2n_stx_code2name(buf->stx_nncidbuf));
  switch (buf->stx_nncidbuf) {
    case NNCI_STX_NULL:
      line.add("[null data]\n");
      break;
    case NNCI_STX_OCTET:
      line.add("0x");
      // Two digits per byte keep leading zeros, so bytes 10 and 255 print as 0x0aff; an empty
      // buffer prints just 0x.
      for (uint32_t i = 0; i < u.ub_nncidbuf.size_nnciub; i++)
        line.add("%02x", (&u.ub_nncidbuf.data_nnciub[0])[i]);
      line.add("\n");
      break;
    case NNCI_STX_ADDR: {
      unsigned long rt = u.ad_nncidbuf.rsptime_nnciadr;
      // The time is in centiseconds: 1205 gives 12 and 5, printed as 12.05 thanks to the zero
      // padding. A zero time is left out, as is a zero cost.
      if (rt != 0) line.add("\n\t...SRTT is %lu.%02lu seconds", rt / 100, rt % 100);
      if (u.ad_nncidbuf.cost_nnciadr != 0)
        line.add("\n\t...cost metric is %lu", static_cast<unsigned long>(u.ad_nncidbuf.cost_nnciadr));
      // Printing with %s relies on the NUL stored after the text, not on the size field.
      line.add("\n\t...%s\n", u.ad_nncidbuf.buf_nnciadr);
      break;
    }
    case NNCI_STX_META:
      line.add("type code is %s (%u), ", nngxt2n_stx_code2name(u.mt_nncidbuf.stx_nncimeta),
               static_cast<unsigned>(u.mt_nncidbuf.stx_nncimeta));
      line.add("flags are 0x%02x\n", static_cast<unsigned>(u.mt_nncidbuf.flags_nncimeta));
      break;
    case NNCI_STX_DOMAIN:
      line.add("%s\n", u.tb_nncidbuf.data_nncitxt);
      break;
    default:  // TEXT, NVSTR, CTEXT
      line.add("\"%s\"\n", u.tb_nncidbuf.data_nncitxt);
      break;
  }
}

extern "C" void nngxwst_datbuf_to_stream(nncpctx *ctx, const nncidbuf *buf, nldsh *stream) {
  nlepe *pe = ctx != nullptr && ctx->gbl_nncpctx != nullptr ? ctx->gbl_nncpctx->nlsgdnpe : nullptr;
  // The syntax is checked before any text is built, so an error raised here comes ahead of the
  // write.
  nngxwst_check(ctx, buf);
  nldswritebuilt(pe, stream, [buf](nldsline &line) { nngxwst_datbuf_text(line, buf); });
}
