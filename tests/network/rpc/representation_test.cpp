// The native representation, its descriptor, the decoder of peer
// descriptors and the conversion context, for peers of the native
// representation.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <vector>

#include "network/common/hostdata/host_data.h"
#include "network/rpc/rpc_fixture.h"

namespace {

using namespace rpctest;

// The descriptor of a 32-bit little-endian IEEE machine (the i386), byte by
// byte.
const bytes kI386 = {0x20, 0x08, 0xff, 0x03, 0x01, 0x00, 0x12, 0x34, 0x34, 0x34, 0x34,
                     0x34, 0x38, 0x10, 0x10, 0x32, 0x10, 0x32, 0x10, 0x32, 0x10, 0x32,
                     0x10, 0x32, 0x54, 0x76, 0x00, 0x38, 0x10, 0x32, 0x54, 0x76};

// The i386 representation written out field by field.
struct I386 {
  uint8_t word[4] = {0, 1, 2, 3}, bigzel[4] = {0, 1, 2, 3}, flt[4] = {0, 1, 2, 3};
  uint8_t dbl[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  ncrfid fid{};
  I386() {
    fid.flags = NCRF_FLT_IEEE;
    fid.bits_per_byte = 8;
    fid.b2_size = 2, fid.b4_size = 4, fid.b8_size = 8, fid.word_size = 4, fid.ptr_size = 4;
    fid.float_size = 4, fid.double_size = 8, fid.bigzel_size = 4;
    fid.b1_align = 0, fid.b2_align = 1, fid.b4_align = 3, fid.b8_align = 3, fid.word_align = 3;
    fid.ptr_align = 3, fid.struct_align = 0, fid.float_align = 3, fid.double_align = 3;
    fid.bigzel_align = 3;
    for (uint32_t i = 0; i < 2; ++i) fid.b2_order[i] = i;
    for (uint32_t i = 0; i < 4; ++i) fid.b4_order[i] = i;
    for (uint32_t i = 0; i < 8; ++i) fid.b8_order[i] = i;
    fid.word_order = word, fid.bigzel_order = bigzel, fid.float_order = flt, fid.double_order = dbl;
  }
};

using Representation = RpcTest;

TEST_F(Representation, NativeDescriptorDescribesThisMachinesTypes) {
  // This engine's x86_64 layout: 8-byte pointers, 8-aligned doubles and
  // 8-byte integers; words and big integers stay 32-bit. Everything else is
  // the i386 descriptor.
  bytes want = kI386;
  want[9] = 0x78;   // pointer: alignment 8, size 8
  want[12] = 0x78;  // double: alignment 8 inside records, size 8
  want[27] = 0x78;  // 8-byte integer: alignment 8, size 8
  EXPECT_EQ(native_descriptor(), want);

  struct probe {
    char c;
    double d;
  };
  const ncrfid *f = native();
  EXPECT_EQ(f->ptr_size, sizeof(void *));
  EXPECT_EQ(f->ptr_align, alignof(void *) - 1);
  EXPECT_EQ(f->double_align, offsetof(probe, d) - 1);
  EXPECT_EQ(f->word_size, 4u);
  EXPECT_EQ(f->bigzel_size, 4u);
  EXPECT_EQ(f->flags, static_cast<uint32_t>(NCRF_FLT_IEEE));
}

TEST_F(Representation, NativeRecordHangsOnTheHostTableAndSharesItsMaps) {
  ASSERT_EQ(ncrfigbl(gcx), 0u);
  auto *t = static_cast<nliftab *>(gd->ncrf_nlstdgd);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->ncrf_nliftab, nullptr);
  const ncrfid *f = native();
  EXPECT_EQ(static_cast<const void *>(f), t->ncrf_nliftab);
  EXPECT_EQ(f->word_order, t->int4map_nliftab);
  EXPECT_EQ(f->bigzel_order, t->int4bmap_nliftab);
  EXPECT_EQ(f->float_order, t->fltmap_nliftab);
  EXPECT_EQ(f->double_order, t->dblmap_nliftab);
  EXPECT_EQ(f->flags & NCRF_FLOAT_KIND, t->flags_nliftab & NLIF_FLOAT_FORMAT);
  // The host table keeps its own 32-bit descriptor.
  EXPECT_EQ(bytes(t->desc_nliftab, t->desc_nliftab + 32), kI386);
  // Probing again builds nothing new.
  ASSERT_EQ(ncrfigbl(gcx), 0u);
  EXPECT_EQ(native(), f);
  // A second global context over the same network global shares the record.
  ncrogcx *other = nullptr;
  ASSERT_EQ(ncroini(nullptr, &other, nullptr, gd), 0u);
  const ncrfid *g = nullptr;
  ASSERT_EQ(ncrfglft(other, &g), 0u);
  EXPECT_EQ(g, f);
  EXPECT_EQ(ncrotrm(other), 0u);
}

TEST_F(Representation, TheI386RecordEncodesToTheI386Descriptor) {
  I386 r;
  ncrfidn out{};
  EXPECT_EQ(ncrf_encode(&r.fid, &out), 32u);
  EXPECT_EQ(bytes(out.data, out.data + 32), kI386);
  // A record the host table's form cannot carry is not encoded.
  r.fid.word_size = 3;
  EXPECT_EQ(ncrf_encode(&r.fid, &out), 0u);
}

TEST_F(Representation, TheI386DescriptorDecodesAsAPeerWithFourByteWordsAndPointers) {
  bytes buf = kI386;
  buf.push_back(0xAA);  // what follows the descriptor
  ncrfid peer{};
  const uint8_t *next = nullptr;
  uint32_t rest = 0;
  ASSERT_EQ(ncrfgnid(gcx, buf.data(), static_cast<uint32_t>(buf.size()), &peer, &next, &rest), 0u);
  EXPECT_EQ(next, buf.data() + 32);
  EXPECT_EQ(rest, 1u);
  I386 want;
  EXPECT_EQ(ncrf_same_fields(&peer, &want.fid), 1);
  EXPECT_EQ(peer.ptr_size, 4u);
  EXPECT_EQ(peer.word_size, 4u);
  EXPECT_EQ(peer.double_align, 3u);
  EXPECT_EQ(peer.b8_align, 3u);
  EXPECT_EQ(bytes(peer.double_order, peer.double_order + 8), bytes(want.dbl, want.dbl + 8));
  EXPECT_EQ(bytes(peer.word_order, peer.word_order + 4), bytes(want.word, want.word + 4));
  EXPECT_EQ(ncrf_is_native(native(), &peer), 0);
  // One allocation of 4 + 4 + 4 + 8 bytes holds the four tables.
  EXPECT_EQ(hooks.count(NCRM_CLASS_OWN) > 0, true);
  EXPECT_EQ(peer.double_order - peer.word_order, 12);
  ncrf_free_tables(gcx->mctx, &peer);
  EXPECT_EQ(peer.word_order, nullptr);
}

TEST_F(Representation, TheNativeDescriptorDecodesToTheNativeRecord) {
  const bytes d = native_descriptor();
  ncrfid peer{};
  ASSERT_EQ(ncrfgnid(gcx, d.data(), static_cast<uint32_t>(d.size()), &peer, nullptr, nullptr), 0u);
  EXPECT_EQ(ncrf_is_native(native(), &peer), 1);
  // Decoding again into the same record frees the tables it held first.
  ASSERT_EQ(ncrfgnid(gcx, d.data(), static_cast<uint32_t>(d.size()), &peer, nullptr, nullptr), 0u);
  ncrf_free_tables(gcx->mctx, &peer);
}

TEST_F(Representation, MalformedDescriptorsAreRefusedAndKeepNoTables) {
  bytes i386 = kI386;
  bytes tail_cut(kI386.begin(), kI386.begin() + 30);
  tail_cut[0] = 30;  // the tail's 8-byte order is missing
  bytes maps_cut(kI386.begin(), kI386.begin() + 20);
  maps_cut[0] = 20;  // the float and double maps are missing
  bytes odd = kI386;
  odd[3] = 0x01;     // no tail: the 8-byte fields stay the native ones
  const struct {
    const char *what;
    bytes d;
    uint32_t avail;
    uint32_t want;
  } cases[] = {
      {"length byte 10", cat({{10}, bytes(kI386.begin() + 1, kI386.end())}), 32, NCRF_E_BADREP},
      {"three bytes", i386, 3, NCRF_E_SHORT},
      {"no bytes", i386, 0, NCRF_E_SHORT},
      {"length byte 3", cat({{3}, bytes(kI386.begin() + 1, kI386.end())}), 32, NCRF_E_BADREP},
      {"length beyond what is there", i386, 31, NCRF_E_BADREP},
      {"tail cut short", tail_cut, 30, NCRF_E_BADREP},
      {"maps cut short", maps_cut, 20, NCRF_E_BADREP},
      {"no tail", odd, 32, 0},
  };
  for (const auto &c : cases) {
    ncrfid peer{};
    EXPECT_EQ(ncrfgnid(gcx, c.d.data(), c.avail, &peer, nullptr, nullptr), c.want) << c.what;
    if (c.want != 0) {
      EXPECT_EQ(peer.word_order, nullptr) << c.what;
    } else {
      EXPECT_EQ(peer.b8_align, native()->b8_align) << c.what;
    }
    ncrf_free_tables(gcx->mctx, &peer);
  }
}

TEST_F(Representation, OddAlignmentsOfAPeerAreFlagged) {
  bytes d = kI386;
  d[4] = 0x21;  // IEEE, with alignments that are not 2^k - 1
  d[7] = 0x24;  // 4-byte integers aligned to 3
  ncrfid peer{};
  ASSERT_EQ(ncrfgnid(gcx, d.data(), 32, &peer, nullptr, nullptr), 0u);
  EXPECT_EQ(peer.flags, 0x21u | NCRF_ODD_B4);
  ncrf_free_tables(gcx->mctx, &peer);
}

TEST_F(Representation, OutOfMemoryForTheTablesIsReported) {
  const bytes d = native_descriptor();
  ncrfid peer{};
  hooks.arm(1);
  EXPECT_EQ(ncrfgnid(gcx, d.data(), 32, &peer, nullptr, nullptr), NCRF_E_NOMEM);
  hooks.arm(0);
  EXPECT_EQ(peer.word_order, nullptr);
}

TEST_F(Representation, ConversionContextForANativePeerConvertsNothing) {
  ncrfctx *cx = nullptr;
  const bytes d = native_descriptor();
  ncrfid peer{};
  ASSERT_EQ(ncrfgnid(gcx, d.data(), 32, &peer, nullptr, nullptr), 0u);
  ASSERT_EQ(ncrfcctx(gcx, &cx, nullptr, &peer), 0u);
  EXPECT_EQ(cx->flags, 0u);
  EXPECT_EQ(cx->remote, native());
  EXPECT_EQ(cx->npd_global, gd);
  EXPECT_EQ(cx->asz, 30u);
  EXPECT_EQ(cx->sssz, 16u);
  EXPECT_EQ(cx->ussz, 8u);
  EXPECT_EQ(cx->ssaz, 16u);
  EXPECT_EQ(cx->frsz, 30u);
  // No peer, and a peer that says nothing yet (zero bits per byte): no
  // conversion, and that record in use.
  EXPECT_EQ(ncrflctx(cx, nullptr), 0u);
  EXPECT_EQ(cx->remote, nullptr);
  ncrfid blank{};
  EXPECT_EQ(ncrflctx(cx, &blank), 0u);
  EXPECT_EQ(cx->remote, &blank);
  // A context is reused with its flags cleared.
  cx->flags = 0x200000;
  cx->smr = NCRF_SMR_SENDER_CONVERTS;
  cx->aindx = 3;
  ncrfctx *same = cx;
  ASSERT_EQ(ncrfcctx(gcx, &cx, nullptr, nullptr), 0u);
  EXPECT_EQ(cx, same);
  EXPECT_EQ(cx->flags, 0u);
  EXPECT_EQ(cx->smr, 0u);
  EXPECT_EQ(cx->aindx, 0u);
  // Without an owner being destroyed ncrfctrm keeps it for reuse.
  EXPECT_EQ(ncrfctrm(&cx), 0u);
  EXPECT_EQ(cx, same);
  ncrf_free_context(&cx);
  EXPECT_EQ(cx, nullptr);
  ncrf_free_tables(gcx->mctx, &peer);
}

// The i386 descriptor with one byte changed.
bytes i386_with(size_t at, uint8_t value) {
  bytes d = kI386;
  d[at] = value;
  return d;
}

TEST_F(Representation, InstallingTheI386DescriptorGivesItsSizeAndAlignmentDifferences) {
  // Against this machine: pointers of 4 bytes aligned to 4, doubles and
  // 8-byte integers aligned to 4 inside records.
  ncrfid peer{};
  ASSERT_EQ(ncrfgnid(gcx, kI386.data(), 32, &peer, nullptr, nullptr), 0u);
  ncrfctx *cx = nullptr;
  ASSERT_EQ(ncrfcctx(gcx, &cx, nullptr, &peer), 0u);
  EXPECT_EQ(cx->flags, 0x80u | 0x8000u | 0x80000u);
  EXPECT_EQ(cx->secf, static_cast<uint32_t>(NCRF_SC_B8ALIGN));
  // The context uses the cache's own copy, with tables of its own.
  ASSERT_NE(cx->remote, nullptr);
  EXPECT_NE(cx->remote, &peer);
  EXPECT_EQ(gcx->rfid[0].remote, cx->remote);
  EXPECT_NE(cx->remote->word_order, peer.word_order);
  EXPECT_EQ(ncrf_same_fields(cx->remote, &peer), 1);
  // The same peer again (another record, same contents) is found in the
  // cache, and so is the cached record itself.
  ncrfid again{};
  ASSERT_EQ(ncrfgnid(gcx, kI386.data(), 32, &again, nullptr, nullptr), 0u);
  const ncrfid *cached = cx->remote;
  ASSERT_EQ(ncrflctx(cx, &again), 0u);
  EXPECT_EQ(cx->remote, cached);
  ASSERT_EQ(ncrflctx(cx, cx->remote), 0u);
  EXPECT_EQ(cx->remote, cached);
  EXPECT_EQ(gcx->rfid[1].remote, nullptr);
  ncrf_free_tables(gcx->mctx, &again);
  ncrf_free_tables(gcx->mctx, &peer);
  ncrf_free_context(&cx);
}

TEST_F(Representation, EachDifferenceSetsItsConversionFlag) {
  // Peers that differ from this machine's descriptor in one property.
  const bytes nat = native_descriptor();
  auto with = [&](std::initializer_list<std::pair<size_t, uint8_t>> changes) {
    bytes d = nat;
    for (const auto &c : changes) d[c.first] = c.second;
    return d;
  };
  const struct {
    const char *what;
    bytes d;
    uint32_t flags, secf;
  } cases[] = {
      {"4-byte byte order only", with({{14, 0x23}, {15, 0x01}}), 0x200000, 0},
      {"all integer orders reversed",
       with({{13, 0x01}, {14, 0x23}, {15, 0x01}, {16, 0x23}, {17, 0x01}, {18, 0x23}, {19, 0x01}}),
       0x100000 | 0x200000 | 0x400000 | 0x800000, 0},
      {"EBCDIC characters", with({{4, 0x81}}), 0x2, 0},
      {"ones' complement", with({{4, 0x41}}), 0x4, 0},
      {"IBM floats", with({{4, 0x04}}), 0x4000000, 0},
      {"2-byte integers of 4 bytes", with({{6, 0x14}}), 0x10, 0},
      {"word aligned to 8", with({{8, 0x74}}), 0x4000, 0},
      {"8-byte integers in reversed order", with({{28, 0x67}, {29, 0x45}, {30, 0x23}, {31, 0x01}}),
       0, NCRF_SC_B8ORDER},
  };
  for (const auto &c : cases) {
    ncrfid peer{};
    ASSERT_EQ(ncrfgnid(gcx, c.d.data(), static_cast<uint32_t>(c.d.size()), &peer, nullptr, nullptr),
              0u)
        << c.what;
    ncrfctx *cx = nullptr;
    ASSERT_EQ(ncrfcctx(gcx, &cx, nullptr, &peer), 0u) << c.what;
    EXPECT_EQ(cx->flags, c.flags) << c.what;
    EXPECT_EQ(cx->secf, c.secf) << c.what;
    ncrf_free_context(&cx);
    ncrf_free_tables(gcx->mctx, &peer);
  }
}

TEST_F(Representation, TheTwentyFirstDifferentPeerIsRefused) {
  ncrfctx *cx = nullptr;
  ASSERT_EQ(ncrfcctx(gcx, &cx, nullptr, nullptr), 0u);
  // Twenty different peers: the i386 with pointers of 1 to 15 bytes but 4,
  // and with 1-byte integers aligned to 2 to 7 bytes.
  std::vector<bytes> peers;
  for (uint8_t size = 1; size <= 15; ++size)
    if (size != 4) peers.push_back(i386_with(9, static_cast<uint8_t>(0x30 | size)));
  for (uint8_t align = 1; align <= 6; ++align)
    peers.push_back(i386_with(5, static_cast<uint8_t>(align << 4)));
  ASSERT_EQ(peers.size(), 20u);
  for (const bytes &d : peers) {
    ncrfid peer{};
    ASSERT_EQ(ncrfgnid(gcx, d.data(), 32, &peer, nullptr, nullptr), 0u);
    EXPECT_EQ(ncrflctx(cx, &peer), 0u);
    ncrf_free_tables(gcx->mctx, &peer);
  }
  ncrfid twenty_first{};
  const bytes d = i386_with(5, 0x70);
  ASSERT_EQ(ncrfgnid(gcx, d.data(), 32, &twenty_first, nullptr, nullptr), 0u);
  EXPECT_EQ(ncrflctx(cx, &twenty_first), NCRF_E_CACHEFULL);
  // A cached one and the native one are still installed.
  ncrfid known{};
  ASSERT_EQ(ncrfgnid(gcx, peers[3].data(), 32, &known, nullptr, nullptr), 0u);
  EXPECT_EQ(ncrflctx(cx, &known), 0u);
  EXPECT_EQ(ncrflctx(cx, const_cast<ncrfid *>(native())), 0u);
  EXPECT_EQ(cx->flags, 0u);
  ncrf_free_tables(gcx->mctx, &known);
  ncrf_free_tables(gcx->mctx, &twenty_first);
  ncrf_free_context(&cx);
}

TEST_F(Representation, CachingAPeerWithoutMemoryKeepsNothing) {
  ncrfid peer{};
  ASSERT_EQ(ncrfgnid(gcx, kI386.data(), 32, &peer, nullptr, nullptr), 0u);
  ncrfctx *cx = nullptr;
  ASSERT_EQ(ncrfcctx(gcx, &cx, nullptr, nullptr), 0u);
  const size_t before = hooks.held.size();
  for (long n = 1; n <= 2; ++n) {
    hooks.arm(n);
    EXPECT_EQ(ncrflctx(cx, &peer), NCRF_E_NOMEM) << n;
    hooks.arm(0);
    EXPECT_EQ(hooks.held.size(), before) << n;
    EXPECT_EQ(gcx->rfid[0].remote, nullptr) << n;
  }
  EXPECT_EQ(ncrflctx(cx, &peer), 0u);
  ncrf_free_tables(gcx->mctx, &peer);
  ncrf_free_context(&cx);
}

TEST_F(Representation, ContextAllocationFailuresLeaveNothing) {
  // The context and its six work tables: each allocation failing in turn.
  const size_t before = hooks.held.size();
  for (long n = 1; n <= 7; ++n) {
    hooks.arm(n);
    ncrfctx *cx = nullptr;
    EXPECT_EQ(ncrfcctx(gcx, &cx, nullptr, nullptr), NCRF_E_NOMEM) << n;
    hooks.arm(0);
    EXPECT_EQ(cx, nullptr) << n;
    EXPECT_EQ(hooks.held.size(), before) << n;
  }
  hooks.arm(8);
  ncrfctx *cx = nullptr;
  EXPECT_EQ(ncrfcctx(gcx, &cx, nullptr, nullptr), 0u);
  hooks.arm(0);
  ncrf_free_context(&cx);
}

TEST_F(Representation, FourByteIntegersOfARepresentation) {
  I386 r;
  uint8_t p[4];
  ncrf_put4(&r.fid, p, 0x8000000Cu);
  EXPECT_EQ(bytes(p, p + 4), (bytes{0x0C, 0x00, 0x00, 0x80}));
  EXPECT_EQ(ncrf_get4(&r.fid, p), 0x8000000Cu);
  // Most significant byte first.
  for (uint32_t i = 0; i < 4; ++i) r.fid.b4_order[i] = 3 - i;
  ncrf_put4(&r.fid, p, 0x0A0B0C0D);
  EXPECT_EQ(bytes(p, p + 4), (bytes{0x0A, 0x0B, 0x0C, 0x0D}));
  EXPECT_EQ(ncrf_get4(&r.fid, p), 0x0A0B0C0Du);
  EXPECT_EQ(ncrf_b4_usable(&r.fid), 1);
  r.fid.b4_order[0] = 9;  // a position outside the value
  EXPECT_EQ(ncrf_b4_usable(&r.fid), 0);
}

}  // namespace
