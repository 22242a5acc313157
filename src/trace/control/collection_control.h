// Collection control: scheduling a collection (finding or creating its
// record in collect.dat and its two files), writing its definition file
// and reading it back into the collection record, admitting a facility
// (process and registration-id restrictions), and the public calls
// `epc_collect`, `epc_cancel`, `epc_flush` and `epc_bind`.
//
// Scheduling, admission and cancellation change shared collect.dat records
// in place without locks, like the registries they use.
#ifndef MORVEX_TRACE_CONTROL_COLLECTION_CONTROL_H
#define MORVEX_TRACE_CONTROL_COLLECTION_CONTROL_H

#include "trace/files/collection_files.h"
#include "trace/process/process_block.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  EPCCC_ST_CDF_ADMIT = 1,    // definition file not opened during admission
  EPCCC_ST_ACTIVE = 62,      // a collection of that name and kind is active
  EPCCC_ST_ORDER = 63,       // definition records out of order, of an unknown type, or too many
  EPCCC_ST_SEEK = 68,
  EPCCC_ST_READRES = 109,    // reading definition records failed
  EPCCC_ST_EXISTS = 116,     // a collection of that name and kind exists
  EPCCC_ST_NOCDF = 184,      // no definition file to fill from
  EPCCC_ST_INCOMPLETE = 319, // request without name, data path, definition path or facility file
  EPCCC_ST_KIND2_EXISTS = 352,
};

// Admission results.
enum { EPCCC_REFUSED = 0, EPCCC_ADMITTED = 1, EPCCC_ALREADY = 2 };

// A collect request.
typedef struct epccolreq {
  uint32_t jobid;                   // 0 from epc_collect
  uint32_t kind;                    // 1 from epc_collect
  const char *cdfpath;              // definition file path
  epccdfrec **facfiles;             // facility-file records (type 2), null-terminated
  epccdfrec **more1, **more2;       // further records written after them, null-terminated or none
  uint32_t maxsize;                 // maximum data file size, 0 for none
  char name[EPCCOL_NAME_SIZE];      // collection name, terminated
  char datpath[EPCCOL_PATH_SIZE];   // data file path, terminated
  char login[SEPC_LOGIN_SIZE];      // requesting process's login, not terminated when 8 long
  uint8_t resubmit;
} epccolreq;

// Finds or creates the collection of the request with its files: the open
// definition and data files and the collection id come back.
epcstatvec *epccol_sched(epccolreq *req, sepcfile **cdf, sepcfile **dat, epcregctx *col,
                         epcregctx *fac, epcridctx *rid, uint32_t *colid);
// Opens the definition file when it lists every facility file of the
// request, with the data file; otherwise creates and writes both afresh.
epcstatvec *epccccdf_open_or_create(epccolreq *req, sepcfile **cdf, sepcfile **dat);
// Writes the definition file's records after its version record. A failure
// closes the file (and forgets it).
epcstatvec *epcccpopulate_cdf(epccolreq *req, sepcfile **cdf);
// Fills a 1100-byte collection record image from the definition file,
// adding the event and item flags records of each facility to collect.dat.
epcstatvec *epccolfill(epccolreq *req, uint8_t *image, sepcfile **cdf, epcregctx *col);
// Admits the facility of *handle to the collection: the result (0, 1, 2),
// its entry index in the collection, the collection's registration-id and
// process restriction records read (epcmem_free), and the filter flag.
epcstatvec *epcccfaccollect(uint32_t *handle, uint32_t colid, epcregctx *col, epcridctx *rid,
                             sepcfile **cdf, int32_t *result, uint32_t *index, epcregctx *fac,
                             uint8_t **regids, uint8_t **prores, uint32_t *filter,
                             int32_t noattach);
// Reads count definition records from offset, keeping size bytes of each in
// memory form, into an allocated list.
epcstatvec *epcutreadres(uint8_t **list, sepcfile *cdf, uint32_t count, uint32_t offset,
                         uint32_t size);
// The base name of a collection: after the last "/", cut at the last ".".
// dest holds size bytes; the name is cut to fit.
char *epccccopy_col_name(char *dest, size_t size, const char *name);

// Public calls.
int32_t epc_collect(uint32_t version, uint32_t prodid, uint32_t facnum, const char *factext,
                    const uint32_t *enable, const char *colname, const char *fdfpath,
                    uint32_t *output, uint32_t maxsize, uint32_t *handle);
int32_t epc_cancel(uint32_t version, uint32_t w1, uint32_t w2, uint32_t w3, const char *colname,
                   uint32_t *output, uint32_t *handle);
int32_t epc_flush(uint32_t version);
int32_t epc_bind(void);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_CONTROL_COLLECTION_CONTROL_H
