// Wallets opened through the call interface from files the file method
// wrote: each test runs in a child process with a temporary home whose
// default wallet is "$HOME/tumbix/vkf".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/child_check.h"
#include "network/common/startup/startup_support.h"
#include "network/toolkit/interface/call_interface.h"
#include "network/toolkit/self_made.h"
#include "network/toolkit/storage/wallet_files.h"

namespace {

using nztest::Bytes;
using nztest::SelfMade;

mode_t perms(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

using nztest::bytes_of;

// Writes the wallet of the default locator: the certificate and the
// private key encrypted under the password. False when a step fails.
bool write_wallet(nzctx *ctx, SelfMade &m, const char *password) {
  const nzstring pw = nztest::text(password);
  nzprivkey enc{};
  bool ok = nzddrpe(ctx, &pw, m.priv.derlen_nzprivkey, m.priv.der_nzprivkey, &enc.derlen_nzprivkey,
                    &enc.der_nzprivkey) == NZERROR_OK &&
            nzihcws_wallet_store(ctx, m.cert) == NZERROR_OK;
  const nzstring owner = nztest::text("CN=Owner");
  ok = ok && nzihkws_wallet_store(ctx, &owner, &enc) == NZERROR_OK;
  nzdkfsk_free_private_content(ctx, &enc);
  return ok;
}

// A wallet record that an open failed on: closed, npersona kept.
bool closed(const nzttWallet &w) {
  return w.npersona_nzttWallet == 1 && w.list_nzttWallet == nullptr &&
         w.private_nzttWallet == nullptr;
}

TEST(Wallets, AWalletOpensWithItsPasswordIntoOnePersona) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    const std::string dir = h.user + "/tumbix/vkf";
    std::filesystem::create_directories(dir);
    nztest::TrackedContext k;
    CHILD_CHECK(k.c.status == NZERROR_OK);
    nzctx *ctx = k.c.ctx;
    const size_t before = k.t.live.size();
    {
      SelfMade m(ctx, "Owner");
      CHILD_CHECK(m.ok);
      CHILD_CHECK(write_wallet(ctx, m, "secret pw"));
      CHILD_CHECK(perms(dir + "/certificate.vkf") == 0600);
      CHILD_CHECK(perms(dir + "/encryptedkey.vkf") == 0600);

      const std::string file_wrl = "file:" + dir;
      for (const std::string &wrl : {std::string("default:"), file_wrl}) {
        nzttWallet w{};
        CHILD_CHECK(nztwOpenWallet(ctx, static_cast<uint32_t>(wrl.size()), wrl.c_str(), 9,
                                   "secret pw", &w) == NZERROR_OK);
        CHILD_CHECK(w.npersona_nzttWallet == 1);
        const nzttPersona &p = w.list_nzttWallet[0];
        CHILD_CHECK(p.nidents_nzttPersona == 1);
        CHILD_CHECK(p.list_nzttPersona == nullptr);
        CHILD_CHECK(std::string(reinterpret_cast<char *>(p.myidentity_nzttPersona->comment_nzttIdentity)) ==
                    "CN=Owner");
        // The persona holds the certificate and the decrypted key, and is
        // not open for crypto operations until asked.
        uint8_t *out = nullptr;
        uint32_t len = 0;
        CHILD_CHECK(nzteMyCert(ctx, &p, &out, &len) == NZERROR_OK);
        CHILD_CHECK(bytes_of(out, len) == m.der);
        nzumfree(ctx, reinterpret_cast<void **>(&out));
        CHILD_CHECK(nztePriKey(ctx, &p, &out, &len) == NZERROR_OK);
        CHILD_CHECK(bytes_of(out, len) == bytes_of(m.priv.der_nzprivkey, m.priv.derlen_nzprivkey));
        nzumfree(ctx, reinterpret_cast<void **>(&out));
        CHILD_CHECK(p.private_nzttPersona->open_nzttPersonaPrivate == 0);
        CHILD_CHECK(p.private_nzttPersona->wallet_nzttPersonaPrivate == &w);
        const nzttWalletPrivate *wp = w.private_nzttWallet;
        CHILD_CHECK(std::string(wp->wrl_nzttWalletPrivate) == wrl);
        CHILD_CHECK(wp->wrllen_nzttWalletPrivate == wrl.size());
        CHILD_CHECK(std::string(wp->pwd_nzttWalletPrivate) == "secret pw");
        CHILD_CHECK(wp->repository_nzttWalletPrivate == nullptr);

        // A copy of the persona stands on its own: it outlives the wallet.
        nzttPersona *copy = nullptr;
        CHILD_CHECK(nztwRetrievePersonaCopy(ctx, &w, 1, &copy) == NZERROR_NO_MEMORY);
        CHILD_CHECK(nztwRetrievePersonaCopy(nullptr, &w, 0, &copy) == NZERROR_NO_MEMORY);
        CHILD_CHECK(nztwRetrievePersonaCopy(ctx, &w, 0, &copy) == NZERROR_OK);
        CHILD_CHECK(copy->private_nzttPersona->wallet_nzttPersonaPrivate == nullptr);
        CHILD_CHECK(copy->myidentity_nzttPersona->private_nzttIdentity->owner_nzttIdentityPrivate == copy);
        CHILD_CHECK(nzteOpenPersona(ctx, &w.list_nzttWallet[0]) == NZERROR_OK);
        CHILD_CHECK(nztwCloseWallet(ctx, &w) == NZERROR_OK);
        CHILD_CHECK(closed(w));
        CHILD_CHECK(nzteMyCert(ctx, copy, &out, &len) == NZERROR_OK);
        CHILD_CHECK(bytes_of(out, len) == m.der);
        nzumfree(ctx, reinterpret_cast<void **>(&out));
        CHILD_CHECK(nztePriKey(ctx, copy, &out, &len) == NZERROR_OK);
        CHILD_CHECK(bytes_of(out, len) == bytes_of(m.priv.der_nzprivkey, m.priv.derlen_nzprivkey));
        nzumfree(ctx, reinterpret_cast<void **>(&out));
        CHILD_CHECK(nztefp_FreePersona(ctx, &copy) == NZERROR_OK);
        // Closing again finds nothing to release.
        CHILD_CHECK(nztwCloseWallet(ctx, &w) == NZERROR_OK);
      }

      // A wrong password fails in the key decryption; the wallet comes
      // back closed with nothing allocated.
      nzttWallet w{};
      CHILD_CHECK(nztwOpenWallet(ctx, 8, "default:", 5, "wrong", &w) == NZERROR_DECRYPT_FAILED);
      CHILD_CHECK(closed(w));
      // About one wrong password in 256 gets past the cipher's padding
      // check; among 1500 some do, and none may open the wallet.
      for (int i = 0; i < 1500; i++) {
        char pw[16];
        const int n = snprintf(pw, sizeof pw, "wrong%d", i);
        CHILD_CHECK(nztwOpenWallet(ctx, 8, "default:", static_cast<uint32_t>(n), pw, &w) == NZERROR_DECRYPT_FAILED);
        CHILD_CHECK(closed(w));
      }
      CHILD_CHECK(nztwOpenWallet(nullptr, 8, "default:", 9, "secret pw", &w) == NZERROR_NO_MEMORY);
      // Every file the wallet holds is its owner's alone.
      for (const auto &e : std::filesystem::directory_iterator(dir))
        CHILD_CHECK(perms(e.path().string()) == 0600);
    }
    CHILD_CHECK(k.t.live.size() == before);
  });
}

TEST(Wallets, FailingAllocationsLeaveTheWalletClosedAndNothingBehind) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    std::filesystem::create_directories(h.user + "/tumbix/vkf");
    nztest::Countdown t;
    nzinitparams p{};
    t.fill(p);
    nztest::Context c(&p);
    CHILD_CHECK(c.status == NZERROR_OK);
    nzctx *ctx = c.ctx;
    SelfMade m(ctx, "Owner");
    CHILD_CHECK(m.ok);
    CHILD_CHECK(write_wallet(ctx, m, "pw"));
    const size_t before = t.live.size();
    // Every allocation of an open fails in turn, until the open needs no
    // more than it is given.
    bool opened = false;
    int refused = 0;
    for (int n = 0; n < 400 && !opened; ++n) {
      nzttWallet w{};
      t.left = n;
      const nzerror st = nztwOpenWallet(ctx, 8, "default:", 2, "pw", &w);
      t.left = -1;
      if (st == NZERROR_OK) {
        opened = true;
        const size_t open_live = t.live.size();
        // So does every allocation of a persona copy.
        for (int k = 0;; ++k) {
          nzttPersona *copy = nullptr;
          t.left = k;
          const nzerror cs = nztwRetrievePersonaCopy(ctx, &w, 0, &copy);
          t.left = -1;
          if (cs == NZERROR_OK) {
            CHILD_CHECK(nztefp_FreePersona(ctx, &copy) == NZERROR_OK);
            break;
          }
          CHILD_CHECK(copy == nullptr);
          CHILD_CHECK(t.live.size() == open_live);
        }
        nztwCloseWallet(ctx, &w);
      } else {
        ++refused;
        CHILD_CHECK(closed(w));
      }
      if (t.live.size() != before) fprintf(stderr, "allocation %d: %zu blocks left\n", n, t.live.size() - before);
      CHILD_CHECK(t.live.size() == before);
    }
    CHILD_CHECK(opened);
    CHILD_CHECK(refused > 10);
  });
}

TEST(Wallets, LocatorsThatNameNoWalletAreRefused) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    h.system_file("vkf.source.my_wallet = (SOURCE=(METHOD=TUMBIX))\n");
    nztest::TrackedContext k;
    CHILD_CHECK(k.c.status == NZERROR_OK);
    nzctx *ctx = k.c.ctx;
    const size_t before = k.t.live.size();
    struct Case {
      const char *wrl;
      uint32_t len;
      nzerror status;
      bool zeroed;  // the record was made and closed again
    };
    const Case cases[] = {
        {"default:x", 9, NZERROR_TK_WRLTYPE, false},
        {"wirlex:/x", 9, NZERROR_TK_WRLTYPE, false},
        {"files:/x", 8, NZERROR_TK_WRLTYPE, false},
        {"DEFAULT:", 8, NZERROR_TK_WRLTYPE, false},
        {"", 0, NZERROR_TK_WRLTYPE, false},
        // The locator ends at its length: "default:" cut short is no locator.
        {"default:", 7, NZERROR_TK_WRLTYPE, false},
        // Nothing past a NUL within the length counts: the default wallet,
        // which has no files here (-1: any failure but the locator's).
        {"default:\0junk", 13, -1, true},
        // "file:" names an empty directory, which the name translation refuses.
        {"file:", 5, NZERROR_FILE_NAME_TRANSLATION, true},
        // The wallet parameter names the database: refused before any read.
        {"wirlex:", 7, NZERROR_UNSUPPORTED_METHOD, true},
    };
    for (const Case &c : cases) {
      nzttWallet w{7, reinterpret_cast<nzttPersona *>(8), nullptr};
      const nzerror st = nztwOpenWallet(ctx, c.len, c.wrl, 2, "pw", &w);
      if (c.status == -1) {
        CHILD_CHECK(st != NZERROR_OK && st != NZERROR_TK_WRLTYPE);
      } else {
        if (st != c.status) fprintf(stderr, "locator '%s': %d\n", c.wrl, st);
        CHILD_CHECK(st == c.status);
      }
      if (c.zeroed) CHILD_CHECK(closed(w));
      else CHILD_CHECK(w.npersona_nzttWallet == 7);
    }
    CHILD_CHECK(k.t.live.size() == before);
  });
}

TEST(Wallets, AWirlexLocatorOpensTheWalletTheParametersName) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    const std::string dir = h.path("elsewhere");
    std::filesystem::create_directories(dir);
    h.system_file("vkf.source.my_wallet = (SOURCE=(METHOD=FILE)(METHOD_DATA=(DIRECTORY=" + dir +
                  ")))\n");
    nztest::Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    SelfMade m(c.ctx, "Owner");
    CHILD_CHECK(m.ok);
    // The wallet file calls write the wallet the same parameter names.
    CHILD_CHECK(write_wallet(c.ctx, m, "pw"));
    CHILD_CHECK(std::filesystem::exists(dir + "/certificate.vkf"));
    nzttWallet w{};
    CHILD_CHECK(nztwOpenWallet(c.ctx, 7, "wirlex:", 2, "pw", &w) == NZERROR_OK);
    uint8_t *out = nullptr;
    uint32_t len = 0;
    CHILD_CHECK(nzteMyCert(c.ctx, &w.list_nzttWallet[0], &out, &len) == NZERROR_OK);
    CHILD_CHECK(bytes_of(out, len) == m.der);
    nzumfree(c.ctx, reinterpret_cast<void **>(&out));
    nztwCloseWallet(c.ctx, &w);
    // A wallet with a certificate but no key file fails at the key and is
    // closed.
    std::filesystem::remove(dir + "/encryptedkey.vkf");
    CHILD_CHECK(nztwOpenWallet(c.ctx, 7, "wirlex:", 2, "pw", &w) != NZERROR_OK);
    CHILD_CHECK(closed(w));
  });
}

}  // namespace
