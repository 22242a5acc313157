// Describe trees: the nodes a describe handle holds for a table, view,
// procedure or function, built from a select-list describe or from the
// procedure describe's argument arrays.
#ifndef MORVEX_CALLIF_DESCRIBE_DESCRIBE_TREES_H
#define MORVEX_CALLIF_DESCRIBE_DESCRIBE_TREES_H

#include <stdint.h>

#include "callif/handles/handle_records.h"

// Node kinds of a describe tree (the header's type).
enum {
  KPCDS_TABLE = 1,
  KPCDS_VIEW = 2,
  KPCDS_PROC = 3,
  KPCDS_FUNC = 4,
  KPCDS_PKG = 5,
  KPCDS_TYPE = 6,
  KPCDS_SYN = 7,
  KPCDS_SEQ = 8,
  KPCDS_COL = 9,
  KPCDS_ARG = 10,
  KPCDS_LIST = 11,
  KPCDS_LAST = 16,
};

// List kinds. Lists of columns, procedure arguments, type attributes and
// type methods leave slot 0 unused; a function's and a result-bearing
// method's put the return value there.
enum {
  KPCDSL_COLUMNS = 1,
  KPCDSL_PROC_ARGS = 2,
  KPCDSL_FUNC_ARGS = 3,
  KPCDSL_TYPE_ATTRS = 5,
  KPCDSL_TYPE_METHODS = 6,
  KPCDSL_METHOD_ARGS = 8,
};

// Errors of describing.
enum {
  KPUDS_E_NOREF = 22804,   // a REF asked of a node without one
  KPUDS_E_ATTR = 24328,    // attribute not defined for the node kind
  KPUDS_E_POS = 24334,     // position out of range
  KPUDS_E_PARMTYPE = 24337,  // parameter get on an unsupported handle type
  KPUDS_E_COLEVEL = 24315,  // component set on a complex object with a level
};

// The length of one argument name slot of the procedure describe.
#define KPUDS_NAME_SLOT 30

#ifdef __cplusplus
extern "C" {
#endif

// Builds a table (is_table) or view tree of count columns from their
// descriptions in the describe handle's heap: 0, or -1 with 1019.
int32_t kpuds_DescTable(kpdDsc *dsc, kpdErr *errhp, const udsdef *cols, uint32_t count, int is_table,
                        kpcds **root);
// Builds a procedure (is_proc) or function tree from the procedure
// describe's arrays of count arguments; names sit in 30-byte slots. A
// function's argument 0 is its return value. 0, or -1 with 1019.
int32_t kpuds_DescProc(kpdDsc *dsc, kpdErr *errhp, const char *name, uint32_t namel, const int16_t *overload,
                       const int16_t *position, const int16_t *level, const char *names, const uint16_t *namels,
                       const int16_t *types, const uint8_t *defaults, const uint8_t *modes, const int32_t *sizes,
                       const int16_t *precisions, const int16_t *scales, const uint8_t *radixes, const int32_t *spare,
                       uint32_t count, int is_proc, kpcds **root);

#ifdef __cplusplus
}
#endif

// Whether a list of this kind leaves slot 0 unused.
inline bool kpuds_list_from_one(uint8_t kind) {
  return kind == KPCDSL_COLUMNS || kind == KPCDSL_PROC_ARGS || kind == KPCDSL_TYPE_ATTRS ||
         kind == KPCDSL_TYPE_METHODS || kind == 7;
}

#endif  // MORVEX_CALLIF_DESCRIBE_DESCRIBE_TREES_H
