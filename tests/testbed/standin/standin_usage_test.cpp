// tumbix --help: the stand-in tells a user how to start it on its own,
// which account it seeds and its switches, and ends with status 0 without
// starting anything.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>

#include "testbed_paths.h"

namespace {

TEST(StandinUsage, HelpPrintsTheUsage) {
  for (const char *flag : {"--help", "-h"}) {
    const std::string command = std::string(STANDIN_PROGRAM) + " " + flag + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << flag;
    EXPECT_EQ(0, WEXITSTATUS(status)) << flag;
    EXPECT_EQ(0u, out.rfind("usage: tumbix", 0)) << out;
    for (const char *word : {"tumbix listen", "--port", "--service", "--ipc", "createdb", "scott/tiger",
                             "TUMBIX_STANDIN_DB", "TUMBIX_STANDIN", "--level", "--answer", "--statement-log"})
      EXPECT_NE(std::string::npos, out.find(word)) << word;
  }
}

}  // namespace
