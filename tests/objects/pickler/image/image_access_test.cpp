// Reading finished images: scalars, absent values, embedded objects,
// collection elements at random and in order, sizes, the scan and flat
// payloads. Images are built with the construction calls in this
// machine's format.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/pickler/image/image_access.h"
#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/pickler_formats.h"
#include "objects/pickler/pickler_support.h"
#include "objects/pickler/tds/tds_generator.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;
using picklertest::Fdo;

// No terminating zero is included; lengths are passed separately.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Every image here is built and read with the same three things: a TDS, the native FDO and the
// layout words made from both. The helpers keep them together, since offsets taken from one type's
// layout mean nothing for another type's image.
class ImageAccess : public picklertest::PicklerTest {
 protected:
  // The layout words hold offsets into the image. Word 0 is itself an index: lds[lds[0]] is the
  // size of the fixed part, and lds[lds[0] + n] is the offset of attribute n.
  struct Type {
    Bytes tds;
    Words lds;
  };
  // Generates the TDS, then resets the construction context so that the next type can be built.
  // Cells made before the call must not be used after it, so any type needed twice is described
  // twice. The layout size comes in bytes, hence the division by 4, and the vector must have its
  // full size before kopldsinit fills it.
  Type type(uint32_t root) {
    Type t;
    t.tds = generate(root);
    EXPECT_FALSE(t.tds.empty());
    koptreset(ctx);
    t.lds.assign(koplsize(t.tds.data()) / 4, 0);
    kopldsinit(t.tds.data(), fdo.data(), t.lds.data());
    return t;
  }
  // A limit of 0 makes the collection unbounded, which the size calls report as -1.
  Type collection(uint32_t element, uint32_t most = 0) {
    const uint32_t c = koptcollection(ctx, element, KOLCTNTBL, most, &status);
    koptcattr(ctx, c);
    return type(c);
  }
  uint32_t vc2(uint16_t len) { return koptvc2_sql(ctx, len, 1, 0, &status); }

  // Values of an object image: null pointers skip the attribute.
  struct Value {
    // Not owned: the caller's data must live until the image has been built.
    const void* p;
    uint32_t len;
  };
  // Takes one value per leaf attribute, in order. The attributes of an embedded object are listed
  // in place, with no entry for the object itself. The 2048 bytes are a fixed limit that test
  // values must stay under; the buffer is then cut to the size kopiendconstruct returns.
  Bytes object_image(const Type& t, const std::vector<Value>& values) {
    Bytes buf(2048, 0);
    kopihdl h;
    EXPECT_EQ(kopibegconstruct(&h, buf.data(), 0, 0, t.tds.data(), fdo.data(), t.lds.data(), nullptr, 0, 1, 1),
              KOPI_ST_OK);
    for (const Value& v : values) {
      if (v.p == nullptr) {
        EXPECT_EQ(kopisskip(&h), KOPI_ST_OK);
      } else {
        EXPECT_EQ(kopisconstruct(&h, v.p, v.len, kopisb_buffer), KOPI_ST_OK);
      }
    }
    buf.resize(kopiendconstruct(&h));
    return buf;
  }
  // Unlike an object attribute, an absent element is not skipped: it is added with indicator -1,
  // so it still counts and keeps its position.
  Bytes collection_image(const Type& t, const std::vector<Value>& elems) {
    Bytes buf(2048, 0);
    kopihdl h;
    EXPECT_EQ(kopibegconstruct(&h, buf.data(), 0, 0, t.tds.data(), fdo.data(), t.lds.data(), nullptr, 0, 1, 1),
              KOPI_ST_OK);
    for (const Value& v : elems)
      EXPECT_EQ(kopicconstruct(&h, v.p, v.len, v.p == nullptr ? -1 : 0, kopisb_buffer), KOPI_ST_OK);
    buf.resize(kopiendconstruct(&h));
    return buf;
  }

  const Fdo fdo = picklertest::native_fdo();
  uint8_t status = 0;
};

TEST_F(ImageAccess, ScalarsByPosition) {
  const Type t = type(object({kopt32sint(ctx), vc2(10), koptdate(ctx), koptnumber(ctx, 10, 0, &status), vc2(10)}));
  const int32_t n = 77;
  const Bytes hello = text("hello");
  // Century and year each carry 100 in excess: (100 - 100) * 100 + (56 - 100) = -44. Hour, minute
  // and second carry 1, so 13, 31, 1 is 12:30:00.
  const Bytes date = {100, 56, 3, 15, 13, 31, 1};  // 15 March 44 BC, 12:30:00
  const Bytes number = {0xC1, 0x08};
  // The null pointer leaves attribute 5 absent.
  Bytes img = object_image(t, {{&n, 4}, {hello.data(), 5}, {date.data(), 7}, {number.data(), 2}, {nullptr, 0}});
  uint8_t buf[16];
  // On the way in the length is the buffer's capacity, on the way out the value's size, so it must
  // be set again before each call.
  uint32_t len = sizeof buf;
  ASSERT_EQ(kopisaccess(nullptr, img.data(), 0, t.tds.data(), fdo.data(), t.lds.data(), 1, buf, &len, 1), 0);
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(memcmp(buf, &n, 4), 0);
  // A VARCHAR2 into a buffer one byte short.
  len = 4;
  EXPECT_EQ(kopisaccess(nullptr, img.data(), 0, t.tds.data(), fdo.data(), t.lds.data(), 2, buf, &len, 1),
            KOPI_AC_SMALL);
  // The size needed is reported even on failure, so a caller can retry with a large enough buffer,
  // as the next call does with an exact fit.
  EXPECT_EQ(len, 5u);
  len = 5;
  ASSERT_EQ(kopisaccess(nullptr, img.data(), 0, t.tds.data(), fdo.data(), t.lds.data(), 2, buf, &len, 1), 0);
  EXPECT_EQ(Bytes(buf, buf + len), hello);
  // The native year -44 reads back as century byte 100, year byte 56.
  len = sizeof buf;
  ASSERT_EQ(kopisaccess(nullptr, img.data(), 0, t.tds.data(), fdo.data(), t.lds.data(), 3, buf, &len, 1), 0);
  EXPECT_EQ(Bytes(buf, buf + len), date);
  len = sizeof buf;
  ASSERT_EQ(kopisaccess(nullptr, img.data(), 0, t.tds.data(), fdo.data(), t.lds.data(), 4, buf, &len, 1), 0);
  EXPECT_EQ(Bytes(buf, buf + len), number);
  // An absent value is reported, never read from data offset 0.
  len = sizeof buf;
  EXPECT_EQ(kopisaccess(nullptr, img.data(), 0, t.tds.data(), fdo.data(), t.lds.data(), 5, buf, &len, 1),
            KOPI_AC_RANGE);
  // Position 6 is past the last attribute. It gives the same code as the absent attribute 5, so
  // the code alone does not tell the two apart.
  EXPECT_EQ(kopisaccess(nullptr, img.data(), 0, t.tds.data(), fdo.data(), t.lds.data(), 6, buf, &len, 1),
            KOPI_AC_RANGE);
  // To another context.
  Bytes out(8, 0);
  // With 0 as the last argument the incoming length is not taken as a capacity: it is 0 here and
  // the five bytes still arrive.
  len = 0;
  ASSERT_EQ(kopisaccess(nullptr, img.data(), 0, t.tds.data(), fdo.data(), t.lds.data(), 2, out.data(), &len, 0), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), hello);
}

TEST_F(ImageAccess, DatesBeforeAndAfterYearZero) {
  const struct {
    int16_t year;
    uint8_t century, yb;
  } cases[] = {{-44, 100, 56}, {-4712, 53, 88}, {0, 100, 100}, {1999, 119, 199}, {2026, 120, 126}};
  // Each pair follows (century - 100) * 100 + (year byte - 100). For -4712 that is -47 * 100 - 12,
  // so before year zero both parts go below 100. The year itself only labels a failure; what is
  // compared is the round trip to the native form and back.
  for (const auto& c : cases) {
    const uint8_t ext[7] = {c.century, c.yb, 1, 1, 1, 1, 1};
    uint8_t native[8];
    ASSERT_EQ(kopidxtoi(ext, fdo.data(), native), 0);
    uint8_t back[7];
    ASSERT_EQ(kopiitox(native, fdo.data(), back), 0);
    EXPECT_EQ(Bytes(back, back + 7), Bytes(ext, ext + 7)) << c.year;
  }
}

TEST_F(ImageAccess, CollectionElementsAtRandomAndInOrder) {
  const Type t = collection(vc2(20));
  const Bytes a = text("alpha"), c = text("gamma!");
  Bytes img = collection_image(t, {{a.data(), 5}, {nullptr, 0}, {c.data(), 6}});
  uint8_t buf[32];
  uint32_t len = sizeof buf;
  // Neither 0 nor 0xFF, the two values the calls report, so a call that fails to set it is
  // noticed.
  uint8_t ind = 9;
  // Elements are numbered from 1. Reaching the third one has to step over the absent second one.
  ASSERT_EQ(kopicraccess(nullptr, img.data(), 0, t.tds.data(), fdo.data(), 3, buf, &len, &ind, 1), 0);
  EXPECT_EQ(Bytes(buf, buf + len), c);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(kopicraccess(nullptr, img.data(), 0, t.tds.data(), fdo.data(), 4, buf, &len, &ind, 1), KOPI_AC_RANGE);

  kopicahdl h;
  ASSERT_EQ(kopicsahinit(nullptr, img.data(), 0, t.tds.data(), fdo.data(), 1, &h), 0);
  // The absent element is included in the count.
  EXPECT_EQ(h.clen_kopicahdl, 3u);
  EXPECT_EQ(h.ispr_kopicahdl, 1);
  std::vector<Bytes> seen;
  std::vector<uint8_t> inds;
  // KOPI_AC_RANGE is the normal end of the walk; any other nonzero status fails the test. The
  // length is reset on each pass because the previous call replaced it with the element's size.
  for (;;) {
    len = sizeof buf;
    const uint8_t st = kopicsaccess(&h, buf, &len, &ind, 1);
    if (st == KOPI_AC_RANGE) break;
    ASSERT_EQ(st, 0);
    seen.emplace_back(buf, buf + len);
    inds.push_back(ind);
  }
  // An absent element is read successfully, with length 0 and indicator 0xFF. Only the indicator
  // separates it from an empty value.
  EXPECT_EQ(seen, (std::vector<Bytes>{a, Bytes{}, c}));
  EXPECT_EQ(inds, (std::vector<uint8_t>{0, 0xFF, 0}));

  // Element 1 of an empty collection.
  Bytes empty = collection_image(t, {});
  EXPECT_EQ(kopicraccess(nullptr, empty.data(), 0, t.tds.data(), fdo.data(), 1, buf, &len, &ind, 1), KOPI_AC_RANGE);
  // A version-1 collection image is not read, and the handle stays as it was.
  img[4] = 1;
  memset(&h, 0x5A, sizeof h);
  EXPECT_EQ(kopicsahinit(nullptr, img.data(), 0, t.tds.data(), fdo.data(), 1, &h), KOPI_AC_V1COLL);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&h);
  // The pattern must survive in every byte of the handle, which shows that the version is checked
  // before anything is stored.
  for (size_t i = 0; i < sizeof h; ++i) ASSERT_EQ(raw[i], 0x5A);
  // Not a collection TDS.
  const Type o = type(object({kopt32sint(ctx)}));
  // Here the TDS decides, whatever the image holds. Unlike the version-1 case, the handle is
  // written: it stands at element 1 of a collection with no elements.
  EXPECT_EQ(kopicsahinit(nullptr, empty.data(), 0, o.tds.data(), fdo.data(), 1, &h), KOPI_AC_NOTCOLL);
  EXPECT_EQ(h.elno_kopicahdl, 1u);
  EXPECT_EQ(h.clen_kopicahdl, 0u);
}

TEST_F(ImageAccess, FixedElementsByStride) {
  const Type t = collection(kopt32sint(ctx));
  const int32_t v[3] = {5, 6, 7};
  Bytes img = collection_image(t, {{&v[0], 4}, {&v[1], 4}, {&v[2], 4}});
  uint32_t pos = 0, count = 0, size = 0;
  const uint8_t* elem = nullptr;
  ASSERT_EQ(kopigcai(nullptr, img.data(), 0, t.tds.data(), fdo.data(), 3, &pos, &elem, &count, &size), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(size, 4u);
  // Each fixed element takes its 4 data bytes plus one more, so the third lies two strides of 5
  // past the 5 bytes that precede the first element.
  EXPECT_EQ(pos, KOPI_FRAME + 5 + 2 * 5);
  // The element pointer leads into the TDS, to the element's type code, and not into the image.
  EXPECT_EQ(*elem, KOPM_OTS_SINT32);
  // Numbering starts at 1, so 0 is out of range.
  EXPECT_EQ(kopigcai(nullptr, img.data(), 0, t.tds.data(), fdo.data(), 0, &pos, &elem, &count, &size), KOPI_AC_RANGE);
}

TEST_F(ImageAccess, EmbeddedObjectBecomesAnImageOfItsOwn) {
  const uint32_t inner = object({kopt32sint(ctx), vc2(10)});
  const Type t = type(object({vc2(10), inner}));
  // The embedded type is described again as a root of its own, because generating the outer type
  // reset the context that held the first description.
  const Type e = type(object({kopt32sint(ctx), vc2(10)}));
  const Bytes outer_text = text("out"), inner_text = text("inside");
  const int32_t n = 9;
  Bytes img(2048, 0);
  kopihdl h;
  ASSERT_EQ(kopibegconstruct(&h, img.data(), 0, 0, t.tds.data(), fdo.data(), t.lds.data(), nullptr, 0, 1, 1), 0);
  ASSERT_EQ(kopisconstruct(&h, outer_text.data(), 3, kopisb_buffer), 0);
  ASSERT_EQ(kopisconstruct(&h, &n, 4, kopisb_buffer), 0);
  ASSERT_EQ(kopisconstruct(&h, inner_text.data(), 6, kopisb_buffer), 0);
  img.resize(kopiendconstruct(&h));
  // The fill makes any byte the extraction leaves unwritten stand out from real data.
  Bytes out(512, 0xEE);
  // Numbers 2 and 3 are the positions of the embedded object's two leaf values within the outer
  // image.
  ASSERT_EQ(kopiiaccess(nullptr, img.data(), 0, t.tds.data(), t.lds.data(), fdo.data(), 2, 3, e.tds.data(),
                        e.lds.data(), out.data(), 0),
            0);
  // The extracted image reads like one built for the embedded type.
  uint8_t buf[16];
  uint32_t len = sizeof buf;
  // The outer image was built without a prefix, so this 3 was set by the extraction.
  EXPECT_EQ(kopipl(nullptr, out.data(), 0), 3u);
  ASSERT_EQ(kopisaccess(nullptr, out.data(), 0, e.tds.data(), fdo.data(), e.lds.data(), 2, buf, &len, 1), 0);
  EXPECT_EQ(Bytes(buf, buf + len), inner_text);
  len = sizeof buf;
  ASSERT_EQ(kopisaccess(nullptr, out.data(), 0, e.tds.data(), fdo.data(), e.lds.data(), 1, buf, &len, 1), 0);
  EXPECT_EQ(memcmp(buf, &n, 4), 0);
  // The length word leaves out its own four bytes, hence the + 4. The total is the 3-byte prefix,
  // the frame, the embedded type's fixed part, and "inside" as a 4-byte length with 6 characters.
  // Nothing of "out" is carried along.
  EXPECT_EQ(kopis4get(nullptr, out.data(), 0) + 4, 3 + KOPI_FRAME + e.lds[e.lds[0]] + 4 + 6);
}

TEST_F(ImageAccess, NestedImagesOfUserTypes) {
  // An object with a user-type attribute whose nested image follows it.
  const Bytes segment = Bytes(kopt_date, kopt_date + sizeof kopt_date);
  const Type t = type(object({kopt8uint(ctx), koptupt(ctx, KOPT_UPT_COLLECTION, segment.data())}));
  // A complete image of 7 bytes: a length word of 3 and the three bytes it counts.
  const Bytes nested = {0, 0, 0, 3, 2, 1, 0};
  Bytes img(512, 0);
  kopihdl h;
  ASSERT_EQ(kopibegconstruct(&h, img.data(), 0, 0, t.tds.data(), fdo.data(), t.lds.data(), nullptr, 0, 1, 1), 0);
  const uint8_t one = 1;
  ASSERT_EQ(kopisconstruct(&h, &one, 1, kopisb_buffer), 0);
  uint32_t base = 0;
  // The construction call only says where the nested image must go. The caller writes it there and
  // then reports its size through kopitcsend, so that the outer image continues after it; the
  // three steps have to come in this order.
  ASSERT_EQ(kopitcsgimgbase(&h, &base), 0);
  memcpy(img.data() + base, nested.data(), nested.size());
  ASSERT_EQ(kopitcsend(&h, static_cast<uint32_t>(nested.size())), 0);
  img.resize(kopiendconstruct(&h));
  uint32_t off = 0;
  ASSERT_EQ(kopitasgimgbase(nullptr, img.data(), 0, t.tds.data(), fdo.data(), t.lds.data(), 2, &off), 0);
  EXPECT_EQ(off, base);
  // Attribute 1 exists but is a plain integer, which gives a different code from attribute 3,
  // which does not exist.
  EXPECT_EQ(kopitasgimgbase(nullptr, img.data(), 0, t.tds.data(), fdo.data(), t.lds.data(), 1, &off), KOPI_AC_NOTUPT);
  EXPECT_EQ(kopitasgimgbase(nullptr, img.data(), 0, t.tds.data(), fdo.data(), t.lds.data(), 3, &off), KOPI_AC_RANGE);

  // A collection of user-type elements, read in order.
  const Bytes pair = picklertest::cat({{0, 0, 0, 0x2c}, Bytes(kopt_date, kopt_date + 22), Bytes(kopt_16sint, kopt_16sint + 22)});
  const Type c = collection(koptupt(ctx, KOPT_UPT_ELEMENTS, pair.data()));
  Bytes cimg(512, 0);
  ASSERT_EQ(kopibegconstruct(&h, cimg.data(), 0, 0, c.tds.data(), fdo.data(), c.lds.data(), nullptr, 0, 1, 1), 0);
  std::vector<uint32_t> bases;
  for (int i = 0; i < 2; ++i) {
    // The indicator is 0 for the first element and -1 for the second, so the second is marked
    // absent although its nested image is still written.
    ASSERT_EQ(kopitccgimgbase(&h, &base, static_cast<int16_t>(-i)), 0);
    memcpy(cimg.data() + base, nested.data(), nested.size());
    ASSERT_EQ(kopitccend(&h, static_cast<uint32_t>(nested.size())), 0);
    bases.push_back(base);
  }
  cimg.resize(kopiendconstruct(&h));
  kopicahdl ch;
  ASSERT_EQ(kopicsahinit(nullptr, cimg.data(), 0, c.tds.data(), fdo.data(), 1, &ch), 0);
  uint8_t ind = 9;
  ASSERT_EQ(kopitacgimgbase(&ch, &off, &ind), 0);
  EXPECT_EQ(off, bases[0]);
  EXPECT_EQ(ind, 0);
  ASSERT_EQ(kopitacgimgbase(&ch, &off, &ind), 0);
  EXPECT_EQ(off, bases[1]);
  // An absent element still yields its offset, so a caller has to look at the indicator before
  // using the nested image.
  EXPECT_EQ(ind, 0xFF);
  // Each successful call moves on by one element, and both have been read.
  EXPECT_EQ(kopitacgimgbase(&ch, &off, &ind), KOPI_AC_RANGE);
}

TEST_F(ImageAccess, VarrayElementsWithTheirWords) {
  const Type t = type(object({kopt32sint(ctx), koptvarray(ctx, vc2(8), 4)}));
  const uint32_t fixed = t.lds[t.lds[0]];
  // The fixed part, then the varray: its count, the offset of its first
  // element, and the elements each with a 2-byte length word.
  Bytes img(KOPI_FRAME + fixed, 0);
  // Offsets in the image count from the end of the frame, so the varray, appended right after the
  // fixed part, starts at offset fixed.
  const uint32_t at = fixed;
  // Sets the low byte of attribute 2's 4-byte offset, stored high byte first. The other three
  // bytes stay 0, which holds only while the offset is below 256; the same goes for at + 8 below,
  // which steps over the 4-byte count and the 4-byte offset.
  img[KOPI_FRAME + t.lds[t.lds[0] + 2] + 3] = static_cast<uint8_t>(at);
  img.insert(img.end(), {0, 0, 0, 2, 0, 0, 0, static_cast<uint8_t>(at + 8), 0, 2, 'a', 'b', 0, 1, 'c'});
  uint8_t buf[8];
  kopirahdl h;
  // Attribute 1 is an integer.
  EXPECT_EQ(kopirahinit(nullptr, img.data(), t.tds.data(), t.lds.data(), 1, &h), KOPI_AC_NOTVARRAY);
  ASSERT_EQ(kopirahinit(nullptr, img.data(), t.tds.data(), t.lds.data(), 2, &h), 0);
  // One byte short: the element is handed out with its 2-byte length word, so "ab" needs 4.
  uint32_t len = 3;
  EXPECT_EQ(kopiraccess(&h, buf, &len), KOPI_AC_SMALL) << "the buffer's size is honoured";
  EXPECT_EQ(len, 4u);
  len = sizeof buf;
  // The refused call did not advance the handle, so this one still returns the first element.
  ASSERT_EQ(kopiraccess(&h, buf, &len), 0);
  EXPECT_EQ(Bytes(buf, buf + len), (Bytes{0, 2, 'a', 'b'}));
  len = sizeof buf;
  ASSERT_EQ(kopiraccess(&h, buf, &len), 0);
  EXPECT_EQ(Bytes(buf, buf + len), (Bytes{0, 1, 'c'}));
  EXPECT_EQ(kopiraccess(&h, buf, &len), KOPI_AC_RANGE);
}

TEST_F(ImageAccess, Sizes) {
  const Type three = type(object({kopt32sint(ctx), koptdate(ctx), kopt16sint(ctx)}));
  uint32_t count = 0;
  EXPECT_EQ(kopinisize(three.tds.data(), &count), 7u);
  // One more than the number of attributes.
  EXPECT_EQ(count, 4u);
  uint8_t head[7] = {};
  kopininit(head, 7);
  // The length word is 3 because the 7 bytes include the word itself.
  EXPECT_EQ(Bytes(head, head + 6), (Bytes{0, 0, 0, 3, 2, 1}));

  const Type t = type(object({kopt32sint(ctx), vc2(10), koptref(ctx), koptblob(ctx)}));
  // An upper bound and not the size of a given image: the sum takes the fixed part from the layout
  // and adds the greatest size of each variable attribute. The 3 is the prefix length passed as
  // the first argument.
  EXPECT_EQ(kopiisize(3, t.tds.data(), fdo.data(), t.lds.data(), nullptr, nullptr),
            int64_t{t.lds[t.lds[0]]} + 14 + 1000 + 552 + 3 + 14);
  EXPECT_EQ(kopissize(2, t.tds.data(), fdo.data(), &status), 10u);
  EXPECT_EQ(kopissize(1, t.tds.data(), fdo.data(), &status), 4u);
  // Collections: bounded by count, unbounded not at all.
  const Type bounded = collection(kopt32sint(ctx), 10);
  const uint8_t* coll = bounded.tds.data() + KOPT_ROOT_AT + KOPT_STARTADT_SIZE;
  // Ten elements of 4 bytes, one extra byte for each, and the 5 bytes before the first element
  // make 55.
  EXPECT_EQ(kopigpts(bounded.tds.data(), coll, fdo.data(), nullptr, nullptr), 10 * (4 + 0) + 10 + 5);
  const Type unbounded = collection(kopt32sint(ctx));
  EXPECT_EQ(kopigpts(unbounded.tds.data(), unbounded.tds.data() + KOPT_ROOT_AT + KOPT_STARTADT_SIZE, fdo.data(),
                     nullptr, nullptr),
            -1);
  EXPECT_EQ(kopiscesize(bounded.tds.data(), fdo.data()), 4u);
  EXPECT_EQ(kopiscesize(t.tds.data(), fdo.data()), 5u);
  const Type linked = type(object({koptvarray(ctx, kopt32sint(ctx), 4)}));
  // A varray attribute leaves the object without an upper bound, even though this one is limited
  // to 4 elements.
  EXPECT_EQ(kopiisize(0, linked.tds.data(), fdo.data(), linked.lds.data(), nullptr, nullptr), -1);
  // The prefix adds to a fixed 10 bytes of framing: two 4-byte lengths and the two bytes between
  // them.
  EXPECT_EQ(kopidisize(5), 15u);
  EXPECT_EQ(kopipptr(5), 15u);
}

TEST_F(ImageAccess, FramingAccessors) {
  Bytes img(64, 0);
  const Bytes data = text("prefix");
  // Written at offset 4, so all positions below are shifted by that much. The first length is 12
  // because the 16 bytes written include its own 4; the second is the prefix length, 6.
  ASSERT_EQ(kopidicreate(nullptr, img.data(), 4, data.data(), 6), 0);
  EXPECT_EQ(Bytes(img.begin() + 4, img.begin() + 20),
            (Bytes{0, 0, 0, 12, 2, 0, 0, 0, 0, 6, 'p', 'r', 'e', 'f', 'i', 'x'}));
  EXPECT_EQ(kopipl(nullptr, img.data(), 4), 6u);
  uint8_t got[6];
  ASSERT_EQ(kopipg(nullptr, img.data(), 4, got), 0);
  EXPECT_EQ(Bytes(got, got + 6), data);
  ASSERT_EQ(kopips(nullptr, img.data(), 4, "PREFIX"), 0);
  // The prefix begins 10 bytes into the image, at 4 + 10 = 14. Overwriting it leaves the framing
  // as it was.
  EXPECT_EQ(img[14], 'P');
  // Nothing was written at offset 40, so its bytes are all zero, and that counts as null.
  EXPECT_EQ(kopi_isnull(nullptr, img.data(), 40), 1);
  EXPECT_EQ(kopi_isnull(nullptr, img.data(), 4), 0);
  // Version 1 passes this general check although the collection readers refuse it.
  EXPECT_EQ(kopivck(1), 1);
  EXPECT_EQ(kopivck(2), 1);
  EXPECT_EQ(kopivck(3), 0);
}

struct Scan {
  std::vector<std::string> events;
  // Leaf numbers start at 1, so 0 never stops the walk.
  uint32_t stop_at = 0;
};
int32_t on_obj(void* c, uint32_t no) {
  static_cast<Scan*>(c)->events.push_back("obj " + std::to_string(no));
  return 0;
}
int32_t on_end(void* c) {
  static_cast<Scan*>(c)->events.push_back("end");
  return 0;
}
// A null pointer means an absent value and is recorded differently from an empty one. Returning
// nonzero ends the walk, and kopiscn passes the 1 on as its own result.
int32_t on_item(void* c, const uint8_t* b1, uint32_t l1, const uint8_t* b2, uint32_t l2, uint8_t code, uint32_t,
                uint32_t no) {
  auto* s = static_cast<Scan*>(c);
  std::string e = std::to_string(no) + ":" + std::to_string(code) + " ";
  e += b1 != nullptr ? std::string(reinterpret_cast<const char*>(b1), l1) : "<absent>";
  e += "|";
  e += b2 != nullptr ? std::string(reinterpret_cast<const char*>(b2), l2) : "<absent>";
  s->events.push_back(e);
  return s->stop_at == no ? 1 : 0;
}

TEST_F(ImageAccess, ScanWalksTwoImagesInStep) {
  const uint32_t inner = object({vc2(10)});
  const Type t = type(object({vc2(10), inner, koptraw(ctx, 4, &status)}));
  const Bytes a = text("a1"), b = text("b2"), r = text("RW");
  Bytes i1 = object_image(t, {{a.data(), 2}, {b.data(), 2}, {r.data(), 2}});
  // The second image lacks the embedded attribute that the first one has, so one callback gets a
  // value on one side only.
  Bytes i2 = object_image(t, {{b.data(), 2}, {nullptr, 0}, {r.data(), 2}});
  uint8_t buf1[8], buf2[8];
  Scan s;
  EXPECT_EQ(kopiscn(nullptr, nullptr, i1.data(), 0, i2.data(), 0, t.tds.data(), fdo.data(), t.lds.data(), buf1, buf2,
                    sizeof buf1, on_obj, nullptr, on_item, on_end, &s),
            0);
  // An embedded object has no number of its own: "obj 2" carries the number of its first leaf. Its
  // "end" comes before item 3, which belongs to the outer object again, and the last "end" closes
  // the outer object.
  EXPECT_EQ(s.events, (std::vector<std::string>{"obj 1", "1:7 a1|b2", "obj 2", "2:7 b2|<absent>", "end",
                                                "3:19 RW|RW", "end"}));
  // A callback that stops the walk.
  Scan stop;
  stop.stop_at = 2;
  // With no second image, every second value is reported as absent.
  EXPECT_EQ(kopiscn(nullptr, nullptr, i1.data(), 0, nullptr, 0, t.tds.data(), fdo.data(), t.lds.data(), buf1, buf2,
                    sizeof buf1, on_obj, nullptr, on_item, on_end, &stop),
            1);
  // The item that stopped the walk is the last event; the objects still open get no "end".
  EXPECT_EQ(stop.events.back(), "2:7 b2|<absent>");
  // A value longer than the buffers stops before any callback sees it.
  Scan small;
  // The buffers now hold 1 byte and "a1" needs 2. The object callback has already run, because it
  // comes before the first value is read.
  EXPECT_EQ(kopiscn(nullptr, nullptr, i1.data(), 0, nullptr, 0, t.tds.data(), fdo.data(), t.lds.data(), buf1, buf2,
                    1, on_obj, nullptr, on_item, on_end, &small),
            2);
  EXPECT_EQ(small.events, std::vector<std::string>{"obj 1"});
}

TEST_F(ImageAccess, FlatPayloadsRoundTrip) {
  const struct {
    const char* what;
    // A function and not a finished cell, because type() resets the context for each case and a
    // cell made in advance would be lost.
    uint32_t (*cell)(kopectx*);
    // The flat form depends on the type: VARCHAR2 gets a 2-byte length in front, NUMBER a 1-byte
    // length, REF already carries its length within the value, and the fixed integer is stored as
    // it is.
    Bytes value;
    Bytes flat;  // after the header byte
  } cases[] = {
      {"VARCHAR2", [](kopectx* c) { uint8_t s = 0; return koptvc2_sql(c, 20, 1, 0, &s); }, text("abc"),
       {0, 3, 'a', 'b', 'c'}},
      {"NUMBER", [](kopectx* c) { uint8_t s = 0; return koptnumber(c, 10, 0, &s); }, {0xC1, 0x02}, {2, 0xC1, 0x02}},
      {"REF", koptref, {0, 2, 7, 8}, {0, 2, 7, 8}},
      {"SINT32", kopt32sint, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    const Type t = type(object({c.cell(ctx)}));
    Bytes img(64, 0xCC);
    kopiqhdl w;
    uint8_t header = 0x42;
    // Opening for writing stores the header byte at offset 0, so the payload starts at 1. Opening
    // for reading hands the same byte back.
    ASSERT_EQ(kopiqinithdl(&w, KOPIQWRITE, img.data(), nullptr, &header), 0);
    ASSERT_EQ(kopiqwdata(&w, t.tds.data(), t.lds.data(), c.value.data(), static_cast<uint32_t>(c.value.size())), 0)
        << c.what;
    EXPECT_EQ(img[0], 0x42);
    EXPECT_EQ(Bytes(img.begin() + 1, img.begin() + 1 + c.flat.size()), c.flat) << c.what;
    kopiqhdl r;
    uint8_t got_header = 0;
    ASSERT_EQ(kopiqinithdl(&r, KOPIQREAD, img.data(), nullptr, &got_header), 0);
    EXPECT_EQ(got_header, 0x42);
    uint8_t out[16];
    uint32_t len = 1;
    // A buffer of 1 is too small for each of the cases. The call reports the size needed and does
    // not move the handle, so the second read gets the same value from its start.
    EXPECT_EQ(kopiqrdata(&r, t.tds.data(), t.lds.data(), out, &len), KOPI_AC_SMALL) << c.what;
    EXPECT_EQ(len, c.value.size());
    len = sizeof out;
    ASSERT_EQ(kopiqrdata(&r, t.tds.data(), t.lds.data(), out, &len), 0) << c.what;
    EXPECT_EQ(Bytes(out, out + len), c.value) << c.what;
  }
  // Dates go native and back; a fixed value longer than its size is refused.
  const Type d = type(object({koptdate(ctx)}));
  const Bytes date = {120, 126, 12, 16, 4, 5, 6};
  Bytes img(64, 0);
  kopiqhdl w;
  uint8_t header = 1;
  ASSERT_EQ(kopiqinithdl(&w, KOPIQWRITE, img.data(), nullptr, &header), 0);
  // The prefix follows the 1-byte header, which puts the native date at offset 1 + 2 = 3.
  ASSERT_EQ(kopiqwprefix(&w, "PP", 2), 0);
  ASSERT_EQ(kopiqwdata(&w, d.tds.data(), d.lds.data(), date.data(), 7), 0);
  kopi0d native;
  // Copied out because offset 3 is not suitably aligned for reading the structure in place.
  memcpy(&native, img.data() + 3, sizeof native);
  EXPECT_EQ(native.year_kopi0d, 2026);
  // The external second is 6 and carries 1 in excess.
  EXPECT_EQ(native.time_kopi0d.second_kopi0t, 5);
  kopiqhdl r;
  ASSERT_EQ(kopiqinithdl(&r, KOPIQREAD, img.data(), nullptr, &header), 0);
  uint8_t pre[2];
  // The prefix has to be read first, since the reader works through the payload in the order it
  // was written.
  ASSERT_EQ(kopiqrprefix(&r, pre, 2), 0);
  uint8_t out[7];
  uint32_t len = 6;
  EXPECT_EQ(kopiqrdata(&r, d.tds.data(), d.lds.data(), out, &len), KOPI_AC_SMALL);
  len = 7;
  ASSERT_EQ(kopiqrdata(&r, d.tds.data(), d.lds.data(), out, &len), 0);
  EXPECT_EQ(Bytes(out, out + 7), date);
  const Type i = type(object({kopt32sint(ctx)}));
  const uint8_t five[5] = {};
  // Five bytes for a 4-byte integer are refused and not cut short.
  EXPECT_EQ(kopiqwdata(&w, i.tds.data(), i.lds.data(), five, 5), KOPI_AC_SMALL);
}

}  // namespace
