// Resource record types: the built-in type table, the name of a type and
// the code of a type name; copying, freeing and tracing a resource record.
#include <stdlib.h>
#include <string.h>

#include "network/common/diag/diag_line.h"
#include "network/names/data/names_data.h"

// Handles resource records and the mapping between type names and type codes. The built-in table
// serves both directions: a code indexes it to get a name, and a name is searched in it to get a
// code, while other types carry their own name in the record. Copying and freeing treat that name
// and the record's data as two separate heap blocks. Tracing checks the data first, then builds
// its text line by line.
static_assert(sizeof(nngrsmdrow) == 32, "a row of the built-in type table is 32 bytes");

void nngrord_check(nncpctx *ctx, const nngrr *record) {
  if (record->data_nngrr != nullptr) nngxwst_check(ctx, record->data_nngrr);
}

void nngrord_rr_text(nldsline &line, const nngrr *record) {
  line.add("\tData type %s, flags < ", nngrt2n_rrtype2name(&record->type_nngrr));
  if (record->flags_nngrr & NNGRR_NACK) line.add("NACK ");
  line.add(">\n");
  if (record->data_nngrr != nullptr) nngxwst_datbuf_text(line, record->data_nngrr);
}

extern "C" {

// Rows 0 to 6 stand at the index equal to their code, which the lookup by code relies on. The rows
// from "v1addr.npd.jfw" on share code 7, so their code does not tell them apart.
const nngrsmdrow nngrsmd[NNGRSMD_ROWS] = {
    {0, 5, "[any]"},
    {1, 5, "a.smd"},
    {2, 9, "cname.smd"},
    {3, 8, "meta.smd"},
    {4, 6, "ns.smd"},
    {5, 11, "unused1.smd"},
    {6, 11, "related.smd"},
    {0, 0, ""},
    {7, 14, "v1addr.npd.jfw"},
    {7, 12, "dl.vizuv.jfw"},
    {7, 14, "dlcr.vizuv.jfw"},
    {7, 14, "lsnr.vizuv.jfw"},
    {7, 6, "id.smd"},
    {7, 8, "lock.smd"},
    {7, 11, "tos.npd.jfw"},
    {7, 11, "host.nm.jfw"},
    {7, 16, "intf-def.vtu.jfw"},
    {7, 16, "inst-def.vtu.jfw"},
    {7, 17, "inst-name.vtu.jfw"},
    {7, 11, "profile.jfw"},
};

const char *nngrt2n_rrtype2name(const nngrrtyp *type) {
  if (type->code_nngrrtyp < NNGR_CODE_NAMED) return nngrsmd[type->code_nngrrtyp].name_nngrsmd;
  return nngxodn_dname_text(type->name_nngrrtyp);
}

// A length of 0 means NUL-terminated, and the length used is written back. Case is ignored:
// "NS.SMD" has length 6, matches row 4 and gives code 4.
uint8_t nngrtn2c_type_name2code(const char *name, size_t *len) {
  size_t n = *len;
  if (n == 0 && name != nullptr) n = strlen(name);
  *len = n;
  // Row 0 ("[any]") is only reached by its code, never by its name.
  for (int row = 1; row <= 18; row++)
    if (nngrsmd[row].len_nngrsmd == n && n != 0 &&
        strncasecmp(name, nngrsmd[row].name_nngrsmd, n) == 0)
      return nngrsmd[row].code_nngrsmd;
  return NNGR_CODE_NAMED;
}

void nngrcprr_copy_rr(nncpctx *ctx, nngrr *to, const nngrr *from) {
  to->flags_nngrr = from->flags_nngrr;
  to->type_nngrr.code_nngrrtyp = from->type_nngrr.code_nngrrtyp;
  // A null name or null data in the source leaves the destination's pointer as it was.
  const nngxdn *tn = from->type_nngrr.name_nngrrtyp;
  if (tn != nullptr)
    nngxidn_init_dname(ctx, tn->text_nngxdn, tn->len_nngxdn, &to->type_nngrr.name_nngrrtyp);
  if (from->data_nngrr != nullptr) nngxcpdb_copy_datbuf(ctx, &to->data_nngrr, from->data_nngrr);
}

void nngrfrc_free_rr_data(nncpctx *, nngrr *record) {
  free(record->type_nngrr.name_nngrrtyp);
  // Clearing both pointers lets a second call free nothing; flags and code stay.
  record->type_nngrr.name_nngrrtyp = nullptr;
  free(record->data_nngrr);
  record->data_nngrr = nullptr;
}

void nngrord_output_rr_trace(nncpctx *ctx, const nngrr *record, nldsh *stream) {
  nlepe *pe = ctx != nullptr && ctx->gbl_nncpctx != nullptr ? ctx->gbl_nncpctx->nlsgdnpe : nullptr;
  nngrord_check(ctx, record);
  nldswritebuilt(pe, stream, [record](nldsline &line) { nngrord_rr_text(line, record); });
}

}  // extern "C"
