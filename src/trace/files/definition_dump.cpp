// Printing a definition file: the reader's view of every record, as a
// person checking a collection reads it. Every text field printed is the
// in-memory copy, terminated within one byte past its size on disk, so no
// line reads past a field of a file that others may have written.
#include <stdio.h>
#include <time.h>

#include "trace/files/collection_files.h"

namespace {

// The seconds as a local date text.
const char *date_text(uint32_t secs, char *buf, size_t size) {
  // The unsigned seconds widen without a sign change where time_t has 64 bits, so values from
  // 2147483648 up still give dates after January 2038 and not ones before 1970.
  const time_t t = static_cast<time_t>(secs);
  struct tm tm;
  // Both failures end in an empty text: localtime_r gives null for a time it cannot convert, and
  // strftime returns 0 when the text does not fit, leaving the buffer's contents unspecified. The
  // caller can therefore print the result with %s unchecked, provided size is at least 1.
  if (localtime_r(&t, &tm) == nullptr || strftime(buf, size, "%a %b %e %H:%M:%S %Y", &tm) == 0)
    buf[0] = '\0';
  return buf;
}

// The numbers run together without padding or separators: 5 March 2024, 14:07:09 prints as
// 2024351479. The msec field is left out.
void print_date_fields(const char *name, const epcrecdate &d) {
  printf("%s:%d%d%d%d%d%d\n", name, d.year, d.month, d.day, d.hour, d.minute, d.second);
}

// Gives %d the int it expects. Values above 2147483647 come out negative, so 4294967295 prints as
// -1.
int print_int(uint32_t v) { return static_cast<int>(v); }

// Prints one record; the offset is where it started. Event flags set the
// count the next item flags record is printed to.
void print_record(const epccdfrec *r, long off, uint32_t *evcount) {
  // Shared by the cases that print a time. date_text returns this same buffer, so its call can
  // stand directly among the printf arguments.
  char when[64];
  // Every record in the union begins with its 32-bit type, so the type can be read before the
  // member is chosen.
  switch (r->type) {
    case EPC_VERSION_REC:
      printf("VERSION rec,type :%d\nendian_val :%d\nfile_version:%d\n", print_int(r->ver.type),
             print_int(r->ver.endian_val), print_int(r->ver.file_version));
      printf("epc_version:%s\ncreated by:%s\n", r->ver.epc_version, r->ver.created_by);
      break;
    case CDF_COL: {
      const epccdfcol &c = r->col;
      printf("CDF_COL rec, col_name:%s col_status:%d\n", c.col_name, print_int(c.col_status));
      print_date_fields("ns_time", c.ns_time);
      printf("e_time:%d%d%d%d%d%d\nsched_by:%s job_id:%d resubmit:%d\n", c.e_time.year,
             c.e_time.month, c.e_time.day, c.e_time.hour, c.e_time.minute, c.e_time.second,
             c.sched_by, print_int(c.job_id), print_int(c.resubmit));
      printf("maxcdf_filesize:%d\n", print_int(c.maxcdf_filesize));
      printf("ms_gran:%d\n", print_int(c.ms_gran));
      // A collection record directly behind the 35-byte version record shows 35 here; its
      // col_status lies 4 bytes on, past the type word, at EPC_CDF_STATUS_OFFSET (39).
      printf("col rec offset:%ld\n", off);
      break;
    }
    case CDF_FFACFIL:
      printf("CDF_FFACFIL rec, fac file:%s\n", r->ffac.path);
      printf("fdf file rec offset:%ld\n", off);
      break;
    case CDF_PRORES:
      printf("CDF_PRORES rec, proc_res:%s\n", r->prores.proc_res);
      break;
    case CDF_REGID:
      printf("CDF_REGID rec, regid:%s\n", r->regid.regid);
      printf("vendor: %d cf_num: %d  cf_val: %d  facnum: %d \n", print_int(r->regid.vendor),
             print_int(r->regid.cf_num), print_int(r->regid.cf_val), print_int(r->regid.facnum));
      printf("regid offset:%ld\n", off);
      break;
    case CDF_EVENTFLAGS:
      printf("CDF_EVENTFLAGS rec not formatted at this time\n");
      break;
    case CDF_PROCESS:
      printf("CDF_PROCESS rec, username:%s\n epid:%d\n", r->process.username,
             print_int(r->process.epid));
      printf("os_ver:%s\n nodename:%s\n", r->process.os_ver, r->process.nodename);
      printf("time:%s\n", date_text(r->process.time, when, sizeof when));
      break;
    case CDF_FAC_REGID: {
      const epccdffacregid &f = r->facregid;
      printf("CDF_FAC_REGID rec,vendor:%d fac_num:%d\n epid:%d\n", print_int(f.vendor),
             print_int(f.fac_num), print_int(f.epid));
      printf("fac_ver:%s\n regid:%s\n", f.fac_ver, f.regid);
      printf("cfnum: %d  cf_val: %d\n", print_int(f.cfnum), print_int(f.cf_val));
      printf("regid offset:%ld\n", off);
      printf("time:%s\n", date_text(f.time, when, sizeof when));
      break;
    }
    case FDF_FAC: {
      const epcfdffac &f = r->fac;
      printf("FDF_FAC rec, fac_name:%s\n fac_ver:%s\n", f.fac_name, f.fac_ver);
      printf(" class:%s\n fac_num:%d\n vendor:%d\n msbProductName:%s\n,msbFacilityCode:%s\n",
             f.fclass, print_int(f.fac_num), print_int(f.vendor), f.msbProductName,
             f.msbFacilityCode);
      printf(" comment: %s\n", f.comment);
      break;
    }
    case FDF_EVENTFLAGS:
      printf("FDF_EVENTFLAGS rec, fac_num:%d\n", print_int(r->evflags.fac_num));
      // Entries are indexed by event number, so the count itself is included: a count of 3 looks
      // at entries 0 to 3. The second bound keeps a larger count from the file inside the 257
      // entries.
      for (uint32_t i = 0; i <= r->evflags.count && i < EPC_EVENT_FLAGS; ++i)
        if (r->evflags.flags[i] == 1) printf(" eventflag[%d] = 1\n", print_int(i));
      printf("eventflags offset:%ld\n", off);
      *evcount = r->evflags.count;
      break;
    case FDF_ITEMFLAGS:
      printf("FDF_ITEMFLAGS rec, fac_num:%d\n", print_int(r->itflags.fac_num));
      // With no event flags record before it the count is still 0, and only entry 0 is printed.
      for (uint32_t i = 0; i <= *evcount && i < EPC_EVENT_FLAGS; ++i) {
        printf("Event %d: resource_mask:%d", print_int(i), print_int(r->itflags.ev[i].resource_mask));
        printf(" cf_mask:%d", print_int(r->itflags.ev[i].cf_mask));
        printf(" fac_items:%d\n", r->itflags.ev[i].fac_items);
      }
      printf("itemflags offset:%ld\n", off);
      break;
    // Both types share one layout and one heading, so the output does not tell them apart.
    case FDF_EVE:
    case FDF_EVE2:
      printf("FDF_EVE rec, eve_name:%s\n eve_num:%d\n", r->eve.eve_name, print_int(r->eve.eve_num));
      printf("fac_num:%d\n event_header:%s\n", print_int(r->eve.fac_num), r->eve.event_header);
      printf("table_name: %s\n", r->eve.table_name);
      printf("comment: %s\n", r->eve.comment);
      break;
    case FDF_ITEM: {
      const epcfdfitem &i = r->item;
      printf("FDF_ITEM rec, ite_name:%s\n ite_num:%d\n", i.ite_name, print_int(i.ite_num));
      printf("fac_num:%d\n ite_header:%s\n", print_int(i.fac_num), i.ite_header);
      printf("ite_type:%d\n ite_usage:%d\n", print_int(i.ite_type), print_int(i.ite_usage));
      printf("ite_width:%d\n ite_size:%d\n ite_char:%d\n", print_int(i.ite_width),
             print_int(i.ite_size), print_int(i.ite_char));
      printf("comment: %s\n", i.comment);
      break;
    }
    // The three types share a layout; the printed type number distinguishes them.
    case 13:
    case 14:
    case 15:
      printf("FDF_EITE rec, type: %d\nfac_num:%d\n eve_num:%d\n", print_int(r->type),
             print_int(r->eite.fac_num), print_int(r->eite.eve_num));
      printf("ite_num:%d\n ite_position:%d\n", print_int(r->eite.ite_num),
             print_int(r->eite.ite_position));
      break;
    case CDF_PROCESS_END:
      printf("CDF_PROCESS_END rec, epid:%d\n", print_int(r->procend.epid));
      printf("time:%s\n", date_text(r->procend.time, when, sizeof when));
      break;
    default:
      break;
  }
}

}  // namespace

// Reads record by record until epccdfread returns a status vector, the version record being
// handled like the others. A file that cannot be opened prints nothing.
extern "C" void epccdfdump(const char *path) {
  sepcfile *fh = sepcffopen(path, SEPCF_READ);
  if (fh == nullptr) return;
  // Lives outside the loop because an event flags record sets it for a later item flags record.
  uint32_t evcount = 0;
  for (;;) {
    // Taken before the read moves the position: it is the offset printed with the record and the
    // place to return to for an unknown type.
    const int64_t start = sepcffoffset(fh);
    epccdfrec *rec = nullptr;
    epcstatvec *sv = epccdfread(fh, &rec);
    if (sv != nullptr) {
      // A type without a layout ends the printing with its number.
      uint8_t word[4];
      // Only an unknown type is reported; the end of the file, a record cut short or lack of
      // memory ends the loop silently. The read has moved on, so the type word is fetched again
      // from the record's start.
      if (epcstat_first(sv) == EPCF_ST_BADTYPE && sepcffseek(fh, start, SEPCF_SET) == 0 &&
          sepcffread(word, sizeof word, 1, fh) == 1)
        printf("Bad record found, record type:%d\n",
               print_int(uint32_t{word[0]} << 24 | uint32_t{word[1]} << 16 |
                         uint32_t{word[2]} << 8 | word[3]));
      epcstat_free(sv);
      break;
    }
    const long off = static_cast<long>(start);
    print_record(rec, off, &evcount);
    // Each record is a separate allocation owned by this loop, so it is released before the next
    // read.
    epcmem_free(rec);
  }
  fflush(stdout);
  sepcffclose(fh);
}
