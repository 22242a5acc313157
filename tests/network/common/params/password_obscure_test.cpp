#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "core/password/password.h"
#include "network/common/context/global_context.h"
#include "network/common/errors/error_stack.h"
#include "network/common/errors/error_support.h"
#include "network/common/params/password_obscure.h"

namespace {

using ertest::Global;

std::string verifier(const std::string &password, const char *salt, size_t saltlen) {
  char out[16];
  EXPECT_EQ(16u, lmxepwe(out, sizeof out, reinterpret_cast<const uint8_t *>(password.data()),
                         password.size(), reinterpret_cast<const uint8_t *>(salt), saltlen,
                         nullptr));
  return std::string(out, 16);
}

// The obscured form is the verifier of the first three characters of the
// salt followed by the password: 16 upper-case hexadecimal digits, no
// terminator, nothing recorded.
TEST(PasswordObscure, VerifierOfShortSaltAndPassword) {
  Global g;
  for (const std::string pw : {"secret", "a", "Listener#Pass 1"}) {
    char out[NLPSPEN_LEN + 1];
    memset(out, '*', sizeof out);
    ASSERT_EQ(0, nlpspen(&g.gd, pw.data(), pw.size(), out)) << pw;
    std::string got(out, NLPSPEN_LEN);
    EXPECT_EQ('*', out[NLPSPEN_LEN]) << pw;
    EXPECT_EQ(std::string::npos, got.find_first_not_of("0123456789ABCDEF")) << got;
    EXPECT_EQ(verifier(pw, "que", 3), got) << pw;
    EXPECT_NE(verifier(pw, "quenfidol", 9), got) << pw;
    EXPECT_EQ(0, g.cx->nlercxcd);
  }
  // The length counts, not a terminator.
  char a[NLPSPEN_LEN], b[NLPSPEN_LEN];
  ASSERT_EQ(0, nlpspen(&g.gd, "secretIGNORED", 6, a));
  ASSERT_EQ(0, nlpspen(&g.gd, "secret", 6, b));
  EXPECT_EQ(0, memcmp(a, b, sizeof a));
}

// Empty passwords give 966 and a password the verifier cannot take gives
// 968; either is recorded under facility 1 and leaves the buffer as it was.
TEST(PasswordObscure, FailuresAreRecordedAndLeaveTheBuffer) {
  const std::string toolong(200, 'x');
  struct Case {
    const char *label;
    const char *pw;
    size_t len;
    int32_t code;
  } cases[] = {
      {"length 0", "secret", 0, NLPS_ERR_EMPTY},
      {"first character NUL", "\0secret", 7, NLPS_ERR_EMPTY},
      {"no password", nullptr, 6, NLPS_ERR_EMPTY},
      {"too long for the verifier", toolong.data(), toolong.size(), NLPS_ERR_VERIFIER},
  };
  for (const Case &c : cases) {
    Global g;
    char out[NLPSPEN_LEN];
    memset(out, '*', sizeof out);
    EXPECT_EQ(c.code, nlpspen(&g.gd, c.pw, c.len, out)) << c.label;
    EXPECT_EQ(std::string(NLPSPEN_LEN, '*'), std::string(out, sizeof out)) << c.label;
    ASSERT_EQ(1, g.cx->nlercxcd) << c.label;
    EXPECT_EQ(1, nlergmfi(g.cx, 1)) << c.label;
    EXPECT_EQ(c.code, nlergoc(g.cx, 1)) << c.label;
  }
  // No out buffer is a verifier failure; a global without an error stack,
  // or no global at all, still gets the code.
  Global g;
  EXPECT_EQ(NLPS_ERR_VERIFIER, nlpspen(&g.gd, "secret", 6, nullptr));
  EXPECT_EQ(NLPS_ERR_VERIFIER, nlergoc(g.cx, 1));
  nlstdgd bare = {};
  char out[NLPSPEN_LEN];
  EXPECT_EQ(NLPS_ERR_EMPTY, nlpspen(&bare, "", 0, out));
  EXPECT_EQ(NLPS_ERR_EMPTY, nlpspen(nullptr, "", 0, out));
  EXPECT_EQ(0, nlpspen(nullptr, "secret", 6, out));
}

}  // namespace
