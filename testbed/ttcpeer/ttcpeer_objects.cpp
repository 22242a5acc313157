// The server side of the object data transfer: the peer reads the client's
// name, lock and object lists as the records they are and answers with the
// call-specific messages the client's second callback takes.
#include <string.h>

#include "ttcpeer/ttcpeer.h"
#include "twotask/callbacks/image_transfer.h"
#include "twotask/callbacks/object_transfer.h"
#include "twotask/conversion/conversion_table.h"

namespace {

constexpr uint8_t kLockType = 137;   // kokolh
constexpr uint8_t kChildType = 141;  // kokoch
constexpr uint8_t kNameType = 149;   // kokonp

// What the second callback reads first.
enum { OK_OBJECTS = 1, OK_NAME = 2, OK_LOCK = 3 };

// A null pointer gives an empty vector whatever n says. The result is a copy because the callers
// release the received record right after taking its fields.
std::vector<uint8_t> bytes(const void *p, size_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  return b != nullptr ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>();
}

// Clears the record before the transfer, so a field that the receive does not fill reads as zero
// or null, which the null checks in the readers depend on.
template <class Record>
int32_t receive(hstdef *hst, Record *r, uint8_t type) {
  memset(r, 0, sizeof *r);
  return ttcmove(hst, r, sizeof *r, type, TTC_RECEIVE, nullptr);
}

int32_t read_names(hstdef *hst, ttcpeer_okod *o) {
  // With no names expected one record is still read: it has to be the one flagged empty.
  const uint32_t want = o->names != 0 ? o->names : 1;
  for (uint32_t i = 0; i < want; ++i) {
    kokonp r;
    int32_t e = receive(hst, &r, kNameType);
    if (e != 0) return e;
    const bool empty = (r.flag_kokonp & KPCOK_NP_EMPTY) != 0;
    // The empty flag is valid exactly when no names were expected. With names == 2 an empty record
    // is a protocol error, and with names == 0 so is a record that carries a name.
    if (empty && o->names == 0) {
      o->empty = true;
    } else if (empty || o->names == 0) {
      e = TTC_ERR_PROTOCOL;
    } else {
      ttcpeer_okod_name n;
      n.nsp = r.nsp_kokonp;
      if (r.sch_kokonp != nullptr) n.schema.assign(r.sch_kokonp, r.scl_kokonp);
      if (r.txt_kokonp != nullptr) n.text.assign(r.txt_kokonp, r.txtl_kokonp);
      n.scp = bytes(r.scp_kokonp, r.scpl_kokonp);
      n.ref = bytes(r.rfp_kokonp, r.rfpl_kokonp);
      n.nmfl = r.nmfl_kokonp;
      n.flag = r.flag_kokonp;
      o->got_names.push_back(std::move(n));
    }
    // Runs on the protocol error path too, and only after the strings and bytes were copied out of
    // the buffers it releases.
    ttcburfree(hst, &r, sizeof r, kNameType);
    if (e != 0) return e;
  }
  return 0;
}

// A lock's type references: the last, and only the last, flagged.
int32_t read_children(hstdef *hst, uint32_t n, ttcpeer_okod_lock *lock) {
  for (uint32_t i = 0; i < n; ++i) {
    kokoch c;
    const int32_t e = receive(hst, &c, kChildType);
    if (e != 0) return e;
    ttcpeer_okod_child got;
    got.tref = bytes(c.tprf_kokoch, c.tprfl_kokoch);
    got.level = c.lvl_kokoch;
    got.flag = c.flag_kokoch;
    ttcburfree(hst, &c, sizeof c, kChildType);
    lock->children.push_back(std::move(got));
    const bool last = (lock->children.back().flag & KPCOK_CH_LAST) != 0;
    // For n == 3 the flags must read 0, 0, 1. A flag at i == 1 compares true with false and ends
    // the read, as does a missing flag at i == 2.
    if (last != (i + 1 == n)) return TTC_ERR_PROTOCOL;
  }
  return 0;
}

int32_t read_locks(hstdef *hst, ttcpeer_okod *o) {
  // lock_children holds one child count for each expected lock. When it is empty, a single record
  // flagged empty is expected instead.
  const size_t want = o->lock_children.empty() ? 1 : o->lock_children.size();
  for (size_t i = 0; i < want; ++i) {
    kokolh r;
    int32_t e = receive(hst, &r, kLockType);
    if (e != 0) return e;
    const bool empty = (r.flag_kokolh & KPCOK_LH_EMPTY) != 0;
    ttcpeer_okod_lock lock;
    lock.oid = bytes(r.oid_kokolh, r.oidl_kokolh);
    lock.snp = bytes(r.snp_kokolh, r.snpl_kokolh);
    lock.level = r.lvl_kokolh;
    lock.flag = r.flag_kokolh;
    ttcburfree(hst, &r, sizeof r, kLockType);
    if (empty && o->lock_children.empty()) {
      o->empty = true;
      return 0;
    }
    if (empty || o->lock_children.empty()) return TTC_ERR_PROTOCOL;
    e = read_children(hst, o->lock_children[i], &lock);
    // Stored before the error is looked at, so a lock whose children broke the protocol is still
    // there to inspect, with the children read so far.
    o->got_locks.push_back(std::move(lock));
    if (e != 0) return e;
  }
  return 0;
}

// A received image goes into the object record's buffer, sized by its
// header.
int32_t image_begin(void *stream, kpctoh *h, uint8_t **buf, uint32_t *len) {
  // The stream is the object's image vector. The transfer writes straight into its storage, so the
  // vector must not be resized until kpctor returns.
  auto *image = static_cast<std::vector<uint8_t> *>(stream);
  image->assign(h->len_kpctoh, 0);
  *buf = image->data();
  *len = h->len_kpctoh;
  return KPCTO_LAST;
}
const kpctocbk image_cb = {image_begin, nullptr, nullptr};

int32_t read_objects(hstdef *hst, ttcpeer_okod *o) {
  const uint32_t want = o->objects != 0 ? o->objects : 1;
  for (uint32_t i = 0; i < want; ++i) {
    kpctoh h = {};
    ttcpeer_okod_object obj;
    int32_t e = kpctor(hst, &h, &obj.image, &image_cb);
    if (e == 0) {
      obj.toid = bytes(h.toid_kpctoh, h.toidl_kpctoh);
      obj.oid = bytes(h.oid_kpctoh, h.oidl_kpctoh);
      obj.snp = bytes(h.snp_kpctoh, h.snpl_kpctoh);
      obj.vsn = h.vsn_kpctoh;
      obj.len = h.len_kpctoh;
      obj.flgs = h.flgs_kpctoh;
    }
    // The header is released whether or not kpctor succeeded, and after its fields were copied.
    kpctohfree(hst, &h);
    if (e != 0) return e;
    const bool final = (obj.flgs & KPCOK_OH_FINAL) != 0;
    // The final flag must be set exactly when no objects were expected. With objects == 2 neither
    // object may carry it; with objects == 0 the one object read must.
    if (final != (o->objects == 0)) e = TTC_ERR_PROTOCOL;
    o->empty = final;
    o->got_objects.push_back(std::move(obj));
    if (e != 0) return e;
  }
  return 0;
}

// Sends the message number and the selector that tells the second callback which record follows.
int32_t lead(ttcpeer_call *call, uint8_t msg, uint8_t what) {
  const uint8_t head[2] = {msg, what};
  return ttcsndb(call->hst, head, sizeof head);
}

}  // namespace

int32_t ttcpeer_okod_read(ttcpeer_call *call, ttcpeer_okod *o) {
  const auto *rec = static_cast<const okodef *>(call->record);
  o->oper = rec != nullptr ? rec->okooper : 0;
  // Only this flag is reset here; the got_ lists keep growing from call to call.
  o->empty = false;
  switch (o->oper) {
    case KPCOK_NAMES:
      return read_names(call->hst, o);
    case KPCOK_LOCKS:
      return read_locks(call->hst, o);
    case KPCOK_OBJECTS:
      return read_objects(call->hst, o);
    default:
      return 0;
  }
}

int32_t ttcpeer_okod_send_name(ttcpeer_call *call, uint8_t msg, const kokonp *r) {
  int32_t e = lead(call, msg, OK_NAME);
  // The move gets a copy, so the caller's const record cannot be changed through it.
  kokonp copy = *r;
  if (e == 0) e = ttcmove(call->hst, &copy, sizeof copy, kNameType, TTC_SEND, nullptr);
  return e;
}

int32_t ttcpeer_okod_send_lock(ttcpeer_call *call, uint8_t msg, const kokolh *r) {
  int32_t e = lead(call, msg, OK_LOCK);
  kokolh copy = *r;
  if (e == 0) e = ttcmove(call->hst, &copy, sizeof copy, kLockType, TTC_SEND, nullptr);
  return e;
}

int32_t ttcpeer_okod_send_object(ttcpeer_call *call, uint8_t msg, const kpctoh *h,
                                 const uint8_t *image) {
  int32_t e = lead(call, msg, OK_OBJECTS);
  kpctoh copy = *h;
  if (e == 0) e = kpctos(call->hst, &copy, const_cast<uint8_t *>(image), &kpctobufcb);
  return e;
}

int32_t ttcpeer_okod_send_nothing(ttcpeer_call *call, uint8_t msg, uint8_t what) {
  return lead(call, msg, what);
}
