// The demo site's database content: the tables of its rows and guest book
// and its procedures (a home page, a guest book form that posts back, a
// listing of rows, file uploads and downloads, a procedure that fails, and
// the plain pages the gateway's tests fetch).
// Installed into any simulated database: pagegate's own in memory, and the
// stand-in server's, whose tables live in its SQLite file. A signature is
// stored in the request's transaction, which the gateway commits.
#include <ctype.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "demosite/demosite.h"

namespace {

// Appends text to out with the characters that mean something in HTML
// as their references; the runs between them go in whole. Each byte is
// looked at once (find_first_of would search the set for every byte).
void escape_into(std::string *out, std::string_view text) {
  size_t from = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const char *reference;
    switch (text[at]) {
      case '<': reference = "&lt;"; break;
      case '>': reference = "&gt;"; break;
      case '&': reference = "&amp;"; break;
      case '"': reference = "&quot;"; break;
      case '\'': reference = "&#39;"; break;
      default: continue;
    }
    out->append(text, from, at - from);
    *out += reference;
    from = at + 1;
  }
  out->append(text, from, std::string::npos);
}

std::string escape(const std::string &text) {
  std::string out;
  escape_into(&out, text);
  return out;
}

std::string url_encode(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void head(dbsim::Call &c, const std::string &title) {
  c.print("Content-type: text/html");
  c.print("");
  c.print("<!DOCTYPE html><html><head><title>" + title +
          "</title><link rel=\"stylesheet\" href=\"/static/style.css\"></head><body>");
  c.print("<h1>" + title + "</h1>");
}

void foot(dbsim::Call &c) {
  c.print("<p><a href=\"/demo/home\">home</a> | <a href=\"/demo/guestbook\">guest book</a> | "
          "<a href=\"/demo/rows\">rows</a> | <a href=\"/demo/files\">files</a> | "
          "<a href=\"/demo/fail\">a failing page</a> | "
          "<a href=\"/static/about.html\">a static file</a></p></body></html>");
}

// The guest book keeps at most this many signatures.
const int kGuestBookSize = 1000;
// The rows the listing can show.
const int kRows = 999;
// The most lines and the longest line the page tests ask for.
const int kMostLines = 1000;
const int kWidest = 4000;

// A count argument of at most max: 0 when it is no plain number or larger.
int count_arg(const dbsim::Call &c, const char *name, int max) {
  const std::string text = c.arg(name);
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const int n = std::stoi(text);
  return n <= max ? n : 0;
}

}  // namespace

dbsim::Status demosite_install(dbsim::Database &db) {
  // A database file that has them already (another server of the
  // stand-in made them) keeps its rows and signatures.
  dbsim::Status made = db.sql(
      "CREATE TABLE IF NOT EXISTS demo_guestbook(id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
      "message TEXT NOT NULL)");
  if (made.ok())
    made = db.sql("CREATE TABLE IF NOT EXISTS demo_rows(id INTEGER PRIMARY KEY, "
                "product TEXT NOT NULL, price TEXT NOT NULL)");
  std::vector<dbsim::Row> seeded;
  if (made.ok()) made = db.sql("SELECT 1 FROM demo_rows LIMIT 1", {}, &seeded);
  if (made.ok() && seeded.empty())
    made = db.sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                "INSERT INTO demo_rows(id, product, price) "
                "SELECT i, 'product ' || i, (i * 7 % 100) || '.50' FROM n",
                {dbsim::Value::of_integer(kRows)});
  if (!made.ok()) return made;
  db.add_procedure({"home", {}, [](dbsim::Call &c) {
                      head(c, "Morvex demo");
                      c.print("<p>This page comes from the stored procedure <code>home</code>, "
                              "served by pagegate.</p>");
                      c.print("<p>Remote address: " + escape(c.cgi("REMOTE_ADDR")) + "</p>");
                      foot(c);
                    }});
  db.add_procedure({"guestbook",
                    {{"name", false, true}, {"message", false, true}},
                    [](dbsim::Call &c) {
                      std::string name = c.arg("name"), message = c.arg("message");
                      if (!name.empty() && !message.empty()) {
                        dbsim::Status st = c.sql(
                            "INSERT INTO demo_guestbook(name, message) SELECT ?1, ?2 "
                            "WHERE (SELECT count(*) FROM demo_guestbook) < ?3",
                            {dbsim::Value::of_text(name), dbsim::Value::of_text(message),
                             dbsim::Value::of_integer(kGuestBookSize)});
                        if (!st.ok()) return c.fail(st);
                      }
                      std::vector<dbsim::Row> entries;
                      dbsim::Status st =
                          c.sql("SELECT name, message FROM demo_guestbook ORDER BY id", {},
                                &entries);
                      if (!st.ok()) return c.fail(st);
                      head(c, "Guest book");
                      c.print("<form method=\"post\" action=\"/demo/guestbook\">"
                              "Name <input name=\"name\"> Message <input name=\"message\"> "
                              "<input type=\"submit\" value=\"Sign\"></form>");
                      c.print("<ul>");
                      for (const dbsim::Row &e : entries) {
                        c.print("<li><b>" + escape(e[0].as_text()) + "</b>: " +
                                escape(e[1].as_text()) + "</li>");
                      }
                      c.print("</ul>");
                      foot(c);
                    }});
  db.add_procedure({"rows", {{"n", false, true}}, [](dbsim::Call &c) {
                      int n = 20;
                      std::string text = c.arg("n");
                      if (!text.empty() && text.size() < 4 &&
                          text.find_first_not_of("0123456789") == std::string::npos)
                        n = std::stoi(text);
                      // Each row's line built in one text where the query
                      // left the row; the page takes the lines once the
                      // query has ended well.
                      std::vector<std::string> lines;
                      lines.reserve(static_cast<size_t>(n));
                      dbsim::Status st = c.each_row(
                          "SELECT id, product, price FROM demo_rows WHERE id <= ?1 ORDER BY id",
                          {dbsim::Value::of_integer(n)}, [&lines](const dbsim::RowText &r) {
                            std::string line = "<tr><td>";
                            line.reserve(64);
                            line += r[0];
                            line += "</td><td>";
                            escape_into(&line, r[1]);
                            line += "</td><td>";
                            escape_into(&line, r[2]);
                            line += "</td></tr>\n";
                            lines.push_back(std::move(line));
                          });
                      if (!st.ok()) return c.fail(st);
                      head(c, "Rows");
                      c.print("<table><tr><th>id</th><th>product</th><th>price</th></tr>");
                      for (std::string &line : lines) c.print_raw(std::move(line));
                      c.print("</table>");
                      foot(c);
                    }});
  db.add_procedure(
      {"fail", {}, [](dbsim::Call &c) { c.raise(20001, "the demo procedure failed on purpose"); }});
  // Uploads: the form posts a file, which the gateway stores in the
  // document table before the procedure runs with its stored name.
  db.add_procedure({"files", {{"file", false, true}}, [](dbsim::Call &c) {
                      std::string name = c.arg("file");
                      head(c, "Files");
                      c.print("<form method=\"post\" action=\"/demo/files\" "
                              "enctype=\"multipart/form-data\"><input type=\"file\" "
                              "name=\"file\"> <input type=\"submit\" value=\"Upload\"></form>");
                      if (!name.empty()) {
                        c.print("<p>Stored as <a id=\"stored\" href=\"/demo/getfile?name=" +
                                escape(url_encode(name)) + "\">" + escape(name) + "</a></p>");
                      }
                      foot(c);
                    }});
  // Downloads: the named document with the MIME type it was stored with.
  db.add_procedure({"getfile", {{"name", false, false}}, [](dbsim::Call &c) {
                      std::vector<dbsim::Row> found;
                      dbsim::Status st = c.sql(
                          "SELECT name, mime_type FROM hpz_document WHERE name = ?1 "
                          "ORDER BY rowid",
                          {dbsim::Value::of_text(c.arg("name"))}, &found);
                      if (!st.ok()) return c.fail(st);
                      if (!found.empty()) {
                        c.download(found[0][0].as_text(), found[0][1].as_text());
                        return;
                      }
                      // A name no document has: the gateway answers 404.
                      c.download(c.arg("name"), "application/octet-stream");
                    }});
  // The pages the gateway's tests fetch through the stand-in: n lines
  // "line 0" to "line n-1"; one line of n bytes without a newline; a
  // greeting; and the request's CGI variables that say who asked how.
  db.add_procedure({"lines", {{"n", false, false}}, [](dbsim::Call &c) {
                      const int n = count_arg(c, "n", kMostLines);
                      for (int i = 0; i < n; ++i) c.print("line " + std::to_string(i));
                    }});
  db.add_procedure({"wide", {{"n", false, false}}, [](dbsim::Call &c) {
                      c.print_raw(std::string(static_cast<size_t>(count_arg(c, "n", kWidest)), 'w'));
                    }});
  db.add_procedure({"hello", {{"name", false, true}}, [](dbsim::Call &c) {
                      c.print("<html><body>Hello " + escape(c.arg("name", "world")) + "</body></html>");
                    }});
  db.add_procedure({"env", {}, [](dbsim::Call &c) {
                      for (const char *v : {"REMOTE_USER", "REQUEST_METHOD", "PATH_INFO",
                                            "SCRIPT_NAME", "HTTP_USER_AGENT"})
                        c.print(std::string(v) + "=" + escape(c.cgi(v)));
                    }});
  return dbsim::Status{};
}
