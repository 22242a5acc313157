// pagegate's pages in a real browser: text typed into a form in several
// scripts comes back as typed, because the pages declare the character set
// they are in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "gateway/listener/pagegate_fixture.h"

namespace {

// A page of the site's static files that types into the guest book's form
// (in a frame of its own origin), submits it and shows the page that comes
// back, with the character set the browser read it in. The page itself is
// windows-1252, so a guest book page that declared nothing would be read
// (and its form sent) in that set; the script holds only ASCII.
const char kTypingPage[] = R"(<!DOCTYPE html><html><head><meta charset="windows-1252"></head><body>
<pre id="out">waiting</pre><pre id="charset"></pre>
<iframe id="f" src="/demo/guestbook"></iframe>
<script>
var text = "Zo\u00eb \u65e5\u672c \u0141\u00f3d\u017a \u041f\u0440\u0438\u0432\u0435\u0442 \u0395\u03bb\u03bb\u03ac\u03b4\u03b1 \u0645\u0631\u062d\u0628\u0627";
var f = document.getElementById("f"), sent = false;
f.onload = function () {
  var d = f.contentDocument;
  if (!sent) {
    sent = true;
    d.querySelector("input[name=name]").value = "Typist";
    d.querySelector("input[name=message]").value = text;
    d.querySelector("form").submit();
    return;
  }
  document.getElementById("charset").textContent = d.characterSet;
  document.getElementById("out").textContent = d.body.innerText;
};
</script></body></html>
)";

TEST(PagegateBrowser, TextTypedInSeveralScriptsReadsBackAsTyped) {
  std::string chromium = find_chromium();
  if (chromium.empty()) GTEST_SKIP() << "no chromium on this machine";
  Pagegate server;
  std::ofstream(server.dir() + "/static/typing.html") << kTypingPage;
  ASSERT_TRUE(server.start());
  std::string dom = server.dir() + "/typing.dom";
  std::string cmd = "timeout 90 " + chromium +
                    " --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --no-first-run"
                    " --user-data-dir=" + server.dir() + "/chromium --virtual-time-budget=10000"
                    " --dump-dom 'http://127.0.0.1:" + std::to_string(server.port()) +
                    "/static/typing.html' > " + dom + " 2>/dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string tree = slurp(dom);
  // The same text, as UTF-8 bytes.
  const std::string typed =
      "Typist: Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac \xc5\x81\xc3\xb3\x64\xc5\xba "
      "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 "
      "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7";
  EXPECT_NE(tree.find(typed), std::string::npos) << tree;
  EXPECT_NE(tree.find("<pre id=\"charset\">UTF-8</pre>"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("&amp;#"), std::string::npos) << "character references escaped again";
  EXPECT_TRUE(server.terminate());
}

}  // namespace
