// The piecewise insert into the DAD's document table. A document enters the
// table as one row whose content follows the insert piece by piece through
// a piecewise bind, so that the gateway holds one piece of about 1 KB at a
// time however large the document. Uploads, copies and server-file loads all
// store through here; the upload reader state (ctx->upload) carries the
// stored name, the running size and whether more pieces follow.
#include <string.h>

#include "gateway/error_pages.h"
#include "gateway/forms/form_reader.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/session_state.h"
#include "gateway/sosd/sosd.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwd"

namespace {

constexpr size_t kStatementSize = 256;
constexpr size_t kSchemaSize = 64;

// The context the piecewise bind hands back with every piece request.
const char kPieceContext[] = "dummy";

const char kInsertFormat[] =
    "        insert into %s (name,mime_type,doc_size,content)         values "
    "(:document_name,:mime_type,:length,:content)";
// The size correction matches the name as it was stored: a comparison with
// the upper-cased name would miss every name that holds a lower-case letter
// and leave the size of the first piece behind.
const char kSizeUpdateFormat[] =
    "        update %s set doc_size = :length                 where name = :document_name";
const char kPartsFormat[] =
    "  declare \n     v_nparts NUMBER; \n         v_parts  %shpz_docload.parts_table; \n"
    "         v_counter NUMBER := 1; \n   begin \n          v_nparts := :nparts; \n"
    "          v_parts  := :parts; \n      loop \n"
    "            insert into %spart (document, part, uploaded) \n"
    "               values (:document_name, v_parts(v_counter), 'N'); \n"
    "            v_counter := v_counter+1; \n            exit when v_counter > v_nparts; \n"
    "          end loop; \n   end;";

// The request's DAD; null when none is selected.
const wwwdad *request_dad(wwwctx *ctx) {
  const wwwcfgstate *cfg = ctx->cfg;
  if (cfg == nullptr || cfg->dads == nullptr || ctx->dadindex < 0 || ctx->dadindex > cfg->lastdad)
    return nullptr;
  return &cfg->dads[ctx->dadindex];
}

}  // namespace

extern "C" const char *wwwddt_DocumentTable(wwwctx *ctx) {
  const wwwdad *dad = request_dad(ctx);
  const char *table = dad != nullptr ? dad->values[WWWDAD_DOCUMENT_TABLE] : nullptr;
  return table != nullptr ? table : "hpz_document";
}

namespace {

// The name a file is stored under: the last component of its path (after
// the last backslash, else after the last slash) without a leading double
// quote, behind the reader's name prefix; at most 255 characters.
void stored_name(const wwwdulctx *r, const char *filename, char *out, size_t size) {
  const char *base = strrchr(filename, '\\');
  if (base == nullptr) base = strrchr(filename, '/');
  base = base != nullptr ? base + 1 : filename;
  if (*base == '"') ++base;
  swwwsnc_StrNCpy(out, r->prefix, size);
  swwwsnt_StrNCat(out, base, size);
}

// Sends one piece of the piecewise insert; the piece type is the one the
// database asks for unless last is set.
void send_piece(wwwctx *ctx, const char *piece, int32_t length, bool last, uint8_t *sent) {
  Cda_Def *cda = &ctx->dbctx->cda;
  uint8_t type = 0;
  void *context = nullptr;
  uint32_t iteration = 0;
  uint32_t index = 0;
  if (ogetpi(cda, &type, &context, &iteration, &index) != 0) wwwudce_DieCursorError(ctx);
  uint32_t len = length > 0 ? static_cast<uint32_t>(length) : 0;
  // The interface takes an empty piece only as the last: the whole of an
  // empty document is one.
  if (last) type = type == CDA_PIECE_FIRST && len > 0 ? CDA_PIECE_ONE : CDA_PIECE_LAST;
  if (osetpi(cda, type, const_cast<char *>(piece), &len) != 0) wwwudce_DieCursorError(ctx);
  oexec(cda);
  if (cda->rc != (last ? 0 : CDA_ERR_NEED_PIECE)) wwwudce_DieCursorError(ctx);
  if (sent != nullptr) *sent = type;
}

}  // namespace

extern "C" char *wwwdldi_LoadDocumentInit(wwwctx *ctx, const char *mimetype, const char *filename,
                                          const char *piece, int32_t length) {
  // An empty file is stored too, as a document of 0 bytes: a file the
  // client sent never disappears on its way into the table.
  if (length < 0) length = 0;
  wwwdulctx *r = ctx->upload;
  stored_name(r, filename, r->docname, sizeof r->docname);

  Cda_Def *cda = &ctx->dbctx->cda;
  char statement[kStatementSize];
  swwwusnp_SNPrintf(statement, sizeof statement, kInsertFormat, wwwddt_DocumentTable(ctx));
  WWW_TRACE(ctx, "Parsing '%s'", statement);
  if (oparse(cda, statement, -1, 0, 2) != 0) wwwudce_DieCursorError(ctx);

  // The database reads the bound values when the last piece has come: each
  // lives in a tracked block until the request ends.
  char *name = wwwusdd_StringDupDebug(ctx, r->docname, nullptr, 0);
  char *mime = wwwusdd_StringDupDebug(ctx, mimetype, nullptr, 0);
  int32_t *first = static_cast<int32_t *>(wwwumad_AllocDebug(ctx, sizeof(int32_t), nullptr, 0));
  uint16_t *code = static_cast<uint16_t *>(wwwumad_AllocDebug(ctx, sizeof(uint16_t), nullptr, 0));
  *first = length;
  if (wwwusb_SBind(ctx, ":document_name", name, -1) != 0 ||
      wwwusb_SBind(ctx, ":mime_type", mime, -1) != 0 ||
      wwwunb_NBind(ctx, ":length", first) != 0) {
    wwwudce_DieCursorError(ctx);
  }
  // The body length bounds the whole content.
  int32_t bodylen = r->total > 0 && r->total <= INT32_MAX ? static_cast<int32_t>(r->total)
                                                          : INT32_MAX;
  const char *context = r->piecectx != nullptr ? r->piecectx : kPieceContext;
  if (obindps(cda, 0, ":content", 8, reinterpret_cast<uint8_t *>(const_cast<char *>(context)),
              bodylen, CDA_TYPE_LONG_RAW, 0, nullptr, nullptr, code, 0, 0, 0, 0, 0, nullptr,
              nullptr, 0, 0) != 0) {
    wwwudce_DieCursorError(ctx);
  }
  oexec(cda);
  if (cda->rc != CDA_ERR_NEED_PIECE) wwwudce_DieCursorError(ctx);

  if (r->state == WWWDUL_IN_PART)
    wwwdldp_LoadDocumentPiece(ctx, piece, length);
  else
    wwwdldf_LoadDocumentFinish(ctx, piece, length);
  WWW_TRACE(ctx, "Inserted document of %d bytes, mime = %s, file=%s, now called %s", length,
            mimetype, filename, r->docname);
  return wwwusdd_StringDupDebug(ctx, r->docname, nullptr, 0);
}

extern "C" void wwwdldp_LoadDocumentPiece(wwwctx *ctx, const char *piece, int32_t length) {
  // Nothing to send: the piece the database asks for goes with what comes.
  if (length <= 0) return;
  send_piece(ctx, piece, length, false, nullptr);
}

extern "C" void wwwdldf_LoadDocumentFinish(wwwctx *ctx, const char *piece, int32_t length) {
  uint8_t sent = 0;
  send_piece(ctx, piece, length, true, &sent);
  if (sent != CDA_PIECE_LAST) return;

  // The row was inserted with the size of its first piece.
  wwwdulctx *r = ctx->upload;
  Cda_Def *cda = &ctx->dbctx->cda;
  if (r->docsize > INT32_MAX) wwwud_Die(ctx, "Document %s is too large", r->docname);
  char statement[kStatementSize];
  swwwusnp_SNPrintf(statement, sizeof statement, kSizeUpdateFormat, wwwddt_DocumentTable(ctx));
  WWW_TRACE(ctx, "Parsing '%s'", statement);
  if (oparse(cda, statement, -1, 0, 2) != 0) wwwudce_DieCursorError(ctx);
  char *name = wwwusdd_StringDupDebug(ctx, r->docname, nullptr, 0);
  int32_t *size = static_cast<int32_t *>(wwwumad_AllocDebug(ctx, sizeof(int32_t), nullptr, 0));
  *size = static_cast<int32_t>(r->docsize);
  if (wwwusb_SBind(ctx, ":document_name", name, -1) != 0 || wwwunb_NBind(ctx, ":length", size) != 0)
    wwwudce_DieCursorError(ctx);
  int rc = oexec(cda);
  WWW_TRACE(ctx, "return code %d from the size update of %s", rc, r->docname);
}

extern "C" void wwwdldp_LogDocumentPiece(wwwctx *ctx, int32_t level, const char *piece,
                                         int32_t length) {
  if (length <= 0) return;
  if (ctx->upload != nullptr && ctx->upload->binary)
    wwwulbd_LogBinaryData(ctx->host, level, piece, length);
  else
    wwwultd_LogTextData(ctx->host, level, piece, length);
}

extern "C" void wwwdip_InsertParts(wwwctx *ctx) {
  wwwdulctx *r = ctx->upload;
  // Every part is stored behind a prefix of its own; a link that no longer
  // fits the link buffer behind it could never be stored under its name.
  char prefix[WWWDUL_PREFIX_SIZE];
  swwwusnp_SNPrintf(prefix, sizeof prefix, "F%ld/", static_cast<long>(swwwun_UniqueNumber()));
  size_t plen = strlen(prefix);
  int32_t count = 0;
  for (wwwdullink **at = &r->links; *at != nullptr;) {
    wwwdullink *node = *at;
    size_t len = strlen(node->link);
    if (plen + len >= sizeof node->link) {
      WWW_TRACE(ctx, "Part %s is too long to be recorded", node->link);
      *at = node->next;
      wwwumfd_FreeDebug(ctx, node);
      continue;
    }
    memmove(node->link + plen, node->link, len + 1);
    memcpy(node->link, prefix, plen);
    ++count;
    at = &node->next;
  }
  if (count == 0) {
    wwwpfl_FreeLinks(ctx);
    return;
  }

  char **list = static_cast<char **>(
      wwwumad_AllocDebug(ctx, (count + 1) * static_cast<int32_t>(sizeof(char *)), nullptr, 0));
  int32_t i = 0;
  for (wwwdullink *node = r->links; node != nullptr; node = node->next) list[i++] = node->link;
  list[count] = nullptr;

  char schema[kSchemaSize] = "";
  if (request_dad(ctx) != nullptr) wwwugds_GetDocumentSchema(request_dad(ctx), schema, sizeof schema);
  const char *table = wwwddt_DocumentTable(ctx);
  size_t size = sizeof kPartsFormat + strlen(schema) + strlen(table) + 100;
  char *block = static_cast<char *>(wwwumad_AllocDebug(ctx, static_cast<int32_t>(size), nullptr, 0));
  swwwusnp_SNPrintf(block, size, kPartsFormat, schema, table);
  WWW_TRACE(ctx, "parsing %s", block);
  Cda_Def *cda = &ctx->dbctx->cda;
  if (oparse(cda, block, -1, 0, 2) != 0) wwwudce_DieCursorError(ctx);
  WWW_TRACE(ctx, "Vx/dtk block parsed...");
  int32_t *nparts = static_cast<int32_t *>(wwwumad_AllocDebug(ctx, sizeof(int32_t), nullptr, 0));
  *nparts = count;
  void *arrays[5] = {};
  char *name = wwwusdd_StringDupDebug(ctx, r->docname, nullptr, 0);
  if (wwwunb_NBind(ctx, ":nparts", nparts) != 0 || wwwuab_ABind(ctx, ":parts", list, arrays) != 0 ||
      wwwusb_SBind(ctx, ":document_name", name, -1) != 0) {
    wwwudce_DieCursorError(ctx);
  }
  WWW_TRACE(ctx, "Going to execute");
  if (oexec(cda) != 0) wwwudce_DieCursorError(ctx);
  WWW_TRACE(ctx, "Executed");

  for (void *array : arrays) wwwumfd_FreeDebug(ctx, array);
  wwwumfd_FreeDebug(ctx, block);
  wwwumfd_FreeDebug(ctx, list);
  wwwpfl_FreeLinks(ctx);
}
