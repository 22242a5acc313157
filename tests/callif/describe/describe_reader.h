// Reading a describe handle's tree as a program does: its root through
// attribute 124, a node's attributes and a list's slots through parameter
// descriptors.
#ifndef MORVEX_TESTS_CALLIF_DESCRIBE_DESCRIBE_READER_H
#define MORVEX_TESTS_CALLIF_DESCRIBE_DESCRIBE_READER_H

#include <gtest/gtest.h>

#include <string>

#include "callif/attributes/attributes.h"
#include "callif/describe/parameter_get.h"
#include "callif/handles/handle_records.h"

namespace describetest {

struct Reader {
  kpdErr *reader_err = nullptr;
  kpdDsc *reader_dsc = nullptr;

  void *root() {
    void *prm = nullptr;
    EXPECT_EQ(kpugattr(reader_dsc, KPU_HTYPE_DESCRIBE, &prm, nullptr, 124, reader_err), 0);
    return prm;
  }
  template <typename T>
  T attr(void *prm, uint32_t a, uint32_t *size = nullptr) {
    T v{};
    EXPECT_EQ(kpugattr(prm, KPU_DTYPE_PARAM, &v, size, a, reader_err), 0) << "attribute " << a;
    return v;
  }
  std::string name(void *prm, uint32_t a) {
    uint32_t len = 0;
    const char *p = attr<const char *>(prm, a, &len);
    return p != nullptr ? std::string(p, len) : std::string();
  }
  void *slot(void *list, uint32_t pos) {
    void *p = nullptr;
    EXPECT_EQ(kpugparm(list, KPU_DTYPE_PARAM, reader_err, &p, pos), 0) << "position " << pos;
    return p;
  }
  // The list node a descriptor points at.
  static const kpcdsl *list_of(void *list) {
    return static_cast<kpcds *>(static_cast<kpdPrm *>(list)->uni_kpdPrm)->list_kpcds;
  }
};

}  // namespace describetest

#endif  // MORVEX_TESTS_CALLIF_DESCRIBE_DESCRIBE_READER_H
