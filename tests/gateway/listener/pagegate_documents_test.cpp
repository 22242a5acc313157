// pagegate end to end with documents: files uploaded in multipart forms to
// the demo site are stored in its document table and come back byte for
// byte when downloaded, through curl and through raw sockets.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "gateway/listener/pagegate_fixture.h"

namespace {

std::string file_bytes(size_t n, bool binary) {
  std::string s;
  if (binary) {
    for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 13 + i / 256) % 256);
    return s;
  }
  const char line[] = "text line -- with dashes\r\n";
  while (s.size() < n) s += line;
  s.resize(n);
  return s;
}

// The href of the stored file's link on the upload page; empty when none.
std::string stored_link(const std::string &page) {
  size_t at = page.find("id=\"stored\" href=\"");
  if (at == std::string::npos) return "";
  at += sizeof "id=\"stored\" href=\"" - 1;
  return page.substr(at, page.find('"', at) - at);
}

// One server for these tests, with room for a megabyte in a body.
class PagegateDocuments : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Pagegate("MaxBodySize = 4096\n");
    ASSERT_TRUE(server_->start());
  }
  static void TearDownTestSuite() {
    EXPECT_TRUE(server_->terminate());
    delete server_;
    server_ = nullptr;
  }
  static Pagegate *server_;
};
Pagegate *PagegateDocuments::server_ = nullptr;

TEST_F(PagegateDocuments, CurlUploadThenDownload) {
  if (system("command -v curl >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl is not installed";
  std::string dir = server_->dir();
  std::string base = "http://127.0.0.1:" + std::to_string(server_->port());
  for (bool binary : {false, true}) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{1} << 20}) {
      SCOPED_TRACE(std::to_string(size) + (binary ? " binary" : " text"));
      std::string content = file_bytes(size, binary);
      std::string type = binary ? "application/x-morvex-test" : "text/plain";
      std::string name = binary ? "up.bin" : "up.txt";
      {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << content;
      }
      // No wait for a 100-continue that an HTTP/1.0 server never sends.
      std::string cmd = "curl -s -S --max-time 30 -H 'Expect:' -o " + dir + "/page.html -F 'file=@" + dir +
                        "/" + name + ";type=" + type + "' " + base + "/demo/files";
      ASSERT_EQ(system(cmd.c_str()), 0);
      std::string link = stored_link(server_->file("page.html"));
      ASSERT_FALSE(link.empty()) << server_->file("page.html");
      EXPECT_TRUE(contains(link, "%2F" + name)) << link;
      cmd = "curl -s -S --max-time 30 -D " + dir + "/head.txt -o " + dir + "/down.bin '" + base +
            link + "'";
      ASSERT_EQ(system(cmd.c_str()), 0);
      EXPECT_TRUE(contains(server_->file("head.txt"), "HTTP/1.0 200 OK"));
      // A text type goes out with the pages' character set (the fixture's
      // NLS_LANG names UTF8), and every document with its file name.
      const std::string sent = binary ? type : type + "; charset=UTF-8";
      EXPECT_TRUE(contains(server_->file("head.txt"), "Content-type: " + sent + "\r\n"))
          << server_->file("head.txt");
      EXPECT_TRUE(contains(server_->file("head.txt"), "Content-Disposition: inline; filename=\"" + name + "\"\r\n"))
          << server_->file("head.txt");
      EXPECT_TRUE(server_->file("down.bin") == content) << "the same bytes come back";
    }
  }
}

TEST_F(PagegateDocuments, RawUploadThenDownload) {
  std::string content = file_bytes(5000, true);
  std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"raw.bin\"\r\n"
                     "Content-Type: application/x-raw\r\n\r\n" +
                     content + "\r\n--XyZ--\r\n";
  std::string page = server_->request(
      {"POST /demo/files HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n",
       body.substr(0, 3000), body.substr(3000)},
      20);
  EXPECT_EQ(status_line(page), "HTTP/1.0 200 OK") << page.substr(0, 400);
  std::string link = stored_link(page);
  ASSERT_FALSE(link.empty()) << page.substr(0, 400);
  std::string r = server_->request("GET " + link + " HTTP/1.0\r\n\r\n");
  EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK");
  EXPECT_TRUE(contains(r, "Content-type: application/x-raw\r\n"));
  EXPECT_TRUE(body_of(r) == content);

  // A body cut short is an error page, and nothing of it can be fetched.
  std::string cut = server_->request(
      "POST /demo/files HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
      "Content-Length: " + std::to_string(body.size() / 2) + "\r\n\r\n" + body.substr(0, body.size() / 2));
  EXPECT_TRUE(contains(cut, "Multipart body ended before its closing delimiter")) << cut.substr(0, 400);
  EXPECT_TRUE(stored_link(cut).empty());
}

// Uploads content as the file of a one-part form and fetches the stored
// document through the link of the page: the download's response, or the
// upload's page when it gave no link.
std::string upload_and_fetch(const Pagegate &server, const std::string &filename, const std::string &type,
                             const std::string &content) {
  std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
                     "\"\r\nContent-Type: " + type + "\r\n\r\n" + content + "\r\n--XyZ--\r\n";
  std::string page = server.request(
      "POST /demo/files HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  std::string link = stored_link(page);
  if (link.empty()) return page;
  return server.request("GET " + link + " HTTP/1.0\r\n\r\n");
}

// A UTF-8 text document comes back declared as such, under its own file
// name: as printable ASCII for any browser, and whole in the extended form.
// A type that names its character set keeps it.
TEST_F(PagegateDocuments, ATextDocumentComesBackWithItsCharacterSetAndFileName) {
  const struct {
    const char *filename;
    const char *type;
    const char *content_type;
    const char *disposition;
  } cases[] = {
      {"gr\xC3\xBC\xC3\x9F" "e.txt", "text/plain", "text/plain; charset=UTF-8",
       "inline; filename=\"gr____e.txt\"; filename*=UTF-8''gr%C3%BC%C3%9Fe.txt"},
      {"notes.txt", "text/plain; charset=ISO-8859-1", "text/plain; charset=ISO-8859-1",
       "inline; filename=\"notes.txt\""},
      {"a b;c.csv", "text/csv", "text/csv; charset=UTF-8", "inline; filename=\"a_b_c.csv\""},
      {"pic.png", "image/png", "image/png", "inline; filename=\"pic.png\""},
  };
  const std::string content = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x82\xAC\n";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    std::string r = upload_and_fetch(*server_, c.filename, c.type, content);
    EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << r.substr(0, 400);
    std::string head = r.substr(0, r.find("\r\n\r\n") + 2);
    EXPECT_TRUE(contains(head, std::string("\r\nContent-type: ") + c.content_type + "\r\n")) << head;
    EXPECT_TRUE(contains(head, std::string("\r\nContent-Disposition: ") + c.disposition + "\r\n")) << head;
    EXPECT_EQ(body_of(r), content);
  }
}

// An uploaded HTML document is still shown inline as HTML, but the browser
// takes its type as sent and runs it in a sandbox: its script never runs
// with the site's origin and cookies.
TEST_F(PagegateDocuments, AnUploadedHtmlDocumentRunsNothingAsTheSite) {
  std::string content = "<html><body><script>document.title = document.cookie;</script>hi</body></html>";
  std::string r = upload_and_fetch(*server_, "x.html", "text/html", content);
  EXPECT_EQ(status_line(r), "HTTP/1.0 200 OK") << r.substr(0, 400);
  std::string head = r.substr(0, r.find("\r\n\r\n") + 2);
  EXPECT_TRUE(contains(head, "Content-type: text/html; charset=UTF-8\r\n")) << head;
  EXPECT_TRUE(contains(head, "\r\nX-Content-Type-Options: nosniff\r\n")) << head;
  EXPECT_TRUE(contains(head, "\r\nContent-Security-Policy: sandbox\r\n")) << head;
  EXPECT_FALSE(contains(head, "Content-Disposition: attachment")) << head;
  EXPECT_EQ(body_of(r), content);
}

}  // namespace
