// The shared-object registry over the sample adapters the test build makes
// (libnlsotest.so.12.3, libnlsotest1.so.2.3 and libnlsobare.so.1.0, found
// along the test program's run path).
#include "network/common/utils/shared_objects.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>

#include "core/os/os_alloc.h"

namespace {

// Casts the registry's generic function pointer to the sample adapters' real signature and calls
// it. Each sample answers major * 100 + minor, so 12.3 gives 1203 and 2.3 gives 203, which tells a
// test which object the pointer leads into.
int call(snlsofunc f) { return reinterpret_cast<int (*)(void)>(f)(); }

// Whether the process has the object loaded (without loading it).
bool loaded(const char* file) {
  // RTLD_NOLOAD gives a handle only for an object that is already in the process, but that handle
  // still counts as a reference. Without the dlclose the probe itself would keep the object loaded
  // and spoil later checks.
  void* h = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

// Owns one registry per test, so a failed ASSERT that leaves early still destroys it. A test that
// destroys the registry itself must set r to null, or the destructor would destroy it again.
struct Registry {
  nlhth* r = snlsocr_create();
  ~Registry() {
    if (r != nullptr) snlsodx_destroy(nullptr, r);
  }
};

TEST(SharedObjects, LookupLoadsOnceAndRemoveCloses) {
  Registry g;
  ASSERT_NE(g.r, nullptr);
  ASSERT_FALSE(loaded("libnlsotest.so.12.3"));
  snlsofunc f1 = nullptr, f2 = nullptr;
  ASSERT_EQ(snlsolk_lookup(nullptr, g.r, "nlsotest", 12, 3, &f1), 0);
  EXPECT_EQ(call(f1), 1203);
  EXPECT_TRUE(loaded("libnlsotest.so.12.3"));
  ASSERT_EQ(snlsolk_lookup(nullptr, g.r, "nlsotest", 12, 3, &f2), 0);
  EXPECT_EQ(f2, f1);
  EXPECT_EQ(nlhthsize(g.r), 1u);
  // One removal closes it for good: the second look-up did not open the
  // file again.
  EXPECT_EQ(snlsorm_remove(nullptr, g.r, "nlsotest", 12, 3), 0);
  EXPECT_FALSE(loaded("libnlsotest.so.12.3"));
  // The entry went with the object, so a repeated removal reports it absent.
  EXPECT_EQ(snlsorm_remove(nullptr, g.r, "nlsotest", 12, 3), SNLSO_ABSENT);
  EXPECT_EQ(nlhthsize(g.r), 0u);
}

// "nlsotest1" 2.3 and "nlsotest" 12.3 are different objects even though
// name and version run together alike.
TEST(SharedObjects, NamesEndingInDigitsStayApart) {
  Registry g;
  snlsofunc a = nullptr, b = nullptr;
  ASSERT_EQ(snlsolk_lookup(nullptr, g.r, "nlsotest1", 2, 3, &a), 0);
  ASSERT_EQ(snlsolk_lookup(nullptr, g.r, "nlsotest", 12, 3, &b), 0);
  EXPECT_EQ(call(a), 203);
  EXPECT_EQ(call(b), 1203);
  EXPECT_EQ(nlhthsize(g.r), 2u);
}

TEST(SharedObjects, LookupErrors) {
  Registry g;
  snlsofunc f = nullptr;
  // One character over the limit is refused as a name error. The name of exactly SNLSO_NAME_MAX
  // passes that check and fails only when the file is opened.
  const std::string long_name(SNLSO_NAME_MAX + 1, 'n');
  const std::string max_name(SNLSO_NAME_MAX, 'n');
  struct {
    nlhth* registry;
    const char* name;
    uint32_t major, minor;
    snlsofunc* out;
    int32_t rc;
  } cases[] = {
      {nullptr, "nlsotest", 12, 3, &f, SNLSO_MISSING},
      {g.r, nullptr, 12, 3, &f, SNLSO_MISSING},
      {g.r, "nlsotest", 12, 3, nullptr, SNLSO_MISSING},
      {g.r, long_name.c_str(), 12, 3, &f, SNLSO_NAME},
      {g.r, "nlsotest", 1000, 3, &f, SNLSO_VERSION},
      {g.r, "nlsotest", 12, 1000, &f, SNLSO_VERSION},
      {g.r, max_name.c_str(), 999, 999, &f, SNLSO_OPEN},  // longest name and versions: no such file
      {g.r, "nlsotest", 12, 4, &f, SNLSO_OPEN},
      {g.r, "nlsobare", 1, 0, &f, SNLSO_NOINIT},
  };
  for (const auto& c : cases)
    EXPECT_EQ(snlsolk_lookup(nullptr, c.registry, c.name, c.major, c.minor, c.out), c.rc)
        << (c.name ? c.name : "(null)") << " " << c.major << "." << c.minor;
  // All the cases share this registry, so a size of 0 shows that no failed look-up left an entry
  // behind.
  EXPECT_EQ(nlhthsize(g.r), 0u);
  EXPECT_FALSE(loaded("libnlsobare.so.1.0"));  // closed again

  // Armed only after g.r exists, so the failure strikes inside the look-up. It must be set back to
  // 0 before further calls.
  slallocfailnth(1);  // the registry entry
  EXPECT_EQ(snlsolk_lookup(nullptr, g.r, "nlsotest", 12, 3, &f), SNLSO_NOMEMORY);
  slallocfailnth(0);
  EXPECT_FALSE(loaded("libnlsotest.so.12.3"));
  EXPECT_EQ(nlhthsize(g.r), 0u);

  // Removal checks its arguments as look-up does; only valid ones that name nothing registered
  // give SNLSO_ABSENT.
  EXPECT_EQ(snlsorm_remove(nullptr, nullptr, "nlsotest", 12, 3), SNLSO_MISSING);
  EXPECT_EQ(snlsorm_remove(nullptr, g.r, nullptr, 12, 3), SNLSO_MISSING);
  EXPECT_EQ(snlsorm_remove(nullptr, g.r, long_name.c_str(), 12, 3), SNLSO_NAME);
  EXPECT_EQ(snlsorm_remove(nullptr, g.r, "nlsotest", 12, 1000), SNLSO_VERSION);
  EXPECT_EQ(snlsorm_remove(nullptr, g.r, "nlsotest", 12, 3), SNLSO_ABSENT);
  EXPECT_EQ(snlsodx_destroy(nullptr, nullptr), SNLSO_MISSING);
}

TEST(SharedObjects, ListMapPrintAndDestroy) {
  Registry g;
  // Starts away from 0, so the check below proves that the call wrote the count.
  uint32_t count = 7;
  EXPECT_EQ(snlsols_list(g.r, &count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(snlsols_list(nullptr, &count), nullptr);

  snlsofunc f = nullptr;
  ASSERT_EQ(snlsolk_lookup(nullptr, g.r, "nlsotest", 12, 3, &f), 0);
  ASSERT_EQ(snlsolk_lookup(nullptr, g.r, "nlsotest1", 2, 3, &f), 0);
  snlso_entry* list = snlsols_list(g.r, &count);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(count, 2u);
  // A set, because the order of the list is not part of what is tested.
  std::set<std::string> seen;
  for (uint32_t i = 0; i < count; ++i)
    seen.insert(std::string(list[i].des_snlso_entry) + " " + std::to_string(list[i].maj_snlso_entry) +
                "." + std::to_string(list[i].min_snlso_entry));
  // The list belongs to the caller; the names were copied into strings before it goes.
  free(list);
  EXPECT_EQ(seen, (std::set<std::string>{"nlsotest 12.3", "nlsotest1 2.3"}));

  slallocfailnth(1);
  EXPECT_EQ(snlsols_list(g.r, &count), nullptr);
  slallocfailnth(0);
  // The count was 2 from the earlier call, so a failed allocation has to reset it.
  EXPECT_EQ(count, 0u);

  // Static, so that the lambda can use it without a capture and still convert to a plain function
  // pointer. The major versions add up to 12 + 2 = 14.
  static int visits;
  visits = 0;
  EXPECT_EQ(snlsomp_mapfunc(g.r, [](snlsoent* e) { visits += e->maj_snlsoent; }), 0);
  EXPECT_EQ(visits, 14);
  EXPECT_EQ(snlsomp_mapfunc(nullptr, snlsopr_printelement), -1);
  EXPECT_EQ(snlsomp_mapfunc(g.r, nullptr), -1);

  testing::internal::CaptureStdout();
  snlsomp_mapfunc(g.r, snlsopr_printelement);
  const std::string out = testing::internal::GetCapturedStdout();
  // The shorter name is padded on the left to line up with the longer one, hence two blanks here
  // and one below. The search text stops before the handle, whose value differs from run to run.
  EXPECT_NE(out.find("id:  nlsotest ver: 12.3 dlhandle: "), std::string::npos) << out;
  EXPECT_NE(out.find("id: nlsotest1 ver: 2.3 dlhandle: "), std::string::npos) << out;
  EXPECT_NE(out.find(" ini_func: "), std::string::npos) << out;

  // Destroying closes both objects, though neither was removed first. The pointer is then cleared
  // for the fixture's destructor.
  ASSERT_EQ(snlsodx_destroy(nullptr, g.r), 0);
  g.r = nullptr;
  EXPECT_FALSE(loaded("libnlsotest.so.12.3"));
  EXPECT_FALSE(loaded("libnlsotest1.so.2.3"));
}

}  // namespace
