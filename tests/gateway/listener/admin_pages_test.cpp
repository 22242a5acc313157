// The administration pages served by pagegate: a DAD created through the
// gateway page serves the very next request, and the pages render in a real
// browser (headless Chromium, when the machine has it) in a window of 1280
// pixels.
#include <ctype.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gateway/listener/pagegate_fixture.h"

namespace {

// "demo:demo", the demo site's database account, named administrator below.
const char kAdminAuth[] = "Authorization: Basic ZGVtbzpkZW1v\r\n";

std::string form_encode(const std::vector<std::pair<std::string, std::string>> &fields) {
  std::string out;
  for (const auto &f : fields) {
    if (!out.empty()) out += '&';
    for (const std::string *s : {&f.first, &f.second}) {
      for (unsigned char c : *s) {
        if (isalnum(c) || c == '.' || c == '_' || c == '-') {
          out += static_cast<char>(c);
        } else {
          char hex[4];
          snprintf(hex, sizeof hex, "%%%02X", c);
          out += hex;
        }
      }
      if (s == &f.first) out += '=';
    }
  }
  return out;
}

// The field's value in a page, or "<none>".
std::string field_value(const std::string &page, const std::string &name) {
  std::string key = "NAME=\"" + name + "\" VALUE=\"";
  size_t at = page.find(key);
  if (at == std::string::npos) return "<none>";
  at += key.size();
  return page.substr(at, page.find('"', at) - at);
}

class AdminOverPagegate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The demo account administers; the shipped templates sit beside the
    // configuration file.
    std::string cfg = server_.dir() + "/admin/gw.app";
    std::string text = slurp(cfg);
    // The demo site names "admin", whose password demo/run makes.
    const std::string named = "administrators = admin\n";
    size_t at = text.find(named);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, named.size(), "administrators = demo\n");
    spit(cfg, text);
    const char *home = getenv("TUMBIX_HOME");
    ASSERT_NE(home, nullptr);
    for (const char *name : {"listener.htm", "gateway.htm"}) {
      std::string page = slurp(std::string(home) + "/gateway/admin/" + name);
      ASSERT_FALSE(page.empty()) << name;
      spit(server_.dir() + "/admin/" + name, page);
    }
    ASSERT_TRUE(server_.start());
  }

  std::string get(const std::string &path, bool auth = true) {
    return server_.request("GET " + path + " HTTP/1.0\r\n" + (auth ? kAdminAuth : "") + "\r\n");
  }

  std::string post(const std::string &path, const std::string &body) {
    return server_.request("POST " + path + " HTTP/1.0\r\n" + kAdminAuth +
                           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body);
  }

  Pagegate server_;
};

TEST_F(AdminOverPagegate, ADadCreatedThroughThePageServesTheNextRequest) {
  EXPECT_EQ(status_line(get("/demo/admin_/gateway.htm", false)), "HTTP/1.0 401 Unauthorized");
  std::string page = get("/demo/admin_/gateway.htm");
  ASSERT_EQ(status_line(page), "HTTP/1.0 200 OK") << page;
  EXPECT_EQ(field_value(page, "DadAttrs.0.0"), "demo");
  EXPECT_EQ(field_value(page, "DadAttrs.0.2"), "") << "the password is not shown";
  EXPECT_EQ(field_value(page, "DadAttrs.1.0"), "") << "the row for a new DAD";
  EXPECT_EQ(status_line(get("/shop/home", false)).rfind("HTTP/1.0 404", 0), 0u);

  // The form as the page gives it, with the new row filled in.
  std::vector<std::pair<std::string, std::string>> form = {
      {"DefaultDAD", field_value(page, "DefaultDAD")}};
  for (int k = 0; k < 14; ++k) {
    std::string name = "DadAttrs.0." + std::to_string(k);
    form.push_back({name, field_value(page, name)});
  }
  const char *shop[14] = {"shop", "", "demo", "demo", "home", "", "", "", "", "", "", "", "", "2"};
  for (int k = 0; k < 14; ++k) form.push_back({"DadAttrs.1." + std::to_string(k), shop[k]});
  std::string saved = post("/demo/admin_/SetGatewayCfg", form_encode(form));
  ASSERT_EQ(status_line(saved), "HTTP/1.0 200 OK") << saved;
  EXPECT_NE(saved.find("class=\"ok \""), std::string::npos) << "the success section shows";
  EXPECT_EQ(field_value(saved, "DadAttrs.1.0"), "shop");
  std::string written = server_.file("admin/gw.app");
  EXPECT_NE(written.find("[DAD_shop]"), std::string::npos);
  EXPECT_NE(written.find("administrators = demo"), std::string::npos);
  EXPECT_NE(written.find("password   =  demo"), std::string::npos) << "the demo DAD keeps it";

  std::string shop_home = get("/shop/home", false);
  EXPECT_EQ(status_line(shop_home), "HTTP/1.0 200 OK") << shop_home;
  EXPECT_NE(shop_home.find("stored procedure <code>home</code>"), std::string::npos);
  EXPECT_EQ(status_line(get("/demo/home", false)), "HTTP/1.0 200 OK") << "the old DAD still serves";
}

// What a page measures of itself once the browser has laid it out, written
// into attributes of its body for --dump-dom: the page's width and the
// window's, the DAD table's box (the body on the listener page) with the
// width of its content, and which outcome sections are shown.
const char kMeasure[] =
    "<script>(function () {\n"
    "  var box = document.querySelector('.rows') || document.body;\n"
    "  var shown = ['success', 'failure', 'listener'].filter(function (id) {\n"
    "    var e = document.getElementById(id);\n"
    "    return e && getComputedStyle(e).display !== 'none';\n"
    "  });\n"
    "  document.body.setAttribute('data-measured', [document.documentElement.scrollWidth,\n"
    "    window.innerWidth, box.scrollWidth, box.clientWidth].join(' '));\n"
    "  document.body.setAttribute('data-shown', shown.join(' '));\n"
    "})();</script>\n";

// The value of attribute attr in a dumped DOM, or "<none>".
std::string dom_attribute(const std::string &dom, const std::string &attr) {
  size_t at = dom.find(attr + "=\"");
  if (at == std::string::npos) return "<none>";
  at += attr.size() + 2;
  return dom.substr(at, dom.find('"', at) - at);
}

// The pages as a browser shows them in a window 1280 pixels wide: each fits
// the window whole (no column of the DAD table cut off), "Schema:" names the
// DAD's schema, and a listener form the start would refuse shows the failure
// with the values at fault.
TEST_F(AdminOverPagegate, ThePagesRenderInHeadlessChromium) {
  std::string chromium = find_chromium();
  if (chromium.empty()) GTEST_SKIP() << "no chromium on this machine";
  // The shipped templates, each measuring itself once laid out.
  for (const char *name : {"listener.htm", "gateway.htm"}) {
    std::string page = server_.file(std::string("admin/") + name);
    size_t end = page.find("</body>");
    ASSERT_NE(end, std::string::npos) << name;
    page.insert(end, kMeasure);
    spit(server_.dir() + "/admin/" + name, page);
  }
  const std::string profile = server_.dir() + "/chromium";
  const std::string common = "timeout 90 " + chromium +
                             " --headless --no-sandbox --disable-gpu --disable-dev-shm-usage "
                             "--disable-quic --no-first-run --disable-background-networking "
                             "--disable-component-update --disable-sync --user-data-dir=" +
                             profile + " --window-size=1280,900 ";
  auto dump = [&](const std::string &url) {
    const std::string dom = server_.dir() + "/page.dom";
    const std::string command = common + "--dump-dom '" + url + "' > " + dom + " 2>/dev/null";
    EXPECT_EQ(system(command.c_str()), 0) << url;
    return slurp(dom);
  };
  auto fits = [](const std::string &dom, const std::string &label) {
    long page = 0, window = 0, content = 0, box = 0;
    ASSERT_EQ(sscanf(dom_attribute(dom, "data-measured").c_str(), "%ld %ld %ld %ld", &page, &window,
                     &content, &box),
              4)
        << label << "\n" << dom;
    EXPECT_EQ(window, 1280) << label;
    EXPECT_LE(page, window) << label << ": the page is wider than the window";
    EXPECT_LE(content, box) << label << ": the table is cut off in its box";
  };
  const std::string base =
      "http://demo:demo@127.0.0.1:" + std::to_string(server_.port()) + "/demo/admin_/";

  std::string tree = dump(base + "gateway.htm");
  EXPECT_NE(tree.find("<table id=\"dads\">"), std::string::npos) << tree;
  EXPECT_NE(tree.find("name=\"DadAttrs.0.0\" value=\"demo\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("<tr class=\"dad\">"), std::string::npos);
  EXPECT_NE(tree.find("<span id=\"schema\">demo</span>"), std::string::npos) << tree;
  EXPECT_EQ(dom_attribute(tree, "data-shown"), "listener");
  fits(tree, "gateway.htm");
  fits(dump(base + "listener.htm"), "listener.htm");

  const std::string png = server_.dir() + "/gateway.png";
  std::string shot = common + "--screenshot=" + png + " '" + base + "gateway.htm' > /dev/null 2>&1";
  ASSERT_EQ(system(shot.c_str()), 0);
  std::string image = slurp(png);
  ASSERT_GT(image.size(), 4000u) << "a rendered page, not an empty one";
  EXPECT_EQ(image.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);

  // A form with values the start would not take as written: the page that
  // answers it, as the browser shows it.
  const std::string before = server_.file("admin/gw.cfg");
  const std::string answer = post("/demo/admin_/SetListenerCfg",
                                  form_encode({{"HomePage", "/demo/home"},
                                               {"MaxFileThreads", "abc"},
                                               {"MaxDispatcherThreads", "100000"},
                                               {"LoggingLevel", "Standard"},
                                               {"MimeTypes.0.1", "text/html"},
                                               {"MimeTypes.0.2", "html htm"}}));
  ASSERT_EQ(status_line(answer), "HTTP/1.0 200 OK") << answer;
  EXPECT_EQ(server_.file("admin/gw.cfg"), before) << "nothing is saved";
  spit(server_.dir() + "/failed.html", body_of(answer));
  const std::string failed = dump("file://" + server_.dir() + "/failed.html");
  EXPECT_EQ(dom_attribute(failed, "data-shown"), "failure listener") << failed;
  EXPECT_NE(failed.find("MaxFileThreads = abc is not a whole number. MaxDispatcherThreads = 100000 "
                        "is not a whole number from 1 to 10000."),
            std::string::npos)
      << failed;
  fits(failed, "the failed form");
}

}  // namespace
