// Documents end to end through the gateway core over the simulated database:
// uploads in multipart bodies stored piece by piece, downloads, copies over
// the command set's connection and loads of server files.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "gateway/error_pages.h"
#include "gateway/forms/form_reader.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_fixture.h"
#include "gateway/sosd/sosd.h"
#include "gateway/tracked_memory.h"

namespace {

const char kDocumentsConfig[] =
    "[GQGATEWAY]\n"
    "defaultDAD = sales\n"
    "[DAD_sales]\n"
    "username = scott\npassword = tiger\n"
    "[DAD_kept]\n"
    "username = scott\npassword = tiger\nreuse = Yes\n"
    "[DAD_own]\n"
    "username = scott\npassword = tiger\ndocument_table = scott.docs\n";

const char kBoundary[] = "----b7Zq";

// A row of a document table and of its parts table.
struct Doc {
  std::string name, mime_type;
  int64_t doc_size;
  std::string content;
};
struct Part {
  std::string document, part, uploaded;
};

// The rows of a document table as the database holds them, in order.
std::vector<Doc> documents_of(dbsim::Database &db, const std::string &table = "hpz_document") {
  std::vector<Doc> out;
  for (const auto &r : db.rows("SELECT name, mime_type, doc_size, content FROM \"" + table +
                               "\" ORDER BY rowid"))
    out.push_back({r[0], r[1], std::stoll(r[2]), r[3]});
  return out;
}

std::vector<Part> parts_of(dbsim::Database &db) {
  std::vector<Part> out;
  for (const auto &r : db.rows("SELECT document, part, uploaded FROM hpz_documentpart ORDER BY rowid"))
    out.push_back({r[0], r[1], r[2]});
  return out;
}

// Every document download: taken as the type sent and shown in a sandbox, so
// nothing in an uploaded file runs as the site.
const char kSafety[] = "X-Content-Type-Options: nosniff\r\nContent-Security-Policy: sandbox\r\n";

std::string file_part(const std::string &name, const std::string &filename,
                      const std::string &type, const std::string &content) {
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"; filename=\"" + filename + "\"\r\nContent-Type: " + type + "\r\n\r\n" + content +
         "\r\n";
}

std::string field_part(const std::string &name, const std::string &value) {
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"\r\n\r\n" + value + "\r\n";
}

std::string closing() { return std::string("--") + kBoundary + "--\r\n"; }

// Bytes that a text reader would trip over: zeros, line breaks, dashes and
// every other byte value.
std::string binary_bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

std::string text_bytes(size_t n) {
  std::string s;
  const char line[] = "a line of text - with dashes -- and \"quotes\"\r\n";
  while (s.size() < n) s += line;
  s.resize(n);
  return s;
}

class Documents : public ServedGatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    write_config(kDocumentsConfig);
    db_->create_document_table("scott.docs");
    // Prints the stored name of its file argument between markers.
    db_->add_procedure({"upload",
                        {{"file", false, true}, {"note", false, true}},
                        [](dbsim::Call &c) {
                          c.print("Content-type: text/plain");
                          c.print("");
                          c.print("[" + c.arg("file", "(none)") + "]");
                        }});
    // Sends the named document with the MIME type it was stored with.
    db_->add_procedure({"fetch", {{"name", false, false}}, [](dbsim::Call &c) {
                          std::string mime = "application/octet-stream";
                          std::vector<dbsim::Row> found;
                          if (c.sql("SELECT mime_type FROM hpz_document WHERE name = ?1",
                                    {dbsim::Value::of_text(c.arg("name"))}, &found)
                                  .ok() &&
                              !found.empty())
                            mime = found.back()[0].as_text();
                          c.download(c.arg("name"), mime);
                        }});
    ZhvContext init_host;
    templ_ = frontsim::init(&init_host);
    ASSERT_NE(templ_, nullptr);
  }

  // Serves one request the listener's way; peak, when given, receives the
  // largest amount of tracked memory the request held.
  void serve(ZhvContext &host, int64_t *peak = nullptr) {
    wwwctx *ctx = wwwxcc_CreateContext(templ_, &db_ctx_);
    host.gateway = ctx;
    int32_t authorized = -1;
    EXPECT_EQ(wwwxa_Auth(&host, ctx, &authorized), 0);
    ASSERT_EQ(authorized, 1);
    EXPECT_EQ(wwwxe_Exec1(&host, ctx), 0);
    EXPECT_EQ(ctx->alloctotal, 0) << "every tracked block is released after Exec";
    if (peak != nullptr) *peak = ctx->allocpeak;
    EXPECT_EQ(wwwxs_Shut(&host, ctx), 0);
  }

  // Posts body to /pls/<dad>/upload; the page the gateway wrote.
  std::string post(const std::string &body, const std::string &dad = "sales",
                   int64_t *peak = nullptr) {
    ZhvContext host;
    host.request("/pls", "/" + dad + "/upload");
    host.env["REQUEST_METHOD"] = "POST";
    host.env["CONTENT_TYPE"] = std::string("multipart/form-data; boundary=") + kBoundary;
    host.env["CONTENT_LENGTH"] = std::to_string(body.size());
    host.body = body;
    serve(host, peak);
    EXPECT_LE(host.body_read, body.size());
    return host.output();
  }

  // The stored name an upload page shows, or "(error)".
  static std::string stored_name(const std::string &page) {
    size_t open = page.find('[');
    size_t close = page.rfind(']');
    if (page.find("Content-type: text/plain") != 0 || open == std::string::npos ||
        close == std::string::npos) {
      return "(error)";
    }
    return page.substr(open + 1, close - open - 1);
  }

  std::string download(const std::string &name) {
    ZhvContext host;
    host.request("/pls", "/sales/fetch");
    host.args = {{"name", name}};
    serve(host);
    return host.output();
  }

  const Doc *document(const std::string &name, const std::string &table = "hpz_document") {
    docs_ = documents_of(*db_, table);
    for (const Doc &d : docs_)
      if (d.name == name) return &d;
    return nullptr;
  }

  size_t executed_count(const std::string &fragment) const {
    size_t n = 0;
    for (const std::string &s : executed()) n += s.find(fragment) != std::string::npos;
    return n;
  }

  // A request context with the DAD "sales" logged on, for the command-set
  // operations a page's command set calls.
  wwwctx *logged_on_context(ZhvContext &host) {
    host.request("/pls", "/sales/upload");
    wwwctx *ctx = wwwxcc_CreateContext(templ_, &db_ctx_);
    host.gateway = ctx;
    int32_t authorized = -1;
    EXPECT_EQ(wwwxa_Auth(&host, ctx, &authorized), 0);
    EXPECT_EQ(authorized, 1);
    EXPECT_EQ(db_ctx_.loggedon, 1);
    return ctx;
  }

  std::vector<Doc> docs_;
};

TEST_F(Documents, UploadThenDownloadGivesTheSameBytes) {
  const size_t sizes[] = {0, 1, 2, 1022, 1023, 1024, 1025, 1026, 2048, 5000, 1 << 20};
  for (bool binary : {false, true}) {
    for (size_t size : sizes) {
      SCOPED_TRACE(std::to_string(size) + (binary ? " binary" : " text"));
      std::string content = binary ? binary_bytes(size) : text_bytes(size);
      std::string type = binary ? "application/x-test" : "text/plain";
      std::string page = post(field_part("note", "x") +
                              file_part("file", "data.bin", type, content) + closing());
      std::string name = stored_name(page);
      ASSERT_TRUE(std::regex_match(name, std::regex("F[0-9]+/data\\.bin"))) << page.substr(0, 300);
      const Doc *doc = document(name);
      ASSERT_NE(doc, nullptr);
      EXPECT_EQ(doc->mime_type, type);
      EXPECT_EQ(doc->doc_size, static_cast<int64_t>(size));
      EXPECT_EQ(doc->content, content);
      std::string out = download(name);
      EXPECT_EQ(out, "Content-type: " + type + "\r\nContent-Disposition: inline; filename=\"data.bin\"\r\n" +
                         kSafety + "\r\n" + content);
    }
  }
}

TEST_F(Documents, AnUploadHoldsOnePieceAtATime) {
  std::string content = binary_bytes(1 << 20);
  int64_t small_peak = 0, large_peak = 0;
  post(file_part("file", "a.bin", "application/x-test", "x") + closing(), "sales", &small_peak);
  post(file_part("file", "a.bin", "application/x-test", content) + closing(), "sales", &large_peak);
  EXPECT_LT(large_peak, small_peak + 4096) << "a megabyte costs no more than a byte";
}

TEST_F(Documents, OnlyADocumentOfSeveralPiecesGetsItsSizeCorrected) {
  size_t updates = executed_count("set doc_size");
  // The name has lower-case letters: the correction still finds its row.
  std::string name = stored_name(
      post(file_part("file", "Report.Txt", "text/plain", text_bytes(1023)) + closing()));
  EXPECT_EQ(executed_count("set doc_size"), updates) << "one piece, no correction";
  ASSERT_NE(document(name), nullptr);
  EXPECT_EQ(document(name)->doc_size, 1023);
  name = stored_name(
      post(file_part("file", "Report.Txt", "text/plain", text_bytes(5000)) + closing()));
  EXPECT_EQ(executed_count("set doc_size"), updates + 1);
  ASSERT_NE(document(name), nullptr);
  EXPECT_EQ(document(name)->doc_size, 5000);
}

TEST_F(Documents, StoredNames) {
  struct Case {
    const char *filename;
    const char *stored;  // behind the prefix
  } cases[] = {
      {"C:\\Users\\ann\\My Report.doc", "My Report.doc"},
      {"/home/ann/notes.txt", "notes.txt"},
      {"plain.txt", "plain.txt"},
      {"dir\\sub/name.txt", "sub/name.txt"},
  };
  for (const Case &c : cases) {
    std::string name =
        stored_name(post(file_part("file", c.filename, "text/plain", "abc") + closing()));
    EXPECT_TRUE(std::regex_match(name, std::regex(std::string("F[0-9]+/") +
                                                  std::regex_replace(c.stored, std::regex("\\."),
                                                                     "\\."))))
        << c.filename << " -> " << name;
  }
  // The DAD's own document table receives its uploads.
  std::string name = stored_name(post(file_part("file", "t.txt", "text/plain", "own") + closing(), "own"));
  ASSERT_NE(document(name, "scott.docs"), nullptr);
  EXPECT_EQ(document(name), nullptr);
}

TEST_F(Documents, UploadNamesAreUniqueAcrossProcessesAndUploads) {
  // Numbers that threads draw at once: gateway_threads_test.cpp.
  // Two processes started in the same second draw different numbers.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t kids[2];
  for (pid_t &kid : kids) {
    kid = fork();
    if (kid == 0) {
      int64_t v = swwwun_UniqueNumber();
      _exit(write(fds[1], &v, sizeof v) == sizeof v ? 0 : 1);
    }
  }
  close(fds[1]);
  int64_t got[2] = {};
  for (int64_t &v : got) ASSERT_EQ(read(fds[0], &v, sizeof v), static_cast<ssize_t>(sizeof v));
  close(fds[0]);
  for (pid_t kid : kids) waitpid(kid, nullptr, 0);
  EXPECT_NE(got[0], got[1]);

  // The same file uploaded twice is stored under two names.
  std::string a = stored_name(post(file_part("file", "same.txt", "text/plain", "1") + closing()));
  std::string b = stored_name(post(file_part("file", "same.txt", "text/plain", "2") + closing()));
  EXPECT_NE(a, b);
  ASSERT_NE(document(a), nullptr);
  EXPECT_EQ(document(a)->content, "1");
}

TEST_F(Documents, AnHtmlUploadRecordsItsRelativeLinksOnce) {
  std::string html =
      "<html><body><IMG SRC=\"images/logo.png\" alt=x>\r\n"
      "<a href=\"pages/next.html#top\">next</a> <a href=\"http://example.com/x\">away</a>\r\n"
      "<a HREF=pages/next.html>again</a> <a href=\"mailto:x@y\">m</a> <a href=\"q.cgi?a=1\">q</a>\r\n"
      "<a href=\"#local\">here</a> <img src=pic.gif></body></html>\r\n";
  std::string name = stored_name(post(file_part("file", "index.html", "text/html", html) + closing()));
  ASSERT_NE(document(name), nullptr);
  EXPECT_EQ(document(name)->content, html);
  std::vector<Part> parts = parts_of(*db_);
  std::vector<std::string> links;
  for (const Part &p : parts) {
    EXPECT_EQ(p.document, name);
    EXPECT_EQ(p.uploaded, "N");
    links.push_back(p.part);
  }
  ASSERT_EQ(links.size(), 3u);
  // Newest first, each behind one prefix of its own.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(links[0], m, std::regex("(F[0-9]+/)pic\\.gif")));
  EXPECT_EQ(links[1], m[1].str() + "pages/next.html");
  EXPECT_EQ(links[2], m[1].str() + "images/logo.png");

  // The same text sent as plain text records nothing; a page without
  // relative links neither.
  post(file_part("file", "index.txt", "text/plain", html) + closing());
  post(file_part("file", "bare.html", "text/html", "<p>no links</p>") + closing());
  EXPECT_EQ(parts_of(*db_).size(), 3u);
}

TEST_F(Documents, LinkScannerEdges) {
  std::string longlink(300, 'x');
  std::string html = "<a href=\"" + longlink + "\">long</a><a href=\"" + std::string(250, 'y') +
                     "\">fits, but not behind a prefix</a><a href=\"ok.html\">ok</a>";
  std::string name = stored_name(post(file_part("file", "l.html", "text/html", html) + closing()));
  ASSERT_NE(document(name), nullptr);
  std::vector<Part> parts = parts_of(*db_);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_TRUE(std::regex_match(parts[0].part, std::regex("F[0-9]+/ok\\.html")));
}

// The link scanner's cost grows with the document, not with the square of
// its links: doubling the links (each relative link also repeated) about
// doubles the scanner's CPU time, and every link is kept exactly once.
class LinkScanner : public GatewayTest {
 protected:
  static double cpu_seconds() {
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }
  // The least CPU time of five scans of an HTML text with n distinct links,
  // every second one repeated later; links receives the links kept.
  double scan(int n, std::set<std::string> *links, size_t *count) {
    std::string html;
    for (int i = 0; i < n; ++i) html += "<a href=\"pages/p" + std::to_string(i) + ".html\">x</a>\n";
    for (int i = 0; i < n; i += 2) html += "<img src=\"pages/p" + std::to_string(i) + ".html\">\n";
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
      ZhvContext host;
      wwwctx *ctx = make_context(&host);
      ctx->upload = static_cast<wwwdulctx *>(
          wwwumad_AllocDebug(ctx, static_cast<int32_t>(sizeof(wwwdulctx)), nullptr, 0));
      double start = cpu_seconds();
      for (char c : html) wwwpcfp_CheckForPart(ctx, static_cast<unsigned char>(c));
      best = std::min(best, cpu_seconds() - start);
      links->clear();
      *count = 0;
      for (wwwdullink *l = ctx->upload->links; l != nullptr; l = l->next, ++*count) links->insert(l->link);
      wwwpfl_FreeLinks(ctx);
      wwwxfc_FreeContext(ctx);
    }
    return best;
  }
};

TEST_F(LinkScanner, DoublingTheLinksAboutDoublesTheTime) {
  std::set<std::string> links;
  size_t count = 0;
  scan(500, &links, &count);  // warm up the allocator
  // Each doubling: linear gives about 2 (somewhat more where the larger
  // working set leaves the caches of a loaded machine), comparing each link
  // with every kept one about 4. The better of the two doublings is judged,
  // so that one measurement a loaded machine stretched cannot fail a
  // linear scan, while a quadratic one is slow in both.
  const int sizes[] = {5000, 10000, 20000};
  double seconds[3];
  for (int i = 0; i < 3; ++i) {
    seconds[i] = scan(sizes[i], &links, &count);
    EXPECT_EQ(count, static_cast<size_t>(sizes[i]));
    EXPECT_EQ(links.size(), static_cast<size_t>(sizes[i]));
    EXPECT_EQ(links.count("pages/p0.html"), 1u);
    EXPECT_EQ(links.count("pages/p" + std::to_string(sizes[i] - 1) + ".html"), 1u);
  }
  EXPECT_LT(std::min(seconds[1] / seconds[0], seconds[2] / seconds[1]), 3.0) << sizes[0] << " links: " << seconds[0] << " s, " << sizes[1]
                                          << ": " << seconds[1] << " s, " << sizes[2] << ": " << seconds[2]
                                          << " s";
}

TEST_F(Documents, AMalformedBodyIsAnErrorAndStoresNothing) {
  struct Case {
    std::string body;
    const char *error;
  } cases[] = {
      // The body ends inside the file, right after a full piece, and after
      // the delimiter without the closing one.
      {field_part("note", "x") + file_part("file", "a.bin", "text/plain", text_bytes(3000)).substr(0, 1500),
       "Multipart body ended before its closing delimiter"},
      {std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\"\r\n\r\n" +
           text_bytes(1026),
       "Multipart body ended before its closing delimiter"},
      {file_part("file", "a.bin", "text/plain", "whole") + "--" + kBoundary + "\r\n",
       "Multipart body ended before its closing delimiter"},
      {file_part("file", "a.bin", "text/plain", "whole"),
       "Multipart body ended before its closing delimiter"},
      {std::string("--") + kBoundary + "\r\nContent-Disposition: attachment; filename=\"a\"\r\n\r\nx\r\n" +
           closing(),
       "Not supported Content-Disposition"},
  };
  size_t ran = executed_count("init_cgi_env");
  for (const Case &c : cases) {
    for (const char *dad : {"sales", "kept"}) {
      std::string page = post(c.body, dad);
      EXPECT_NE(page.find(c.error), std::string::npos) << page.substr(0, 400);
      EXPECT_TRUE(documents_of(*db_).empty()) << "the partly stored row is rolled back";
    }
  }
  EXPECT_EQ(executed_count("init_cgi_env"), ran) << "the procedure never ran";
  // The kept connection serves the next upload as if nothing had happened.
  std::string name = stored_name(post(file_part("file", "ok.txt", "text/plain", "fine") + closing(), "kept"));
  ASSERT_NE(document(name), nullptr);
  EXPECT_EQ(document(name)->content, "fine");
}

TEST_F(Documents, DownloadEdges) {
  // A name that is not there: an error page and no document header.
  std::string out = download("F1/none.bin");
  EXPECT_EQ(out.find("Content-type: application"), std::string::npos);
  EXPECT_NE(out.find("ZEL-01403"), std::string::npos) << out;
  // A stored empty document still gets its header.
  db_->add_document({"F2/empty.txt", "text/plain", 0, ""});
  EXPECT_EQ(download("F2/empty.txt"), std::string("Content-type: text/plain\r\n"
                                                  "Content-Disposition: inline; filename=\"empty.txt\"\r\n") +
                                           kSafety + "\r\n");
}

TEST_F(Documents, CopyOverTheCommandSetConnection) {
  std::string big = binary_bytes(3000);
  db_->add_document({"F1/src.bin", "application/x-source", 3000, big});
  db_->add_document({"it's \"odd\".txt", "text/plain", 3, "odd"});
  db_->add_document({"F1/empty", "text/plain", 0, ""});
  ZhvContext host;
  wwwctx *ctx = logged_on_context(host);
  int logons = db_->logons();
  int result = -1;
  EXPECT_FALSE(fatal_in(ctx, [&] {
    // The size the command gives does not decide doc_size.
    result = wwwpcd_CopyDocument(ctx, "F1/src.bin", "application/x-copy", 10, "\\copy.bin");
  }));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(db_->logons(), logons + 1) << "a second connection reads";
  EXPECT_EQ(db_->open_sessions(), 2);
  const Doc *doc = document("copy.bin");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->mime_type, "application/x-copy") << "the command's MIME type, not the source's";
  EXPECT_EQ(doc->doc_size, 3000);
  EXPECT_EQ(doc->content, big);

  // A quote in the source name is part of the name, never of the statement.
  EXPECT_FALSE(fatal_in(ctx, [&] {
    result = wwwpcd_CopyDocument(ctx, "it's \"odd\".txt", "text/plain", 3, "\\odd copy");
  }));
  EXPECT_EQ(result, 1);
  ASSERT_NE(document("odd copy"), nullptr);
  EXPECT_EQ(document("odd copy")->content, "odd");
  EXPECT_FALSE(fatal_in(ctx, [&] {
    result = wwwpcd_CopyDocument(ctx, "F1/empty", "text/plain", 0, "\\empty copy");
  }));
  EXPECT_EQ(result, 1);
  ASSERT_NE(document("empty copy"), nullptr);
  EXPECT_EQ(document("empty copy")->content, "");
  // A missing source fails quietly.
  EXPECT_FALSE(fatal_in(ctx, [&] {
    result = wwwpcd_CopyDocument(ctx, "no such", "text/plain", 3, "\\never");
  }));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(document("never"), nullptr);
  EXPECT_EQ(db_->logons(), logons + 1) << "the connection is opened once per command set";

  wwwdccs_CloseCmdSetDb(ctx);
  EXPECT_EQ(ctx->cmdsetdb, nullptr);
  EXPECT_EQ(db_->open_sessions(), 1);
  EXPECT_EQ(wwwxs_Shut(&host, ctx), 0);
}

TEST_F(Documents, ACommandSetConnectionEndsWithItsRequest) {
  db_->add_document({"F1/src.bin", "text/plain", 1, "s"});
  ZhvContext host;
  wwwctx *ctx = logged_on_context(host);
  fatal_in(ctx, [&] { wwwpcd_CopyDocument(ctx, "F1/src.bin", "text/plain", 1, "\\c"); });
  EXPECT_NE(ctx->cmdsetdb, nullptr);
  wwwumfad_FreeAllDebug(ctx);
  wwwxfc_FreeContext(ctx);
  EXPECT_EQ(db_->open_sessions(), 0);
}

TEST_F(Documents, ServerFilesComeOnlyFromTheAdministrationDirectory) {
  std::string outside = dir_ + "/outside.txt";
  {
    FILE *f = fopen(outside.c_str(), "w");
    fputs("secret", f);
    fclose(f);
  }
  std::string big = binary_bytes(5000);
  write_file("load.bin", big);
  write_file("empty.txt", "");
  ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
  write_file("sub/in.txt", "inside");
  ASSERT_EQ(symlink(outside.c_str(), path("out-link").c_str()), 0);
  ASSERT_EQ(symlink(path("sub/in.txt").c_str(), path("in-link").c_str()), 0);
  ASSERT_EQ(symlink(dir_.c_str(), path("dir-link").c_str()), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);

  ZhvContext host;
  wwwctx *ctx = logged_on_context(host);
  std::string admin = dir_ + "/admin/";
  struct Case {
    std::string path;
    int result;
    std::string content;
  } cases[] = {
      {admin + "load.bin", 1, big},
      {admin + "empty.txt", 1, ""},
      {admin + "sub/in.txt", 1, "inside"},
      {admin + "./sub/in.txt", 1, "inside"},
      {admin + "in-link", 1, "inside"},
      {admin + "out-link", 0, ""},
      {admin + "dir-link/outside.txt", 0, ""},
      {admin + "../outside.txt", 0, ""},
      {admin + "sub/../../outside.txt", 0, ""},
      {admin + "/" + outside, 0, ""},
      {outside, 0, ""},
      {"/etc/passwd", 0, ""},
      {admin + "sub", 0, ""},
      {admin + "fifo", 0, ""},
      {admin + "missing", 0, ""},
      {admin, 0, ""},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    std::string target = "loaded" + std::to_string(i++);
    int result = -1;
    EXPECT_FALSE(fatal_in(ctx, [&] {
      result = wwwpllf_LoadLocalFile(ctx, c.path.c_str(), "application/x-file",
                                     ("\\" + target).c_str());
    }));
    EXPECT_EQ(result, c.result);
    const Doc *doc = document(target);
    if (c.result == 0) {
      EXPECT_EQ(doc, nullptr);
      continue;
    }
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->content, c.content);
    EXPECT_EQ(doc->doc_size, static_cast<int64_t>(c.content.size()));
    EXPECT_EQ(doc->mime_type, "application/x-file");
  }
  EXPECT_EQ(ctx->upload, nullptr);
  EXPECT_EQ(wwwxs_Shut(&host, ctx), 0);
}

}  // namespace
