// The public header of the handle interface against the library's own
// declarations: included together, every entry point it declares must be
// the same function (a C function declared twice with different types does
// not compile), and every number it gives a program must be the library's. The
// unary plus compares the numbers rather than two unrelated enumerations.
#include <gtest/gtest.h>
#include <morvex/handle.h>

#include "callif/attributes/attributes.h"
#include "callif/defines/defines.h"
#include "callif/errors/error_handles.h"
#include "callif/execute/statement_execute.h"
#include "callif/fetch/fetch.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/server/server.h"
#include "callif/statements/statements.h"
#include "callif/transactions/transactions.h"

namespace publichandle {
namespace {

static_assert(+MORVEX_HTYPE_ENV == +KPU_HTYPE_ENV && +MORVEX_HTYPE_ERROR == +KPU_HTYPE_ERROR &&
              +MORVEX_HTYPE_SVCCTX == +KPU_HTYPE_SVCCTX && +MORVEX_HTYPE_STMT == +KPU_HTYPE_STMT &&
              +MORVEX_HTYPE_BIND == +KPU_HTYPE_BIND && +MORVEX_HTYPE_DEFINE == +KPU_HTYPE_DEFINE &&
              +MORVEX_HTYPE_DESCRIBE == +KPU_HTYPE_DESCRIBE && +MORVEX_HTYPE_SERVER == +KPU_HTYPE_SERVER &&
              +MORVEX_HTYPE_SESSION == +KPU_HTYPE_SESSION && +MORVEX_HTYPE_TRANS == +KPU_HTYPE_TRANS &&
              +MORVEX_HTYPE_COMPLEXOBJ == +KPU_HTYPE_COMPLEXOBJ &&
              +MORVEX_HTYPE_SECURITY == +KPU_HTYPE_SECURITY);
static_assert(+MORVEX_DTYPE_LOB == +KPU_DTYPE_LOB && +MORVEX_DTYPE_SNAP == +KPU_DTYPE_SNAP &&
              +MORVEX_DTYPE_RSET == +KPU_DTYPE_RSET && +MORVEX_DTYPE_PARAM == +KPU_DTYPE_PARAM &&
              +MORVEX_DTYPE_ROWID == +KPU_DTYPE_ROWID &&
              +MORVEX_DTYPE_COMPLEXOBJCOMP == +KPU_DTYPE_COMPLEXOBJCOMP &&
              +MORVEX_DTYPE_FILE == +KPU_DTYPE_FILE && +MORVEX_DTYPE_AQENQ_OPTIONS == +KPU_DTYPE_AQENQ_OPTIONS &&
              +MORVEX_DTYPE_AQDEQ_OPTIONS == +KPU_DTYPE_AQDEQ_OPTIONS &&
              +MORVEX_DTYPE_AQMSG_PROPERTIES == +KPU_DTYPE_AQMSG_PROPERTIES &&
              +MORVEX_DTYPE_AQAGENT == +KPU_DTYPE_AQAGENT);
static_assert(+MORVEX_SUCCESS == +KPU_SUCCESS && +MORVEX_SUCCESS_WITH_INFO == +KPU_SUCCESS_WITH_INFO &&
              +MORVEX_NEED_DATA == +KPU_NEED_DATA && +MORVEX_NO_DATA == +KPU_NO_DATA &&
              +MORVEX_ERROR == +KPU_ERROR && +MORVEX_INVALID_HANDLE == +KPU_INVALID_HANDLE);
static_assert(+MORVEX_PROCESS_THREADED == +KPUMM_THREADED && +MORVEX_PROCESS_OBJECT == +KPUMM_OBJECT &&
              +MORVEX_ENV_NOMUTEX == +KPU_ENV_NOMUTEX && +MORVEX_DEFINE_DYNAMIC == +KPUD_MODE_DYNAMIC);

// A program with nothing but the public names: an environment, an error
// handle under it, an attribute read back, the empty diagnostic, and the
// refusals a caller meets.
TEST(PublicHandleHeader, AProgramUsesOnlyItsNames) {
  kpdEnv *env = nullptr;
  ASSERT_EQ(kpuinit(&env, 0, 0, nullptr, 0), MORVEX_SUCCESS);
  kpdGH *h = nullptr;
  ASSERT_EQ(kpughndl(reinterpret_cast<kpdGH *>(env), &h, MORVEX_HTYPE_ERROR, 0, nullptr),
            MORVEX_SUCCESS);
  kpdErr *err = reinterpret_cast<kpdErr *>(h);

  // Nothing recorded yet: no data.
  int32_t number = -7;
  char text[64] = "";
  EXPECT_EQ(kpugdr(h, 1, nullptr, &number, text, sizeof text, MORVEX_HTYPE_ERROR), MORVEX_NO_DATA);

  // A statement names its environment; an attribute it does not have
  // fails with 24315 recorded.
  ASSERT_EQ(kpughndl(reinterpret_cast<kpdGH *>(env), &h, MORVEX_HTYPE_STMT, 0, nullptr),
            MORVEX_SUCCESS);
  kpdEnv *owner = nullptr;
  EXPECT_EQ(kpugattr(h, MORVEX_HTYPE_STMT, &owner, nullptr, MORVEX_ATTR_ENV, err), MORVEX_SUCCESS);
  EXPECT_EQ(owner, env);
  uint32_t value = 0;
  EXPECT_EQ(kpugattr(h, MORVEX_HTYPE_STMT, &value, nullptr, 9999, err), MORVEX_ERROR);
  EXPECT_EQ(kpugdr(reinterpret_cast<kpdGH *>(err), 1, nullptr, &number, text, sizeof text,
                   MORVEX_HTYPE_ERROR),
            MORVEX_SUCCESS);
  EXPECT_EQ(number, 24315);

  // A statement is no error handle.
  EXPECT_EQ(kpugdr(h, 1, nullptr, &number, text, sizeof text, MORVEX_HTYPE_ERROR),
            MORVEX_INVALID_HANDLE);
  EXPECT_EQ(kpufhndl(reinterpret_cast<kpdGH *>(env), MORVEX_HTYPE_ENV), MORVEX_SUCCESS);
}

}  // namespace
}  // namespace publichandle
