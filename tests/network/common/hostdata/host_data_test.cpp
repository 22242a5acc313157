#include "network/common/hostdata/host_data.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "core/os/os_alloc.h"

namespace {

// What this platform sends to a peer, byte for byte.
const uint8_t kDescriptor[] = {0x20, 0x08, 0xFF, 0x03, 0x01, 0x00, 0x12, 0x34, 0x34, 0x34, 0x34,
                               0x34, 0x38, 0x10, 0x10, 0x32, 0x10, 0x32, 0x10, 0x32, 0x10, 0x32,
                               0x10, 0x32, 0x54, 0x76, 0x00, 0x38, 0x10, 0x32, 0x54, 0x76};

std::vector<uint8_t> descriptor_of(const nliftab* t) {
  return std::vector<uint8_t>(t->desc_nliftab, t->desc_nliftab + t->desc_nliftab[0]);
}

TEST(HostData, DescriptorIsTheFixedThirtyTwoBytes) {
  nlstdgd gd{};
  ASSERT_EQ(nlifigbl(&gd), 0);
  auto* t = static_cast<const nliftab*>(gd.ncrf_nlstdgd);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(descriptor_of(t), std::vector<uint8_t>(kDescriptor, kDescriptor + sizeof kDescriptor));
  for (size_t i = sizeof kDescriptor; i < NLIF_DESC_SIZE; ++i) EXPECT_EQ(t->desc_nliftab[i], 0) << i;
  nliftgbl(&gd);
  EXPECT_EQ(gd.ncrf_nlstdgd, nullptr);
}

TEST(HostData, WorkingFormDescribesThisHost) {
  nlstdgd gd{};
  ASSERT_EQ(nlifigbl(&gd), 0);
  auto* t = static_cast<const nliftab*>(gd.ncrf_nlstdgd);
  EXPECT_EQ(t->flags_nliftab, 1u);  // binary double, every code of the form 2^k-1
  EXPECT_EQ(t->bpb_nliftab, 8u);
  const uint32_t sizes[] = {2, 4, 8, 4, 4, 4, 8, 4};
  const uint32_t codes[] = {0, 1, 3, 3, 3, 3, 0, 3, 3, 3};
  for (int i = 0; i < NLIF_SIZES; ++i) EXPECT_EQ(t->size_nliftab[i], sizes[i]) << i;
  for (int i = 0; i < NLIF_CODES; ++i) EXPECT_EQ(t->code_nliftab[i], codes[i]) << i;
  for (uint32_t k = 0; k < 8; ++k) {
    if (k < 2) {
      EXPECT_EQ(t->map2_nliftab[k], k);
    }
    if (k < 4) {
      EXPECT_EQ(t->map4_nliftab[k], k);
      EXPECT_EQ(t->int4map_nliftab[k], k);
      EXPECT_EQ(t->int4bmap_nliftab[k], k);
      EXPECT_EQ(t->fltmap_nliftab[k], k);
    }
    EXPECT_EQ(t->map8_nliftab[k], k);
    EXPECT_EQ(t->dblmap_nliftab[k], k);
  }
  // The session layer places a 4-byte integer with the map: the host's own
  // bytes of a value come out in the map's order.
  const uint32_t v = 0x0A0B0C0D;
  uint8_t image[4];
  memcpy(image, &v, 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(image[t->int4map_nliftab[k]], (v >> (8 * k)) & 0xFF);
  nliftgbl(&gd);
}

TEST(HostData, SecondBuildChangesNothing) {
  nlstdgd gd{};
  ASSERT_EQ(nlifigbl(&gd), 0);
  auto* t = static_cast<nliftab*>(gd.ncrf_nlstdgd);
  uint8_t* block = t->int4map_nliftab;
  t->desc_nliftab[NLIF_DESC_SIZE - 1] = 0x5A;  // a mark a rebuild would wipe
  ASSERT_EQ(nlifigbl(&gd), 0);
  EXPECT_EQ(gd.ncrf_nlstdgd, t);
  EXPECT_EQ(t->int4map_nliftab, block);
  EXPECT_EQ(t->desc_nliftab[NLIF_DESC_SIZE - 1], 0x5A);
  nliftgbl(&gd);
  nliftgbl(&gd);  // nothing left to free
  EXPECT_EQ(gd.ncrf_nlstdgd, nullptr);
}

TEST(HostData, OutOfMemoryIsCompletedByTheNextCall) {
  nlstdgd gd{};
  slallocfailnth(1);  // the table itself
  EXPECT_EQ(nlifigbl(&gd), 1);
  EXPECT_EQ(gd.ncrf_nlstdgd, nullptr);

  slallocfailnth(2);  // the byte-map block
  EXPECT_EQ(nlifigbl(&gd), 1);
  slallocfailnth(0);
  auto* t = static_cast<nliftab*>(gd.ncrf_nlstdgd);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->int4map_nliftab, nullptr);
  EXPECT_EQ(t->desc_nliftab[0], 0);

  ASSERT_EQ(nlifigbl(&gd), 0);
  EXPECT_EQ(gd.ncrf_nlstdgd, t);
  EXPECT_EQ(descriptor_of(t), std::vector<uint8_t>(kDescriptor, kDescriptor + sizeof kDescriptor));
  nliftgbl(&gd);
}

// A table built on demand, on a global context that the standard start did
// not make, goes with the last reference rather than being lost when the
// next first reference starts the record afresh; so does a record that
// another layer hung off it.
TEST(HostData, TheLastReferenceFreesATableBuiltOnDemand) {
  nlstdgd* gd = nullptr;
  nlstdini(&gd);
  nlstdgd* other = gd;
  nlstdini(&other);
  ASSERT_EQ(nlifigbl(gd), 0);
  auto* t = static_cast<nliftab*>(gd->ncrf_nlstdgd);
  t->ncrf_nliftab = malloc(16);
  nlstdtrm(&other);
  EXPECT_EQ(gd->ncrf_nlstdgd, t);  // still in use
  nlstdtrm(&gd);
  EXPECT_EQ(gd, nullptr);
  EXPECT_EQ(nlstdgbl.ncrf_nlstdgd, nullptr);
}

// Float byte maps of hosts other than this one, from their +1.0 and -1.0
// images: the sign byte last (this host), first, and second of four.
TEST(HostData, FloatMapFollowsTheSignByte) {
  struct Case {
    size_t size;
    uint8_t plus[8], minus[8];
    uint8_t map[8];
  } cases[] = {
      {4, {0x00, 0x00, 0x80, 0x3F}, {0x00, 0x00, 0x80, 0xBF}, {0, 1, 2, 3}},
      {4, {0x3F, 0x80, 0x00, 0x00}, {0xBF, 0x80, 0x00, 0x00}, {3, 2, 1, 0}},
      {8, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}, {7, 6, 5, 4, 3, 2, 1, 0}},
      {8, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}, {0, 1, 2, 3, 4, 5, 6, 7}},
      // Sign in the second byte: 16-bit words, most significant word first.
      {4, {0x80, 0x3F, 0x00, 0x00}, {0x80, 0xBF, 0x00, 0x00}, {2, 3, 0, 1}},
      {8, {0xF0, 0x3F, 0, 0, 0, 0, 0, 0}, {0xF0, 0xBF, 0, 0, 0, 0, 0, 0}, {6, 7, 4, 5, 2, 3, 0, 1}},
  };
  for (const auto& c : cases) {
    uint8_t map[8] = {};
    nlif_float_map(c.plus, c.minus, c.size, map);
    for (size_t i = 0; i < c.size; ++i) EXPECT_EQ(map[i], c.map[i]) << "size " << c.size << " byte " << i;
  }
}

}  // namespace
