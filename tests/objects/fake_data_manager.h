// A data manager for tests: a switch row whose callbacks serve an
// in-memory store of objects instead of a server. It files what it loads
// through the cache's kociih and kocioc as a data manager must, counts its
// calls, and can be told to fail a call with 19599 and a server text,
// naming a failing entry.
//
// Every stored object is an instance of one test type (a 4-byte integer
// typed by descriptor segments) holding its value; an object can carry a
// type REF instead, and companions that arrive with it unasked.
#ifndef MORVEX_TESTS_OBJECTS_FAKE_DATA_MANAGER_H
#define MORVEX_TESTS_OBJECTS_FAKE_DATA_MANAGER_H

#include <stdint.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "objects/datamgr/data_manager.h"

namespace objtest {

using RefBytes = std::vector<uint8_t>;

// The REF body of object n: a 16-byte object id ending in n.
RefBytes object_ref(uint32_t n);

struct StoredObject {
  int32_t value = 0;
  RefBytes type;                   // a type REF, or empty for the test type
  std::vector<RefBytes> companions;  // delivered unasked with it
  uint32_t size = 0;               // the instance's size (0: the type's, or 8 when typed by REF)
  // When set, a ready-made collection record (its bytes) delivered as an
  // instance of its own size instead of the object.
  std::vector<uint8_t> collection;
  std::vector<uint8_t> bytes;      // when not empty, the whole instance (or image copy) in place of the value
};

// An object a flush handed over: its REF and operation code.
struct Written {
  RefBytes ref;
  uint32_t op = 0;
};

struct FakeStore {
  std::map<RefBytes, StoredObject> objects;
  std::map<std::string, RefBytes> names;
  const koptds* tds = nullptr;     // the test type
  // Counts of the calls, by slot name.
  int connects = 0, disconnects = 0, loads = 0, loaded = 0, lookups = 0, formats = 0, process = 0, newids = 0;
  // Failures: the next load or look-up raises fail_with (19599 carries
  // server_text), naming failing_entry through the error callback.
  int32_t fail_with = 0;
  int32_t below = 0;               // an error recorded under fail_with
  std::string server_text = "ORA-00000: failure";
  uint32_t failing_entry = 0;
  // A missing object: nothing is delivered (0), or this error is raised.
  int32_t missing_error = 0;
  bool bad_format = false;         // the server format descriptor is damaged
  // Flushes: what they wrote in order (deleted objects leave the store,
  // others store their instance's first four bytes), and the object
  // (counted from 1 in a flush) whose write fails with 19599, naming it.
  int flushes = 0;
  std::vector<Written> written;
  uint32_t fail_flush_at = 0;
  // Flushes through the data manager's writer (koddgow), as the two-task
  // layer does, instead of reading the cache's selection itself: the
  // images it hands over, by object (empty for a delete), and the type
  // REF of each header.
  bool via_writer = false;
  std::map<RefBytes, std::vector<uint8_t>> images;
  std::map<RefBytes, RefBytes> image_types;
  uint8_t next_id = 0x80;
};

// A REF record over a buffer of its own, naming object n.
struct Ref {
  uint8_t buf[KORFP_BUFFER] = {};
  korfc rec = {};
  Ref(uint32_t n, uint8_t con) {
    const RefBytes r = object_ref(n);
    memcpy(buf, r.data(), r.size());
    rec.korfccon = con;
    rec.korfcrfp = buf;
  }
};

// The instance layer's destroy callback for the test type's instances:
// frees them when asked.
int32_t destroy_instance(kgsmp* ctx, uint16_t code, const void* tds, const void* fdo, void* lds,
                         void* instance, int32_t free);

// The descriptor segment of the test type: one signed 32-bit attribute.
std::vector<uint8_t> int_type(kgsmp* ctx);

// The fake's switch row (named "FAKE") and a table holding it.
extern const kodmsu_row fake_row;
extern const kodmsu_row fake_table[2];

// The fake's own look-up by name, load, flush and format, for requests
// that reach the store some other way than through its row (a test server
// call serving the client data manager).
void fake_names(kodcx* cx, FakeStore* s);
void fake_load(kodcx* cx, FakeStore* s);
void fake_flush(kodcx* cx, FakeStore* s);
void fake_format(FakeStore* s, kopfdo* fdo);

// Installs the fake table in the environment and connects a store; the
// index of its connection.
uint8_t connect_fake(kgsmp* ctx, FakeStore* store);

}  // namespace objtest

#endif  // MORVEX_TESTS_OBJECTS_FAKE_DATA_MANAGER_H
