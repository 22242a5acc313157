// The public registration-id calls: epc_add_reg_id records a registration
// id in the definition file of every collection the facility writes to;
// epc_remove_reg_id only checks its arguments.
#include "trace/active/active_collections.h"
#include "trace/output/output_windows.h"
#include "trace/process/process_block.h"
#include "trace/regid/registration_ids.h"

namespace {

// Checks the arguments of the two public calls in a fixed order, the first failed check giving the
// status, and creates the process block on the way when there is none. Adding then builds one
// image in the detail record's layout and passes it to the collections named in the facility
// record, joining a collection first when this process does not write to it yet. The calls leave
// regid.dat itself untouched, and removal ends once the checks pass.
constexpr size_t kFacTextMax = 11;     // facility text accepted by these calls
constexpr size_t kRemoveTextMax = 256; // registration text accepted for removal

// The checks both calls begin with; 0 when they pass.
int32_t common_checks(uint32_t version, uint32_t facnum, const char *factext, uint32_t *handle) {
  if (version != EPC_VERSION) return EPC_ST_VERSION;
  // Tested before the block is created, so a disabled process gets no block from these calls.
  if (epcdisabled()) return EPC_ST_DISABLED;
  if (handle == nullptr || *handle == 0) return EPC_ST_HANDLE;
  if (epc__usrprc_ptr == nullptr) {
    const int32_t rc = epcinit_process_block();
    if (rc != 0) return rc;
  }
  if (facnum == 0 || facnum > EPCRID_FACNUM_MAX) return EPC_ST_FACNUM;
  if (factext == nullptr || factext[0] == '\0') return EPC_ST_FACTEXT;
  // Looking one character past the limit tells 11, which passes, from 12, which fails, without
  // reading further into a long text.
  if (strnlen(factext, kFacTextMax + 1) > kFacTextMax) return EPC_ST_FACTEXT_LONG;
  return 0;
}

}  // namespace

extern "C" int32_t epc_add_reg_id(uint32_t version, uint32_t prodid, uint32_t facnum,
                                  const char *factext, const char *regtext, uint32_t item,
                                  uint32_t *handle) {
  int32_t rc = common_checks(version, facnum, factext, handle);
  if (rc != 0) return rc;
  if (regtext == nullptr || strnlen(regtext, EPCRID_TEXT_MAX + 1) > EPCRID_TEXT_MAX)
    return EPC_ST_REGTEXT;
  if (item > EPC_CF_ITEMS) return EPC_ST_ITEM;
  epcusrprc *prc = epc__usrprc_ptr;
  uint8_t *fac = nullptr;
  epcstatvec *sv = epcfac_read(prc->fac, *handle, &fac);
  if (sv != nullptr) return epcstat_take(sv);

  // The registration image: the detail record's layout.
  epcriddet image{};
  const size_t len = strlen(regtext);
  epcput32(image.fac, *handle);
  epcput32(image.len, static_cast<uint32_t>(len));
  epcput32(image.item, item);
  // Items count from 1 and the array from 0: item 3 takes cfitems[2], while item 0 stands for no
  // item and stores 0.
  epcput32(image.value, item == 0 ? 0 : prc->cfitems[item - 1]);
  epcput32(image.prodid, prodid);
  epcput32(image.facnum, facnum);
  memcpy(image.text, regtext, len);

  rc = 0;
  for (uint32_t i = 0; i < EPCFAC_COLS; ++i) {
    // Each step may remap facility.dat: the record is read again by handle.
    if ((sv = epcfac_read(prc->fac, *handle, &fac)) != nullptr) return epcstat_take(sv);
    const uint32_t colid = epcget32(reinterpret_cast<epcfacrec *>(fac)->cols[i]);
    // An empty place does not end the list; the later ones are still tried.
    if (colid == 0) continue;
    uint32_t slot = 0;
    struct epcactcol *desc = nullptr;
    int32_t existed = 0;
    sv = epcccadd_col_to_pro(prc, colid, &slot, nullptr, &desc, &existed);
    if (sv != nullptr) return epcstat_take(sv);
    // Only a collection new to this process needs its collect.dat record read and its start done
    // before the write below.
    if (!existed) {
      uint8_t *col = nullptr;
      if ((sv = epccol_read(prc->col, colid, &col)) != nullptr) return epcstat_take(sv);
      if ((sv = epcccpro_col_start(desc, prc, 1, col)) != nullptr) return epcstat_take(sv);
    }
    if ((sv = epcfac_read(prc->fac, *handle, &fac)) != nullptr) return epcstat_take(sv);
    rc = epc__write_fac_reg_record(fac, desc, reinterpret_cast<const uint8_t *>(&image), prc->pid);
  }
  return rc;
}

extern "C" int32_t epc_remove_reg_id(uint32_t version, uint32_t, uint32_t facnum,
                                     const char *factext, const char *regtext, uint32_t item,
                                     uint32_t *handle) {
  const int32_t rc = common_checks(version, facnum, factext, handle);
  if (rc != 0) return rc;
  // A null text passes only together with a nonzero item.
  if (regtext == nullptr) return item == 0 ? EPC_ST_REGTEXT : 0;
  if (strnlen(regtext, kRemoveTextMax + 1) > kRemoveTextMax) return EPC_ST_REGTEXT;
  if (item > EPC_CF_ITEMS) return EPC_ST_ITEM;
  return 0;
}
