// Access and type descriptors of binds and defines: the argument checks,
// the type mapping, the used sizes, the array limits and the precision and
// scale formats.
#include <gtest/gtest.h>
#include <string.h>

#include "twotask/deferred/access_descriptors.h"

namespace {

// Runs upiacp0 and upiacp on tables of arguments and compares the return code, the two descriptor
// images, the addresses kept beside them and the used size. Args holds one call's inputs with
// harmless defaults, so a row sets just what it tests, and Out receives the results. Tests of the
// checks themselves go through run0; run goes through upiacp, which first settles conventions such
// as a length of -1. The shared buffers mainly lend their addresses, but the last test also fills
// buf, because a length can be worked out from its contents.
struct Out {
  oacdef oac;
  uacdef uac;
  uacmem mem;
  uint32_t size = 0;
  Out() {
    // The non-zero fill exposes a field the call fails to write: the type 2 row without a format
    // expects a precision of 0, which a leftover 0xEE would not match.
    memset(&oac, 0xEE, sizeof oac);
    memset(&uac, 0, sizeof uac);
    memset(&mem, 0, sizeof mem);
  }
};

// The arguments of one call, with every optional address absent.
struct Args {
  int32_t kind = UPIACP_BIND;
  void *value = nullptr;
  int32_t length = 0;
  int32_t type = 1;
  void *ind = nullptr, *aln = nullptr, *rcp = nullptr, *cal = nullptr;
  uint32_t mal = 0;
  const char *format = nullptr;
  int32_t formatl = 0;
  int32_t run0(Out *o) const {
    return upiacp0(kind, value, length, type, ind, aln, rcp, cal, mal, format, formatl, &o->oac,
                   &o->uac, &o->mem, &o->size);
  }
  // Being const, this hands over copies of the fields, so a length of -1 is still -1 afterwards
  // and the same Args can be run again with another kind or type.
  int32_t run(Out *o) const {
    return upiacp(kind, value, length, type, ind, aln, rcp, cal, mal, format, formatl, &o->oac,
                  &o->uac, &o->mem, &o->size);
  }
};

char buf[8192];
int16_t ind16;
uint16_t len16, rc16;
uint32_t count32;

TEST(AccessDescriptors, PrecisionAndScaleFormats) {
  // The stored scale is the precision minus the format's scale, taken after an even precision of
  // type 7 or 91 is raised by one: "08.+02" gives 9 and 9 - 2 = 7, and "10.-3" for type 2 gives 10
  // and 10 + 3 = 13. A missing precision is 1727, a missing scale after the point 1728, and other
  // malformed text 2006.
  struct {
    int32_t type, length;
    const char *format;
    int32_t rc;
    uint8_t pre;
    int8_t scl;
  } cases[] = {
      {7, 5, "09.+02", 0, 9, 7},     // 9 / 2 + 1 is 5
      {7, 4, "09.+02", 1727, 0, 0},
      {7, 0, "08.+02", 0, 9, 7},     // no length to check; even precision raised
      {91, 9, "08.+00", 0, 9, 9},
      {91, 8, "08.+00", 1727, 0, 0},
      {2, 22, nullptr, 0, 0, 0},     // type 2 takes no format
      {7, 5, nullptr, 2006, 0, 0},
      {152, 10, "  5.2", 0, 5, 3},
      {2, 22, ".2", 1727, 0, 0},
      {2, 22, "5,2", 2006, 0, 0},
      {2, 22, "5", 2006, 0, 0},
      {2, 22, "5.", 1728, 0, 0},
      {2, 22, "5.2x", 2006, 0, 0},
      {2, 22, "10.-3", 0, 10, 13},
  };
  for (const auto &c : cases) {
    Args a;
    a.value = buf;
    a.length = c.length;
    a.type = c.type;
    a.format = c.format;
    a.formatl = c.format != nullptr ? static_cast<int32_t>(strlen(c.format)) : 0;
    Out o;
    EXPECT_EQ(c.rc, a.run0(&o)) << c.type << " " << (c.format ? c.format : "-");
    // In a refused row the precision and scale columns are only fillers, so the outputs are not
    // compared.
    if (c.rc != 0) continue;
    EXPECT_EQ(c.pre, o.oac.oacpre) << c.format;
    EXPECT_EQ(c.scl, o.oac.oacscl) << c.format;
    EXPECT_EQ(static_cast<uint32_t>(c.length), o.oac.oacmxl);
    EXPECT_EQ(static_cast<uint32_t>(c.length), o.uac.uacbfl);
    EXPECT_EQ(c.type, o.oac.oacdty);
  }
}

TEST(AccessDescriptors, UsedSizesFollowTheOptionalAddresses) {
  // The size reaches to the last field in use and does not count the fields: a length address
  // alone gives 20, the same as with an indicator before it. The return code address takes it to
  // 24 and an array to 32. Binding by value adds a flag but no bytes.
  struct {
    bool ind, aln, rcp, array;
    int32_t kind;
    uint32_t size;
    uint16_t flags;
  } cases[] = {
      {false, false, false, false, UPIACP_BIND, 12, UAC_FIXCHR},
      {true, false, false, false, UPIACP_BIND, 16, UAC_IND | UAC_FIXCHR},
      {false, true, false, false, UPIACP_BIND, 20, UAC_ALN},
      {true, true, false, false, UPIACP_DEFINE, 20, UAC_IND | UAC_ALN},
      {true, false, true, false, UPIACP_BIND, 24, UAC_IND | UAC_RCP | UAC_FIXCHR},
      {true, false, true, false, UPIACP_BIND_VALUE, 24, UAC_IND | UAC_RCP | UAC_SAME | UAC_FIXCHR},
      {false, false, false, true, UPIACP_BIND, 32, UAC_ARRAY | UAC_FIXCHR},
  };
  for (const auto &c : cases) {
    Args a;
    a.kind = c.kind;
    a.value = buf;
    // Must not be 0: a zero length drops the value address, and the check of uacbfp below would
    // fail.
    a.length = 10;
    a.ind = c.ind ? &ind16 : nullptr;
    a.aln = c.aln ? &len16 : nullptr;
    a.rcp = c.rcp ? &rc16 : nullptr;
    a.cal = c.array ? &count32 : nullptr;
    // Set together with the count address, since either one without the other is refused with
    // 1414.
    a.mal = c.array ? 10 : 0;
    Out o;
    ASSERT_EQ(0, a.run0(&o));
    EXPECT_EQ(c.size, o.size);
    EXPECT_EQ(c.flags, o.uac.uacflg);
    EXPECT_EQ(static_cast<uint8_t>(c.flags), o.oac.oacflg);
    // The addresses go beside the image, pointer-wide.
    EXPECT_EQ(static_cast<void *>(buf), o.mem.uacbfp);
    EXPECT_EQ(a.ind, o.mem.uacind);
    EXPECT_EQ(a.aln, o.mem.uacaln);
    EXPECT_EQ(a.rcp, o.mem.uacrcp);
    EXPECT_EQ(a.cal, o.mem.uaccal);
    EXPECT_EQ(a.mal, o.uac.uacmal);
    EXPECT_EQ(a.mal, o.oac.oacmal);
  }
}

TEST(AccessDescriptors, ArgumentChecksAndArrayLimits) {
  void *const none = UPI_NONE_ADDRESS;
  // Array elements of type 1 may have 4000 bytes, while type 15 gets 2 more and type 94 gets 4
  // more, so 4002 and 4004 pass but 4003 does not. The last three rows have a valid length and a
  // complete array, so their refusal comes from the kind alone.
  struct {
    int32_t kind, type, length;
    void *value, *ind, *cal;
    uint32_t mal;
    int32_t rc;
  } cases[] = {
      {UPIACP_BIND, 1, 10, none, nullptr, nullptr, 0, 1084},
      {UPIACP_BIND, 1, 10, buf, none, nullptr, 0, 1084},
      {UPIACP_BIND, 1, -2, buf, nullptr, nullptr, 0, 2005},
      {UPIACP_BIND, 1, 10, buf, nullptr, nullptr, 10, 1414},
      {UPIACP_BIND, 1, 10, buf, nullptr, &count32, 0, 1414},
      {UPIACP_BIND_PIECE, 1, 0, buf, nullptr, nullptr, 0, 1009},
      {UPIACP_DEFINE_PIECE, 1, 0, buf, nullptr, nullptr, 0, 1009},
      {UPIACP_BIND, 1, 4000, buf, nullptr, &count32, 10, 0},
      {UPIACP_BIND, 1, 4001, buf, nullptr, &count32, 10, 2005},
      {UPIACP_BIND, 9, 4001, buf, nullptr, &count32, 10, 0},
      {UPIACP_BIND, 15, 4002, buf, nullptr, &count32, 10, 0},
      {UPIACP_BIND, 15, 4003, buf, nullptr, &count32, 10, 2005},
      {UPIACP_BIND, 94, 4004, buf, nullptr, &count32, 10, 0},
      {UPIACP_BIND, 95, 4005, buf, nullptr, &count32, 10, 2005},
      {UPIACP_DEFINE, 1, 10, buf, nullptr, &count32, 10, 2038},
      {UPIACP_DEFINE_PIECE, 1, 10, buf, nullptr, &count32, 10, 2038},
      {UPIACP_BIND_VALUE, 1, 10, buf, nullptr, &count32, 10, 2039},
  };
  for (const auto &c : cases) {
    Args a;
    a.kind = c.kind;
    a.type = c.type;
    a.length = c.length;
    a.value = c.value;
    a.ind = c.ind;
    a.cal = c.cal;
    a.mal = c.mal;
    Out o;
    EXPECT_EQ(c.rc, a.run0(&o)) << c.kind << " " << c.type << " " << c.length;
  }
  // The format's none is caught too.
  Args a;
  // The type stays 1 and the format length 0, yet the address is still refused.
  a.value = buf;
  a.length = 5;
  a.format = static_cast<const char *>(none);
  Out o;
  EXPECT_EQ(1084, a.run0(&o));
}

TEST(AccessDescriptors, TypeMappingAndDescriptorTypes) {
  // Types 8 and 24 are stored as 1 and 23. Some types replace the caller's length with a fixed
  // one, as 115 turns 7 into 530, while 155 keeps its 33.
  struct {
    int32_t type, length;
    bool aln;
    uint8_t mapped;
    uint32_t maxlen;
    uint16_t flags;
    uint32_t size;
  } cases[] = {
      {8, 100, false, 1, 100, UAC_FIXCHR, 16},
      {8, 100, true, 1, 100, UAC_ALN, 20},
      {24, 100, true, 23, 100, UAC_ALN, 20},
      {11, 3, false, 11, 16, 0, 16},
      {104, 0, false, 104, 16, UAC_POINTER, 16},
      {112, 0, true, 112, 86, UAC_POINTER, 16},
      {115, 7, true, 115, 530, UAC_POINTER, 16},
      {116, 4, true, 116, sizeof(void *), UAC_POINTER, 16},
      {155, 33, true, 155, 33, UAC_POINTER, 16},
  };
  for (const auto &c : cases) {
    Args a;
    a.value = buf;
    a.length = c.length;
    a.type = c.type;
    a.aln = c.aln ? &len16 : nullptr;
    // Present in every row, which makes 16 the smallest size and is why UAC_IND is added to the
    // expected flags.
    a.ind = &ind16;
    Out o;
    ASSERT_EQ(0, a.run0(&o)) << c.type;
    EXPECT_EQ(c.mapped, o.uac.uacdty) << c.type;
    EXPECT_EQ(c.mapped, o.oac.oacdty) << c.type;
    EXPECT_EQ(c.maxlen, o.oac.oacmxl) << c.type;
    EXPECT_EQ(static_cast<uint16_t>(c.flags | UAC_IND), o.uac.uacflg) << c.type;
    // A descriptor type is sized by the low byte of its flags.
    EXPECT_EQ(c.size, o.size) << c.type;
    // Rows 112, 115, 116 and 155 pass len16, and it must be dropped: the size stays 16 and no
    // length address is kept.
    if ((c.flags & UAC_POINTER) != 0) {
      EXPECT_EQ(nullptr, o.mem.uacaln) << c.type;
    }
  }
  // A null value has length 0 and a length 0 no value (except LOB types).
  Args a;
  a.value = buf;
  Out o;
  ASSERT_EQ(0, a.run0(&o));
  EXPECT_EQ(nullptr, o.mem.uacbfp);
  a.value = nullptr;
  a.length = 10;
  ASSERT_EQ(0, a.run0(&o));
  EXPECT_EQ(0u, o.uac.uacbfl);
}

TEST(AccessDescriptors, ArgumentConventionsBeforeTheChecks) {
  // -1 addresses are none, a -1 format length is the text's length.
  Args a;
  a.value = buf;
  a.length = 5;
  a.type = 7;
  a.ind = UPI_NONE_ADDRESS;
  a.format = "09.+02";
  a.formatl = -1;
  Out o;
  // Succeeds where upiacp0 would answer 1084 for the same indicator address.
  ASSERT_EQ(0, a.run(&o));
  EXPECT_EQ(9, o.oac.oacpre);
  EXPECT_EQ(nullptr, o.mem.uacind);
  // A length of -1: NUL-terminated text for kind 0 and 1 as state.
  strcpy(buf, "hello");
  Args t;
  t.kind = UPIACP_BIND;
  t.value = buf;
  t.length = -1;
  t.type = 5;
  ASSERT_EQ(0, t.run(&o));
  EXPECT_EQ(65535u, o.uac.uacbfl);
  EXPECT_EQ(5, o.uac.uacdty);
  // The state went back to 0 with the worked-out length: a bind by value.
  EXPECT_NE(0, o.uac.uacflg & UAC_SAME);
  t.kind = UPIACP_BIND_VALUE;
  ASSERT_EQ(0, t.run(&o));
  // Here the text is measured, "hello" being 5 bytes, and type 5 becomes 1 because the length is
  // now known.
  EXPECT_EQ(5u, o.uac.uacbfl);
  EXPECT_EQ(1, o.uac.uacdty);
  t.kind = UPIACP_DEFINE;
  EXPECT_EQ(2005, t.run(&o));
  // The length word of types 94 and 95, and no length for other types.
  const uint32_t count = 10;
  memcpy(buf, &count, 4);
  Args l;
  l.value = buf;
  l.length = -1;
  l.type = 94;
  ASSERT_EQ(0, l.run(&o));
  // The count of 10 plus the 4 bytes of the length word itself.
  EXPECT_EQ(14u, o.uac.uacbfl);
  l.type = 2;
  EXPECT_EQ(2005, l.run(&o));
  l.type = 94;
  l.cal = &count32;
  l.mal = 2;
  // The array is complete, so what is refused is working out a length for its elements.
  EXPECT_EQ(2005, l.run(&o));
  // Without a state the length of types 1 and 5 is 2001 and the type 5.
  void *v = buf;
  int32_t len = -1, type = 1;
  // upisan rewrites the length and type through their addresses, hence the local variables.
  ASSERT_EQ(0, upisan(nullptr, &v, &len, nullptr, &type, nullptr, nullptr, nullptr, nullptr,
                      nullptr));
  EXPECT_EQ(2001, len);
  EXPECT_EQ(5, type);
}

}  // namespace
