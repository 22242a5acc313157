// The object facility's message file: every number the object layers
// raise has a text, and the text takes exactly the arguments its callers
// record with it.
#include <string.h>

#include <string>
#include <vector>

#include "objects/object_env_fixture.h"

namespace {

using objtest::ObjectEnv;

struct Row {
  int32_t number;
  int arity;  // arguments the callers record
};

// Numbers raised in the object environment, with the count of arguments
// their callers record; ranges are written out as the layers raise them.
const Row kRaised[] = {
    {600, 2},   {999, 0},   {1019, 0},  {1800, 0},  {1801, 0},  {1803, 0},  {1810, 0},
    {1811, 0},  {1812, 0},  {1813, 0},  {1814, 0},  {1815, 0},  {1816, 0},  {1817, 0},
    {1818, 0},  {1819, 0},  {1820, 0},  {1821, 0},  {1822, 0},  {1830, 0},  {1831, 0},
    {1833, 0},  {1834, 0},  {1835, 0},  {1836, 0},  {1837, 0},  {1838, 0},  {1839, 0},
    {1840, 0},  {1841, 0},  {1843, 0},  {1846, 0},  {1848, 0},  {1854, 0},  {1857, 0},
    {1858, 0},  {1861, 0},  {1862, 0},  {1863, 0},  {1864, 0},  {1865, 0},  {12663, 0},
    {19599, 0}, {20001, 0}, {20002, 0}, {20003, 0}, {21520, 0}, {21521, 0}, {21522, 1}, {21523, 0},
    {21524, 0}, {21525, 0}, {21526, 1}, {21560, 1}, {21602, 1}, {21603, 1}, {21604, 1},
    {21605, 1}, {21606, 0}, {21700, 0}, {21701, 0}, {21702, 0}, {21703, 0}, {21704, 0},
    {21705, 1}, {21707, 2}, {21708, 0}, {21709, 0}, {21710, 0}, {21779, 0}, {22053, 0},
    {22054, 0}, {22055, 1}, {22056, 1}, {22057, 1}, {22059, 2}, {22060, 1}, {22061, 1},
    {22062, 1}, {22063, 1}, {22064, 1}, {22065, 0}, {22130, 2}, {22131, 1}, {22132, 0},
    {22140, 2}, {22150, 0}, {22151, 0}, {22152, 0}, {22153, 0}, {22160, 1}, {22161, 1},
    {22162, 1}, {22163, 0}, {22164, 0}, {22165, 2}, {22166, 0}, {22167, 2}, {22275, 0},
    {22276, 0}, {22277, 0}, {22279, 0}, {22280, 0}, {22282, 0}, {22303, 2}, {22305, 1},
    {22307, 0}, {22309, 1}, {22311, 1}, {22313, 1}, {22314, 0}, {22315, 1}, {22316, 0},
    {22318, 0}, {22319, 0}, {22321, 0}, {22600, 0}, {22804, 0}, {22813, 0}, {22921, 0},
    {22925, 0}, {24315, 0}, {24323, 0}, {24328, 0}, {24332, 0}, {24334, 0}, {24337, 0},
    {24809, 0},
};

class ObjectMessages : public ObjectEnv {
 protected:
  // The text of number recorded with the given texts as its arguments.
  std::string render(int32_t number, const std::vector<std::string>& args) {
    const auto t = [&](size_t i) { return args[i].c_str(); };
    switch (args.size()) {
      case 0: kgerec0(ctx, ctx->kgefac, number); break;
      case 1: kgerec1(ctx, ctx->kgefac, number, KGETXT(t(0), args[0].size())); break;
      case 2:
        kgerec2(ctx, ctx->kgefac, number, KGETXT(t(0), args[0].size()), KGETXT(t(1), args[1].size()));
        break;
      default:
        kgerec3(ctx, ctx->kgefac, number, KGETXT(t(0), args[0].size()), KGETXT(t(1), args[1].size()),
                KGETXT(t(2), args[2].size()));
        break;
    }
    char buf[512] = {};
    const size_t n = kgebem(ctx, 1, buf, sizeof buf);
    kgeres(ctx);
    return std::string(buf, n);
  }
};

TEST_F(ObjectMessages, EveryRaisedNumberHasItsText) {
  for (const Row& r : kRaised) {
    std::vector<std::string> args;
    for (int i = 0; i < r.arity; i++) args.push_back("<arg" + std::to_string(i + 1) + ">");
    // One argument more than the callers record: a text that asks for it
    // has a directive too many.
    args.push_back("<extra>");
    const std::string text = render(r.number, args);
    char prefix[32];
    snprintf(prefix, sizeof prefix, "JQV-%05d: ", static_cast<int>(r.number));
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_EQ(text.find("not found;"), std::string::npos) << text;
    EXPECT_GT(text.size(), strlen(prefix) + 5) << text;
    size_t at = 0;
    for (int i = 0; i < r.arity; i++) {
      const size_t p = text.find(args[static_cast<size_t>(i)], at);
      EXPECT_NE(p, std::string::npos) << text << ": argument " << i + 1 << " missing";
      if (p != std::string::npos) at = p;
    }
    EXPECT_EQ(text.find("<extra>"), std::string::npos) << text;
  }
}

TEST_F(ObjectMessages, RaisedErrorsReadAsTheirUsersSeeThem) {
  // Raised the way the layers raise them, with numbers as arguments.
  EXPECT_EQ(objtest::protect(ctx, [&] { kgesec0(ctx, ctx->kgefac, 21710); }), 21710);
  kgerec2(ctx, ctx->kgefac, 21707, KGENUM(12), KGENUM(10));
  char buf[256] = {};
  const size_t n = kgebem(ctx, 1, buf, sizeof buf);
  kgeres(ctx);
  EXPECT_EQ(std::string(buf, n), "JQV-21707: pin duration 12 is longer than allocation duration 10\n");
  kgerec2(ctx, ctx->kgefac, 22303, KGETXT("SCOTT", 5), KGETXT("POINT", 5));
  const size_t m = kgebem(ctx, 1, buf, sizeof buf);
  kgeres(ctx);
  EXPECT_EQ(std::string(buf, m), "JQV-22303: type \"SCOTT\".\"POINT\" not found\n");
}

}  // namespace
