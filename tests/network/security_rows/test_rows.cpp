// The toy services and the table this program links in place of the
// library's.
#include "network/security_rows/test_rows.h"

#include <stdlib.h>

#include <mutex>

#include "network/security/supervisor/supervisor.h"

namespace rowtest {

// Shared by the tests, which write the settings, and the toy operations, which read them and
// count. There is one object per process, so a forked child changes only its own copy.
Rows rows;

namespace {

// A negotiation's client and server may run on two threads at once, each
// counting its calls.
std::mutex count_lock;

// The lock keeps two threads from losing an increment. It covers only the counting: settings are
// read without it, so a test sets them before the negotiation starts.
void count(int &n) {
  std::lock_guard<std::mutex> hold(count_lock);
  ++n;
}

// The toy of a context's row: the service id is bound per row below.
template <uint32_t Id>
struct ToyOps {
  static Toy &toy() { return rows.toy[Id]; }
  // Every id but encryption gets the checksum slot, authentication too, so callers rule
  // authentication out first.
  static void **crypto(nactx *ctx) {
    return Id == NA_SVC_ENCRYPTION ? &ctx->encr_nactx : &ctx->cksum_nactx;
  }
  static int32_t init(nactx *ctx, uint32_t *wanted, uint32_t *required) {
    count(toy().inits);
    *wanted = toy().wanted;
    *required = toy().required;
    // Authentication has no crypto slot and would overwrite the one of checksumming.
    if (toy().active && Id != NA_SVC_AUTHENTICATION) {
      // The zeroed record belongs to the context's slot until dis() frees it.
      auto *rec = static_cast<naeactive *>(calloc(1, sizeof(naeactive)));
      rec->eye_naeactive = 0xFEDABEDAu;
      rec->release_naeactive = NA_RELEASE;
      rec->active_naeactive = 1;
      *crypto(ctx) = rec;
    }
    return 0;
  }
  static int32_t info(nactx *, naversion *ver) {
    ver->release_naversion = toy().release;
    ver->status_naversion = 0;
    return 0;
  }
  // An empty adapter gives a null name with length 0. Otherwise the pointer leads into the string
  // in rows, so it holds only until a test changes that string.
  static int32_t adinfo(nactx *, const char **name, uint32_t *len, naversion *ver) {
    *name = toy().adapter.empty() ? nullptr : toy().adapter.c_str();
    *len = static_cast<uint32_t>(toy().adapter.size());
    // Appears in the banner as 1.0.2.0.0: the hex digits read as 01, 0, 02, 0 and 00.
    ver->release_naversion = 0x01002000u;
    ver->status_naversion = NLBAMSG_BETA;
    return 0;
  }
  // Reports done at once, so no service asks for a further round by itself. A set connect_error is
  // returned only after the call has been counted and the status sent.
  static int32_t connect(nactx *ctx, uint32_t *done, bool server) {
    count(server ? toy().server_connects : toy().client_connects);
    *done = 1;
    if (toy().status != 0 && !server)
      nacomsd(ctx->nacom_nactx, static_cast<uint16_t>(Id), toy().status, NACOM_RAW, nullptr, 0);
    return toy().connect_error;
  }
  // The table needs functions without the side flag, so each side gets a wrapper that fixes it.
  static int32_t ccn(nactx *ctx, uint32_t *done) { return connect(ctx, done, false); }
  static int32_t scn(nactx *ctx, uint32_t *done) { return connect(ctx, done, true); }
  static int32_t cco(nactx *) {
    count(toy().completes);
    return 0;
  }
  // Only the flag is set; nothing is written into the copied context, so fcx has nothing to
  // release.
  static int32_t scx(nactx *, naallocf, nafreef, void *, nactx *, uint32_t *saved) {
    count(toy().saves_called);
    *saved = toy().saves ? 1 : 0;
    return 0;
  }
  static int32_t fcx(nactx *, nafreef, void *, nactx *) {
    count(toy().frees_called);
    return 0;
  }
  static int32_t ctl(nactx *, int32_t request, va_list) {
    count(toy().controls);
    // Taken after count() has returned: that function locks the same mutex, which is not
    // recursive, so calling it with the lock held would deadlock.
    std::lock_guard<std::mutex> hold(count_lock);
    toy().requests.push_back(request);
    return 0;
  }
  static int32_t dis(nactx *ctx) {
    count(toy().disconnects);
    // Without this test authentication would free the checksum record through the shared slot. An
    // inactive service frees a null pointer, which does nothing.
    if (Id != NA_SVC_AUTHENTICATION) {
      free(*crypto(ctx));
      *crypto(ctx) = nullptr;
    }
    return 0;
  }
};

using Auth = ToyOps<NA_SVC_AUTHENTICATION>;
using Encr = ToyOps<NA_SVC_ENCRYPTION>;
using Cksum = ToyOps<NA_SVC_CHECKSUM>;

}  // namespace

}  // namespace rowtest

using namespace rowtest;

// The row order shows in the level list of a context. Each number after a name is its length and
// has to change with it. Authentication has null in the place of ctl, which makes nacontrol answer
// NAE_NOT_SUPPORTED.
extern "C" const nasvc nasvcs[nasvcnum] = {
    {NA_SVC_SUPERVISOR, "supervisor", 10, nullptr, nullptr, nas_init, nas_info, nullptr, nas_ccn,
     nas_scn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nas_dis},
    {NA_SVC_AUTHENTICATION, "authentication", 14, nullptr, nullptr, Auth::init, Auth::info,
     Auth::adinfo, Auth::ccn, Auth::scn, Auth::cco, Auth::scx, Auth::fcx, nullptr, nullptr,
     nullptr, nullptr, nullptr, Auth::dis},
    {NA_SVC_ENCRYPTION, "encryption", 10, nullptr, nullptr, Encr::init, Encr::info, Encr::adinfo,
     Encr::ccn, Encr::scn, Encr::cco, Encr::scx, Encr::fcx, nullptr, nullptr, nullptr, nullptr,
     Encr::ctl, Encr::dis},
    {NA_SVC_CHECKSUM, "crypto-checksumming", 19, nullptr, nullptr, Cksum::init, Cksum::info,
     Cksum::adinfo, Cksum::ccn, Cksum::scn, Cksum::cco, Cksum::scx, Cksum::fcx, nullptr, nullptr,
     nullptr, nullptr, Cksum::ctl, Cksum::dis},
};
