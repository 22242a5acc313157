// Definition and version records: one table of field layouts per record
// type drives both directions, so that what is written is what is read.
#include <stddef.h>

#include "trace/files/collection_files.h"
#include "trace/files/definition_layouts.h"

namespace {

// Big-endian integers of definition records.
void put_be(uint8_t *p, uint32_t v, uint32_t n) {
  // The highest byte goes first: v = 0x0102 with n = 2 shifts by 8 and then 0, storing 01 02. Bits
  // beyond n bytes are dropped, and n may be at most 4 for the shift to be valid.
  for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}
uint32_t get_be(const uint8_t *p, uint32_t n) {
  uint32_t v = 0;
  // Each step moves the earlier bytes up by eight bits, so 01 02 gives 0x0102. This undoes put_be.
  for (uint32_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// An integer field of n bytes in memory.
uint32_t mem_int(const uint8_t *m, uint32_t n) {
  // The value is read in the machine's own byte order; put_be then turns it into disk order. A
  // width other than 1 or 2 is taken as 4 bytes.
  if (n == 1) return m[0];
  if (n == 2) {
    uint16_t v;
    memcpy(&v, m, sizeof v);
    return v;
  }
  uint32_t v;
  memcpy(&v, m, sizeof v);
  return v;
}
void set_mem_int(uint8_t *m, uint32_t n, uint32_t v) {
  if (n == 1) {
    m[0] = static_cast<uint8_t>(v);
  } else if (n == 2) {
    const uint16_t s = static_cast<uint16_t>(v);
    memcpy(m, &s, sizeof s);
  } else {
    memcpy(m, &v, sizeof v);
  }
}

// The 11 bytes are the year at 0 and 1, five single bytes at 2 to 6 and the milliseconds at 7 to
// 10. decode_date must use the same positions.
void encode_date(uint8_t *d, const epcrecdate *t) {
  put_be(d, t->year, 2);
  d[2] = t->month;
  d[3] = t->day;
  d[4] = t->hour;
  d[5] = t->minute;
  d[6] = t->second;
  put_be(d + 7, t->msec, 4);
}
void decode_date(const uint8_t *d, epcrecdate *t) {
  t->year = static_cast<uint16_t>(get_be(d, 2));
  t->month = d[2];
  t->day = d[3];
  t->hour = d[4];
  t->minute = d[5];
  t->second = d[6];
  t->msec = get_be(d + 7, 4);
}

// Encodes the fields of a layout from memory into disk bytes.
void encode(const epcreclayout *lay, const uint8_t *mem, uint8_t *disk, uint32_t nfields) {
  // The disk pointer moves on field by field while the memory address is taken from the start of
  // the record each time, so members may lie in memory in another order than on disk.
  for (uint32_t i = 0; i < nfields; ++i) {
    const epcfield &f = lay->fields[i];
    const uint8_t *m = mem + f.mem;
    switch (f.kind) {
      case EPCF_INT:
        put_be(disk, mem_int(m, f.disk), f.disk);
        break;
      case EPCF_RAW:
        memcpy(disk, m, f.disk);
        break;
      case EPCF_TEXT:
        // Only the text before its terminator is copied, so the rest of the field keeps what the
        // buffer held. The caller must have zeroed it. A text that fills the field is stored
        // without a terminator.
        memcpy(disk, m, strnlen(reinterpret_cast<const char *>(m), f.disk));
        break;
      case EPCF_DATE:
        encode_date(disk, reinterpret_cast<const epcrecdate *>(m));
        break;
      case EPCF_WORDS: {
        const uint32_t *w = reinterpret_cast<const uint32_t *>(m);
        for (uint32_t k = 0; k < EPC_EVENT_FLAGS; ++k) put_be(disk + 4 * k, w[k], 4);
        break;
      }
      case EPCF_ITEMS: {
        const epcfdfitem1 *e = reinterpret_cast<const epcfdfitem1 *>(m);
        // Entry k starts at byte 9 * k: two words of 4 bytes, then one byte at offset 8. Entry 2
        // therefore covers bytes 18 to 26.
        for (uint32_t k = 0; k < EPC_EVENT_FLAGS; ++k) {
          put_be(disk + 9 * k, e[k].resource_mask, 4);
          put_be(disk + 9 * k + 4, e[k].cf_mask, 4);
          disk[9 * k + 8] = e[k].fac_items;
        }
        break;
      }
    }
    disk += f.disk;
  }
}

// Mirrors encode and must change together with it. Fields from nfields on are left as they are in
// memory, which is how an old record arrives without its comment.
void decode(const epcreclayout *lay, const uint8_t *disk, uint8_t *mem, uint32_t nfields) {
  for (uint32_t i = 0; i < nfields; ++i) {
    const epcfield &f = lay->fields[i];
    uint8_t *m = mem + f.mem;
    switch (f.kind) {
      case EPCF_INT:
        set_mem_int(m, f.disk, get_be(disk, f.disk));
        break;
      case EPCF_RAW:
        memcpy(m, disk, f.disk);
        break;
      case EPCF_TEXT:
        // The memory field has room for the terminator, which the
        // zeroed record already holds.
        memcpy(m, disk, f.disk);
        // A text that fills its field has no zero on disk, so a 256-byte text is ended here at
        // index 256.
        m[f.disk] = 0;
        break;
      case EPCF_DATE:
        decode_date(disk, reinterpret_cast<epcrecdate *>(m));
        break;
      case EPCF_WORDS: {
        uint32_t *w = reinterpret_cast<uint32_t *>(m);
        for (uint32_t k = 0; k < EPC_EVENT_FLAGS; ++k) w[k] = get_be(disk + 4 * k, 4);
        break;
      }
      case EPCF_ITEMS: {
        epcfdfitem1 *e = reinterpret_cast<epcfdfitem1 *>(m);
        for (uint32_t k = 0; k < EPC_EVENT_FLAGS; ++k) {
          e[k].resource_mask = get_be(disk + 9 * k, 4);
          e[k].cf_mask = get_be(disk + 9 * k + 4, 4);
          e[k].fac_items = disk[9 * k + 8];
        }
        break;
      }
    }
    disk += f.disk;
  }
}

// Event flags keep words 0 to the count (at most 128); the rest are zero.
void clamp_event_flags(epcfdfevflags *ef) {
  // The limit is applied before the loop because the count may come from a file: 0xFFFFFFFF plus 1
  // would wrap to 0 and clear every word. With a count of 3, words 0 to 3 stay and clearing starts
  // at 4.
  if (ef->count > EPC_EVENT_COUNT_MAX) ef->count = EPC_EVENT_COUNT_MAX;
  for (uint32_t k = ef->count + 1; k < EPC_EVENT_FLAGS; ++k) ef->flags[k] = 0;
}

}  // namespace

// Gives the size of the current form, not the old one. The 0 for a type without a layout is what
// makes epccdfwrite refuse it.
extern "C" uint32_t epccdfsize(uint32_t type) {
  const epcreclayout *lay = epccdflayout(type);
  return lay == nullptr ? 0 : epclayout_size(lay, lay->nfields);
}

// The version record is built zeroed and goes out through epccdfwrite like any other record.
// Without options the flag is 1.
extern "C" int32_t epcverwrite(sepcfile *fh, const epcveropts *opts) {
  epccdfrec rec{};
  rec.ver.type = EPC_VERSION_REC;
  rec.ver.endian_val = EPC_ENDIAN_VAL;
  rec.ver.file_version = EPC_FILE_VERSION;
  memcpy(rec.ver.epc_version, EPC_VERSION_TEXT, sizeof EPC_VERSION_TEXT);
  char login[SEPC_LOGIN_SIZE];
  sepcoget_login(login);
  memcpy(rec.ver.created_by, login, sizeof login);
  rec.ver.flag = opts != nullptr ? opts->flag : 1;
  const int32_t rc = epccdfwrite(&rec, fh);
  // Only the general write failure is renamed for the version record; other statuses, such as lack
  // of memory, pass through.
  return rc == EPCF_ST_CDF_WRITE ? EPCF_ST_VERSION : rc;
}

// Every failure gives null, with no way to tell a short read from a wrong type or lack of memory.
// The bytes read stay consumed from the file even then.
extern "C" epcverrec *epcverread(sepcfile **fh) {
  if (fh == nullptr || *fh == nullptr) return nullptr;
  uint8_t disk[EPC_VERSION_SIZE];
  if (epcioread(disk, *fh, sizeof disk, nullptr) != 0) return nullptr;
  // The type word is tested before anything is allocated, so this exit has nothing to free.
  if (get_be(disk, 4) != 0) return nullptr;
  epcverrec *rec = static_cast<epcverrec *>(epcmem_alloc(sizeof(epcverrec)));
  if (rec == nullptr) return nullptr;
  const epcreclayout *lay = epccdflayout(EPC_VERSION_REC);
  decode(lay, disk, reinterpret_cast<uint8_t *>(rec), lay->nfields);
  return rec;
}

// Returns the bytes used, or 0 when the record is refused. All refusals happen before the first
// write, so buf is then unchanged.
extern "C" uint32_t epccdfencode(const epccdfrec *rec, uint8_t *buf, uint32_t room) {
  if (rec == nullptr) return 0;
  const uint32_t type = rec->type;
  const epcreclayout *lay =
      type == CDF_EVENTFLAGS || type > EPC_LAST_BASE_TYPE ? nullptr : epccdflayout(type);
  if (lay == nullptr) return 0;
  const uint32_t size = epclayout_size(lay, lay->nfields);
  if (size > room) return 0;
  // encode leaves the tail of short texts alone, so this zeroing is what pads them on disk.
  memset(buf, 0, size);
  const uint8_t *mem = reinterpret_cast<const uint8_t *>(rec);
  epcfdfevflags ef;
  if (type == FDF_EVENTFLAGS) {
    // The flags are clamped in a local copy because the caller's record is const. encode then
    // reads from that copy.
    ef = rec->evflags;
    clamp_event_flags(&ef);
    mem = reinterpret_cast<const uint8_t *>(&ef);
  }
  // This first stores the in-memory type, which the next step overwrites: a type 8 record ends up
  // marked 18.
  encode(lay, mem, buf, lay->nfields);
  // A type with an older layout goes to disk as its current number.
  put_be(buf, lay->old != 0 ? lay->current : type, 4);
  return size;
}

extern "C" int32_t epccdfwrite(const epccdfrec *rec, sepcfile *fh) {
  // A null record gets size 0, and the test below then stops before it reads rec->type.
  const uint32_t size = rec == nullptr ? 0 : epccdfsize(rec->type);
  if (size == 0 || rec->type == CDF_EVENTFLAGS || rec->type > EPC_LAST_BASE_TYPE)
    return EPCF_ST_CDF_WRITE;
  uint8_t *disk = static_cast<uint8_t *>(epcmem_alloc(size));
  if (disk == nullptr) return EPC_ST_NOMEM;
  epccdfencode(rec, disk, size);
  // The record is handed over as one element of size bytes, so a count of 1 is the only success.
  const int64_t n = sepcffwrite(disk, size, 1, fh);
  epcmem_free(disk);
  return n == 1 ? 0 : EPCF_ST_CDF_WRITE;
}

// Null means success, with the record in *out; otherwise a status vector comes back and *out is
// null. The type word is read first because it decides how many more bytes belong to the record.
extern "C" epcstatvec *epccdfread(sepcfile *fh, epccdfrec **out) {
  *out = nullptr;
  uint8_t word[4];
  int32_t rc = epcioread(word, fh, sizeof word, nullptr);
  // An end at the type word is the regular end of the records. The same status further down means
  // a record was cut off and becomes EPCF_ST_SHORT.
  if (rc == EPC_ST_END) return epcstat_new(EPC_ST_END);
  if (rc != 0) return epcstat_new(rc == EPC_ST_NOMEM ? rc : EPCF_ST_SHORT);
  const uint32_t disktype = get_be(word, 4);
  const epcreclayout *lay = nullptr;
  bool old = false;
  epcdisk_type(disktype, &lay, &old);
  if (lay == nullptr) return epcstat_new(EPCF_ST_BADTYPE);
  // An old record lacks the last field: disk type 11 has 74 bytes, of which 70 are still to be
  // read.
  const uint32_t nfields = old ? lay->nfields - 1 : lay->nfields;
  const uint32_t size = epclayout_size(lay, nfields);
  uint8_t *disk = static_cast<uint8_t *>(epcmem_alloc(size));
  epccdfrec *rec = static_cast<epccdfrec *>(epcmem_alloc(sizeof(epccdfrec)));
  if (disk == nullptr || rec == nullptr) {
    epcmem_free(disk);
    epcmem_free(rec);
    return epcstat_new(EPC_ST_NOMEM);
  }
  // The type word goes back in front so that the field positions used by decode count from the
  // start of the record.
  memcpy(disk, word, sizeof word);
  rc = epcioread(disk + 4, fh, size - 4, nullptr);
  if (rc != 0) {
    epcmem_free(disk);
    epcmem_free(rec);
    return epcstat_new(rc == EPC_ST_NOMEM ? rc : EPCF_ST_SHORT);
  }
  uint8_t *mem = reinterpret_cast<uint8_t *>(rec);
  decode(lay, disk, mem, nfields);
  epcmem_free(disk);
  // 18, 21, 26 and 22 read as their base types; 14 and 15 stay as they are.
  rec->type = old || disktype == lay->current ? lay->type : disktype;
  if (old) {
    // The comment is the last field of every layout that has an old form.
    const epcfield &c = lay->fields[lay->nfields - 1];
    memcpy(mem + c.mem, EPC_OLD_FORMAT, sizeof EPC_OLD_FORMAT);
  }
  // This comes after the type is settled and guards against a count in the file that is too large.
  if (rec->type == FDF_EVENTFLAGS) clamp_event_flags(&rec->evflags);
  *out = rec;
  return nullptr;
}
