// Describe trees for a version-7 server, which has no describe-by-name:
// a table or view is the select-list describe of all its columns, and a
// procedure or function the argument arrays of the procedure describe.
//
// Every node, list and name lives in the describe handle's heap after its
// mark, so the next describe of the handle (or its free) drops them all.
#include "callif/describe/describe_trees.h"

#include <string.h>

#include "callif/errors/error_handles.h"
#include "callif/heaps/heaps.h"

namespace {

// The builders below allocate every block through this handle's general header, so a tree has a
// single owner and no builder frees anything. Each one makes the root node, then a list node with
// its slot array, then hooks the list into the root's table, view, procedure or function record,
// and last fills the slots one by one. The caller's root pointer is written once the whole tree
// stands.
kpdGH *owner(kpdDsc *dsc) { return &dsc->Gen_kpdDsc.Gen_kpdGHH.Gen_kpdGHM; }

// Blocks of the describe handle, cleared; null when the heap is out.
template <typename T>
T *node_alloc(kpdDsc *dsc, const char *comment, size_t n = 1) {
  // The zeroing matters to the callers: fields they leave unset must read as null or 0.
  return static_cast<T *>(kpuhhalo(owner(dsc), sizeof(T) * n, comment));
}

// A copy of a name with a terminating zero byte; an empty name is kept as
// no name at all.
char *copy_name(kpdDsc *dsc, const char *name, size_t len, const char *comment, bool *failed) {
  // No name leaves *failed alone, which is how a caller tells this null from the one for an
  // exhausted heap.
  if (name == nullptr || len == 0) return nullptr;
  char *p = static_cast<char *>(kpuhhalo(owner(dsc), len + 1, comment));
  // The flag is only ever raised here, so a caller can pass the same one to several copies and
  // test it once afterwards.
  if (p == nullptr) {
    *failed = true;
    return nullptr;
  }
  // Only len bytes are copied; the terminator is the last byte of the cleared block of len + 1.
  memcpy(p, name, len);
  return p;
}

// A node with its header of the given kind.
kpcds *new_node(kpdDsc *dsc, uint8_t kind, const char *comment, const char *hdr_comment) {
  kpcds *n = node_alloc<kpcds>(dsc, comment);
  if (n == nullptr) return nullptr;
  n->header_kpcds = node_alloc<kpcdsh>(dsc, hdr_comment);
  // The node already allocated is not freed here; it stays in the handle's heap until that is
  // dropped.
  if (n->header_kpcds == nullptr) return nullptr;
  n->headerl_kpcds = 1;
  n->header_kpcds->type_kpcdsh = kind;
  return n;
}

// A list node of `slots` slots, each slot a node of its own with a header
// of `elem_kind` (slot 0 stays empty unless `from_zero`).
kpcds *new_list(kpdDsc *dsc, uint8_t list_kind, uint16_t slots, const char *const comments[4]) {
  // The node, its list record and the slot array are made in that order, and the first one that
  // fails ends the build with null.
  kpcds *lst = new_node(dsc, KPCDS_LIST, comments[0], comments[1]);
  if (lst == nullptr) return nullptr;
  lst->list_kpcds = node_alloc<kpcdsl>(dsc, comments[2]);
  if (lst->list_kpcds == nullptr) return nullptr;
  lst->listl_kpcds = 1;
  lst->list_kpcds->type_kpcdsl = list_kind;
  // This counts slots, not entries, and includes an unused slot 0. kpugparm refuses any position
  // at or above it: three columns give 4, so positions 1 to 3 pass.
  lst->list_kpcds->num_kpcdsl = slots;
  // The slots are nodes stored by value and still have null headers; the build loops give a header
  // to each slot they use.
  lst->list_kpcds->array_kpcdsl = node_alloc<kpcds>(dsc, comments[3], slots);
  if (lst->list_kpcds->array_kpcdsl == nullptr) return nullptr;
  return lst;
}

int32_t no_memory(kpdErr *errhp) {
  if (errhp != nullptr) kpusebf(errhp, KPU_E_NOMEM, 0);
  return KPU_ERROR;
}

}  // namespace

// Root and list are built first and joined in the branch for the kind; the loop then turns each
// description into a column node.
extern "C" int32_t kpuds_DescTable(kpdDsc *dsc, kpdErr *errhp, const udsdef *cols, uint32_t count, int is_table,
                                   kpcds **root) {
  // The limit keeps count + 1 within the 16-bit slot count: 65534 columns need 65535 slots. Null
  // cols is accepted only with a count of 0.
  if (dsc == nullptr || root == nullptr || (count != 0 && cols == nullptr) || count > 0xfffeu)
    return KPU_INVALID_HANDLE;
  *root = nullptr;
  // *root is null from here until the last column is filled, so a failure midway hands out no
  // partial tree.
  kpcds *r = new_node(dsc, is_table ? KPCDS_TABLE : KPCDS_VIEW, "kpuds_DescTable: parmp alloc", "parmp header");
  if (r == nullptr) return no_memory(errhp);
  static const char *const list_comments[4] = {"collst alloc", "collst header", "collst list alloc", "colarr alloc"};
  kpcds *lst = new_list(dsc, KPCDSL_COLUMNS, static_cast<uint16_t>(count + 1), list_comments);
  if (lst == nullptr) return no_memory(errhp);
  if (is_table) {
    r->table_kpcds = node_alloc<kpcdst>(dsc, "kpcdst alloc");
    if (r->table_kpcds == nullptr) return no_memory(errhp);
    r->tablel_kpcds = 1;
    r->table_kpcds->collst_kpcdst = lst;
    r->table_kpcds->collstl_kpcdst = 1;
    // The column count leaves out slot 0, so it is one less than the list's slot count.
    r->table_kpcds->num_cols_kpcdst = static_cast<uint16_t>(count);
  } else {
    r->view_kpcds = node_alloc<kpcdsv>(dsc, "kpcdsv alloc");
    if (r->view_kpcds == nullptr) return no_memory(errhp);
    r->viewl_kpcds = 1;
    r->view_kpcds->collst_kpcdsv = lst;
    r->view_kpcds->collstl_kpcdsv = 1;
    r->view_kpcds->num_cols_kpcdsv = static_cast<uint16_t>(count);
  }
  kpcds *arr = lst->list_kpcds->array_kpcdsl;
  for (uint32_t i = 0; i < count; i++) {
    // Description 0 goes to slot 1, matching positions that start at 1.
    kpcds *n = &arr[i + 1];
    const udsdef &u = cols[i];
    n->header_kpcds = node_alloc<kpcdsh>(dsc, "colarr hdr alloc");
    kpcdsc *c = node_alloc<kpcdsc>(dsc, "colarr column alloc");
    // Both allocations are tested before either is written through.
    if (n->header_kpcds == nullptr || c == nullptr) return no_memory(errhp);
    n->headerl_kpcds = 1;
    n->header_kpcds->type_kpcdsh = KPCDS_COL;
    n->column_kpcds = c;
    n->coll_kpcds = 1;
    c->size_kpcdsc = static_cast<uint16_t>(u.udsoac.oacmxl);
    c->dty_kpcdsc = u.udsoac.oacdty;
    bool failed = false;
    c->name_kpcdsc = copy_name(dsc, u.udscolnm, u.udscolnl, "colarr name", &failed);
    // The length follows the copied pointer, so a column without a name has null and 0 together.
    c->namel_kpcdsc = c->name_kpcdsc != nullptr ? u.udscolnl : 0;
    c->precision_kpcdsc = u.udsoac.oacpre;
    c->scale_kpcdsc = u.udsoac.oacscl;
    c->isnull_kpcdsc = u.udsnul;
    c->typsch_kpcdsc = copy_name(dsc, u.udssnm, u.udssnl, "colarr type schema", &failed);
    c->typschl_kpcdsc = c->typsch_kpcdsc != nullptr ? static_cast<uint16_t>(u.udssnl) : 0;
    c->typnm_kpcdsc = copy_name(dsc, u.udstnm, u.udstnl, "colarr type name", &failed);
    c->typnml_kpcdsc = c->typnm_kpcdsc != nullptr ? static_cast<uint16_t>(u.udstnl) : 0;
    c->charsetid_kpcdsc = u.udsoac.oaccsi;
    c->charsetform_kpcdsc = u.udsoac.oaccsfrm;
    // One test covers the name, type schema and type name copies above.
    if (failed) return no_memory(errhp);
  }
  *root = r;
  return KPU_SUCCESS;
}

// Works like kpuds_DescTable, but reads parallel arrays in which index i describes one argument
// throughout. The unnamed array parameter is not read.
extern "C" int32_t kpuds_DescProc(kpdDsc *dsc, kpdErr *errhp, const char *name, uint32_t namel,
                                  const int16_t *overload, const int16_t *position, const int16_t *level,
                                  const char *names, const uint16_t *namels, const int16_t *types,
                                  const uint8_t *defaults, const uint8_t *modes, const int32_t *sizes,
                                  const int16_t *precisions, const int16_t *scales, const uint8_t *radixes,
                                  const int32_t *, uint32_t count, int is_proc, kpcds **root) {
  if (dsc == nullptr || root == nullptr || count > 0xfffeu) return KPU_INVALID_HANDLE;
  // With no arguments the arrays may all be null, since neither the loop nor the overload lookup
  // touches them.
  if (count != 0 && (overload == nullptr || position == nullptr || level == nullptr || names == nullptr ||
                     namels == nullptr || types == nullptr || defaults == nullptr || modes == nullptr ||
                     sizes == nullptr || precisions == nullptr || scales == nullptr || radixes == nullptr))
    return KPU_INVALID_HANDLE;
  *root = nullptr;
  kpcds *r = new_node(dsc, is_proc ? KPCDS_PROC : KPCDS_FUNC, "kpuds_DescProc: parmp alloc", "parmp header");
  if (r == nullptr) return no_memory(errhp);
  // A procedure's arguments start at slot 1; a function's return value is
  // its argument 0 and takes slot 0.
  const uint16_t slots = static_cast<uint16_t>(is_proc ? count + 1 : count);
  static const char *const list_comments[4] = {"arglist", "arglst header", "arglst list alloc", "argarr alloc"};
  // The list kind must agree with the slot layout, because kpuds_list_from_one derives the first
  // valid position from it. Three entries give a procedure 4 slots and positions 1 to 3, a
  // function 3 slots and positions 0 to 2.
  kpcds *lst = new_list(dsc, is_proc ? KPCDSL_PROC_ARGS : KPCDSL_FUNC_ARGS, slots, list_comments);
  if (lst == nullptr) return no_memory(errhp);
  bool failed = false;
  // The overload number of the whole routine is taken from its first entry, or is 0 without
  // arguments.
  const uint16_t first_overload = count != 0 ? static_cast<uint16_t>(overload[0]) : 0;
  if (is_proc) {
    r->proc_kpcds = node_alloc<kpcdsp>(dsc, "kpcdsp alloc");
    if (r->proc_kpcds == nullptr) return no_memory(errhp);
    r->procl_kpcds = 1;
    r->proc_kpcds->name_kpcdsp = copy_name(dsc, name, namel, "proc name", &failed);
    r->proc_kpcds->namel_kpcdsp = r->proc_kpcds->name_kpcdsp != nullptr ? static_cast<uint16_t>(namel) : 0;
    r->proc_kpcds->ovl_kpcdsp = first_overload;
    r->proc_kpcds->arglist_kpcdsp = lst;
    r->proc_kpcds->arglistl_kpcdsp = 1;
  } else {
    r->func_kpcds = node_alloc<kpcdsf>(dsc, "kpcdsf alloc");
    if (r->func_kpcds == nullptr) return no_memory(errhp);
    r->funcl_kpcds = 1;
    r->func_kpcds->name_kpcdsf = copy_name(dsc, name, namel, "func name", &failed);
    r->func_kpcds->namel_kpcdsf = r->func_kpcds->name_kpcdsf != nullptr ? static_cast<uint16_t>(namel) : 0;
    r->func_kpcds->ovl_kpcdsf = first_overload;
    r->func_kpcds->arglist_kpcdsf = lst;
    r->func_kpcds->arglistl_kpcdsf = 1;
  }
  // Catches a failed copy of the routine name from either branch.
  if (failed) return no_memory(errhp);
  kpcds *arr = lst->list_kpcds->array_kpcdsl;
  for (uint32_t i = 0; i < count; i++) {
    // Entry 0 lands in slot 1 for a procedure and in slot 0 for a function.
    kpcds *n = &arr[is_proc ? i + 1 : i];
    n->header_kpcds = node_alloc<kpcdsh>(dsc, "argarr hdr alloc");
    kpcdsa *a = node_alloc<kpcdsa>(dsc, "argument alloc");
    if (n->header_kpcds == nullptr || a == nullptr) return no_memory(errhp);
    n->headerl_kpcds = 1;
    n->header_kpcds->type_kpcdsh = KPCDS_ARG;
    n->argument_kpcds = a;
    n->argl_kpcds = 1;
    // The position is the one given in the array, not the slot index.
    a->pos_kpcdsa = static_cast<uint16_t>(position[i]);
    a->size_kpcdsa = static_cast<uint32_t>(sizes[i]);
    a->dty_kpcdsa = static_cast<uint16_t>(types[i]);
    // A name never runs past its slot, whatever length the server gave.
    const uint16_t nl = namels[i] > KPUDS_NAME_SLOT ? KPUDS_NAME_SLOT : namels[i];
    // A function's return value gets no name: its pointer and length keep the zeros of the cleared
    // block.
    if (is_proc || i != 0) {
      // Names are found by fixed stride, so entry 2 starts at byte 60. They need no terminator in
      // the array, as the copy goes by length and adds its own.
      a->name_kpcdsa = copy_name(dsc, names + static_cast<size_t>(i) * KPUDS_NAME_SLOT, nl, "arg name", &failed);
      a->namel_kpcdsa = a->name_kpcdsa != nullptr ? nl : 0;
    }
    a->precision_kpcdsa = static_cast<uint8_t>(precisions[i]);
    // The scale stays signed, so a scale of -2 is kept as -2.
    a->scale_kpcdsa = static_cast<int8_t>(scales[i]);
    a->level_kpcdsa = static_cast<uint16_t>(level[i]);
    a->radix_kpcdsa = radixes[i];
    a->iomode_kpcdsa = modes[i];
    a->def_kpcdsa = defaults[i];
    if (failed) return no_memory(errhp);
  }
  *root = r;
  return KPU_SUCCESS;
}
