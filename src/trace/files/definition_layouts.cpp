// The table of definition record layouts.
#include "trace/files/definition_layouts.h"

namespace {

// The cast matches the 16-bit mem field, so a member has to start below byte 65536 of its record;
// a larger offset would be cut silently.
#define F(kind, disk, T, member) {kind, disk, static_cast<uint16_t>(offsetof(T, member))}

// Entry order is the file format: encode and decode move through the disk bytes by each entry's
// disk size, so a reordered or resized entry changes what existing files mean. The type comes
// first because epccdfencode rewrites the first four bytes with the disk number. Here 4 + 4 + 4 +
// 11 + 8 + 4 gives 35 bytes, with epc_version at bytes 12 to 22.
const epcfield version_fields[] = {
    F(EPCF_INT, 4, epcverrec, type),           F(EPCF_INT, 4, epcverrec, endian_val),
    F(EPCF_INT, 4, epcverrec, file_version),   F(EPCF_TEXT, 11, epcverrec, epc_version),
    F(EPCF_TEXT, 8, epcverrec, created_by),    F(EPCF_INT, 4, epcverrec, flag),
};

// A text size is the width on disk. Decoding puts a zero just behind it, so the memory member
// needs one byte more: col_name takes 255 bytes on disk and 256 in memory.
const epcfield col_fields[] = {
    F(EPCF_INT, 4, epccdfcol, type),         F(EPCF_INT, 4, epccdfcol, col_status),
    F(EPCF_TEXT, 255, epccdfcol, col_name),  F(EPCF_TEXT, 256, epccdfcol, dat_path),
    F(EPCF_DATE, 11, epccdfcol, ns_time),    F(EPCF_DATE, 11, epccdfcol, e_time),
    F(EPCF_DATE, 11, epccdfcol, epoch),      F(EPCF_INT, 4, epccdfcol, ms_gran),
    F(EPCF_TEXT, 8, epccdfcol, sched_by),    F(EPCF_INT, 4, epccdfcol, job_id),
    F(EPCF_INT, 4, epccdfcol, resubmit),     F(EPCF_INT, 4, epccdfcol, maxcdf_filesize),
};

const epcfield ffac_fields[] = {
    F(EPCF_INT, 4, epccdfffac, type), F(EPCF_TEXT, 256, epccdfffac, path),
};

// proc_res is raw, so its 8 bytes are copied in both directions without any change of byte order.
const epcfield prores_fields[] = {
    F(EPCF_INT, 4, epccdfprores, type), F(EPCF_RAW, 8, epccdfprores, proc_res),
};

const epcfield regid_fields[] = {
    F(EPCF_INT, 4, epccdfregid, type),   F(EPCF_INT, 4, epccdfregid, exempt),
    F(EPCF_INT, 4, epccdfregid, vendor), F(EPCF_INT, 4, epccdfregid, cf_num),
    F(EPCF_INT, 4, epccdfregid, cf_val), F(EPCF_INT, 4, epccdfregid, facnum),
    F(EPCF_TEXT, 256, epccdfregid, regid),
};

const epcfield process_fields[] = {
    F(EPCF_INT, 4, epccdfprocess, type),       F(EPCF_INT, 4, epccdfprocess, epid),
    F(EPCF_INT, 4, epccdfprocess, time),       F(EPCF_INT, 4, epccdfprocess, usec),
    F(EPCF_TEXT, 8, epccdfprocess, username),  F(EPCF_TEXT, 32, epccdfprocess, machine),
    F(EPCF_TEXT, 32, epccdfprocess, os_ver),   F(EPCF_TEXT, 64, epccdfprocess, nodename),
};

const epcfield facregid_fields[] = {
    F(EPCF_INT, 4, epccdffacregid, type),     F(EPCF_INT, 4, epccdffacregid, epid),
    F(EPCF_INT, 4, epccdffacregid, time),     F(EPCF_INT, 4, epccdffacregid, usec),
    F(EPCF_INT, 4, epccdffacregid, vendor),   F(EPCF_INT, 4, epccdffacregid, fac_num),
    F(EPCF_INT, 4, epccdffacregid, cfnum),    F(EPCF_INT, 4, epccdffacregid, cf_val),
    F(EPCF_TEXT, 256, epccdffacregid, regid), F(EPCF_TEXT, 11, epccdffacregid, fac_ver),
};

// The comment has to stay last: the old form, disk number 8, is read by dropping the final field.
// That makes 323 bytes for the old form and 579 for the current one.
const epcfield fac_fields[] = {
    F(EPCF_INT, 4, epcfdffac, type),              F(EPCF_INT, 4, epcfdffac, vendor),
    F(EPCF_INT, 4, epcfdffac, fac_num),           F(EPCF_TEXT, 20, epcfdffac, fac_name),
    F(EPCF_TEXT, 11, epcfdffac, fac_ver),         F(EPCF_TEXT, 20, epcfdffac, fclass),
    F(EPCF_TEXT, 256, epcfdffac, msbProductName), F(EPCF_RAW, 4, epcfdffac, msbFacilityCode),
    F(EPCF_TEXT, 256, epcfdffac, comment),
};

const epcfield evflags_fields[] = {
    F(EPCF_INT, 4, epcfdfevflags, type),  F(EPCF_INT, 4, epcfdfevflags, fac_num),
    F(EPCF_INT, 4, epcfdfevflags, count), F(EPCF_WORDS, 4 * EPC_EVENT_FLAGS, epcfdfevflags, flags),
};

// An entry takes 9 bytes on disk whatever padding the memory struct has, so encode and decode
// place its members one by one instead of copying the array.
const epcfield itflags_fields[] = {
    F(EPCF_INT, 4, epcfdfitflags, type),
    F(EPCF_INT, 4, epcfdfitflags, fac_num),
    F(EPCF_ITEMS, 9 * EPC_EVENT_FLAGS, epcfdfitflags, ev),
};

// Types 11 and 16 share this table. Their old forms end before the comment, after 74 of the 330
// bytes.
const epcfield eve_fields[] = {
    F(EPCF_INT, 4, epcfdfeve, type),           F(EPCF_INT, 4, epcfdfeve, fac_num),
    F(EPCF_INT, 4, epcfdfeve, eve_num),        F(EPCF_TEXT, 16, epcfdfeve, eve_name),
    F(EPCF_TEXT, 16, epcfdfeve, event_header), F(EPCF_TEXT, 30, epcfdfeve, table_name),
    F(EPCF_TEXT, 256, epcfdfeve, comment),
};

const epcfield item_fields[] = {
    F(EPCF_INT, 4, epcfdfitem, type),        F(EPCF_INT, 4, epcfdfitem, fac_num),
    F(EPCF_INT, 4, epcfdfitem, ite_num),     F(EPCF_INT, 4, epcfdfitem, ite_type),
    F(EPCF_INT, 4, epcfdfitem, ite_usage),   F(EPCF_TEXT, 16, epcfdfitem, ite_name),
    F(EPCF_TEXT, 16, epcfdfitem, ite_header), F(EPCF_INT, 4, epcfdfitem, ite_width),
    F(EPCF_INT, 4, epcfdfitem, ite_size),    F(EPCF_INT, 4, epcfdfitem, ite_char),
    F(EPCF_TEXT, 256, epcfdfitem, comment),
};

// Types 13, 14 and 15 share this table and differ only in the type number, which is why epccdfread
// has to preserve that number.
const epcfield eite_fields[] = {
    F(EPCF_INT, 4, epcfdfeite, type),    F(EPCF_INT, 4, epcfdfeite, fac_num),
    F(EPCF_INT, 4, epcfdfeite, eve_num), F(EPCF_INT, 4, epcfdfeite, ite_num),
    F(EPCF_INT, 4, epcfdfeite, ite_position),
};

const epcfield procend_fields[] = {
    F(EPCF_INT, 4, epccdfprocend, type), F(EPCF_INT, 4, epccdfprocend, epid),
    F(EPCF_INT, 4, epccdfprocend, time), F(EPCF_INT, 4, epccdfprocend, usec),
};

#undef F

// The field count is computed from the array, so it follows when an entry is added. The argument
// must be the array itself, since a pointer would give a wrong count.
#define L(type, current, old, fields) {type, current, old, fields, sizeof fields / sizeof fields[0]}

// Indexed by the in-memory type; type 5 has no layout.
const epcreclayout layouts[] = {
    L(0, 0, 0, version_fields),   L(1, 1, 0, col_fields),       L(2, 2, 0, ffac_fields),
    L(3, 3, 0, prores_fields),    L(4, 4, 0, regid_fields),     {5, 5, 0, nullptr, 0},
    L(6, 6, 0, process_fields),   L(7, 7, 0, facregid_fields),  L(8, 18, 8, fac_fields),
    L(9, 9, 0, evflags_fields),   L(10, 10, 0, itflags_fields), L(11, 21, 11, eve_fields),
    L(12, 22, 12, item_fields),   L(13, 13, 0, eite_fields),    L(14, 14, 0, eite_fields),
    L(15, 15, 0, eite_fields),    L(16, 26, 16, eve_fields),    L(17, 17, 0, procend_fields),
};

#undef L

}  // namespace

// This checks the number of rows, not their order. epccdflayout indexes by type, so each row must
// also stand at the position of its own type.
static_assert(sizeof layouts / sizeof layouts[0] == EPC_LAST_BASE_TYPE + 1, "a layout per type");

// The range test comes first so that the row is looked at only when it exists. Type 5 has a row,
// but its null fields make the answer null as well.
extern "C" const epcreclayout *epccdflayout(uint32_t type) {
  if (type > EPC_LAST_BASE_TYPE || layouts[type].fields == nullptr) return nullptr;
  return &layouts[type];
}

// Disk numbers are not row positions, so the rows are searched. Disk type 18 finds row 8 as
// current, and 8 finds the same row with old set. An unknown number leaves *lay null and *old
// false.
extern "C" void epcdisk_type(uint32_t disktype, const epcreclayout **lay, bool *old) {
  *lay = nullptr;
  *old = false;
  // No disk number occurs twice among the current and old columns, so the order of the rows does
  // not affect the result. A new number has to keep it that way.
  for (const epcreclayout &l : layouts) {
    // Row 5 carries the number 5 but no fields; skipping it makes disk type 5 unknown instead of
    // returning an empty layout.
    if (l.fields == nullptr) continue;
    if (l.current == disktype) {
      *lay = &l;
      return;
    }
    // Zero in old stands for no older form. Disk type 0 has already matched row 0 by its current
    // number.
    if (l.old != 0 && l.old == disktype) {
      *lay = &l;
      *old = true;
      return;
    }
  }
}

// Passing one field fewer than the layout has gives the size of its old form. nfields is not
// checked against the layout, so it must not exceed lay->nfields. For type 2 both fields give 4 +
// 256 = 260.
extern "C" uint32_t epclayout_size(const epcreclayout *lay, uint32_t nfields) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < nfields; ++i) n += lay->fields[i].disk;
  return n;
}
