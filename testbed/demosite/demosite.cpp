// The demo site's database: a simulated database with the user "demo" and a
// few procedures (a home page, a guest book form that posts back, a listing
// of rows, file uploads and downloads, a procedure that fails), attached
// behind the cursor interface as the database of logons without a connect
// string. Linked into pagegate's build over the simulated database, it is set
// up before main runs.
#include <ctype.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cursorsim/cursorsim.h"
#include "dbsim/dbsim.h"

namespace {

std::string escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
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

struct GuestBook {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> entries;
};

struct DemoSite {
  dbsim::Database db;
  GuestBook book;

  DemoSite() {
    db.set_recording(false);
    db.add_user("demo", "demo");
    db.add_procedure({"home", {}, [](dbsim::Call &c) {
                        head(c, "Morvex demo");
                        c.print("<p>This page comes from the stored procedure <code>home</code>, "
                                "served by pagegate.</p>");
                        c.print("<p>Remote address: " + escape(c.cgi("REMOTE_ADDR")) + "</p>");
                        foot(c);
                      }});
    db.add_procedure({"guestbook",
                      {{"name", false, true}, {"message", false, true}},
                      [this](dbsim::Call &c) {
                        std::string name = c.arg("name"), message = c.arg("message");
                        std::lock_guard<std::mutex> lock(book.mutex);
                        if (!name.empty() && !message.empty() && book.entries.size() < 1000)
                          book.entries.emplace_back(name, message);
                        head(c, "Guest book");
                        c.print("<form method=\"post\" action=\"/demo/guestbook\">"
                                "Name <input name=\"name\"> Message <input name=\"message\"> "
                                "<input type=\"submit\" value=\"Sign\"></form>");
                        c.print("<ul>");
                        for (const auto &e : book.entries)
                          c.print("<li><b>" + escape(e.first) + "</b>: " + escape(e.second) + "</li>");
                        c.print("</ul>");
                        foot(c);
                      }});
    db.add_procedure({"rows", {{"n", false, true}}, [](dbsim::Call &c) {
                        int n = 20;
                        std::string text = c.arg("n");
                        if (!text.empty() && text.size() < 4 &&
                            text.find_first_not_of("0123456789") == std::string::npos)
                          n = std::stoi(text);
                        head(c, "Rows");
                        c.print("<table><tr><th>id</th><th>product</th><th>price</th></tr>");
                        for (int i = 1; i <= n; ++i) {
                          c.print("<tr><td>" + std::to_string(i) + "</td><td>product " +
                                  std::to_string(i) + "</td><td>" + std::to_string(i * 7 % 100) +
                                  ".50</td></tr>");
                        }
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
                        for (const dbsim::Document &d : c.database().documents()) {
                          if (d.name == c.arg("name")) {
                            c.download(d.name, d.mime_type);
                            return;
                          }
                        }
                        // A name no document has: the gateway answers 404.
                        c.download(c.arg("name"), "application/octet-stream");
                      }});
    cursorsim::attach("", &db);
  }
};

DemoSite site;

}  // namespace
