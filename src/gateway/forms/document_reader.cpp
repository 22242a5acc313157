// The file parts of a multipart/form-data body: each uploaded file is read
// up to its delimiter and stored in the DAD's document table piece by piece,
// and an HTML file is scanned for the relative links of its images and
// anchors, which are recorded as its parts.
#include <ctype.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/error_pages.h"
#include "gateway/forms/form_reader.h"
#include "gateway/gateway_database.h"
#include "gateway/gateway_trace.h"
#include "gateway/sosd/sosd.h"
#include "gateway/tracked_memory.h"

#define WWW_TRACE_MODULE "gateway/wwwp"

namespace {

// The size of a stored piece. The reader keeps the two characters after it
// back, because they may be the line break in front of the delimiter, which
// is no part of the file; a delimiter candidate that begins within them
// holds the piece back for at most one delimiter more.
constexpr int32_t kPiece = 1024;
constexpr int32_t kHeldBack = 2;
constexpr int32_t kBufferSize = kPiece + kHeldBack + WWWDUL_DELIM_SIZE + 1;

// Link scanner states.
enum {
  kOutside = 0,
  kImg = 1,
  kInImg = 2,
  kSrc = 3,
  kSrcDone = 4,
  kLink = 5,
  kLinkDone = 6,
  kInAnchor = 8,
  kHref = 9,
  kHrefDone = 10,
  kTag = 11,
  kValue = 12
};

// Links that lead off the site are not parts of the document.
const char *const kAbsolute[] = {"http://", "https://", "ftp://", "mailto:", "gopher:"};

// The link buffer overflowed: the link is dropped when it completes.
constexpr int32_t kLinkTooLong = WWWDUL_LINK_SIZE;

// Stores one full piece from the buffer and moves the rest to its start.
void store_piece(wwwctx *ctx, const char *contenttype, const char *filename, char *buf,
                 int32_t *n, bool *started, char **stored) {
  wwwdulctx *r = ctx->upload;
  if (r->docsize > INT32_MAX - kPiece) wwwud_Die(ctx, "Document %s is too large", filename);
  r->docsize += kPiece;
  wwwdldp_LogDocumentPiece(ctx, WWW_LOG_ETEST, buf, kPiece);
  if (*started) {
    wwwdldp_LoadDocumentPiece(ctx, buf, kPiece);
  } else {
    *stored = wwwdldi_LoadDocumentInit(ctx, contenttype, filename, buf, kPiece);
    *started = true;
  }
  *n -= kPiece;
  memmove(buf, buf + kPiece, static_cast<size_t>(*n));
}

// The slot of text in the link set: the one holding an equal link, or the
// empty one where it belongs (FNV-1a hash, linear probing; the set is never
// more than half full).
wwwdullink **link_slot(wwwdulctx *r, const char *text) {
  uint32_t h = 2166136261u;
  for (const char *p = text; *p != '\0'; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
  uint32_t mask = static_cast<uint32_t>(r->linkslots) - 1;
  for (uint32_t i = h & mask;; i = (i + 1) & mask) {
    wwwdullink **slot = &r->linkset[i];
    if (*slot == nullptr || strcmp((*slot)->link, text) == 0) return slot;
  }
}

// Doubles the link set (or makes its first 64 slots) and puts every link
// back in.
void grow_link_set(wwwctx *ctx) {
  wwwdulctx *r = ctx->upload;
  wwwdullink **old = r->linkset;
  if (r->linkslots > INT32_MAX / 2 / static_cast<int32_t>(sizeof(wwwdullink *)))
    wwwud_Die(ctx, "Too many links in an uploaded document");
  int32_t slots = r->linkslots > 0 ? r->linkslots * 2 : 64;
  r->linkset = static_cast<wwwdullink **>(
      wwwumad_AllocDebug(ctx, slots * static_cast<int32_t>(sizeof(wwwdullink *)), nullptr, 0));
  r->linkslots = slots;
  for (wwwdullink *node = r->links; node != nullptr; node = node->next) *link_slot(r, node->link) = node;
  if (old != nullptr) wwwumfd_FreeDebug(ctx, old);
}

// A collected link: cut at its fragment, dropped when empty, absolute or a
// query, else put at the head of the list unless it is there already. The
// hash set answers "there already" in constant time, so a document with
// many links costs time in proportion to its size.
void complete_link(wwwctx *ctx) {
  wwwdulctx *r = ctx->upload;
  if (r->linklen == kLinkTooLong) {
    WWW_TRACE(ctx, "A link longer than %d characters is not recorded", WWWDUL_LINK_SIZE - 1);
    return;
  }
  r->link[r->linklen] = '\0';
  char *hash = strchr(r->link, '#');
  if (hash != nullptr) *hash = '\0';
  if (r->link[0] == '\0' || strchr(r->link, '?') != nullptr) return;
  for (const char *scheme : kAbsolute) {
    if (lcmlcomp(r->link, scheme, strlen(scheme)) == 0) return;
  }
  if (r->nlinks + 1 > r->linkslots / 2) grow_link_set(ctx);
  wwwdullink **slot = link_slot(r, r->link);
  if (*slot != nullptr) return;
  wwwdullink *node = static_cast<wwwdullink *>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(sizeof(wwwdullink)), nullptr, 0));
  swwwsnc_StrNCpy(node->link, r->link, sizeof node->link);
  node->next = r->links;
  r->links = node;
  *slot = node;
  ++r->nlinks;
  WWW_TRACE(ctx, "Found part %s", node->link);
}

// Advances a keyword match ("IMG", "SRC", "HREF"): next when the whole word
// has matched, same while it goes on, otherwise.
void match_word(wwwdulctx *r, int32_t upper, const char *word, int32_t same, int32_t next,
                int32_t otherwise) {
  if (upper == word[r->matchidx]) {
    ++r->matchidx;
    r->linkstate = word[r->matchidx] == '\0' ? next : same;
  } else {
    r->linkstate = otherwise;
  }
}

// Inside an image or anchor tag: the first letter of the wanted attribute
// begins its name; the end of the tag ends the search.
void in_tag(wwwdulctx *r, int32_t upper, int32_t c, int32_t letter, int32_t name) {
  if (upper == letter) {
    r->linkstate = name;
    r->matchidx = 1;
  } else if (c == '>') {
    r->linkstate = kOutside;
  }
}

// Within the attribute's name; the end of the tag ends the search.
void attribute_name(wwwdulctx *r, int32_t upper, int32_t c, const char *word, int32_t same,
                    int32_t done, int32_t tag) {
  if (c == '>')
    r->linkstate = kOutside;
  else
    match_word(r, upper, word, same, done, tag);
}

}  // namespace

extern "C" void wwwpcfp_CheckForPart(wwwctx *ctx, int32_t c) {
  wwwdulctx *r = ctx->upload;
  int32_t up = toupper(c);
  switch (r->linkstate) {
    case kOutside:
      if (c == '<') {
        r->linkstate = kTag;
        r->matchidx = 0;
      }
      break;
    case kTag:
      if (up == 'I') {
        r->linkstate = kImg;
        r->matchidx = 1;
      } else if (up == 'A') {
        r->linkstate = kInAnchor;
      }
      break;
    case kImg:
      match_word(r, up, "IMG", kImg, kInImg, kOutside);
      break;
    case kInImg:
      in_tag(r, up, c, 'S', kSrc);
      break;
    case kSrc:
      attribute_name(r, up, c, "SRC", kSrc, kSrcDone, kInImg);
      break;
    case kSrcDone:
    case kHrefDone:
      if (c == '=') {
        r->linkstate = kValue;
        r->linklen = 0;
      }
      break;
    case kInAnchor:
      in_tag(r, up, c, 'H', kHref);
      break;
    case kHref:
      attribute_name(r, up, c, "HREF", kHref, kHrefDone, kInAnchor);
      break;
    case kValue:
      if (c != ' ' && c != '\n' && c != '\r' && c != '"') {
        r->linkstate = kLink;
        r->link[0] = static_cast<char>(c);
        r->linklen = 1;
      }
      break;
    case kLink:
      if (c > ' ' && c < 0x7f && c != '>' && c != '"') {
        if (r->linklen < WWWDUL_LINK_SIZE - 1)
          r->link[r->linklen++] = static_cast<char>(c);
        else
          r->linklen = kLinkTooLong;
      } else {
        r->linkstate = kLinkDone;
        complete_link(ctx);
      }
      break;
    case kLinkDone:
      if (c == '>') r->linkstate = kOutside;
      break;
    default:
      break;
  }
}

extern "C" void wwwpfl_FreeLinks(wwwctx *ctx) {
  wwwdulctx *r = ctx->upload;
  while (r->links != nullptr) {
    wwwdullink *next = r->links->next;
    wwwumfd_FreeDebug(ctx, r->links);
    r->links = next;
  }
  if (r->linkset != nullptr) wwwumfd_FreeDebug(ctx, r->linkset);
  r->linkset = nullptr;
  r->linkslots = 0;
  r->nlinks = 0;
}

extern "C" char *wwwppd_ProcessDocument(wwwctx *ctx, const char *contenttype,
                                        const char *filename) {
  wwwdulctx *r = ctx->upload;
  bool html = strcmp(contenttype, "text/html") == 0;
  // Names drawn from the kernel's random source need no start; the flag
  // keeps its meaning for the reader.
  r->randstarted = 1;
  swwwusnp_SNPrintf(r->prefix, sizeof r->prefix, "F%ld/",
                    static_cast<long>(swwwun_UniqueNumber()));
  r->state = WWWDUL_IN_PART;
  r->docsize = 0;
  r->linkstate = kOutside;
  char *buf = static_cast<char *>(wwwumad_AllocDebug(ctx, kBufferSize, nullptr, 0));
  int32_t n = 0;
  int32_t start = 0;  // where the delimiter candidate began
  bool started = false;
  char *stored = nullptr;

  for (;;) {
    int32_t c = wwwpgc_GetChar(ctx);
    if (c == WWWDUL_END) wwwpbe_BodyEnded(ctx);
    buf[n++] = static_cast<char>(c);
    if (html) wwwpcfp_CheckForPart(ctx, c);
    if (wwwpmd_MatchDelimiter(r, c, n, &start)) break;
    // A full piece goes out unless it holds part of a delimiter candidate
    // or of the line break in front of one.
    if (n >= kPiece + kHeldBack &&
        (r->state == WWWDUL_IN_PART || start >= kPiece + kHeldBack)) {
      store_piece(ctx, contenttype, filename, buf, &n, &started, &stored);
      if (r->state == WWWDUL_IN_DELIMITER) start -= kPiece;
    }
  }

  int32_t length = wwwpdl_DataLength(buf, start);
  if (r->docsize > INT32_MAX - length) wwwud_Die(ctx, "Document %s is too large", filename);
  r->docsize += length;
  wwwdldp_LogDocumentPiece(ctx, WWW_LOG_ETEST, buf, length);
  wwwultd_LogTextData(ctx->host, WWW_LOG_ETEST, "\n", 1);
  wwwultd_LogTextData(ctx->host, WWW_LOG_ETEST, r->delim, r->delimlen);
  wwwpgl_GetLine(ctx);
  r->state = strncmp(r->line, "--", 2) == 0 ? WWWDUL_CLOSED : WWWDUL_PART_FOLLOWS;
  if (started)
    wwwdldf_LoadDocumentFinish(ctx, buf, length);
  else
    stored = wwwdldi_LoadDocumentInit(ctx, contenttype, filename, buf, length);
  if (html) wwwdip_InsertParts(ctx);
  wwwumfd_FreeDebug(ctx, buf);
  return stored;
}
