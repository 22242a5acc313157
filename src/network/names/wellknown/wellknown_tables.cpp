// The well-known address tables: for every installed transport that has a
// row in wkaddr, the addresses at which a names server is expected without
// being configured.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/os/os_alloc.h"
#include "network/common/utils/utils_trace.h"
#include "network/names/wellknown/wellknown_internal.h"
#include "network/session/global/session.h"

namespace {

// One row per transport: its well-known host stem, how many numbered hosts
// to try, the address template and an address tried before them.
struct wkrow {
  const char *transport;
  const char *host;
  int32_t count;
  // Used by fill as a printf format, so it must hold exactly one %s and no other conversion.
  const char *template_text;
  const char *default_address;
};

// Hosts are numbered from 0, so 5 gives the suffixes 0 to 4. With its default address a row yields
// at most count + 1 addresses, here 6, which must stay within NNGWK_MAXADDR, 10.
const int32_t kTcpCount = 5;
const int32_t kSpxCount = 1;

const wkrow wkaddr[] = {
    {"tcp", NNGWK_HOST_STEM, kTcpCount, "(ADDRESS=(PROTOCOL=tcp)(HOST=%s)(PORT=1575))",
     "(ADDRESS=(PROTOCOL=tcp)(HOST=)(PORT=1575))"},
    {"spx", NNGWK_HOST_STEM, kSpxCount, "(ADDRESS=(PROTOCOL=spx)(SERVICE=%s))", ""},
};

// Case is ignored in the match. Null comes back for a null name as well as for a transport without
// a row, so callers need only one test.
const wkrow *find_row(const char *transport) {
  if (transport == nullptr) return nullptr;
  for (const wkrow &row : wkaddr)
    if (strcasecmp(row.transport, transport) == 0) return &row;
  return nullptr;
}

// The name of installed transport n (1 to 3), or false when there is none.
// An adapter not yet initialised is installed all the same: the lookup
// then still gives its name.
bool transport_name(nsgbu *sgbl, int32_t n, char *name, size_t size) {
  size_t len = 0;
  int32_t rc = nsfind(sgbl, n, 1, name, size, &len);
  // An empty name is refused here because nngwkgpa_get_part_addr looks up no row and would
  // otherwise put it straight into PROTOCOL=.
  return (rc == 0 || rc == static_cast<int32_t>(NSE_ADAPTER_BASE) + static_cast<int32_t>(NTE_NOTINIT)) && len > 0 && name[0] != '\0';
}

// Fills the template with one argument; false when it does not fit.
bool fill(char *buf, size_t size, const char *template_text, const char *arg) {
  int n = snprintf(buf, size, template_text, arg);
  // snprintf returns the length the whole text needs without its NUL, so with a size of 512 a
  // result of 511 fits, while 512 means the text was cut.
  return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

extern "C" {

void nngwktrace(nlstdgd *gbl, uint32_t fn, uint32_t msg, const char *arg) {
  // The fixed %s format makes arg plain data, so a percent sign in it is not taken as a
  // conversion.
  nlu_tracef(gbl, fn, __LINE__, NLDT_LEVEL_ADMIN, msg, "%s", arg);
}

// The answer points into the static row and must not be freed. On -1 value is left as it was.
int32_t nngwkinfo(const char *transport, int32_t item, nngwkval *value) {
  const wkrow *row = find_row(transport);
  if (row == nullptr || value == nullptr) return -1;
  switch (item) {
    case NNGWK_HOST:
      value->text = row->host;
      break;
    case NNGWK_TEMPLATE:
      value->text = row->template_text;
      break;
    case NNGWK_DEFAULT:
      value->text = row->default_address;
      break;
    default:
      value->count = &row->count;
      break;
  }
  return 0;
}

int32_t nngwkmwt_make_wk_table(nlstdgd *gbl, nngwktab **list, int32_t verify) {
  *list = nullptr;
  nsgbu *sgbl = nullptr;
  // The list was emptied first, so the caller finds it null even when no session global can be
  // made.
  if (nsgblini(gbl, &sgbl, nullptr) == nullptr) return -1;
  // A number without a transport is passed over rather than ending the loop, so a gap does not
  // hide the ones after it. Nothing returns from inside the loop, so nsgbltrm below is reached.
  for (int32_t n = 1; n <= 3; ++n) {
    char name[NNGWK_NAMESIZE];
    if (!transport_name(sgbl, n, name, sizeof name)) continue;
    nngwkval tpl;
    if (nngwkinfo(name, NNGWK_TEMPLATE, &tpl) != 0) {
      nngwktrace(gbl, NNTR_WKMWT, NNTR_WKNOROW, name);
      continue;
    }
    nngwktab *table = nullptr;
    if (nngwkbat_build_addr_table(gbl, sgbl, name, verify, tpl.text, &table) == 0)
      nngwkatl_add_table_to_list(gbl, list, name, table);
    else
      nngwktrace(gbl, NNTR_WKMWT, NNTR_WKEMPTY, name);
  }
  nsgbltrm(sgbl);
  return *list != nullptr ? 0 : -1;
}

int32_t nngwkbat_build_addr_table(nlstdgd *gbl, nsgbu *sgbl, const char *transport,
                                  int32_t verify, const char *template_text, nngwktab **table) {
  *table = nullptr;
  const wkrow *row = find_row(transport);
  if (row == nullptr || template_text == nullptr) return -1;
  // The default address goes in first and so precedes the numbered hosts. Only a verify of exactly
  // 1 pings; with any other value the address is taken untested.
  if (row->default_address[0] != '\0' &&
      (verify != 1 || nngwkcall(sgbl, row->default_address) == 0))
    nngwkaat_add_addr_to_table(gbl, table, row->default_address);
  for (int32_t i = 0; i < row->count; ++i) {
    char host[NNGWK_NAMESIZE + 16];
    if (row->count < 2)
      snprintf(host, sizeof host, "%s", row->host);
    else
      snprintf(host, sizeof host, "%s%d", row->host, static_cast<int>(i));
    char address[NNGWK_ADDRSIZE];
    if (!fill(address, sizeof address, template_text, host)) continue;
    if (verify == 1 && nngwkcall(sgbl, address) != 0) continue;
    nngwkaat_add_addr_to_table(gbl, table, address);
  }
  return *table != nullptr ? 0 : -1;
}

int32_t nngwkmnw_make_ns_wellknown(nlstdgd *gbl, nngwktab **list) {
  *list = nullptr;
  nsgbu *sgbl = nullptr;
  if (nsgblini(gbl, &sgbl, nullptr) == nullptr) return -1;
  for (int32_t n = 1; n <= 3; ++n) {
    char name[NNGWK_NAMESIZE];
    if (!transport_name(sgbl, n, name, sizeof name)) continue;
    const wkrow *row = find_row(name);
    if (row == nullptr) continue;
    char host[NNGWK_HOSTSIZE] = {};
    char address[NNGWK_ADDRSIZE];
    nngwktab *table = nullptr;
    // Each step uses the result of the one before: host, then address, then table. The first
    // failure stops the rest, and table may then be null or hold no address; nngwkfad_free_adtab
    // takes both.
    if (nsmhwk(gbl, name, row->host, host, sizeof host) != 0 || host[0] == '\0' ||
        !fill(address, sizeof address, row->template_text, host) ||
        nngwkaat_add_addr_to_table(gbl, &table, address) != 0) {
      nngwkfad_free_adtab(table);
      nngwktrace(gbl, NNTR_WKMNW, NNTR_WKEMPTY, name);
      continue;
    }
    nngwkatl_add_table_to_list(gbl, list, name, table);
  }
  nsgbltrm(sgbl);
  return *list != nullptr ? 0 : -1;
}

int32_t nngwkgpa_get_part_addr(nlstdgd *gbl, nngwktab **list) {
  *list = nullptr;
  nsgbu *sgbl = nullptr;
  if (nsgblini(gbl, &sgbl, nullptr) == nullptr) return -1;
  for (int32_t n = 1; n <= 3; ++n) {
    char name[NNGWK_NAMESIZE];
    if (!transport_name(sgbl, n, name, sizeof name)) continue;
    // Transports that never leave the machine have no partial address.
    if (strcasecmp(name, "raw") == 0 || strcasecmp(name, "beq") == 0 ||
        strcasecmp(name, "ipc") == 0)
      continue;
    char address[NNGWK_ADDRSIZE];
    nngwktab *table = nullptr;
    // The template is a literal and not a row's, so a transport missing from wkaddr gets a partial
    // address too.
    if (!fill(address, sizeof address, "(ADDRESS=(PARTIAL=yes)(PROTOCOL=%s))", name) ||
        nngwkaat_add_addr_to_table(gbl, &table, address) != 0) {
      nngwkfad_free_adtab(table);
      continue;
    }
    nngwkatl_add_table_to_list(gbl, list, name, table);
  }
  nsgbltrm(sgbl);
  return *list != nullptr ? 0 : -1;
}

// Returns the former head, null for the first table, and not the new one. The table's next pointer
// is overwritten, so pass a single table, not a chain.
nngwktab *nngwkatl_add_table_to_list(nlstdgd *, nngwktab **list, const char *transport,
                                     nngwktab *table) {
  nngwktab *head = *list;
  snprintf(table->transport_nngwktab, sizeof table->transport_nngwktab, "%s", transport);
  table->next_nngwktab = head;
  *list = table;
  return head;
}

int32_t nngwkaat_add_addr_to_table(nlstdgd *, nngwktab **table, const char *address) {
  if (*table == nullptr) {
    *table = static_cast<nngwktab *>(slalloc(sizeof(nngwktab)));
    if (*table == nullptr) return -1;
    memset(*table, 0, sizeof(nngwktab));
  }
  nngwktab *t = *table;
  // The table holds ten addresses; the rows never give more, so a further
  // one is refused rather than written past the array.
  if (t->count_nngwktab >= NNGWK_MAXADDR) return -1;
  // The table owns a copy, so callers may pass a stack buffer that they refill for the next
  // address.
  char *copy = strdup(address);
  if (copy == nullptr) return -1;
  t->addr_nngwktab[t->count_nngwktab++] = copy;
  return 0;
}

char *nngwkt2l_table_to_list(const nngwktab *list) {
  if (list == nullptr) return nullptr;
  if (list->next_nngwktab == nullptr && list->count_nngwktab == 1)
    return strdup(list->addr_nngwktab[0]);
  // The 1 is for the closing parenthesis; the NUL is added at the allocation. Two addresses of 40
  // and 30 characters give 14 + 1 + 70 = 85, so 86 bytes are allocated.
  size_t len = strlen("(ADDRESS_LIST=") + 1;
  for (const nngwktab *t = list; t != nullptr; t = t->next_nngwktab)
    for (int32_t i = 0; i < t->count_nngwktab; ++i) len += strlen(t->addr_nngwktab[i]);
  char *text = static_cast<char *>(slalloc(len + 1));
  if (text == nullptr) return nullptr;
  char *p = stpcpy(text, "(ADDRESS_LIST=");
  for (const nngwktab *t = list; t != nullptr; t = t->next_nngwktab)
    for (int32_t i = 0; i < t->count_nngwktab; ++i) p = stpcpy(p, t->addr_nngwktab[i]);
  strcpy(p, ")");
  return text;
}

int32_t nngwkfad_free_adtab(nngwktab *list) {
  if (list == nullptr) return -1;
  while (list != nullptr) {
    // Read before the free, since the table holding the pointer is gone afterwards.
    nngwktab *next = list->next_nngwktab;
    for (int32_t i = 0; i < list->count_nngwktab; ++i) free(list->addr_nngwktab[i]);
    free(list);
    list = next;
  }
  return 0;
}

}  // extern "C"
