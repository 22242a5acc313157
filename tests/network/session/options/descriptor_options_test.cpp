// Session options of a connect descriptor into open parameters, and the
// keyword tables behind them.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "network/session/options/session_options.h"

namespace {

// Parses descriptor text with nsc2info and checks the fields it sets, then calls the keyword
// functions directly to pin down the bits behind each word. info_of carries most descriptor tests:
// it zeroes a record, presets nsinftna to a nonzero value, and returns the record after parsing,
// so a 0 found there proves that nsc2info did the clearing.
nsinf info_of(const std::string &text) {
  nsinf info;
  memset(&info, 0, sizeof info);
  info.nsinftna = 9;  // cleared first
  nscnd desc{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()),
             reinterpret_cast<uint8_t *>(const_cast<char *>(text.data()))};
  nsc2info(&desc, &info);
  return info;
}

TEST(DescriptorOptions, HexadecimalSduAndEnableBroken) {
  const nsinf info = info_of(
      "(DESCRIPTION=(SDU=0x800)(ENABLE=broken)(ADDRESS=(PROTOCOL=tcp)(HOST=h)(PORT=1)))");
  // The 0x prefix selects base 16: 8 * 256 = 2048.
  EXPECT_EQ(2048u, info.nsinfsdu);
  // The bit is the one nss2gbl gives for "broken", and it lands in the second word while the first
  // stays 0.
  EXPECT_EQ(0x0020, info.nsinfgbl[1]);
  EXPECT_EQ(0, info.nsinfgbl[0]);
  EXPECT_EQ(0, info.nsinftna);
}

TEST(DescriptorOptions, AbbreviatedPathsAndTheFirstNonemptyValue) {
  EXPECT_EQ(512u, info_of("(DES=(TDU=512))").nsinftdu);
  // QUEUESIZE and PARTIAL are found inside ADDRESS, the other parameters directly under
  // DESCRIPTION.
  const nsinf info = info_of("(DESCRIPTION=(TURNAROUND=010)(CONNECT_TIMEOUT=7)(EXPIRE_TIME=3)"
                             "(ADDRESS=(QUEUESIZE=20)(PARTIAL=yes))(VERSION=305)(ASYNC_TIMER=YES))");
  EXPECT_EQ(8, info.nsinftna);  // octal
  EXPECT_EQ(7, info.nsinfcto);
  EXPECT_EQ(3, info.nsinfexp);
  EXPECT_EQ(20u, info.nsinfqsz);
  EXPECT_EQ(1, info.nsinfprl);
  EXPECT_EQ(305, info.nsinfvsn[1]);
  EXPECT_EQ(1, info.nsinftas);
}

TEST(DescriptorOptions, NeedListNoblockAndAsync) {
  EXPECT_EQ(0x0002, info_of("(DESCRIPTION=(NEED=noblock,async))").nsinflcl[0]);
  // Both words map to 0x0002, so the result is the same whether or not reading goes on past the
  // blank.
  EXPECT_EQ(0x0002, info_of("(DESCRIPTION=(NEED=\"noblock, async\"))").nsinflcl[0]);
  // Two different bits show that the second word of a list is read too.
  EXPECT_EQ(0x0002 | 0x0010, nss2llcl("noblock,nodelay"));
}

TEST(DescriptorOptions, Persistant) {
  // Case is ignored and longer words match by their beginning, so "yesterday" counts as yes; "n"
  // is too short for no and gives 0, like an unknown word.
  struct Case {
    const char *text;
    uint8_t pst;
  } cases[] = {{"NO", 1}, {"no", 1}, {"Yes", 2}, {"yesterday", 2}, {"maybe", 0}, {"n", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(c.pst, info_of(std::string("(DESCRIPTION=(PERSISTANT=") + c.text + "))").nsinfpst)
        << c.text;
}

TEST(DescriptorOptions, SecuritySectionGoesToTheNativeServices) {
  const std::string text = "(DES=(SEC=(AUTH=x))(SDU=1024))";
  const nsinf info = info_of(text);
  EXPECT_EQ(1024u, info.nsinfsdu);
  // The recorded length is that of the whole descriptor, 30 bytes here, not of the SEC part.
  EXPECT_EQ(static_cast<int32_t>(text.size()), info.nainf_nsinf.numbers_nsnainf);
  EXPECT_NE(nullptr, info.nainf_nsinf.ptr1_nsnainf);
  EXPECT_EQ(nullptr, info_of("(DES=(SDU=1024))").nainf_nsinf.ptr1_nsnainf);
}

TEST(DescriptorOptions, NothingToReadLeavesTheParametersCleared) {
  nsinf info;
  memset(&info, 0, sizeof info);
  info.nsinftna = 4;
  info.nsinfpst = 2;
  info.nsinfsdu = 77;
  // Even without a descriptor the call resets nsinftna and nsinfpst, but an SDU the caller preset
  // survives.
  nsc2info(nullptr, &info);
  EXPECT_EQ(0, info.nsinftna);
  EXPECT_EQ(0, info.nsinfpst);
  EXPECT_EQ(77u, info.nsinfsdu);
  // Text that does not parse sets nothing more.
  EXPECT_EQ(0u, info_of("(DESCRIPTION=(SDU=1024)").nsinfsdu);
  // A value longer than 149 bytes is ignored.
  EXPECT_EQ(0u, info_of("(DES=(SDU=" + std::string(150, '1') + "))").nsinfsdu);
}

TEST(OptionKeywords, TablesAsWritten) {
  // Keywords may share bits: "chksum" gives 0x0018, which includes the 0x0008 of "hdrchksum".
  // "async" and "asynchronous" both match, while the shorter "asy" gives 0.
  struct Case {
    uint16_t (*fn)(const char *);
    const char *word;
    uint16_t bits;
  } cases[] = {
      {nss2lcl, "noblock", 0x0002},  {nss2lcl, "DONTBLOCK", 0x0002}, {nss2lcl, "datagram", 0x000c},
      {nss2lcl, "nona", 0x0010},     {nss2lcl, "nodelay", 0x0010},   {nss2lcl, "blockio", 0x8000},
      {nss2lcl, "cononopn", 0x4000}, {nss2lcl, "async", 0x0002},     {nss2lcl, "asynchronous", 0x0002},
      {nss2lcl, "asy", 0},           {nss2lcl, "unknown", 0},        {nss2gbl, "hdx", 0x0002},
      {nss2gbl, "chksum", 0x0018},   {nss2gbl, "hdrchksum", 0x0008}, {nss2gbl, "broken", 0x0020},
      {nss2gbl, "raw", 0x1000},      {nss2flgs, "flush", 0x02},      {nss2flgs, "abort", 0x40},
      {nss2flgs, "imm", 0x40},       {nss2flgs, "rts", 0x100},       {nss2flgs, "purge", 0x10},
  };
  for (const Case &c : cases) EXPECT_EQ(c.bits, c.fn(c.word)) << c.word;
}

TEST(OptionKeywords, ListsEndAtAnEmptyKeyword) {
  EXPECT_EQ(0x0002 | 0x0020, nss2lgbl("hdx broken"));
  EXPECT_EQ(0x0002 | 0x0020, nss2lgbl("hdx\tbroken"));
  EXPECT_EQ(0x0002, nss2lgbl("hdx, broken"));  // comma then blank: ends after hdx
  // The leading blank makes the first keyword empty, so the list ends before hdx.
  EXPECT_EQ(0, nss2lgbl(" hdx"));
  EXPECT_EQ(0, nss2lgbl(""));
  EXPECT_EQ(0, nss2lgbl(nullptr));
  // At most 16 keywords.
  std::string many;
  // Unknown words add no bits but use up the limit: after sixteen of them "raw" is the seventeenth
  // and is not read. Dropping one "x," makes it the sixteenth, and its 0x1000 appears.
  for (int i = 0; i < 16; ++i) many += "x,";
  EXPECT_EQ(0, nss2lgbl((many + "raw").c_str()));
  EXPECT_EQ(0x1000, nss2lgbl((many.substr(2) + "raw").c_str()));
}

}  // namespace
