// The boot image: a 48-byte header and one 38-byte entry per object, entry 0
// describing the boot image itself and the others sorted by type and id.
#include <algorithm>
#include <set>

#include "lxgen.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_objects.h"

namespace lxgen {

// Turns the object list into the bytes of the boot image, throwing failure on input that the
// format cannot hold. The caller's vector is itself sorted, and stays reordered even when a later
// check throws. The table of first entries and the id 1 check both rely on that order.
std::vector<uint8_t> build_boot(std::vector<object>& objects) {
  std::stable_sort(objects.begin(), objects.end(), [](const object& a, const object& b) {
    return a.type != b.type ? a.type < b.type : a.id < b.id;
  });
  std::set<std::pair<unsigned, unsigned>> ids;
  for (const object& o : objects) {
    if (o.type >= LXBOOT_TYPES) throw failure(o.name + ": unknown object type");
    // The stable sort keeps equal keys in the caller's order, so the object named is the later of
    // the two.
    if (!ids.insert({o.type, o.id}).second) {
      throw failure(o.name + ": id " + std::to_string(o.id) + " used twice in type " + std::to_string(o.type));
    }
    if (o.name.size() + 1 > LXBOOT_NAME_MAX) throw failure(o.name + ": name too long");
    if (o.bytes.size() > 0xFFFF) throw failure(o.name + ": object larger than 65535 bytes");
  }
  const size_t count = objects.size() + 1;
  const size_t size = LXBOOT_HEADER_SIZE + LXBOOT_ENTRY_SIZE * count;
  // The size goes into a two-byte field: with 48 + 38 * count, 1723 entries fit, entry 0 included.
  if (size > 0xFFFF) throw failure("boot image larger than 65535 bytes");
  image img(size);
  img.put2(LXBOOT_OFF_MAGIC, LXBOOT_MAGIC);
  img.put4(LXBOOT_OFF_VERSION, kBootVersion);
  img.put2(LXBOOT_OFF_SIZE, static_cast<unsigned>(size));
  img.put4(LXBOOT_OFF_SIZE4, static_cast<uint32_t>(size));
  img.put2(LXBOOT_OFF_COUNT, static_cast<unsigned>(count));
  // Entry 0: the boot image itself.
  img.put2(LXBOOT_HEADER_SIZE + LXBENT_OFF_SIZE, static_cast<unsigned>(size));
  // A type without objects gets the index where the next higher type starts, or count when none
  // follows: types 0, 0, 2 give 1, 3, 3, then 4.
  for (unsigned t = 0; t < LXBOOT_TYPES; ++t) {
    auto first = std::find_if(objects.begin(), objects.end(), [&](const object& o) { return o.type >= t; });
    img.put2(LXBOOT_OFF_FIRST + 2 * t, static_cast<unsigned>(first - objects.begin()) + 1);
  }
  for (unsigned t = LXOT_LANGUAGE; t <= LXOT_CHARSET; ++t) {
    auto first = std::find_if(objects.begin(), objects.end(), [&](const object& o) { return o.type == t; });
    // The first object of a type has its lowest id, so an id 0 fails here too.
    if (first == objects.end() || first->id != 1) {
      throw failure("object type " + std::to_string(t) + " needs an entry of id 1");
    }
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    size_t e = LXBOOT_HEADER_SIZE + LXBOOT_ENTRY_SIZE * (i + 1);
    const object& o = objects[i];
    img.put2(e + LXBENT_OFF_TYPE, o.type);
    img.put2(e + LXBENT_OFF_ID, o.id);
    img.put2(e + LXBENT_OFF_SIZE, static_cast<unsigned>(o.bytes.size()));
    // The stored length is one more than the characters copied: "abc" gives 4.
    img.put1(e + LXBENT_OFF_NAMELEN, static_cast<unsigned>(o.name.size() + 1));
    for (size_t k = 0; k < o.name.size(); ++k) img.put1(e + LXBENT_OFF_NAME + k, static_cast<uint8_t>(o.name[k]));
  }
  return img.bytes();
}

}  // namespace lxgen
