// The administration pages served by pagegate: a DAD created through the
// gateway page serves the very next request, and the pages render in a real
// browser (headless Chromium, when the machine has it).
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

TEST_F(AdminOverPagegate, ThePagesRenderInHeadlessChromium) {
  std::string chromium = find_chromium();
  if (chromium.empty()) GTEST_SKIP() << "no chromium on this machine";
  std::string profile = server_.dir() + "/chromium";
  std::string png = server_.dir() + "/gateway.png";
  std::string dom = server_.dir() + "/gateway.dom";
  std::string url = "http://demo:demo@127.0.0.1:" + std::to_string(server_.port()) +
                    "/demo/admin_/gateway.htm";
  std::string common = "timeout 90 " + chromium +
                       " --headless --no-sandbox --disable-gpu --disable-dev-shm-usage "
                       "--no-first-run --user-data-dir=" + profile + " --window-size=1400,900 ";
  ASSERT_EQ(system((common + "--dump-dom '" + url + "' > " + dom + " 2>/dev/null").c_str()), 0);
  std::string tree = slurp(dom);
  EXPECT_NE(tree.find("<table id=\"dads\">"), std::string::npos) << tree;
  EXPECT_NE(tree.find("name=\"DadAttrs.0.0\" value=\"demo\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("<tr class=\"dad\">"), std::string::npos);

  std::string shot = common + "--screenshot=" + png + " '" + url + "' > /dev/null 2>&1";
  ASSERT_EQ(system(shot.c_str()), 0);
  std::string image = slurp(png);
  ASSERT_GT(image.size(), 4000u) << "a rendered page, not an empty one";
  EXPECT_EQ(image.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
}

}  // namespace
