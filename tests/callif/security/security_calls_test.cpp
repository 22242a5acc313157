// The forwarding calls of the security handle: each runs its toolkit
// operation on the handle's context with the caller's arguments, leaves
// the error handle as it was when the operation succeeds, and records the
// toolkit's own number when it fails. The handle's start brings up the
// process's network layer, so these tests run in a child with a home of
// their own.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "callif/callif_fixture.h"
#include "callif/security/security_calls.h"
#include "callif/security/security_handle.h"
#include "core/child_check.h"
#include "network/common/startup/startup_support.h"
#include "network/toolkit/interface/buffer_blocks.h"
#include "network/toolkit/interface/call_interface.h"
#include "network/toolkit/self_made.h"
#include "network/toolkit/storage/security_file.h"
#include "network/toolkit/storage/wallet_files.h"

namespace {

// The blocks a toolkit context holds from its memory callbacks while this
// lives: the context's callbacks are wrapped, so that each block they give
// out is counted until it comes back. A count of blocks, unlike the
// process's heap bytes, is the same in every build (the C library's
// caches keep freed blocks counted as in use).
class ToolkitBlocks {
 public:
  explicit ToolkitBlocks(nzctx *ctx) : ctx_(ctx), saved_(*ctx) {
    current_ = this;
    ctx->malloc_nzctx = take;
    ctx->realloc_nzctx = grow;
    ctx->free_nzctx = give;
  }
  ~ToolkitBlocks() {
    ctx_->malloc_nzctx = saved_.malloc_nzctx;
    ctx_->realloc_nzctx = saved_.realloc_nzctx;
    ctx_->free_nzctx = saved_.free_nzctx;
    current_ = nullptr;
  }
  ToolkitBlocks(const ToolkitBlocks &) = delete;
  ToolkitBlocks &operator=(const ToolkitBlocks &) = delete;
  size_t live() const { return live_.size(); }

 private:
  static void *take(void *memctx, size_t size, int32_t *reason) {
    void *p = current_->saved_.malloc_nzctx(memctx, size, reason);
    if (p != nullptr) current_->live_.insert(p);
    return p;
  }
  static void *grow(void *memctx, void *block, size_t size, int32_t *reason) {
    void *p = current_->saved_.realloc_nzctx(memctx, block, size, reason);
    if (p != nullptr) {
      current_->live_.erase(block);
      current_->live_.insert(p);
    }
    return p;
  }
  static int32_t give(void *memctx, void **block) {
    if (block != nullptr) current_->live_.erase(*block);
    return current_->saved_.free_nzctx(memctx, block);
  }
  static inline ToolkitBlocks *current_ = nullptr;
  nzctx *ctx_;
  const nzctx saved_;
  std::set<void *> live_;
};

using callif::Env;
using callif::gh;
using nztest::Bytes;
using nztest::SelfMade;

const char kPassword[] = "secret pw";
const Bytes kText = nztest::bytes("the content that is signed");

uint32_t size_of(const Bytes &b) { return static_cast<uint32_t>(b.size()); }

// A security handle under an environment, an open persona holding a
// self-made certificate and its key, the same certificate and key as the
// default wallet of the test's home, and a certificate file that holds the
// certificate for look-ups by name.
struct Kit {
  Env e;
  kpdErr *err = e.err;
  kpdSec *sec = e.alloc<kpdSec>(KPU_HTYPE_SECURITY);
  nzctx *ctx = sec != nullptr ? sec->vkf_context_kpdSec : nullptr;
  SelfMade made{ctx, "Owner"};
  nzttPersona *persona = nullptr;
  std::string store;
  bool ok = false;

  explicit Kit(const std::string &dir) : store(dir + "/certificate.vkf") {
    if (ctx == nullptr || !made.ok) return;
    if (nzteX509CreatePersona(ctx, made.der.data(), size_of(made.der), &persona) != NZERROR_OK) return;
    void *key = nullptr;
    if (nztidup_copy_bytes(ctx, made.priv.der_nzprivkey, made.priv.derlen_nzprivkey, &key) != NZERROR_OK)
      return;
    persona->private_nzttPersona->key_nzttPersonaPrivate = static_cast<uint8_t *>(key);
    persona->private_nzttPersona->keylen_nzttPersonaPrivate = made.priv.derlen_nzprivkey;
    if (nzteOpenPersona(ctx, persona) != NZERROR_OK) return;
    // The store of look-ups by name.
    if (nztest::open_file(ctx, &ctx->ds_nzctx->certstore_nzdsctx, NZIR_CERTIFICATE, NZDF_WRITE_ONLY, store) !=
            NZERROR_OK ||
        nzdcsc_store_cert(ctx, nullptr, made.cert) != NZERROR_OK)
      return;
    // The default wallet: the certificate and the key under the password.
    const nzstring pw = nztest::text(kPassword);
    nzprivkey enc{};
    ok = nzddrpe(ctx, &pw, made.priv.derlen_nzprivkey, made.priv.der_nzprivkey, &enc.derlen_nzprivkey,
                 &enc.der_nzprivkey) == NZERROR_OK &&
         nzihcws_wallet_store(ctx, made.cert) == NZERROR_OK;
    const nzstring owner = nztest::text("CN=Owner");
    ok = ok && nzihkws_wallet_store(ctx, &owner, &enc) == NZERROR_OK;
    nzdkfsk_free_private_content(ctx, &enc);
  }
  ~Kit() {
    if (persona != nullptr) nztefp_FreePersona(ctx, &persona);
    made.release();
    if (sec != nullptr) kpufhndl(gh(sec), KPU_HTYPE_SECURITY);
  }

  // Opens the certificate file for one look-up by name (which closes it).
  void open_store(const std::string &path, uint32_t mode = NZDF_READ_ONLY) {
    nzirhdl **h = &ctx->ds_nzctx->certstore_nzdsctx;
    if (*h != nullptr) nzirclose(ctx, h);
    (void)nztest::open_file(ctx, h, NZIR_CERTIFICATE, mode, path);
  }
  void close_store() {
    nzirhdl **h = &ctx->ds_nzctx->certstore_nzdsctx;
    if (*h != nullptr) nzirclose(ctx, h);
  }
  // The call on the same handle once its toolkit context is gone: the
  // toolkit answers 28751 for a missing context.
  int32_t without_context(const std::function<int32_t()> &call) {
    sec->vkf_context_kpdSec = nullptr;
    const int32_t rc = call();
    sec->vkf_context_kpdSec = ctx;
    return rc;
  }
  // An identity of the persona's certificate, made by the toolkit.
  nzttIdentity *identity() {
    nzttIdentityDesc desc{};
    desc.publen_nzttIdentityDesc = size_of(made.der);
    desc.pub_nzttIdentityDesc = made.der.data();
    // The toolkit makes an identity only into a pointer that is not null.
    nzttIdentity holder{};
    nzttIdentity *id = &holder;
    return nztiCreateIdentity(ctx, NZTTIDENTTYPE_X509v1, &desc, &id) == NZERROR_OK ? id : nullptr;
  }
  // The persona's signed message (detached: the signature alone).
  Bytes signature(bool detached) {
    nzttBufferBlock b{};
    const auto sign = detached ? nztsd_SignDetached : nztSign;
    Bytes out;
    if (sign(ctx, persona, NZTTCES_END, size_of(kText), kText.data(), &b) == NZERROR_OK)
      out.assign(b.buffer_nzttBufferBlock, b.buffer_nzttBufferBlock + b.usedlen_nzttBufferBlock);
    nztbbPurgeBlock(ctx, &b);
    return out;
  }
};

// The text the message file gives for a number.
std::string message_of(int32_t number) {
  char buf[KPU_ERRBUF_SIZE];
  const size_t n = kpugeml(number, buf, sizeof buf);
  return std::string(buf, n < sizeof buf ? n : 0);
}

// The calls that work on kText into a buffer block.
using TextCall = int32_t (*)(kpdSec *, kpdErr *, nzttPersona *, nzttces, uint32_t, const uint8_t *,
                             nzttBufferBlock *);

// The call on kText in one piece; what it wrote into the block (released
// again) goes to *out when asked for.
int32_t on_text(Kit &k, TextCall call, nzttPersona *persona, Bytes *out = nullptr) {
  nzttBufferBlock b{};
  const int32_t rc = call(k.sec, k.err, persona, NZTTCES_END, size_of(kText), kText.data(), &b);
  if (out != nullptr) *out = nztest::bytes_of(b.buffer_nzttBufferBlock, b.usedlen_nzttBufferBlock);
  nztbbPurgeBlock(k.ctx, &b);
  return rc;
}

bool holds_text(const Bytes &b) { return std::search(b.begin(), b.end(), kText.begin(), kText.end()) != b.end(); }

// Verifies the persona's signed message, or its detached signature over
// kText, with the certificate file open for the signer's validation; *good
// when the signature checks, the signer is validated and a message gives
// back kText.
int32_t verify(Kit &k, nzttPersona *persona, bool detached, bool *good = nullptr) {
  const Bytes sig = k.signature(detached);
  nzttBufferBlock content{};
  uint32_t verified = 0, validated = 0;
  nzttIdentity *signer = nullptr;
  k.open_store(k.store);
  const int32_t rc =
      detached ? kpuzved_VerifyDetached(k.sec, k.err, persona, NZTTCES_END, size_of(kText), kText.data(),
                                        size_of(sig), sig.data(), &verified, &validated, &signer)
               : kpuzVerify(k.sec, k.err, persona, NZTTCES_END, size_of(sig), sig.data(), &content, &verified,
                            &validated, &signer);
  k.close_store();
  if (good != nullptr)
    *good = verified == 1 && validated == 1 &&
            (detached || nztest::bytes_of(content.buffer_nzttBufferBlock, content.usedlen_nzttBufferBlock) == kText);
  nztbbPurgeBlock(k.ctx, &content);
  nztiAbortIdentity(k.ctx, &signer);
  return rc;
}

using Call = std::function<int32_t(Kit &)>;

struct Row {
  const char *name;
  Call succeeds;   // none where the toolkit does not offer the operation
  Call fails;
  int32_t number;  // what the failing call records
};

// What the toolkit does not offer answers 28841 whatever it is given.
constexpr int32_t kUnsupported = NZERROR_UNSUPPORTED;

const Row kRows[] = {
    {"kpuzwOpenWallet",
     [](Kit &k) {
       nzttWallet w{};
       const int32_t rc = kpuzwOpenWallet(k.sec, k.err, 8, "default:", 9, kPassword, &w);
       const bool opened = w.npersona_nzttWallet == 1 && w.list_nzttWallet != nullptr;
       nztwCloseWallet(k.ctx, &w);
       return opened ? rc : 99;
     },
     // A locator of no kind the toolkit knows. (Not a wrong password: the
     // key's decryption takes one for the right one about once in 256.)
     [](Kit &k) {
       nzttWallet w{};
       return kpuzwOpenWallet(k.sec, k.err, 5, "ldap:", 9, kPassword, &w);
     },
     NZERROR_TK_WRLTYPE},
    {"kpuzwCloseWallet",
     [](Kit &k) {
       nzttWallet w{};
       if (nztwOpenWallet(k.ctx, 8, "default:", 9, kPassword, &w) != NZERROR_OK) return 99;
       const int32_t rc = kpuzwCloseWallet(k.sec, k.err, &w);
       return w.list_nzttWallet == nullptr && w.private_nzttWallet == nullptr ? rc : 98;
     },
     [](Kit &k) {
       nzttWallet w{};
       return k.without_context([&] { return kpuzwCloseWallet(k.sec, k.err, &w); });
     },
     NZERROR_NO_MEMORY},
    {"kpuzwCreateWallet", nullptr,
     [](Kit &k) {
       nzttWallet w{};
       return kpuzwCreateWallet(k.sec, k.err, 8, "default:", 9, kPassword, &w);
     },
     kUnsupported},
    {"kpuzwDestroyWallet", nullptr,
     [](Kit &k) { return kpuzwDestroyWallet(k.sec, k.err, 8, "default:", 9, kPassword); }, kUnsupported},
    {"kpuzeStorePersona", nullptr,
     [](Kit &k) {
       nzttWallet w{};
       return kpuzeStorePersona(k.sec, k.err, &k.persona, &w);
     },
     kUnsupported},
    {"kpuzeOpenPersona", [](Kit &k) { return kpuzeOpenPersona(k.sec, k.err, k.persona); },
     [](Kit &k) { return kpuzeOpenPersona(k.sec, k.err, nullptr); }, NZERROR_TK_NOTOPEN},
    {"kpuzeClosePersona",
     [](Kit &k) {
       nzttPersona *p = nullptr;
       if (nzteX509CreatePersona(k.ctx, k.made.der.data(), size_of(k.made.der), &p) != NZERROR_OK) return 99;
       nzteOpenPersona(k.ctx, p);
       const int32_t rc = kpuzeClosePersona(k.sec, k.err, p);
       // Closing an open persona releases what it holds.
       const bool released = p->private_nzttPersona == nullptr && p->myidentity_nzttPersona == nullptr;
       nztefp_FreePersona(k.ctx, &p);
       return released ? rc : 98;
     },
     [](Kit &k) { return k.without_context([&] { return kpuzeClosePersona(k.sec, k.err, k.persona); }); },
     NZERROR_NO_MEMORY},
    {"kpuzeRemovePersona", nullptr, [](Kit &k) { return kpuzeRemovePersona(k.sec, k.err, &k.persona); },
     kUnsupported},
    {"kpuzeCreatePersona", nullptr,
     [](Kit &k) {
       nzttPersonaDesc d{};
       nzttPersona *p = nullptr;
       return kpuzeCreatePersona(k.sec, k.err, NZTTIDENTTYPE_X509v1, NZTTCIPHERTYPE_RSA, &d, &p);
     },
     kUnsupported},
    {"kpuzeSetProtection", nullptr,
     [](Kit &k) {
       nzttProtInfo info{};
       return kpuzeSetProtection(k.sec, k.err, k.persona, NZTTCEF_SIGNATURE, NZTTTDUFMT_PKCS7, &info);
     },
     kUnsupported},
    {"kpuzeGetProtection", nullptr,
     [](Kit &k) {
       nzttProtInfo info{};
       nztttdufmt fmt{};
       return kpuzeGetProtection(k.sec, k.err, k.persona, NZTTCEF_SIGNATURE, &fmt, &info);
     },
     kUnsupported},
    {"kpuziRemoveIdentity", nullptr,
     [](Kit &k) {
       nzttIdentity *id = nullptr;
       return kpuziRemoveIdentity(k.sec, k.err, &id);
     },
     kUnsupported},
    {"kpuziCreateIdentity",
     [](Kit &k) {
       nzttIdentityDesc desc{};
       desc.publen_nzttIdentityDesc = size_of(k.made.der);
       desc.pub_nzttIdentityDesc = k.made.der.data();
       nzttIdentity holder{};
       nzttIdentity *id = &holder;
       const int32_t rc = kpuziCreateIdentity(k.sec, k.err, NZTTIDENTTYPE_X509v1, &desc, &id);
       const bool made = id != nullptr && id->private_nzttIdentity != nullptr &&
                         nztest::bytes_of(id->private_nzttIdentity->cert_nzttIdentityPrivate,
                                          id->private_nzttIdentity->certlen_nzttIdentityPrivate) == k.made.der;
       nztiAbortIdentity(k.ctx, &id);
       return made ? rc : 99;
     },
     [](Kit &k) {
       nzttIdentity holder{};
       nzttIdentity *id = &holder;
       return kpuziCreateIdentity(k.sec, k.err, NZTTIDENTTYPE_X509v1, nullptr, &id);
     },
     NZERROR_NO_MEMORY},
    {"kpuziAbortIdentity",
     [](Kit &k) {
       nzttIdentity *id = k.identity();
       if (id == nullptr) return 99;
       const int32_t rc = kpuziAbortIdentity(k.sec, k.err, &id);
       return id == nullptr ? rc : 98;
     },
     [](Kit &k) {
       nzttIdentity *id = nullptr;
       return k.without_context([&] { return kpuziAbortIdentity(k.sec, k.err, &id); });
     },
     NZERROR_NO_MEMORY},
    {"kpuziStoreTrustedIdentity", nullptr,
     [](Kit &k) { return kpuziStoreTrustedIdentity(k.sec, k.err, k.persona->myidentity_nzttPersona, k.persona); },
     kUnsupported},
    {"kpuzfiFreeIdentity",
     [](Kit &k) {
       const ToolkitBlocks blocks(k.ctx);
       nzttIdentity *id = k.identity();
       if (id == nullptr) return 99;
       // The identity's record and its content are blocks of the context.
       if (blocks.live() < 2) return 97;
       const int32_t rc = kpuzfiFreeIdentity(k.sec, k.err, &id);
       // The content and the record's own block are gone: the caller,
       // its pointer cleared, could free neither.
       return id == nullptr && blocks.live() == 0 ? rc : 98;
     },
     // The toolkit's release reports no error of its own: one that does.
     [](Kit &k) {
       nzttIdentity *id = k.identity();
       nzttIdentity *record = id;
       const int32_t rc = kpuzfi_free_identity(k.sec, k.err, &id, [](nzctx *ctx, nzttIdentity *i) {
         nztific_FreeIdentityContent(ctx, i);
         return nzerror{NZERROR_GENERIC};
       });
       void *block = record;
       kpuzfree(k.sec, &block);
       return id == nullptr ? rc : 98;
     },
     NZERROR_GENERIC},
    {"kpuzgiGetIdentity",
     [](Kit &k) {
       nzttIdentity *id = nullptr;
       k.open_store(k.store);
       const int32_t rc = kpuzgiGetIdentity(k.sec, k.err, 8, "CN=Owner", &id);
       k.close_store();
       const bool found = id != nullptr && id->commentlen_nzttIdentity == 8 &&
                          memcmp(id->comment_nzttIdentity, "CN=Owner", 8) == 0;
       nztiAbortIdentity(k.ctx, &id);
       return found ? rc : 99;
     },
     [](Kit &k) {
       nzttIdentity *id = nullptr;
       k.open_store(k.store + ".none", NZDF_READ_WRITE);
       const int32_t rc = kpuzgiGetIdentity(k.sec, k.err, 10, "CN=Nobody!", &id);
       k.close_store();
       return rc;
     },
     NZERROR_RIO_RETRIEVE},
    {"kpuzSign",
     [](Kit &k) {
       // The message carries the content (a detached signature would not).
       Bytes msg;
       const int32_t rc = on_text(k, kpuzSign, k.persona, &msg);
       return holds_text(msg) ? rc : 99;
     },
     [](Kit &k) { return on_text(k, kpuzSign, nullptr); }, NZERROR_TK_NOTOPEN},
    {"kpuzxSignExpansion", nullptr,
     [](Kit &k) {
       uint32_t n = 0;
       return kpuzxSignExpansion(k.sec, k.err, k.persona, NZTTTDUFMT_PKCS7, 10, &n);
     },
     kUnsupported},
    {"kpuzVerify",
     [](Kit &k) {
       bool good = false;
       const int32_t rc = verify(k, k.persona, false, &good);
       return good ? rc : 99;
     },
     [](Kit &k) { return verify(k, nullptr, false); }, NZERROR_TK_NOTOPEN},
    {"kpuzValidate",
     [](Kit &k) {
       uint32_t validated = 0;
       k.open_store(k.store);
       const int32_t rc = kpuzValidate(k.sec, k.err, k.persona, k.persona->myidentity_nzttPersona, &validated);
       k.close_store();
       return validated == 1 ? rc : 99;
     },
     [](Kit &k) {
       uint32_t validated = 0;
       return kpuzValidate(k.sec, k.err, k.persona, nullptr, &validated);
     },
     NZERROR_INVALID_INPUT},
    {"kpuzsd_SignDetached",
     [](Kit &k) {
       Bytes sig;
       const int32_t rc = on_text(k, kpuzsd_SignDetached, k.persona, &sig);
       return !sig.empty() && !holds_text(sig) ? rc : 99;
     },
     [](Kit &k) { return on_text(k, kpuzsd_SignDetached, nullptr); }, NZERROR_TK_NOTOPEN},
    {"kpuzxsd_SignDetachedExpansion", nullptr,
     [](Kit &k) {
       uint32_t n = 0;
       return kpuzxsd_SignDetachedExpansion(k.sec, k.err, k.persona, NZTTTDUFMT_PKCS7, 10, &n);
     },
     kUnsupported},
    {"kpuzved_VerifyDetached",
     [](Kit &k) {
       bool good = false;
       const int32_t rc = verify(k, k.persona, true, &good);
       return good ? rc : 99;
     },
     [](Kit &k) { return verify(k, nullptr, true); }, NZERROR_TK_NOTOPEN},
    {"kpuzkec_PKEncrypt", nullptr,
     [](Kit &k) {
       nzttBufferBlock b{};
       return kpuzkec_PKEncrypt(k.sec, k.err, k.persona, 1, k.persona->myidentity_nzttPersona, NZTTCES_END,
                                size_of(kText), kText.data(), &b);
     },
     kUnsupported},
    {"kpuzxkec_PKEncryptExpansion", nullptr,
     [](Kit &k) {
       uint32_t n = 0;
       return kpuzxkec_PKEncryptExpansion(k.sec, k.err, k.persona, 1, 10, &n);
     },
     kUnsupported},
    {"kpuzkdc_PKDecrypt", nullptr, [](Kit &k) { return on_text(k, kpuzkdc_PKDecrypt, k.persona); }, kUnsupported},
    {"kpuzEncrypt", nullptr, [](Kit &k) { return on_text(k, kpuzEncrypt, k.persona); }, kUnsupported},
    {"kpuzxEncryptExpansion", nullptr,
     [](Kit &k) {
       uint32_t n = 0;
       return kpuzxEncryptExpansion(k.sec, k.err, k.persona, 10, &n);
     },
     kUnsupported},
    {"kpuzDecrypt", nullptr, [](Kit &k) { return on_text(k, kpuzDecrypt, k.persona); }, kUnsupported},
    {"kpuzEnvelope", nullptr,
     [](Kit &k) {
       nzttBufferBlock b{};
       return kpuzEnvelope(k.sec, k.err, k.persona, 1, k.persona->myidentity_nzttPersona, NZTTTDUFMT_PKCS7,
                           size_of(kText), kText.data(), &b);
     },
     kUnsupported},
    {"kpuzDeEnvelope", nullptr,
     [](Kit &k) {
       uint32_t outlen = 0, verified = 0;
       uint8_t *out = nullptr;
       nzttValState state{};
       nzttIdentity *sender = nullptr;
       return kpuzDeEnvelope(k.sec, k.err, k.persona, NZTTTDUFMT_PKCS7, size_of(kText), kText.data(), &outlen,
                             &out, &verified, &state, &sender);
     },
     kUnsupported},
    {"kpuzKeyedHash", nullptr, [](Kit &k) { return on_text(k, kpuzKeyedHash, k.persona); }, kUnsupported},
    {"kpuzxKeyedHashExpansion", nullptr,
     [](Kit &k) {
       uint32_t n = 0;
       return kpuzxKeyedHashExpansion(k.sec, k.err, k.persona, 10, &n);
     },
     kUnsupported},
    {"kpuzHash",
     [](Kit &k) {
       Bytes digest;
       const int32_t rc = on_text(k, kpuzHash, k.persona, &digest);
       return digest.size() == 16 ? rc : 99;
     },
     [](Kit &k) { return kpuzHash(k.sec, k.err, k.persona, NZTTCES_END, size_of(kText), kText.data(), nullptr); },
     NZERROR_INVALID_INPUT},
    {"kpuzxHashExpansion", nullptr,
     [](Kit &k) {
       uint32_t n = 0;
       return kpuzxHashExpansion(k.sec, k.err, k.persona, 10, &n);
     },
     kUnsupported},
    {"kpuzSeedRandom",
     [](Kit &k) {
       const uint8_t seed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
       return kpuzSeedRandom(k.sec, k.err, k.persona, sizeof seed, seed);
     },
     [](Kit &k) { return kpuzSeedRandom(k.sec, k.err, k.persona, 4, nullptr); }, NZERROR_INVALID_INPUT},
    {"kpuzrb_RandomBytes",
     [](Kit &k) {
       nzttBufferBlock b{};
       const int32_t rc = kpuzrb_RandomBytes(k.sec, k.err, k.persona, 24, &b);
       const bool filled = b.usedlen_nzttBufferBlock == 24;
       nztbbPurgeBlock(k.ctx, &b);
       return filled ? rc : 99;
     },
     [](Kit &k) { return kpuzrb_RandomBytes(k.sec, k.err, k.persona, 24, nullptr); }, NZERROR_INVALID_INPUT},
    {"kpuzrn_RandomNumber",
     [](Kit &k) {
       uint32_t a = 0, b = 0;
       int32_t rc = kpuzrn_RandomNumber(k.sec, k.err, k.persona, &a);
       if (rc == 0) rc = kpuzrn_RandomNumber(k.sec, k.err, k.persona, &b);
       return a != b ? rc : 99;
     },
     [](Kit &k) { return kpuzrn_RandomNumber(k.sec, k.err, k.persona, nullptr); }, NZERROR_INVALID_INPUT},
    {"kpuzibInitBlock",
     [](Kit &k) {
       nzttBufferBlock b{7, 8, 9, nullptr};
       const int32_t rc = kpuzibInitBlock(k.sec, k.err, &b);
       return b.flags_nzttBufferBlock == 0 && b.buflen_nzttBufferBlock == 0 ? rc : 99;
     },
     [](Kit &k) { return kpuzibInitBlock(k.sec, k.err, nullptr); }, NZERROR_INVALID_INPUT},
    {"kpuzrbReuseBlock",
     [](Kit &k) {
       nzttBufferBlock b{0, 8, 5, nullptr};
       const int32_t rc = kpuzrbReuseBlock(k.sec, k.err, &b);
       return b.usedlen_nzttBufferBlock == 0 && b.buflen_nzttBufferBlock == 8 ? rc : 99;
     },
     [](Kit &k) { return kpuzrbReuseBlock(k.sec, k.err, nullptr); }, NZERROR_INVALID_INPUT},
    {"kpuzpbPurgeBlock",
     [](Kit &k) {
       nzttBufferBlock b{};
       if (nztbbSetBlock(k.ctx, 0, 32, 0, nullptr, &b) != NZERROR_OK) return 99;
       const int32_t rc = kpuzpbPurgeBlock(k.sec, k.err, &b);
       return b.buffer_nzttBufferBlock == nullptr && b.buflen_nzttBufferBlock == 0 ? rc : 98;
     },
     [](Kit &k) { return kpuzpbPurgeBlock(k.sec, k.err, nullptr); }, NZERROR_INVALID_INPUT},
    {"kpuzsbSetBlock",
     [](Kit &k) {
       nzttBufferBlock b{};
       const int32_t rc = kpuzsbSetBlock(k.sec, k.err, 0, 32, 0, nullptr, &b);
       const bool set = b.buffer_nzttBufferBlock != nullptr && b.buflen_nzttBufferBlock == 32;
       nztbbPurgeBlock(k.ctx, &b);
       return set ? rc : 99;
     },
     [](Kit &k) { return kpuzsbSetBlock(k.sec, k.err, 0, 32, 0, nullptr, nullptr); }, NZERROR_INVALID_INPUT},
};

static_assert(sizeof kRows / sizeof kRows[0] == 43, "one row per forwarding call");

// A record left in the error handle by an earlier call, which a success
// must not touch.
constexpr int32_t kEarlier = 1403;

TEST(SecurityCalls, EachCallForwardsAndRecordsTheToolkitsNumber) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    std::filesystem::create_directories(h.user + "/tumbix/vkf");
    Kit k(h.root);
    CHILD_CHECK(k.ok);
    const std::string earlier = message_of(kEarlier);
    for (const Row &r : kRows) {
      if (r.succeeds) {
        CHILD_CHECK_CASE(kpusebf(k.err, kEarlier, 0) == 0, r.name);
        CHILD_CHECK_CASE(r.succeeds(k) == 0, r.name);
        std::string text;
        CHILD_CHECK_CASE(callif::handle_error(k.err, &text) == kEarlier, r.name);
        CHILD_CHECK_CASE(text == earlier, r.name);
      }
      CHILD_CHECK_CASE(r.fails(k) == KPU_ERROR, r.name);
      std::string text;
      CHILD_CHECK_CASE(callif::handle_error(k.err, &text) == r.number, r.name);
      CHILD_CHECK_CASE(text == message_of(r.number), r.name);
    }
  });
}

// The caller's pointer as the toolkit's release found it.
nzttIdentity **g_callers = nullptr;
nzttIdentity *g_seen_by_release = nullptr;
nzttIdentity *g_callers_during_release = reinterpret_cast<nzttIdentity *>(1);

nzerror failing_release(nzctx *, nzttIdentity *identity) {
  g_seen_by_release = identity;
  g_callers_during_release = *g_callers;
  return NZERROR_MEMORY_FREE_FAILED;
}

TEST(SecurityCalls, FreeingAnIdentityClearsTheCallersPointerFirst) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    Env e;
    auto *sec = e.alloc<kpdSec>(KPU_HTYPE_SECURITY);
    CHILD_CHECK(sec != nullptr);
    nzttIdentity held{};
    nzttIdentity *id = &held;
    g_callers = &id;
    // The toolkit is handed the identity after the caller's pointer is
    // already null, and its error is recorded.
    CHILD_CHECK(kpuzfi_free_identity(sec, e.err, &id, failing_release) == KPU_ERROR);
    CHILD_CHECK(id == nullptr);
    CHILD_CHECK(g_seen_by_release == &held);
    CHILD_CHECK(g_callers_during_release == nullptr);
    CHILD_CHECK(callif::handle_error(e.err) == NZERROR_MEMORY_FREE_FAILED);
    // No identity at all is nothing to free.
    CHILD_CHECK(kpuzfiFreeIdentity(sec, e.err, nullptr) == 0);
    id = nullptr;
    CHILD_CHECK(kpuzfiFreeIdentity(sec, e.err, &id) == 0);
    CHILD_CHECK(kpufhndl(gh(sec), KPU_HTYPE_SECURITY) == 0);
  });
}

TEST(SecurityCalls, AMissingOrWrongHandleRunsNothing) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    Env e;
    auto *sec = e.alloc<kpdSec>(KPU_HTYPE_SECURITY);
    CHILD_CHECK(sec != nullptr);
    auto *svc = e.alloc<kpdErr>(KPU_HTYPE_SVCCTX);
    CHILD_CHECK(kpusebf(e.err, kEarlier, 0) == 0);
    uint32_t n = 0;
    nzttIdentity held{};
    nzttIdentity *id = &held;
    const struct {
      const char *label;
      kpdSec *sec;
      kpdErr *err;
    } cases[] = {
        {"no security handle", nullptr, e.err},
        {"no error handle", sec, nullptr},
        {"an error handle as the security handle", reinterpret_cast<kpdSec *>(e.err), e.err},
        {"a service context as the error handle", sec, svc},
    };
    for (const auto &c : cases) {
      CHILD_CHECK_CASE(kpuzrn_RandomNumber(c.sec, c.err, nullptr, &n) == KPU_INVALID_HANDLE, c.label);
      // Nothing ran: the caller's identity pointer is untouched.
      CHILD_CHECK_CASE(kpuzfiFreeIdentity(c.sec, c.err, &id) == KPU_INVALID_HANDLE, c.label);
      CHILD_CHECK_CASE(id == &held, c.label);
      CHILD_CHECK_CASE(callif::handle_error(e.err) == kEarlier, c.label);
    }
    CHILD_CHECK(kpufhndl(gh(sec), KPU_HTYPE_SECURITY) == 0);
  });
}

}  // namespace
