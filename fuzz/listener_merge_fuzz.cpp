// Fuzz target: the text of an existing listener file merged by lsnrsetup
// (ncuxmerge). The input sits in a heap block of exactly its length, so a
// read past the end is caught. Checked properties:
//  - a text is either refused whole (with a reason) or merged, whatever is
//    inserted;
//  - the merge only inserts: with empty texts to insert it gives the input
//    back byte for byte, and taking the inserted texts out again (marker
//    bytes absent from the input stand for them) gives the input;
//  - the address goes in at most once a run;
//  - the merged text, with a whole SID list entry appended when the merge
//    asked for one, is merged again without refusal and takes nothing
//    more: the database is found registered (a repeat adds nothing).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "tools/lsnrsetup/lsnrsetup.h"

namespace {

// The merged text, or false when the text is refused.
bool merged(const std::string &input, const char *const texts[NCUX_KINDS], std::string *result,
            ncuxmerged *info) {
  // A block of exactly the text's length.
  char *text = static_cast<char *>(malloc(input.empty() ? 1 : input.size()));
  FUZZ_CHECK(text != nullptr);
  if (!input.empty()) memcpy(text, input.data(), input.size());
  ncuxmerged out;
  int32_t rc = ncuxmerge(text, input.size(), "db1", texts, &out);
  free(text);
  FUZZ_CHECK(rc == 0 || rc == 1);
  if (rc != 0) {
    FUZZ_CHECK(out.ncuxmwhy != nullptr && out.ncuxmtxt == nullptr);
    return false;
  }
  result->assign(out.ncuxmtxt != nullptr ? out.ncuxmtxt : "", out.ncuxmlen);
  free(out.ncuxmtxt);
  out.ncuxmtxt = nullptr;
  *info = out;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);

  const char *const empty[NCUX_KINDS] = {"", "", "", "", "", ""};
  std::string same;
  ncuxmerged info;
  bool whole = merged(input, empty, &same, &info);
  if (whole) FUZZ_CHECK(same == input);

  // One marker byte for each kind of place; the first four take the address.
  const char *const marks[NCUX_KINDS] = {"\x01", "\x02", "\x03", "\x04", "\x05", "\x06"};
  bool marked = true;
  for (const char *m : marks) marked = marked && input.find(m[0]) == std::string::npos;
  if (marked) {
    std::string out;
    FUZZ_CHECK(merged(input, marks, &out, &info) == whole);
    if (whole) {
      size_t addresses = 0;
      std::string stripped;
      for (char c : out) {
        if (c >= '\x01' && c <= '\x04')
          ++addresses;
        else if (c != '\x05' && c != '\x06')
          stripped += c;
      }
      FUZZ_CHECK(addresses <= 1);
      FUZZ_CHECK(stripped == input);
    }
  }
  if (!whole) return 0;

  // The real texts, as lsnrsetup writes them for db1.
  char texts[NCUX_KINDS][NCUX_TEXTSZ], entry[NCUX_TEXTSZ];
  FUZZ_CHECK(ncuxaddrtext(texts[NCUX_KADDRLIST], NCUX_FINLIST, "db1") == 0);
  FUZZ_CHECK(ncuxaddrtext(texts[NCUX_KADDR], NCUX_FAFTER, "db1") == 0);
  FUZZ_CHECK(ncuxdesctext(texts[NCUX_KDESCLIST], NCUX_FINLIST, "db1") == 0);
  FUZZ_CHECK(ncuxdesctext(texts[NCUX_KDESC], NCUX_FAFTER, "db1") == 0);
  FUZZ_CHECK(ncuxsidtext(texts[NCUX_KSIDLIST], NCUX_FINLIST, "db1", "example.net", "/h") == 0);
  FUZZ_CHECK(ncuxsidtext(texts[NCUX_KSIDDESC], NCUX_FAFTER, "db1", "example.net", "/h") == 0);
  FUZZ_CHECK(ncuxsidtext(entry, NCUX_FNEW, "db1", "example.net", "/h") == 0);
  const char *const real[NCUX_KINDS] = {texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]};
  std::string once;
  FUZZ_CHECK(merged(input, real, &once, &info));
  if (info.ncuxmnosid) {
    if (!once.empty() && once.back() != '\n') once += '\n';
    once += entry;
  }
  std::string twice;
  FUZZ_CHECK(merged(once, real, &twice, &info));
  FUZZ_CHECK(info.ncuxmaddr && info.ncuxmsid && !info.ncuxmput && !info.ncuxmnosid);
  FUZZ_CHECK(twice == once);
  return 0;
}
