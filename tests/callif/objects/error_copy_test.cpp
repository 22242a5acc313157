// The error copy of the object calls: the pending kernel error into the
// error handle, the server's own text for a server failure, and nothing
// when nothing is pending.
#include <gtest/gtest.h>

#include <string>

#include "callif/objects/object_calls_fixture.h"

namespace {

using callif::ObjEnv;

// Raises error n (with a message argument for an ordinary error) inside a
// frame and copies it into the error handle there.
void raise_and_copy(ObjEnv &e, int32_t n) {
  kgsmp *ctx = e.oenv->pga_vtuenv;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    kgerec0(ctx, ctx->kgefac, 1403);
    kgesec0(ctx, ctx->kgefac, n);
  }
  kgeba ba;
  kgebapsh(ctx, &ba);
  kgebapop(ctx, &ba);
  koocerr(ctx, e.err);
}

TEST(ObjectErrorCopy, ServerFailureStoresTheServersText) {
  ObjEnv e;
  ASSERT_NE(e.oenv, nullptr);
  const std::string server = "ZEL-01403: no data found (from the server)";
  e.oenv->errormsg_vtuenv = server.data();
  e.oenv->errmsglen_vtuenv = static_cast<uint32_t>(server.size());
  raise_and_copy(e, KOOF_E_SERVER);
  std::string text;
  EXPECT_EQ(e.error(&text), KOOF_E_SERVER);
  EXPECT_EQ(text, server) << "the server's text, not a rendered message";
  EXPECT_EQ(e.oenv->errormsg_vtuenv, nullptr) << "the kept text is dropped once copied";
  EXPECT_EQ(e.oenv->errmsglen_vtuenv, 0u);
  EXPECT_EQ(kgegec(e.oenv->pga_vtuenv, 1), 0) << "the error stack is reset";
}

TEST(ObjectErrorCopy, OtherErrorsAreRenderedAndNothingPendingWritesNothing) {
  ObjEnv e;
  ASSERT_NE(e.oenv, nullptr);
  // 19599 without a kept text is rendered like any other error.
  raise_and_copy(e, KOOF_E_SERVER);
  std::string text;
  EXPECT_EQ(e.error(&text), KOOF_E_SERVER);
  EXPECT_NE(text.find("19599"), std::string::npos) << text;
  // With nothing pending the handle keeps what it holds.
  koocerr(e.oenv->pga_vtuenv, e.err);
  std::string again;
  EXPECT_EQ(e.error(&again), KOOF_E_SERVER);
  EXPECT_EQ(again, text);
}

}  // namespace
