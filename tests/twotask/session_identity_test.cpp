// The network driver's description registered at connect time: the error
// record is cleared, and a later registration replaces the earlier one.
#include <gtest/gtest.h>

#include "twotask/identity/session_identity.h"

TEST(SessionIdentity, TheDriverDescriptionIsRegistered) {
  slerc err = {};
  err.slercoer = 7268;
  err.slercerrno = 2;
  sisvttd(&err, "QRM V1-V3");
  EXPECT_EQ(0, err.slercoer);
  EXPECT_EQ(0, err.slercerrno);
  EXPECT_STREQ("QRM V1-V3", sigttd());
  sisvttd(&err, "QRM interface");
  EXPECT_STREQ("QRM interface", sigttd());
  sisvttd(nullptr, nullptr);
  EXPECT_EQ(nullptr, sigttd());
}
