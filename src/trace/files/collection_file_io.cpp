// Creating and opening the collection files, and reading data records.
#include "trace/files/collection_files.h"

namespace {

// Opens path for reading and writing (created or truncated), opens it to
// everyone and writes the version record. The numbers are the file kind's
// own for a failed open and a failed permission change.
int32_t create_file(const char *path, sepcfile **fh, int32_t open_fail, int32_t perm_fail) {
  *fh = nullptr;
  sepcfile *f = sepcffopen(path, SEPCF_RDWR | SEPCF_CREATE | SEPCF_TRUNC);
  if (f == nullptr) return open_fail;
  if (sepcfchmodrw(path) != 0) {
    sepcffclose(f);
    return perm_fail;
  }
  const int32_t rc = epcverwrite(f, nullptr);
  if (rc != 0) {
    sepcffclose(f);
    return rc;
  }
  *fh = f;
  return 0;
}

// The header bytes of an event record type in files of version 2 and
// older (without the facility handle), 0 for no event type.
uint32_t old_header(uint32_t type) {
  switch (type) {
    case EPC_EV_START:
    case EPC_EV_END:
      return EPC_DATA_HDR - 4;
    case EPC_EV_POINT:
      return EPC_POINT_HDR - 4;
    default:
      return 0;
  }
}

}  // namespace

extern "C" int32_t epccdfcreate(const char *path, sepcfile **fh) {
  return create_file(path, fh, EPCF_ST_CDF_CREATE, EPCF_ST_CDF_OPEN);
}

extern "C" int32_t epcdcfcreate(const char *path, sepcfile **fh) {
  return create_file(path, fh, EPCF_ST_DAT_CREATE, EPCF_ST_DAT_PERM);
}

extern "C" int32_t epcfdfcreate(const char *path, sepcfile **fh) {
  return create_file(path, fh, EPCF_ST_FDF_CREATE, EPCF_ST_FDF_OPEN);
}

extern "C" int32_t epccdfopen(const char *path, sepcfile **fh) {
  *fh = sepcffopen(path, SEPCF_RDWR);
  return *fh == nullptr ? EPCF_ST_CDF_OPEN : 0;
}

extern "C" sepcfile *epcdcfopen(const char *path) { return sepcffopen(path, SEPCF_RDWR); }

extern "C" int32_t epcfdfopen(const char *path, sepcfile **fh) {
  *fh = sepcffopen(path, SEPCF_READ);
  return *fh == nullptr ? EPCF_ST_FDF_OPEN : 0;
}

extern "C" int32_t epcdcfread(sepcfile *fh, uint8_t **rec, uint32_t *len, uint32_t file_version) {
  *rec = nullptr;
  *len = 0;
  uint32_t n = 0;
  int32_t rc = epcioread(&n, fh, sizeof n, nullptr);
  if (rc != 0) return rc;
  // The length comes from a file others write: it must fit what is left.
  const int64_t here = sepcffoffset(fh);
  const int64_t size = epciosize_of_file(-1, fh);
  if (here < 0 || size < 0 || static_cast<int64_t>(n) > size - here) return EPCF_ST_DAT_SHORT;
  uint8_t *buf = static_cast<uint8_t *>(epcmem_alloc(n == 0 ? 1 : n));
  if (buf == nullptr) return EPC_ST_NOMEM;
  rc = n == 0 ? 0 : epcioread(buf, fh, n, nullptr);
  if (rc != 0) {
    epcmem_free(buf);
    return rc == EPC_ST_NOMEM ? rc : EPCF_ST_DAT_SHORT;
  }
  uint32_t type = 0;
  if (n >= sizeof type) memcpy(&type, buf, sizeof type);
  const uint32_t hdr = old_header(type);
  if (hdr == 0 || n < hdr) {
    epcmem_free(buf);
    return EPCF_ST_DAT_TYPE;
  }
  if (file_version <= 2) {
    // Widen the header by the facility handle it lacks.
    uint8_t *wide = static_cast<uint8_t *>(epcmem_alloc(n + 4));
    if (wide == nullptr) {
      epcmem_free(buf);
      return EPC_ST_NOMEM;
    }
    memcpy(wide, buf, hdr);
    memcpy(wide + hdr + 4, buf + hdr, n - hdr);
    epcmem_free(buf);
    buf = wide;
    n += 4;
  }
  *rec = buf;
  *len = n;
  return 0;
}
