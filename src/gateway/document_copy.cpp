// Documents made from other sources by a page's command set: a copy of a
// stored document, read over a second connection while the DAD connection
// writes, and a file of the server's administration directory. Both store
// through the piecewise insert and hold one piece of 1 KB at a time.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gateway/error_pages.h"
#include "gateway/forms/form_reader.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwd"

namespace {

constexpr int32_t kPiece = 1024;
// The piece buffer of a server-file load has room for a terminator and a
// little more.
constexpr int32_t kFileBuffer = kPiece + 5;

// The context the piecewise define hands back with every piece.
char define_context[] = "context pointer";

// The command set's connection, logged on as the DAD connection is (user,
// password and connect string as three texts); null when that fails.
wwwdbctx *cmdset_connection(wwwctx *ctx) {
  if (ctx->cmdsetdb != nullptr) return ctx->cmdsetdb;
  const wwwdbctx *dad = ctx->dbctx;
  wwwdbctx *db = static_cast<wwwdbctx *>(calloc(1, sizeof(wwwdbctx)));
  if (db == nullptr) return nullptr;
  memcpy(db->user, dad->user, sizeof db->user);
  memcpy(db->password, dad->password, sizeof db->password);
  memcpy(db->connect, dad->connect, sizeof db->connect);
  if (olog(&db->lda, db->hda, db->user, -1, db->password, -1,
           db->connect[0] != '\0' ? db->connect : nullptr, -1, 0) != 0) {
    WWW_TRACE(ctx, "The command set's logon failed");
    free(db);
    return nullptr;
  }
  if (oopen(&db->cda, &db->lda, nullptr, -1, -1, nullptr, -1) != 0) {
    WWW_TRACE(ctx, "The command set's cursor did not open");
    ologof(&db->lda);
    free(db);
    return nullptr;
  }
  db->loggedon = 1;
  ctx->cmdsetdb = db;
  return db;
}

// A zeroed upload reader state for the piecewise insert; the one it
// replaces comes back with restore_reader.
wwwdulctx *new_reader(wwwctx *ctx, int64_t bodylen) {
  wwwdulctx *r = static_cast<wwwdulctx *>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(sizeof(wwwdulctx)), nullptr, 0));
  r->total = bodylen;
  r->state = WWWDUL_IN_PART;
  ctx->upload = r;
  return r;
}

void restore_reader(wwwctx *ctx, wwwdulctx *saved) {
  wwwumfd_FreeDebug(ctx, ctx->upload);
  ctx->upload = saved;
}

// The stream of a server file, read only when it is a regular file whose
// real place lies below the administration directory: path must begin with
// that directory, followed by a relative name without "..". The place is
// checked on the opened file itself, so a symbolic link that leads out of
// the directory, or one swapped in while the file is opened, is refused.
FILE *open_admin_file(wwwctx *ctx, const char *path) {
  char *admin = wwwagad_GetAdminDir();
  if (admin == nullptr) return nullptr;
  char realadmin[PATH_MAX];
  bool inside = realpath(admin, realadmin) != nullptr;
  size_t alen = strlen(admin);
  const char *rel = path + alen;
  inside = inside && strncmp(path, admin, alen) == 0 && rel[0] != '\0' && rel[0] != '/';
  free(admin);
  for (const char *p = rel; inside && *p != '\0';) {
    size_t len = strcspn(p, "/");
    if (len == 2 && p[0] == '.' && p[1] == '.') inside = false;
    p += len;
    if (*p == '/') ++p;
  }
  if (!inside) {
    WWW_TRACE(ctx, "%s is not a file of the administration directory", path);
    return nullptr;
  }
  // Opening never waits on a pipe or a device; only a regular file is read.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  char link[64];
  char real[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, real, sizeof real - 1);
  size_t rlen = strlen(realadmin);
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && n > 0;
  if (ok) {
    real[n] = '\0';
    ok = strncmp(real, realadmin, rlen) == 0 && (realadmin[rlen - 1] == '/' || real[rlen] == '/');
  }
  if (ok) ok = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
  FILE *f = ok ? fdopen(fd, "rb") : nullptr;
  if (f == nullptr) {
    WWW_TRACE(ctx, "%s is not a regular file below the administration directory", path);
    close(fd);
  }
  return f;
}

}  // namespace

extern "C" int wwwpcd_CopyDocument(wwwctx *ctx, const char *source, const char *mimetype,
                                   int32_t size, const char *target) {
  wwwdbctx *db = cmdset_connection(ctx);
  if (db == nullptr) return 0;
  Cda_Def *cda = &db->cda;
  const char *table = wwwddt_DocumentTable(ctx);

  // The source name travels as a bind: any character of it, a quote
  // included, stays part of the name.
  char statement[256];
  swwwusnp_SNPrintf(statement, sizeof statement, "select content from %s where name = :name",
                    table);
  WWW_TRACE(ctx, "%s", statement);
  if (oparse(cda, statement, -1, 0, 2) != 0) {
    WWW_TRACE(ctx, "dbctx->cda.rpc = %d, dbctx->cda.rc = %d", static_cast<int>(cda->rpc), cda->rc);
    return 0;
  }
  char *name = wwwusdd_StringDupDebug(ctx, source, nullptr, 0);
  uint16_t rlen = 0;
  uint16_t rcode = 0;
  if (obndrv(cda, ":name", -1, reinterpret_cast<uint8_t *>(name),
             static_cast<int32_t>(strlen(name)) + 2, CDA_TYPE_STRING, -1, nullptr, nullptr, -1,
             -1) != 0 ||
      odefinps(cda, 0, 1, reinterpret_cast<uint8_t *>(define_context), 2147483647,
               CDA_TYPE_LONG_RAW, 0, nullptr, nullptr, 0, 0, &rlen, &rcode, 0, 0, 0, 0) != 0) {
    return 0;
  }
  WWW_TRACE(ctx, "Defined");
  if (oexec(cda) != 0) return 0;

  wwwdulctx *saved = ctx->upload;
  char *piece = static_cast<char *>(wwwumad_AllocDebug(ctx, kPiece, nullptr, 0));
  wwwdulctx *r = new_reader(ctx, size > 0 && size <= INT32_MAX / 2 ? 2 * size : INT32_MAX);
  bool started = false;
  bool copied = false;
  uint32_t length = kPiece;
  for (;;) {
    ofetch(cda);
    if (cda->rc == 0) {
      // doc_size is the count of bytes copied, whatever size the command gave.
      r->state = WWWDUL_CLOSED;
      r->docsize += length;
      if (started)
        wwwdldf_LoadDocumentFinish(ctx, piece, static_cast<int32_t>(length));
      else
        wwwdldi_LoadDocumentInit(ctx, mimetype, target, piece, static_cast<int32_t>(length));
      copied = true;
      break;
    }
    if (cda->rc != CDA_ERR_NEED_BUFFER) break;
    uint8_t type = 0;
    void *context = nullptr;
    uint32_t iteration = 0;
    uint32_t index = 0;
    if (ogetpi(cda, &type, &context, &iteration, &index) != 0) break;
    if (type != CDA_PIECE_FIRST) {
      r->docsize += length;
      if (started) {
        wwwdldp_LoadDocumentPiece(ctx, piece, static_cast<int32_t>(length));
      } else {
        wwwdldi_LoadDocumentInit(ctx, mimetype, target, piece, static_cast<int32_t>(length));
        started = true;
      }
    }
    length = kPiece;
    if (osetpi(cda, type, piece, &length) != 0) break;
  }
  restore_reader(ctx, saved);
  wwwumfd_FreeDebug(ctx, piece);
  WWW_TRACE(ctx, "Copy of %s to %s %s", source, target, copied ? "done" : "failed");
  return copied ? 1 : 0;
}

extern "C" int wwwpllf_LoadLocalFile(wwwctx *ctx, const char *path, const char *mimetype,
                                     const char *target) {
  FILE *f = open_admin_file(ctx, path);
  if (f == nullptr) return 0;
  char *buf = static_cast<char *>(wwwumad_AllocDebug(ctx, kFileBuffer, nullptr, 0));
  // One pass learns the size, the second stores; both read the same opened
  // file, so the size belongs to the file that is stored.
  int64_t size = 0;
  for (size_t n; (n = swwwfr_FRead(buf, 1, kPiece, f)) > 0;) size += static_cast<int64_t>(n);
  if (size > INT32_MAX - 5 || fseek(f, 0, SEEK_SET) != 0) {
    swwwfc_FClose(f);
    wwwumfd_FreeDebug(ctx, buf);
    return 0;
  }
  wwwdulctx *saved = ctx->upload;
  wwwdulctx *r = new_reader(ctx, size + 5);
  int64_t left = size;
  int32_t n = static_cast<int32_t>(swwwfr_FRead(buf, 1, left < kPiece ? left : kPiece, f));
  r->state = n == left ? WWWDUL_CLOSED : WWWDUL_IN_PART;
  r->docsize = n;
  wwwdldi_LoadDocumentInit(ctx, mimetype, target, buf, n);
  left -= n;
  while (left > 0 && n > 0) {
    n = static_cast<int32_t>(swwwfr_FRead(buf, 1, left < kPiece ? left : kPiece, f));
    // A file that shrank since its size was taken still ends its row.
    bool last = n == left || n == 0;
    r->docsize += n;
    left -= n;
    if (last)
      wwwdldf_LoadDocumentFinish(ctx, buf, n);
    else
      wwwdldp_LoadDocumentPiece(ctx, buf, n);
  }
  swwwfc_FClose(f);
  restore_reader(ctx, saved);
  wwwumfd_FreeDebug(ctx, buf);
  return 1;
}
