// Every error number the library raises toward a program has its text in
// the shipped message file. The numbers are walked in the library's own
// sources, as their error enumerations name them: every member named
// *_E_*, *_ERR_* or *_ERROR_ of the call interfaces, the two-task layer and
// the public headers, and every member numbered 12000 to 12999 (the
// errors a connection reports) of the network layers. The object layers'
// numbers have a message file of their own and are left out here; so are
// the members that only mark the bounds of a range.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "callif/errors/error_handles.h"
#include "support/file_text.h"
#include "testbed_paths.h"

namespace {

namespace fs = std::filesystem;

bool object_layer_number(long n) {
  return n == 21560 || (n >= 21602 && n <= 21710) || (n >= 22053 && n <= 22065) ||
         (n >= 22130 && n <= 22140) || n == 22275;
}

// Number -> the first name found for it.
std::map<long, std::string> raised_numbers() {
  static const std::regex error_member(R"(\b([A-Z][A-Z0-9]*_(?:E|ERR|ERROR)_[A-Z0-9_]*)\s*=\s*(\d+)\b)");
  static const std::regex network_member(R"(\b([A-Z][A-Z0-9_]*)\s*=\s*(12\d\d\d)\b)");
  static const std::regex bound(R"(_(FIRST|LAST|BASE)$|^NSPRF)");
  std::map<long, std::string> out;
  const struct {
    const char *folder;
    bool network;
  } roots[] = {{"src/callif", false}, {"src/twotask", false}, {"include/morvex", false}, {"src/network", true}};
  for (const auto &r : roots) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(fs::path(MORVEX_SOURCE_DIR) / r.folder, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string ext = it->path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      const std::string text = testsupport::slurp(it->path().string());
      // Line by line, and only the lines that can hold a member: the
      // expressions are slow over whole files.
      size_t at = 0;
      while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        if (line.find('=') == std::string::npos) continue;
        const bool maybe_error = !r.network && line.find("_E") != std::string::npos;
        const bool maybe_network = line.find("= 12") != std::string::npos;
        if (!maybe_error && !maybe_network) continue;
        for (const std::regex *rx : {&error_member, &network_member}) {
          for (std::sregex_iterator m(line.begin(), line.end(), *rx), end; m != end; ++m) {
            const std::string name = (*m)[1];
            const long n = std::stol((*m)[2]);
            if (std::regex_search(name, bound) || object_layer_number(n)) continue;
            if (r.network && (n < 12000 || n > 12999)) continue;
            out.emplace(n, name + " (" + it->path().filename().string() + ")");
          }
        }
      }
    }
  }
  return out;
}

TEST(MessageTexts, EveryNumberTheLibraryRaisesHasItsText) {
  const std::map<long, std::string> numbers = raised_numbers();
  // The walk found the library's numbers at all: a few it must see.
  for (long n : {1001L, 3123L, 12560L, 12541L, 24333L, 24374L}) EXPECT_EQ(1u, numbers.count(n)) << n;
  std::string missing;
  for (const auto &[n, name] : numbers) {
    char buf[KPU_GEML_ROOM];
    int32_t found = 0;
    kpu_local_message(static_cast<int32_t>(n), buf, sizeof buf, &found);
    if (found == 0) missing += std::to_string(n) + " " + name + "\n";
  }
  EXPECT_EQ("", missing);
}

// The texts a program acts on say what the header says of them.
TEST(MessageTexts, TheTextsSayWhatTheNumbersMean) {
  const struct {
    int32_t number;
    const char *words;
  } cases[] = {{3128, "not in non-blocking mode"}, {12560, "protocol adapter error"},
               {12541, "no listener"},             {24333, "zero iterations"},
               {24374, "define not done"},         {1405, "NULL"}};
  for (const auto &c : cases) {
    char buf[KPU_GEML_ROOM];
    int32_t found = 0;
    kpu_local_message(c.number, buf, sizeof buf, &found);
    EXPECT_EQ(1, found) << c.number;
    EXPECT_NE(nullptr, strstr(buf, c.words)) << buf;
  }
}

}  // namespace
