// The shared-object registry over a network hash table keyed by name and
// version. Entries own their open object: removing or destroying closes it.
#include "network/common/utils/shared_objects.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/utils/utils_trace.h"

namespace {

// Checks the arguments shared by look-up and removal and builds the key.
int32_t snlso_key(nlhth *registry, const char *name, uint32_t major, uint32_t minor,
                  char (&key)[SNLSO_KEY_SIZE]) {
  // Arguments are checked before any text is built, so on a failure the key stays unwritten and
  // callers must return the code without reading it.
  if (registry == nullptr || name == nullptr) return SNLSO_MISSING;
  // The scan stops after 129 characters, which is enough to tell that a name is too long without
  // walking the rest of it.
  if (strnlen(name, SNLSO_NAME_MAX + 1) > SNLSO_NAME_MAX) return SNLSO_NAME;
  if (major > SNLSO_VERSION_MAX || minor > SNLSO_VERSION_MAX) return SNLSO_VERSION;
  // The longest key fills the buffer exactly: 128 name characters, a colon, three digits, a dot,
  // three digits and the NUL make 137. Raising either limit means raising SNLSO_KEY_SIZE too.
  snprintf(key, sizeof key, "%s:%u.%u", name, major, minor);
  return 0;
}

// Leaves the registry alone, so the caller must have taken the entry out of the table, never got
// it in, or be about to free the table. The key text lies inside the entry and goes with it.
void snlso_close(snlsoent *e) {
  dlclose(e->handle_snlsoent);
  free(e);
}

// The look-up itself; its caller traces it.
int32_t snlso_lookup(nlhth *registry, const char *name, uint32_t major, uint32_t minor,
                     snlsofunc *function) {
  if (function == nullptr) return SNLSO_MISSING;
  char key[SNLSO_KEY_SIZE];
  int32_t rc = snlso_key(registry, name, major, minor, key);
  if (rc != 0) return rc;
  const size_t keyl = strlen(key);
  if (auto *hit = static_cast<snlsoent *>(nlhthget(registry, key, keyl))) {
    *function = hit->ini_snlsoent;
    return 0;
  }

  // "lib" + 128 name characters + ".so" + two versions: within 144 bytes.
  char file[SNLSO_NAME_MAX + 24];
  snprintf(file, sizeof file, "%s%s%s.%u.%u", "lib", name, ".so", major, minor);
  // RTLD_NOW resolves undefined functions at load time, so an object with a missing dependency
  // fails here with SNLSO_OPEN and not later in the middle of a call.
  void *handle = dlopen(file, RTLD_NOW);
  if (handle == nullptr) return SNLSO_OPEN;
  char symbol[SNLSO_NAME_MAX + 4];
  snprintf(symbol, sizeof symbol, "%s%s", name, "ini");
  void *ini = dlsym(handle, symbol);
  // From here on each failure path closes the handle, because no entry owns it yet.
  if (ini == nullptr) {
    dlclose(handle);
    return SNLSO_NOINIT;
  }
  auto *e = static_cast<snlsoent *>(slalloc(sizeof(snlsoent)));
  if (e == nullptr) {
    dlclose(handle);
    return SNLSO_NOMEMORY;
  }
  memset(e, 0, sizeof *e);
  e->handle_snlsoent = handle;
  // The narrowing loses nothing: snlso_key has already refused versions above 999.
  e->maj_snlsoent = static_cast<uint16_t>(major);
  e->min_snlsoent = static_cast<uint16_t>(minor);
  e->ini_snlsoent = reinterpret_cast<snlsofunc>(ini);
  memcpy(e->key_snlsoent, key, keyl + 1);
  memcpy(e->des_snlsoent, name, strlen(name) + 1);
  // The table is given the entry's own copy of the key, since the local array ends with this call.
  // If the put fails, snlso_close undoes both the open and the allocation.
  if (nlhthput(registry, e->key_snlsoent, keyl, e) == nullptr) {
    snlso_close(e);
    return SNLSO_PUT;
  }
  *function = e->ini_snlsoent;
  return 0;
}

}  // namespace

extern "C" {

nlhth *snlsocr_create(void) { return nlhthnew(nlhthskey, nlhthteq); }

// Wraps snlso_lookup so that its many early returns still produce one exit line, with a failure
// line before it when the code is not 0.
int32_t snlsolk_lookup(nlstdgd *gd, nlhth *registry, const char *name, uint32_t major,
                       uint32_t minor, snlsofunc *function) {
  nlu_trace(gd, NLU_FN_SOLOOKUP, __LINE__, NLDT_LEVEL_ADMIN, NLDT_MSG_ENTRY);
  int32_t rc = snlso_lookup(registry, name, major, minor, function);
  if (rc != 0) nlu_trace_failure(gd, NLU_FN_SOLOOKUP, __LINE__, rc);
  nlu_trace(gd, NLU_FN_SOLOOKUP, __LINE__, NLDT_LEVEL_ADMIN, NLDT_MSG_EXIT);
  return rc;
}

// Function pointers handed out by earlier look-ups must not be called after this, as dlclose may
// unmap their code.
int32_t snlsorm_remove(nlstdgd *, nlhth *registry, const char *name, uint32_t major,
                       uint32_t minor) {
  char key[SNLSO_KEY_SIZE];
  int32_t rc = snlso_key(registry, name, major, minor, key);
  if (rc != 0) return rc;
  auto *e = static_cast<snlsoent *>(nlhthdel(registry, key, strlen(key)));
  if (e == nullptr) return SNLSO_ABSENT;
  snlso_close(e);
  return 0;
}

// Entries are closed while the table can still be walked, then the table is freed. The registry
// pointer is dead afterwards.
int32_t snlsodx_destroy(nlstdgd *, nlhth *registry) {
  if (registry == nullptr) return SNLSO_MISSING;
  uint32_t cursor = 0;
  while (auto *e = static_cast<snlsoent *>(nlhthseq(registry, &cursor))) snlso_close(e);
  nlhthfre(registry);
  return 0;
}

snlso_entry *snlsols_list(nlhth *registry, uint32_t *count) {
  // Cleared first, so that each early NULL return reports no entries.
  if (count != nullptr) *count = 0;
  const uint32_t n = nlhthsize(registry);
  if (n == 0) return nullptr;
  auto *list = static_cast<snlso_entry *>(slalloc(sizeof(snlso_entry) * n));
  if (list == nullptr) return nullptr;
  uint32_t cursor = 0, i = 0;
  while (auto *e = static_cast<snlsoent *>(nlhthseq(registry, &cursor))) {
    // Keeps the walk inside the array, which was sized from the count taken before it.
    if (i == n) break;
    // Records are copies, so the list stays readable after entries are removed. Both name arrays
    // hold 129 bytes, NUL included.
    memcpy(list[i].des_snlso_entry, e->des_snlsoent, sizeof list[i].des_snlso_entry);
    list[i].maj_snlso_entry = e->maj_snlsoent;
    list[i].min_snlso_entry = e->min_snlsoent;
    ++i;
  }
  if (count != nullptr) *count = i;
  return list;
}

// The callback gets the live entry, not a copy, so what it changes there changes the registry's
// own data.
int32_t snlsomp_mapfunc(nlhth *registry, void (*function)(snlsoent *entry)) {
  if (registry == nullptr || function == nullptr) return -1;
  uint32_t cursor = 0;
  while (auto *e = static_cast<snlsoent *>(nlhthseq(registry, &cursor))) function(e);
  return 0;
}

void snlsopr_printelement(snlsoent *entry) {
  // Addresses are printed at their full width.
  printf("id: %9s ver: %d.%d dlhandle: %lX ini_func: %lX\n", entry->des_snlsoent,
         entry->maj_snlsoent, entry->min_snlsoent,
         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(entry->handle_snlsoent)),
         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(entry->ini_snlsoent)));
}

}  // extern "C"
