// Lookups in the service table by id.
#include "network/security/common/service_table.h"

#include <stdio.h>
#include <string.h>

extern "C" {

const nasvc *nasvcfind(uint32_t id) {
  for (const nasvc &row : nasvcs)
    if (row.id_nasvc == id) return &row;
  return nullptr;
}

char *nam_gss(uint32_t id, char *buf, size_t size, size_t *len) {
  char unknown[32];
  const char *name = unknown;
  size_t n;
  if (const nasvc *row = nasvcfind(id)) {
    name = row->name_nasvc;
    n = row->namelen_nasvc;
  } else {
    int w = snprintf(unknown, sizeof unknown, "UNKNOWN (%d)", static_cast<int32_t>(id));
    n = w > 0 ? static_cast<size_t>(w) : 0;
  }
  // Room for size - 1 bytes keeps the terminator's place even when the
  // caller asked for the length instead.
  size_t room = size > 0 ? size - 1 : 0;
  if (n > room) n = room;
  if (buf != nullptr && n > 0) memcpy(buf, name, n);
  if (len != nullptr) {
    *len = n;
  } else if (buf != nullptr && size > 0) {
    buf[n] = '\0';
  }
  return buf;
}

}  // extern "C"
