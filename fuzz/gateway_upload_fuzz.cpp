// Fuzz target: file uploads in multipart/form-data bodies, stored through
// the gateway core into the simulated database's document table on a
// logged-on DAD connection. The first byte chooses the form of the input:
//  - even: the rest is the whole body (boundary "B7x"), announced with its
//    own length or, every fourth input, with a longer one;
//  - odd: the rest is the content of one uploaded file, wrapped into a
//    well-formed body (skipped when it holds the delimiter itself); bit 1
//    of the first byte makes it an HTML file.
// Checked properties:
//  - the body is never read beyond its announced length or its end;
//  - a request either ends in a fatal error or every file argument names a
//    document of the table; a wrapped file is stored byte for byte with
//    its size, under a name that ends in its file name;
//  - a fatal error leaves no document behind once the request's
//    transaction is rolled back, and the request's memory is released.
#include <setjmp.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cursorsim/cursorsim.h"
#include "dbsim/dbsim.h"
#include "frontsim/frontsim.h"
#include "fuzz_support.h"
#include "gateway/gateway_database.h"
#include "gateway/request_args.h"
#include "gateway/tracked_memory.h"

namespace {

const char kDelimiter[] = "--B7x";

// One database and one logged-on DAD connection for the whole run.
struct Site {
  dbsim::Database db;
  wwwdbctx dbctx{};
  wwwcfgstate cfg{};
  wwwdad dad{};

  Site() {
    db.set_recording(false);
    db.add_user("scott", "tiger");
    cursorsim::attach("", &db);
    dad.values[WWWDAD_NAME] = strdup("sales");
    dad.values[WWWDAD_USERNAME] = strdup("scott");
    cfg.dads = &dad;
    cfg.lastdad = 0;
    cfg.dadcap = 1;
    FUZZ_CHECK(olog(&dbctx.lda, dbctx.hda, "scott", -1, "tiger", -1, nullptr, -1, 0) == 0);
    FUZZ_CHECK(oopen(&dbctx.cda, &dbctx.lda, nullptr, -1, -1, nullptr, -1) == 0);
    dbctx.loggedon = 1;
    dbctx.keep = 1;
  }
};

Site &site() {
  static Site *s = new Site();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  Site &s = site();
  std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
  bool wrapped = (data[0] & 1) != 0;
  bool html = (data[0] & 2) != 0;
  std::string body = rest;
  if (wrapped) {
    if (rest.find(kDelimiter) != std::string::npos) return 0;
    body = std::string(kDelimiter) +
           "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"up.dat\"\r\n"
           "Content-Type: " + (html ? "text/html" : "application/x-data") + "\r\n\r\n" + rest +
           "\r\n" + kDelimiter + "--\r\n";
  }
  size_t announced = body.size() + (!wrapped && (data[0] & 6) == 6 ? 7 : 0);
  ZhvContext host;
  host.request("/pls", "/sales/show");
  host.env["CONTENT_TYPE"] = "multipart/form-data; boundary=B7x";
  host.env["CONTENT_LENGTH"] = std::to_string(announced);
  host.body = body;

  wwwctx *ctx = wwwxcc_CreateContext(nullptr, &s.dbctx);
  FUZZ_CHECK(ctx != nullptr);
  wwwcfgstate *own = ctx->cfg;
  ctx->cfg = &s.cfg;
  ctx->dadindex = 0;
  ctx->host = &host;
  host.gateway = ctx;
  ctx->armed = 1;
  if (sigsetjmp(ctx->jmp, 1) == 0) {
    wwwpba_BuildArgList(ctx);
    ctx->armed = 0;
    // Every stored document is the value of the argument its file part
    // became.
    auto docs = s.db.rows("SELECT name, content, doc_size FROM hpz_document ORDER BY rowid");
    for (const auto &d : docs) {
      bool named = false;
      for (int32_t i = 0; i < ctx->nargs; ++i) named = named || d[0] == ctx->args[i].value;
      FUZZ_CHECK(named);
    }
    if (wrapped) {
      FUZZ_CHECK(ctx->nargs == 1 && docs.size() == 1);
      const std::string &name = docs[0][0];
      FUZZ_CHECK(docs[0][1] == rest);
      FUZZ_CHECK(docs[0][2] == std::to_string(rest.size()));
      FUZZ_CHECK(name.size() > 7 && name.compare(name.size() - 7, 7, "/up.dat") == 0);
    }
  } else {
    wwwdloff_LogOff(ctx, 1);
    s.dbctx.loggedon = 0;
    FUZZ_CHECK(s.db.rows("SELECT 1 FROM hpz_document").empty());
  }
  ctx->armed = 0;
  FUZZ_CHECK(host.body_read <= host.body.size() && host.body_read <= announced);
  wwwumfad_FreeAllDebug(ctx);
  FUZZ_CHECK(ctx->alloctotal == 0);
  wwwpua_UnbuildArgList(ctx);
  ctx->upload = nullptr;
  ctx->cfg = own;
  // Every input starts from an empty table on a logged-on connection.
  if (s.dbctx.loggedon) {
    orol(&s.dbctx.lda);
  } else {
    FUZZ_CHECK(olog(&s.dbctx.lda, s.dbctx.hda, "scott", -1, "tiger", -1, nullptr, -1, 0) == 0);
    FUZZ_CHECK(oopen(&s.dbctx.cda, &s.dbctx.lda, nullptr, -1, -1, nullptr, -1) == 0);
    s.dbctx.loggedon = 1;
    s.dbctx.keep = 1;
  }
  FUZZ_CHECK(s.db.rows("SELECT 1 FROM hpz_document").empty() &&
             s.db.rows("SELECT 1 FROM hpz_documentpart").empty());
  wwwxfc_FreeContext(ctx);
  return 0;
}
