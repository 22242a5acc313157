// Describing against the stand-in server at protocol level 4, whose
// tables, views and procedures are real: the trees a version-7 server's
// describes build, and a statement's describe-only execute. Every client
// runs in a child process under an alarm.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "callif/attributes/attributes.h"
#include "callif/describe/describe_any.h"
#include "callif/describe/describe_trees.h"
#include "callif/describe/parameter_get.h"
#include "callif/standin_session.h"

namespace describeserver {
namespace {

using callif::gh;
using callif::prepare;
using callif::StandinSession;

using standintest::in_child;
using DescribeServer = standintest::StandinSuite;

// Reads an attribute in a child (no gtest there): 0 on failure.
template <typename T>
T read(void *prm, uint32_t a, kpdErr *err) {
  T v{};
  if (kpugattr(prm, KPU_DTYPE_PARAM, &v, nullptr, a, err) != 0) return T{};
  return v;
}

TEST_F(DescribeServer, Version7TablesViewsProceduresAndStatements) {
  EXPECT_EQ(0, in_child(*home, [] {
              StandinSession session("--level 4");
              if (const int rc = session.open(4, "CREATE TABLE t3(a NUMBER, b VARCHAR2(10), c DATE)"); rc != 0) return rc;
              auto &[e, svc, stm] = session;
              SI_CHECK(prepare(stm, e.err, "CREATE VIEW v3 AS SELECT a, b, c FROM t3") == 0, 5);
              SI_CHECK(kpuexec(svc, stm, e.err, 1, 0, nullptr, nullptr, 0) == 0, 6);
              auto *dsc = e.alloc<kpdDsc>(KPU_HTYPE_DESCRIBE);
              const struct {
                const char *name;
                uint8_t type;
              } objects[] = {{"T3", KPCDS_TABLE}, {"V3", KPCDS_VIEW}};
              int code = 10;
              for (const auto &o : objects) {
                SI_CHECK(kpudsany(svc, o.name, 2, 0, dsc, e.err, KPUDS_OBJ_NAME, o.type) == 0, code + 1);
                void *r = nullptr;
                SI_CHECK(kpugattr(dsc, KPU_HTYPE_DESCRIBE, &r, nullptr, 124, e.err) == 0, code + 2);
                SI_CHECK(read<uint8_t>(r, 123, e.err) == o.type, code + 3);
                SI_CHECK(read<uint16_t>(r, 102, e.err) == 3, code + 4);
                void *list = read<void *>(r, 103, e.err);
                SI_CHECK(list != nullptr && read<uint16_t>(list, 121, e.err) == 3, code + 5);
                SI_CHECK(static_cast<kpcds *>(static_cast<kpdPrm *>(list)->uni_kpdPrm)->list_kpcds->num_kpcdsl == 4,
                         code + 6);
                void *col = nullptr;
                SI_CHECK(kpugparm(list, KPU_DTYPE_PARAM, e.err, &col, 2) == 0, code + 7);
                uint32_t len = 0;
                const char *name = nullptr;
                SI_CHECK(kpugattr(col, KPU_DTYPE_PARAM, &name, &len, 4, e.err) == 0, code + 8);
                SI_CHECK(std::string(name, len) == "B", code + 9);
                code += 10;
              }
              // A procedure: one argument, from slot 1 of a kind-2 list.
              const char proc[] = "DEBUG_CARTX.CleanupDebugSession";
              SI_CHECK(kpudsany(svc, proc, sizeof proc - 1, 0, dsc, e.err, KPUDS_OBJ_NAME, KPCDS_PROC) == 0, 31);
              void *r = nullptr;
              SI_CHECK(kpugattr(dsc, KPU_HTYPE_DESCRIBE, &r, nullptr, 124, e.err) == 0, 32);
              SI_CHECK(read<uint8_t>(r, 123, e.err) == KPCDS_PROC, 33);
              void *args = read<void *>(r, 108, e.err);
              SI_CHECK(args != nullptr && read<uint16_t>(args, 121, e.err) == 1, 34);
              void *arg = nullptr;
              SI_CHECK(kpugparm(args, KPU_DTYPE_PARAM, e.err, &arg, 1) == 0, 35);
              uint32_t len = 0;
              const char *name = nullptr;
              SI_CHECK(kpugattr(arg, KPU_DTYPE_PARAM, &name, &len, 4, e.err) == 0, 36);
              SI_CHECK(std::string(name, len) == "ID", 37);
              // A procedure the server does not have: its error, and the
              // handle keeps the tree it had.
              SI_CHECK(kpudsany(svc, "NO_SUCH", 7, 0, dsc, e.err, KPUDS_OBJ_NAME, KPCDS_PROC) == KPU_ERROR, 38);
              SI_CHECK(e.error() != 0, 39);
              // A describe-only execute describes the select list.
              SI_CHECK(prepare(stm, e.err, "SELECT a, b FROM t3") == 0, 40);
              SI_CHECK(kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, KPUEX_MODE_DESCRIBE) == 0, 41);
              SI_CHECK(stm->numCols_kpdStm == 2 && (gh(stm)->Flags_kpdGH & KPU_STM_DESCRIBED) != 0, 42);
              void *c1 = nullptr;
              SI_CHECK(kpugparm(stm, KPU_HTYPE_STMT, e.err, &c1, 1) == 0, 43);
              SI_CHECK(read<uint16_t>(c1, 2, e.err) == 2, 44);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 45);
              return 0;
            }));
}

}  // namespace
}  // namespace describeserver
