// The server side of the describe calls: a select list described in
// batches (43, or with the parse, 62 option 3) and a describe by name
// (119) whose reply is the tree of a table, view, procedure or function.
#include <string.h>

#include <algorithm>

#include "ttcpeer/ttcpeer.h"

namespace {

// A cleared block the tree keeps until the next describe by name.
template <typename T>
T *block(ttcpeer_describe *d, size_t n = 1) {
  // The cleared bytes leave each field a builder doesn't set at zero or null. tree() keeps
  // pointers to earlier blocks while it adds more, so the bytes of a block must stay where they
  // are when d->blocks grows.
  d->blocks.emplace_back(sizeof(T) * n, 0);
  return reinterpret_cast<T *>(d->blocks.back().data());
}

char *text(ttcpeer_describe *d, const std::string &s) {
  // The extra byte stays zero from block() and ends the text, since the copy brings no terminator
  // along.
  char *p = block<char>(d, s.size() + 1);
  memcpy(p, s.data(), s.size());
  return p;
}

void header(ttcpeer_describe *d, kpcds *n, uint8_t kind) {
  n->header_kpcds = block<kpcdsh>(d);
  n->headerl_kpcds = 1;
  n->header_kpcds->type_kpcdsh = kind;
}

// Items from position `first` on, as many as fit the descriptions and the
// name bytes; the count and the names' length.
void items(ttcpeer_describe *d, int32_t first, udsdef *out, int32_t cap, char *names, int32_t room, uint16_t *n,
           int32_t *used) {
  *n = 0;
  *used = 0;
  // Positions count from 1, so a `first` below 1 or past the last column gives no items, and
  // neither does a null `out` or a `cap` of zero.
  for (int32_t k = first; k >= 1 && k <= static_cast<int32_t>(d->columns.size()) && *n < cap && out != nullptr; ++k) {
    const ttcpeer_column &c = d->columns[static_cast<size_t>(k - 1)];
    // The test comes before anything is written, so an item goes out whole or not at all.
    // Stopping, rather than trying a shorter name further on, keeps the batch consecutive: with
    // room for 10 bytes and names of 4, 5 and 3, two items go out using 9 bytes, and a request
    // from `first` + 2 starts at the third.
    if (*used + static_cast<int32_t>(c.name.size()) > room || names == nullptr) break;
    udsdef u{};
    u.udsoac.oacdty = c.dty;
    u.udsoac.oacmxl = c.size;
    u.udsoac.oacpre = c.precision;
    u.udsoac.oacscl = c.scale;
    u.udsnul = c.nullok;
    // The names lie end to end without terminators, so this length is what lets the reader split
    // them.
    u.udscnl = static_cast<uint8_t>(c.name.size());
    memcpy(names + *used, c.name.data(), c.name.size());
    *used += static_cast<int32_t>(c.name.size());
    out[(*n)++] = u;
  }
}

// The tree of a describe by name: a table or view with its column list, or
// a procedure or function with its argument list.
kpcds *tree(ttcpeer_describe *d, uint8_t type) {
  // This frees the previous tree, so pointers taken from an earlier reply are dead from here on.
  d->blocks.clear();
  kpcds *root = block<kpcds>(d);
  header(d, root, type);
  const bool columns = type == 1 || type == 2;
  const bool func = type == 4;
  const uint16_t count = static_cast<uint16_t>(d->columns.size());
  // A function's entries fill the array from index 0, while columns and procedure arguments start
  // at index 1 behind a cleared entry. Three entries need 3 slots for a function and 4 for the
  // others.
  const uint16_t slots = static_cast<uint16_t>(func ? count : count + 1);
  kpcds *list = block<kpcds>(d);
  header(d, list, 11);
  list->list_kpcds = block<kpcdsl>(d);
  list->listl_kpcds = 1;
  list->list_kpcds->type_kpcdsl = columns ? 1 : func ? 3 : 2;
  // This counts the slots, the blank one included, whereas num_cols below counts real columns: a
  // table of three columns has 4 here and 3 there.
  list->list_kpcds->num_kpcdsl = slots;
  list->list_kpcds->array_kpcdsl = block<kpcds>(d, slots);
  for (uint16_t i = 0; i < count; ++i) {
    const ttcpeer_column &c = d->columns[i];
    kpcds *n = &list->list_kpcds->array_kpcdsl[func ? i : i + 1];
    if (columns) {
      header(d, n, 9);
      n->column_kpcds = block<kpcdsc>(d);
      n->coll_kpcds = 1;
      kpcdsc *r = n->column_kpcds;
      r->size_kpcdsc = static_cast<uint16_t>(c.size);
      r->dty_kpcdsc = c.dty;
      r->name_kpcdsc = text(d, c.name);
      r->namel_kpcdsc = static_cast<uint16_t>(c.name.size());
      r->precision_kpcdsc = c.precision;
      r->scale_kpcdsc = c.scale;
      r->isnull_kpcdsc = c.nullok;
    } else {
      header(d, n, 10);
      n->argument_kpcds = block<kpcdsa>(d);
      n->argl_kpcds = 1;
      kpcdsa *a = n->argument_kpcds;
      // The position equals the entry's index in the array, so a function's arguments count from 0
      // and a procedure's from 1.
      a->pos_kpcdsa = static_cast<uint16_t>(func ? i : i + 1);
      a->size_kpcdsa = c.size;
      a->dty_kpcdsa = c.dty;
      // An argument without a name keeps a null pointer and a zero length, whereas a column gets a
      // text even when it is empty.
      if (!c.name.empty()) {
        a->name_kpcdsa = text(d, c.name);
        a->namel_kpcdsa = static_cast<uint16_t>(c.name.size());
      }
      a->precision_kpcdsa = c.precision;
      a->scale_kpcdsa = c.scale;
    }
  }
  switch (type) {
    case 1:
      root->table_kpcds = block<kpcdst>(d);
      root->tablel_kpcds = 1;
      root->table_kpcds->collst_kpcdst = list;
      root->table_kpcds->collstl_kpcdst = 1;
      root->table_kpcds->num_cols_kpcdst = count;
      root->table_kpcds->objid_kpcdst = 4711;
      break;
    case 2:
      root->view_kpcds = block<kpcdsv>(d);
      root->viewl_kpcds = 1;
      root->view_kpcds->collst_kpcdsv = list;
      root->view_kpcds->collstl_kpcdsv = 1;
      root->view_kpcds->num_cols_kpcdsv = count;
      break;
    case 3:
      root->proc_kpcds = block<kpcdsp>(d);
      root->procl_kpcds = 1;
      root->proc_kpcds->name_kpcdsp = text(d, d->name);
      root->proc_kpcds->namel_kpcdsp = static_cast<uint16_t>(d->name.size());
      root->proc_kpcds->arglist_kpcdsp = list;
      root->proc_kpcds->arglistl_kpcdsp = 1;
      break;
    // Only type 4 gets here, because the caller refuses types outside 1 to 4 before it builds a
    // tree.
    default:
      root->func_kpcds = block<kpcdsf>(d);
      root->funcl_kpcds = 1;
      root->func_kpcds->name_kpcdsf = text(d, d->name);
      root->func_kpcds->namel_kpcdsf = static_cast<uint16_t>(d->name.size());
      root->func_kpcds->arglist_kpcdsf = list;
      root->func_kpcds->arglistl_kpcdsf = 1;
      break;
  }
  return root;
}

}  // namespace

int32_t ttcpeer_describe_serve(ttcpeer_call *call, ttcpeer_describe *d) {
  std::lock_guard<std::mutex> l(d->mu);
  switch (call->fcn) {
    case 43: {
      auto *r = static_cast<dsadef *>(call->record);
      // The log keeps the start position asked for; the parse form logs 1 and the describe by name
      // 0.
      d->seen.emplace_back(call->fcn, r->dsapos);
      // This is the total of the select list, while dsarnuds gets the size of this batch: 5
      // columns asked from position 4 answer 5 here and at most 2 there.
      if (r->dsarnit != nullptr) *r->dsarnit = static_cast<uint16_t>(d->columns.size());
      uint16_t n = 0;
      int32_t used = 0;
      items(d, r->dsapos, r->dsauds, r->dsanuds, r->dsanmb, r->dsanml, &n, &used);
      if (r->dsarnuds != nullptr) *r->dsarnuds = n;
      if (r->dsarnml != nullptr) *r->dsarnml = static_cast<uint16_t>(used);
      return 0;
    }
    case 62: {
      auto *a = static_cast<alldef *>(call->record);
      // Other options succeed without a log entry and leave the record's outputs as they were.
      if (a->allopt != 3) return 0;
      d->seen.emplace_back(call->fcn, 1);
      if (a->allrndi != nullptr) *a->allrndi = static_cast<uint16_t>(d->columns.size());
      uint16_t n = 0;
      int32_t used = 0;
      items(d, 1, a->alluds, a->allnuds, a->alldnm, a->alldnml, &n, &used);
      if (a->allrnuds != nullptr) *a->allrnuds = n;
      if (a->allrdnl != nullptr) *a->allrdnl = static_cast<uint16_t>(used);
      return 0;
    }
    case 119: {
      auto *r = static_cast<dsydef *>(call->record);
      d->seen.emplace_back(call->fcn, 0);
      d->name.assign(r->dsyonam != nullptr ? r->dsyonam : "", r->dsyonam != nullptr ? static_cast<size_t>(r->dsyolen) : 0);
      d->type = r->dsytyp;
      d->flag = r->dsyflag;
      // Type 6 has to branch off before the range check, which would refuse it. The lock on d->mu
      // is still held during that call.
      if (d->type == 6) return ttcpeer_describe_type(r, d);
      if (d->type < 1 || d->type > 4) return 4043;  // no such object
      // The reply points into d->blocks rather than at a copy, so d has to outlive the sending of
      // the reply.
      r->dsybfp = tree(d, d->type);
      if (r->dsybfl != nullptr) *r->dsybfl = 1;
      return 0;
    }
    default:
      return 0;
  }
}
