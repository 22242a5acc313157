// Sources of stored objects from the "vkf.source.*" parameters: defaults,
// parsing, file names in file sources, wallet locators and the security
// server's authentication check. Each test runs in a child process with a
// temporary home, HOME and parameter file.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "core/child_check.h"
#include "network/common/startup/startup_support.h"
#include "network/toolkit/data/security_params.h"
#include "network/toolkit/toolkit_support.h"
#include "support/file_text.h"
#include "support/leak_check.h"

namespace {

using nztest::Context;

// Copies by the stored length, so the text needs no terminating NUL. A null text gives an empty
// string and a comparison simply fails; since that hides the difference between null and empty,
// the tests look at text_nzstring itself where null matters.
std::string text_of(const nzstring &s) {
  return s.text_nzstring == nullptr ? std::string() : std::string(s.text_nzstring, s.len_nzstring);
}

TEST(ToolkitSources, WithoutParametersTheDefaultsApply) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    {
      // The context lives in an inner block so that it is destroyed before core_no_leaks runs; in
      // the same scope as the check, its own memory would still be live.
      Context c;
      CHILD_CHECK(c.status == NZERROR_OK);
      // The wallet: the file method in "$HOME/tumbix/vkf", translated; a
      // file kind of no name of its own takes the row's file.
      nzdcpsrc src{};
      CHILD_CHECK(nzdcpwl_wallet_lookup(c.ctx, NZDCP_ID_WALLET, 99, &src) == NZERROR_OK);
      CHILD_CHECK(src.method_nzdcpsrc == NZ_METHOD_FILE);
      CHILD_CHECK(text_of(src.file_nzdcpsrc) == h.user + "/tumbix/vkf/my_wallet.vkf");
      // src is reused for the lookups that follow, so the strings of each one are given back
      // before the next fills it.
      nzdcpfp_free_parameter(c.ctx, &src);
      CHILD_CHECK(nzdcpwl_wallet_lookup(c.ctx, NZDCP_ID_WALLET, NZDCP_FILE_TRUST, &src) ==
                  NZERROR_OK);
      CHILD_CHECK(text_of(src.file_nzdcpsrc) == h.user + "/tumbix/vkf/trustpts.vkf");
      nzdcpfp_free_parameter(c.ctx, &src);
      // The certificates: the database method with the default account.
      CHILD_CHECK(nzdcpgp_get_parameter(c.ctx, NZDCP_ID_CERTIFICATES, &src) == NZERROR_OK);
      CHILD_CHECK(src.method_nzdcpsrc == NZ_METHOD_DATABASE);
      CHILD_CHECK(text_of(src.user_nzdcpsrc) == "QUINTAL_MABEFORD_PLOVEX");
      CHILD_CHECK(text_of(src.password_nzdcpsrc) == "QUINTAL_MABEFORD_PLOVEX");
      CHILD_CHECK(text_of(src.address_nzdcpsrc) == "VKF");
      CHILD_CHECK(nzdcpfp_free_parameter(c.ctx, &src) == NZERROR_OK);
      // Freeing also clears the pointers in the structure, so a source that has been freed can be
      // passed to another lookup.
      CHILD_CHECK(src.password_nzdcpsrc.text_nzstring == nullptr);
      // A database source cannot hold a wallet file.
      CHILD_CHECK(nzdcpwl_wallet_lookup(c.ctx, NZDCP_ID_CERTIFICATES, NZDCP_FILE_CERT, &src) ==
                  NZERROR_UNSUPPORTED_METHOD);
      // No free follows this failed lookup: it leaves no file name behind, and the leak check
      // below would show anything else it had kept.
      CHILD_CHECK(src.file_nzdcpsrc.text_nzstring == nullptr);
    }
    CHILD_CHECK(core_no_leaks());
  });
}

TEST(ToolkitSources, SourceValuesAreParsed) {
  // The method word has to match whole: both FIL, a prefix, and FILEX, an extension, are refused.
  // A wrong outer name, a missing closing parenthesis and a method that cannot hold a wallet file
  // each have their own status. In the failing rows the method is a filler that is not compared.
  const struct {
    const char *value;
    nzerror status;
    uint32_t method;
    const char *file;  // for the file method, below the test's root or absolute
  } cases[] = {
      {"(SOURCE=(METHOD=FILE)(METHOD_DATA=(DIRECTORY=/srv/w)))", NZERROR_OK, NZ_METHOD_FILE,
       "/srv/w/my_wallet.vkf"},
      {"(SOURCE=(METHOD=FILE)(METHOD_DATA=(DIRECTORY=$HOME/x)))", NZERROR_OK, NZ_METHOD_FILE,
       "$USER/x/my_wallet.vkf"},
      // Without METHOD_DATA the default directory applies.
      {"(SOURCE=(METHOD=FILE))", NZERROR_OK, NZ_METHOD_FILE, "$USER/tumbix/vkf/my_wallet.vkf"},
      // Without METHOD the row's default method (the file method) applies.
      {"(SOURCE=(METHOD_DATA=(DIRECTORY=/d)))", NZERROR_OK, NZ_METHOD_FILE, "/d/my_wallet.vkf"},
      {"(SOURCE=(METHOD=FILEX)(METHOD_DATA=(DIRECTORY=/d)))", NZERROR_BAD_PARAMETER_METHOD, 0,
       nullptr},
      {"(SOURCE=(METHOD=FIL))", NZERROR_BAD_PARAMETER_METHOD, 0, nullptr},
      {"(WALLET=(METHOD=FILE))", NZERROR_PARAMETER_MALFORMED, 0, nullptr},
      {"(SOURCE=(METHOD=FILE)", NZERROR_BINDING_CREATION_FAILED, 0, nullptr},
      {"(SOURCE=(METHOD=TUMBIX))", NZERROR_UNSUPPORTED_METHOD, 0, nullptr},
  };
  for (const auto &k : cases) {
    // Each case gets a fresh home and child, so the parameter file of one case cannot affect the
    // next.
    starttest::Home h;
    expect_in_child([&] {
      h.enter();
      h.system_file(std::string("vkf.source.my_wallet = ") + k.value + "\n");
      {
        Context c;
        CHILD_CHECK(c.status == NZERROR_OK);
        // The zeroed start matters for the failing cases, where the file name must still be null
        // afterwards and the free below runs all the same.
        nzdcpsrc src{};
        CHILD_CHECK(nzdcpwl_wallet_lookup(c.ctx, NZDCP_ID_WALLET, 99, &src) == k.status);
        if (k.file != nullptr) {
          std::string want = k.file;
          // The user directory is known only once the Home exists, so the table holds a marker.
          // "$USER" is 5 characters: "$USER/x/my_wallet.vkf" becomes h.user + "/x/my_wallet.vkf".
          // The "$HOME" in a parameter value is different: the toolkit has to translate that one
          // itself.
          if (want.rfind("$USER", 0) == 0) want = h.user + want.substr(5);
          CHILD_CHECK(src.method_nzdcpsrc == k.method);
          CHILD_CHECK(text_of(src.file_nzdcpsrc) == want);
        } else {
          CHILD_CHECK(src.file_nzdcpsrc.text_nzstring == nullptr);
        }
        nzdcpfp_free_parameter(c.ctx, &src);
      }
      CHILD_CHECK(core_no_leaks());
    });
  }
}

TEST(ToolkitSources, DatabaseSourcesTakeTheirDataOrTheDefaults) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    h.system_file(
        "vkf.source.location = (SOURCE=(METHOD=tumbix)(METHOD_DATA=(USERNAME=vkfadm)"
        "(WIRLEX_ADDRESS=srv)))\n"
        "vkf.default_tumbix_address = (METHOD_DATA=(USERNAME=u)(PASSWORD=s3cret))\n");
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    // The attributes, the certificates and the database key share the
    // location; the method word compares without regard to case.
    for (uint32_t id : {NZDCP_ID_ATTRIBUTES, NZDCP_ID_CERTIFICATES, NZDCP_ID_ENCKEY_DB}) {
      nzdcpsrc src{};
      CHILD_CHECK(nzdcpgp_get_parameter(c.ctx, id, &src) == NZERROR_OK);
      CHILD_CHECK(src.method_nzdcpsrc == NZ_METHOD_DATABASE);
      // The two parameters are merged field by field. The source's own user name wins over the
      // default "u", while the password, which the source leaves out, comes from the default.
      CHILD_CHECK(text_of(src.user_nzdcpsrc) == "vkfadm");
      CHILD_CHECK(text_of(src.password_nzdcpsrc) == "s3cret");
      CHILD_CHECK(text_of(src.address_nzdcpsrc) == "srv");
      nzdcpfp_free_parameter(c.ctx, &src);
    }
    // The file copy of the key keeps its own row: the file method.
    nzdcpsrc src{};
    CHILD_CHECK(nzdcpgp_get_parameter(c.ctx, NZDCP_ID_ENCKEY_FILE, &src) == NZERROR_OK);
    CHILD_CHECK(text_of(src.file_nzdcpsrc) == h.user + "/tumbix/vkf/encryptedkey.vkf");
    nzdcpfp_free_parameter(c.ctx, &src);
  });
}

TEST(ToolkitSources, AnUnknownIdIsReportedOnStandardOutput) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    const std::string out = h.path("stdout.txt");
    // Only the child's standard output is redirected, so the parent's report is untouched. This
    // comes after the context is made, so the file holds what is printed from here on.
    CHILD_CHECK(freopen(out.c_str(), "w", stdout) != nullptr);
    nzdcpsrc src{};
    CHILD_CHECK(nzdcpgp_get_parameter(c.ctx, 4, &src) == NZERROR_INVALID_PARAMETER);
    // Output to a file is buffered; without the flush the text might not be there yet when the
    // file is read back.
    fflush(stdout);
    // The comparison is exact, so a trailing newline or any further text would fail it.
    CHILD_CHECK(testsupport::slurp(out) == "ZEL-28783");
  });
}

TEST(ToolkitSources, WalletLocatorsNameTheirFiles) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    // The directory "/p" tells the locators apart: "wirlex:" follows this parameter, "default:"
    // stays with the default directory in spite of it, and "file:" brings its own directory.
    h.system_file("vkf.source.my_wallet = (SOURCE=(METHOD=FILE)(METHOD_DATA=(DIRECTORY=/p)))\n");
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    // The kind picks the file name and the locator picks the directory. A kind that has no place
    // in a wallet locator is refused even with a good locator, as are text after "default:", a
    // missing colon and an unknown prefix. "file:" with nothing after it is a known type, so it
    // fails later, when the name is translated.
    const struct {
      uint32_t kind;
      const char *locator;
      nzerror status;
      const char *file;
    } cases[] = {
        {NZDCP_FILE_CERT, "default:", NZERROR_OK, "$USER/tumbix/vkf/certificate.vkf"},
        {NZDCP_FILE_ENCKEY, "file:/w", NZERROR_OK, "/w/encryptedkey.vkf"},
        {NZDCP_FILE_ETRUST, "wirlex:", NZERROR_OK, "/p/etrustpts.vkf"},
        {NZDCP_FILE_CLEARKEY, "default:", NZERROR_TK_WRLTYPE, nullptr},
        {NZDCP_FILE_CERT, "default:x", NZERROR_TK_WRLTYPE, nullptr},
        {NZDCP_FILE_CERT, "wirlex", NZERROR_TK_WRLTYPE, nullptr},
        {NZDCP_FILE_CERT, "http://x", NZERROR_TK_WRLTYPE, nullptr},
        {NZDCP_FILE_CERT, "file:", NZERROR_FILE_NAME_TRANSLATION, nullptr},
    };
    for (const auto &k : cases) {
      nzdcpsrc src{};
      CHILD_CHECK(nzihgfp_get_full_path(c.ctx, k.kind, k.locator,
                                        static_cast<uint32_t>(strlen(k.locator)), &src) ==
                  k.status);
      if (k.file != nullptr) {
        std::string want = k.file;
        if (want.rfind("$USER", 0) == 0) want = h.user + want.substr(5);
        CHILD_CHECK(src.method_nzdcpsrc == NZ_METHOD_FILE);
        CHILD_CHECK(text_of(src.file_nzdcpsrc) == want);
      } else {
        CHILD_CHECK(src.file_nzdcpsrc.text_nzstring == nullptr);
      }
      nzdcpfp_free_parameter(c.ctx, &src);
    }
    // The locator ends at its length even without a NUL.
    nzdcpsrc src{};
    // The length 8 covers just "default:". Reading on to the NUL would take in "junk" and be
    // refused, as "default:x" is above.
    CHILD_CHECK(nzihgfp_get_full_path(c.ctx, NZDCP_FILE_CERT, "default:junk", 8, &src) ==
                NZERROR_OK);
    nzdcpfp_free_parameter(c.ctx, &src);
    CHILD_CHECK(nzihgfp_get_full_path(nullptr, NZDCP_FILE_CERT, "default:", 8, &src) ==
                NZERROR_GENERIC);
  });
}

TEST(ToolkitSources, TheSecurityServersAuthenticationService) {
  // NZERROR_METHOD_NOT_FOUND is the answer for a server whose descriptor names an authentication
  // service. NZERROR_OK covers the rest: a descriptor without one, a name that does not resolve
  // and a source that is not a database. It is therefore no proof that the server exists.
  const struct {
    const char *location;
    nzerror status;
  } cases[] = {
      {"(SOURCE=(METHOD=TUMBIX)(METHOD_DATA=(WIRLEX_ADDRESS=authsrv)))",
       NZERROR_METHOD_NOT_FOUND},
      {"(SOURCE=(METHOD=TUMBIX)(METHOD_DATA=(WIRLEX_ADDRESS=plainsrv)))", NZERROR_OK},
      {"(SOURCE=(METHOD=TUMBIX)(METHOD_DATA=(WIRLEX_ADDRESS=nosuch)))", NZERROR_OK},
      {"(SOURCE=(METHOD=FILE)(METHOD_DATA=(DIRECTORY=/d)))", NZERROR_OK},
  };
  for (const auto &k : cases) {
    starttest::Home h;
    expect_in_child([&] {
      h.enter();
      // The directory path makes names resolve through the qrmnames.zel written next, so the
      // outcome does not depend on another naming method.
      h.system_file(std::string("names.directory_path = (QRMNAMES)\nvkf.source.location = ") +
                    k.location + "\n");
      // The two entries differ only in the SECURITY section, so that section alone accounts for
      // their different statuses. "nosuch" is left out on purpose to stay unresolved.
      testsupport::spit(h.admin + "/qrmnames.zel",
                        "authsrv = (DESCRIPTION=(SECURITY=(AUTHENTICATION_SERVICE=beq))"
                        "(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)(PORT=1)))\n"
                        "plainsrv = (DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=127.0.0.1)"
                        "(PORT=1)))\n");
      {
        Context c;
        CHILD_CHECK(c.status == NZERROR_OK);
        CHILD_CHECK(nzdcpca_connection_authenticated(c.ctx, NZDCP_ID_CERTIFICATES) == k.status);
      }
      CHILD_CHECK(core_no_leaks());
    });
  }
  // An address too long for the server's buffers is refused, not cut.
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    // The long value passes through the parameter file and the context still starts; the refusal
    // comes from the check itself.
    h.system_file("vkf.source.location = (SOURCE=(METHOD=TUMBIX)(METHOD_DATA=(WIRLEX_ADDRESS=" +
                  std::string(1024, 'a') + ")))\n");
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    // The status tells refusal from cutting: a shortened run of "a" would be just another unknown
    // name and, like "nosuch", give NZERROR_OK.
    CHILD_CHECK(nzdcpca_connection_authenticated(c.ctx, NZDCP_ID_CERTIFICATES) ==
                NZERROR_INVALID_INPUT);
  });
}

}  // namespace
