// The server side of the object data transfer call (92): the peer reads the
// lists the client sends after the call record by the test's script,
// records the call record's operation, count and kind, and answers with the
// scripted name records and object images (message 13), a count for a
// request of new ids, and the scripted status.
#include <string.h>

#include "ttcpeer/ttcpeer.h"
#include "twotask/callbacks/object_transfer.h"

namespace {

constexpr uint8_t kCall = 92;

int32_t send_names(ttcpeer_call *call, const std::vector<ttcpeer_kod_name> &names) {
  for (const ttcpeer_kod_name &n : names) {
    kokonp r = {};
    std::string schema = n.schema, text = n.text;
    std::vector<uint8_t> ref = n.ref;
    r.nsp_kokonp = n.nsp;
    r.sch_kokonp = schema.data();
    r.scl_kokonp = static_cast<uint8_t>(schema.size());
    r.txt_kokonp = text.data();
    r.txtl_kokonp = static_cast<uint8_t>(text.size());
    r.rfp_kokonp = ref.data();
    r.rfpl_kokonp = static_cast<uint16_t>(ref.size());
    const int32_t e = ttcpeer_okod_send_name(call, TTC_MSG_CB1, &r);
    if (e != 0) return e;
  }
  return 0;
}

int32_t send_objects(ttcpeer_call *call, const std::vector<ttcpeer_kod_object> &objects) {
  for (const ttcpeer_kod_object &o : objects) {
    kpctoh h = {};
    h.flgs_kpctoh = o.flgs;
    h.len_kpctoh = static_cast<uint32_t>(o.image.size());
    const int32_t e = ttcpeer_okod_send_object(call, TTC_MSG_CB1, &h, o.image.data());
    if (e != 0) return e;
  }
  return 0;
}

// Points a requested output at the script's bytes with their length.
void answer(uint8_t **place, uint16_t *len, std::vector<uint8_t> &bytes) {
  if (*place == nullptr || bytes.empty()) return;
  *place = bytes.data();
  if (len != nullptr) *len = static_cast<uint16_t>(bytes.size());
}

}  // namespace

int32_t ttcpeer_kod_serve(ttcpeer_call *call, ttcpeer_kod *k) {
  if (call->fcn != kCall) return 0;
  std::lock_guard<std::mutex> l(k->mu);
  auto *rec = static_cast<okodef *>(call->record);
  ttcpeer_kod_seen s;
  if (rec != nullptr) {
    s.oper = rec->okooper;
    s.kind = rec->okoety;
    s.has_count = rec->okocnt != nullptr;
    if (s.has_count) s.count = *rec->okocnt;
    s.has_ref = rec->okorfp != nullptr;
    s.has_format = rec->okofdo != nullptr;
  }
  k->lists.got_names.clear();
  k->lists.got_locks.clear();
  k->lists.got_objects.clear();
  s.read_error = ttcpeer_okod_read(call, &k->lists);
  k->seen.push_back(s);
  if (s.read_error != 0) return s.read_error;
  if (rec != nullptr && rec->okocnt != nullptr && k->count != 0) *rec->okocnt = k->count;
  // The scripted REF and format descriptor go back from the script's own
  // bytes, as a server's handler hands its answer over: the marshaller
  // sends at most the room the record's layout gives the field.
  if (rec != nullptr) {
    answer(&rec->okorfp, rec->okorfr, k->ref);
    answer(&rec->okofdo, rec->okofdl, k->format);
  }
  int32_t e = send_names(call, k->names);
  if (e == 0) e = send_objects(call, k->objects);
  if (e != 0) return e;
  if (k->error != 0 && !k->text.empty()) {
    call->text = k->text.c_str();
    call->textlen = static_cast<uint32_t>(k->text.size());
  }
  return k->error;
}
