// The server side of the queue calls: an enqueue (121) is recorded field by
// field and answered with the message id; a dequeue (122) is recorded and
// answered with the scripted message: its properties, its recipients as
// three key/value pairs each, its payload image and its message id.
#include <string.h>

#include <algorithm>

#include "ttcpeer/ttcpeer.h"

namespace {

std::vector<uint8_t> bytes_of(const uint8_t *p, int64_t n) {
  if (p == nullptr || n <= 0) return {};
  return std::vector<uint8_t>(p, p + n);
}

std::string text_of(const char *p, int64_t n) {
  if (p == nullptr || n <= 0) return {};
  return std::string(p, static_cast<size_t>(n));
}

// The message id into the out buffer, as far as its room goes.
void give_msgid(const ttcpeer_queue *q, ttcbyte *out, int32_t room) {
  if (out == nullptr || room <= 0) return;
  memcpy(out, q->msgid, static_cast<size_t>(room) < sizeof q->msgid ? static_cast<size_t>(room) : sizeof q->msgid);
}

void enqueue(ttcpeer_queue *q, aqedef *r, ttcpeer_aq_seen *s) {
  s->queue = text_of(r->aqeqnm, r->aqeqnl);
  s->pri = r->aqempr.aqmpri;
  s->del = r->aqempr.aqmdel;
  s->exp = r->aqempr.aqmexp;
  s->correlation = text_of(r->aqempr.aqmcor, r->aqempr.aqmcol);
  s->exceptionq = text_of(r->aqempr.aqmeqn, r->aqempr.aqmeql);
  s->vis = r->aqevis;
  s->seq = r->aqeseq;
  s->relmsgid = bytes_of(r->aqermi, r->aqerml);
  s->raw_null = r->aqeraw == nullptr;
  s->raw_len = r->aqeral;
  s->raw = bytes_of(r->aqeraw, r->aqeral);
  s->toid = bytes_of(r->aqetoi, r->aqetol);
  s->version = r->aqever;
  s->msgid_room = r->aqemsl;
  for (int32_t i = 0; r->aqerec != nullptr && i < r->aqerel; ++i) {
    const kpdkv &kv = r->aqerec[i];
    ttcpeer_aq_pair p;
    p.key = kv.kpdkvk;
    p.text_null = kv.kpdkvcv == nullptr;
    p.text = text_of(kv.kpdkvcv, kv.kpdkvcl);
    p.bin = bytes_of(kv.kpdkvbv, kv.kpdkvbl);
    s->pairs.push_back(p);
  }
  if (q->error == 0) give_msgid(q, r->aqemsi, r->aqemsl);
}

void dequeue(ttcpeer_queue *q, aqddef *r, ttcpeer_aq_seen *s) {
  s->queue = text_of(r->aqdqnm, r->aqdqnl);
  s->consumer = text_of(r->aqdcnm, r->aqdcnl);
  s->mode = r->aqdmod;
  s->nav = r->aqdnav;
  s->vis = r->aqdvis;
  s->wait = r->aqdwai;
  s->msgid = bytes_of(r->aqdsmi, r->aqdsml);
  s->correlation = text_of(r->aqdcor, r->aqdcol);
  s->toid = bytes_of(r->aqdtoi, r->aqdtol);
  s->version = r->aqdver;
  s->msgid_room = r->aqdmsl;
  // The payload always goes out from the peer's own transfer record: the
  // block the call gave it is sized for the other side's record.
  memset(&q->pay, 0, sizeof q->pay);
  q->payinst = q->image.empty() ? nullptr : q->image.data();
  q->paylen = static_cast<uint32_t>(q->image.size());
  q->pay.pgvpp_kpcoc = &q->payinst;
  q->pay.pgvsp_kpcoc = &q->paylen;
  r->aqdpay = &q->pay;
  // Nothing goes for the allocated outputs the reply leaves empty.
  if (r->aqdmpl != nullptr) *r->aqdmpl = 0;
  if (r->aqdrel != nullptr) *r->aqdrel = 0;
  if (q->error != 0) return;
  give_msgid(q, r->aqdmsi, r->aqdmsl);
  if (q->props) {
    memset(&q->m, 0, sizeof q->m);
    q->m.aqmpri = q->pri;
    q->m.aqmdel = q->del;
    q->m.aqmexp = q->exp;
    q->m.aqmatt = q->att;
    q->m.aqmsta = q->sta;
    if (!q->correlation.empty()) {
      q->m.aqmcor = q->correlation.data();
      q->m.aqmcol = static_cast<int32_t>(q->correlation.size());
    }
    if (!q->exceptionq.empty()) {
      q->m.aqmeqn = q->exceptionq.data();
      q->m.aqmeql = static_cast<int32_t>(q->exceptionq.size());
    }
    if (!q->enqtime.empty()) {
      q->m.aqmeqt = q->enqtime.data();
      // Its length counts 7-byte dates.
      q->m.aqmetl = static_cast<int32_t>(q->enqtime.size() / 7);
    }
    r->aqdmpr = &q->m;
    if (r->aqdmpl != nullptr) *r->aqdmpl = 1;
  }
  if (!q->recipients.empty()) {
    q->kv.assign(3 * q->recipients.size(), kpdkv{});
    for (size_t i = 0; i < q->recipients.size(); ++i) {
      ttcpeer_aq_agent &a = q->recipients[i];
      kpdkv *kv = &q->kv[3 * i];
      kv[0].kpdkvk = static_cast<uint16_t>(3 * i);
      if (!a.name.empty()) {
        kv[0].kpdkvcv = a.name.data();
        kv[0].kpdkvcl = static_cast<uint16_t>(a.name.size());
      }
      kv[1].kpdkvk = static_cast<uint16_t>(3 * i + 1);
      if (!a.address.empty()) {
        kv[1].kpdkvcv = a.address.data();
        kv[1].kpdkvcl = static_cast<uint16_t>(a.address.size());
      }
      kv[2].kpdkvk = static_cast<uint16_t>(3 * i + 2);
      kv[2].kpdkvbv = &a.protocol;
      kv[2].kpdkvbl = 1;
    }
    r->aqdrec = q->kv.data();
    if (r->aqdrel != nullptr) *r->aqdrel = static_cast<uint16_t>(q->kv.size());
  }
}

}  // namespace

std::vector<uint8_t> ttcpeer_aq_raw_image(const std::vector<uint8_t> &bytes) {
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  // Sized once and filled in place: growing a 4-byte vector by insert trips
  // a false array-bounds warning of GCC 12 at -O2.
  std::vector<uint8_t> image(4 + bytes.size());
  image[0] = static_cast<uint8_t>(n >> 24);
  image[1] = static_cast<uint8_t>(n >> 16);
  image[2] = static_cast<uint8_t>(n >> 8);
  image[3] = static_cast<uint8_t>(n);
  std::copy(bytes.begin(), bytes.end(), image.begin() + 4);
  return image;
}

int32_t ttcpeer_queue_serve(ttcpeer_call *call, ttcpeer_queue *q) {
  if (call->fcn != 121 && call->fcn != 122) return 0;
  std::lock_guard<std::mutex> l(q->mu);
  ttcpeer_aq_seen s;
  s.fcn = call->fcn;
  if (call->fcn == 121) {
    enqueue(q, static_cast<aqedef *>(call->record), &s);
  } else {
    dequeue(q, static_cast<aqddef *>(call->record), &s);
  }
  q->seen.push_back(s);
  return q->error;
}
