// The request's argument list and the queries over it.
#include "gateway/request_args.h"

#include <string.h>

#include "core/utils/small_utils.h"
#include "gateway/error_pages.h"
#include "gateway/forms/form_reader.h"
#include "gateway/gateway_trace.h"
#include "gateway/tracked_memory.h"

// Fills the context's argument list from a multipart body or the front end's parsed content,
// shortens image button names, and then indexes the list by name. The queries find a group's first
// argument through the hash buckets and follow its next links, which keep request order. All of
// them share ctx->argindex, which holds positions in ctx->args and hashes of the names as they
// stood when it was built. Any change to the list or its names therefore has to drop the index
// first.
#define WWW_TRACE_MODULE "gateway/wwwp"

namespace {

// FNV-1a over the name with ASCII capitals folded to lower case. Names that lcslcomp treats as
// equal must hash alike, or "Go" and "go" would land in different buckets and form two groups.
uint32_t name_hash(const char *name) {
  uint32_t h = 2166136261u;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
    unsigned char c = (*p >= 'A' && *p <= 'Z') ? static_cast<unsigned char>(*p - 'A' + 'a') : *p;
    h = (h ^ c) * 16777619u;
  }
  return h;
}

int32_t *int_array(wwwctx *ctx, int32_t n) {
  return static_cast<int32_t *>(
      wwwumad_AllocDebug(ctx, n * static_cast<int32_t>(sizeof(int32_t)), nullptr, 0));
}

// A name the front end left out counts as empty (the list is checked for
// it after the index is built).
const char *name_at(const wwwctx *ctx, int32_t i) {
  return ctx->args[i].name != nullptr ? ctx->args[i].name : "";
}

// The first argument named name in the chain of its bucket, or -1.
int32_t lookup(const wwwctx *ctx, const wwwpargindex *x, const char *name, uint32_t hash) {
  for (int32_t j = x->bucket[hash & (x->nbuckets - 1)]; j >= 0; j = x->chain[j]) {
    // The chain runs from newest to oldest, so the match may be a later duplicate; its group entry
    // leads back to the first. For a, b, a the search for a stops at 2 and returns 0.
    if (lcslcomp(name_at(ctx, j), name) == 0) return x->group[j];
  }
  return -1;
}

// Builds the index on first use and returns the stored one afterwards. The caller makes sure that
// the list is not empty.
wwwpargindex *index_of(wwwctx *ctx) {
  if (ctx->argindex != nullptr) return ctx->argindex;
  wwwpargindex *x = static_cast<wwwpargindex *>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(sizeof(wwwpargindex)), nullptr, 0));
  // Doubling from 16 keeps the count a power of two, which the masking with nbuckets - 1 relies
  // on, and at least twice the arguments: 20 of them give 64 buckets.
  x->nbuckets = 16;
  while (x->nbuckets < 2 * ctx->nargs) x->nbuckets *= 2;
  x->bucket = int_array(ctx, x->nbuckets);
  x->chain = int_array(ctx, ctx->nargs);
  x->group = int_array(ctx, ctx->nargs);
  x->next = int_array(ctx, ctx->nargs);
  x->last = int_array(ctx, ctx->nargs);
  x->coord = int_array(ctx, ctx->nargs);
  for (int32_t i = 0; i < ctx->nargs; ++i) x->coord[i] = 0;
  for (int32_t b = 0; b < x->nbuckets; ++b) x->bucket[b] = -1;
  for (int32_t i = 0; i < ctx->nargs; ++i) {
    uint32_t h = name_hash(name_at(ctx, i));
    // Searched before argument i joins its chain, so that only earlier arguments can match.
    int32_t first = lookup(ctx, x, name_at(ctx, i), h);
    x->next[i] = -1;
    if (first >= 0) {
      x->group[i] = first;
      // Appends without walking the group. For a, b, a the third argument sets next[0] to 2 and
      // then last[0] to 2. Only a first argument's last entry is kept up to date.
      x->next[x->last[first]] = i;
      x->last[first] = i;
    } else {
      x->group[i] = i;
      x->last[i] = i;
    }
    int32_t *head = &x->bucket[h & (x->nbuckets - 1)];
    x->chain[i] = *head;
    *head = i;
  }
  ctx->argindex = x;
  return x;
}

// The group of the arguments named name, or -1 when none is.
int32_t group_of(wwwctx *ctx, const char *name) {
  // An empty list gets no index, so callers may read ctx->argindex only after a result of 0 or
  // more.
  if (ctx->nargs == 0) return -1;
  return lookup(ctx, index_of(ctx), name, name_hash(name));
}

}  // namespace

extern "C" void wwwpba_BuildArgList(wwwctx *ctx) {
  const char *type = wwwuwge_ZhvGetEnv(ctx, "HTTP_CONTENT_TYPE");
  if (type == nullptr) type = wwwuwge_ZhvGetEnv(ctx, "CONTENT_TYPE");
  if (type != nullptr && strstr(type, "multipart/form-data") != nullptr &&
      strstr(type, "boundary=") != nullptr) {
    WWW_TRACE(ctx, "Building Arglist based on Multipart/Form-data encoded data");
    wwwufm_FormatMessage(ctx->host, WWW_LOG_TEST, "POST\n");
    wwwblh_LogHeaders(ctx->host);
    wwwufm_FormatMessage(ctx->host, WWW_LOG_ETEST, "[multipart begin]\n");
    wwwppfd_ParseFormData(ctx);
    wwwufm_FormatMessage(ctx->host, WWW_LOG_ETEST, "\n[multipart end]\n");
  } else {
    WWW_TRACE(ctx, "Building Arglist based on Parsed Content from ZHV");
    int rc = wwwbgpc_GetParsedContent(ctx->host, &ctx->args, &ctx->nargs);
    // With no array or a negative count the list becomes empty, so the loops below never touch a
    // null array.
    if (ctx->args == nullptr || ctx->nargs < 0) ctx->nargs = 0;
    // A NUL would cut the value short where the procedure reads it: the
    // request is refused rather than run on a part of what was sent.
    if (rc == WWWB_ARGS_NUL) {
      wwwusfs_SetFailStatus(ctx, 400);
      wwwud_Die(ctx, "An argument's name or value holds a NUL character (%%00), which no "
                     "argument can carry.");
    }
  }
  ctx->nunique = 0;
  // The two coordinates of an image button (go.x, go.y) both come under
  // the button's name; which arguments were cut is kept with the index.
  int32_t *cut = ctx->nargs > 0 ? int_array(ctx, ctx->nargs) : nullptr;
  for (int32_t i = 0; i < ctx->nargs; ++i) {
    char *name = ctx->args[i].name;
    size_t len = name != nullptr ? strlen(name) : 0;
    // At least three characters are required so that something is left of the name: "go.x" becomes
    // "go", while ".x" stays whole. The cut is made in place, so it has to precede the hashing;
    // the flags wait in cut because the index does not exist yet.
    cut[i] = len >= 3 && name[len - 2] == '.';
    if (cut[i]) name[len - 2] = '\0';
  }
  // The index comes first, so that the request dump of a bad name below
  // does not compare every argument with every other.
  ctx->argindex = nullptr;
  if (ctx->nargs > 0) {
    wwwpargindex *x = index_of(ctx);
    for (int32_t i = 0; i < ctx->nargs; ++i) {
      // An argument that is its own group marks a new name: a, b, A has the groups 0, 1, 0 and
      // counts 2.
      ctx->nunique += x->group[i] == i;
      x->coord[i] = cut[i];
    }
  }
  if (cut != nullptr) wwwumfd_FreeDebug(ctx, cut);
  for (int32_t i = 0; i < ctx->nargs; ++i) {
    const NameValueEntry *arg = &ctx->args[i];
    if (arg->name == nullptr || arg->name[0] == '\0' || strcmp(arg->name, "\"") == 0) {
      wwwud_Die(ctx, "Incorrect or empty variable name in form. Variable value is %s",
                arg->value != nullptr ? arg->value : "");
    }
  }
  WWW_TRACE(ctx, "Arglist built, %d unique entries", ctx->nunique);
}

// Only forgets the list and frees nothing. The index goes with it, since its positions would mean
// nothing for the next list.
extern "C" void wwwpua_UnbuildArgList(wwwctx *ctx) {
  ctx->argindex = nullptr;
  ctx->nargs = 0;
  ctx->argcap = 0;
  ctx->args = nullptr;
  ctx->nunique = 0;
}

extern "C" int32_t wwwpunc_UniqueNamesCount(wwwctx *ctx) { return ctx->nunique; }

extern "C" char **wwwpun_UniqueNames(wwwctx *ctx) {
  char **names = static_cast<char **>(wwwumad_AllocDebug(
      ctx, static_cast<int32_t>(sizeof(char *)) * (ctx->nunique + 1), nullptr, 0));
  int32_t n = 0;
  if (ctx->nargs > 0) {
    const wwwpargindex *x = index_of(ctx);
    for (int32_t i = 0; i < ctx->nargs && n < ctx->nunique; ++i) {
      // Takes the spelling of the first occurrence, so "Go" followed by "go" yields "Go".
      if (x->group[i] == i) names[n++] = ctx->args[i].name;
    }
  }
  return names;
}

// True only for a group of exactly two arguments whose names were both cut. A third argument named
// go beside go.x and go.y makes it an ordinary repeated name.
extern "C" int wwwpibc_IsImageButtonClick(wwwctx *ctx, const char *name) {
  int32_t first = group_of(ctx, name);
  if (first < 0) return 0;
  const wwwpargindex *x = ctx->argindex;
  int32_t second = x->next[first];
  return second >= 0 && x->next[second] < 0 && x->coord[first] && x->coord[second] ? 1 : 0;
}

// Values "ab" and "hello" give a width of 7 and a count of 2; a name that is not in the list gives
// 2 and 0. The length is capped before the 2 is added, so the sum cannot overflow.
extern "C" void wwwpmlo_MaxLenOccurrences(wwwctx *ctx, const char *name, int32_t *width,
                                          int32_t *count) {
  size_t longest = 0;
  *count = 0;
  for (int32_t i = group_of(ctx, name); i >= 0; i = ctx->argindex->next[i]) {
    ++*count;
    size_t len = ctx->args[i].value != nullptr ? strlen(ctx->args[i].value) : 0;
    if (len > longest) longest = len;
  }
  *width = static_cast<int32_t>(longest > INT32_MAX - 2 ? INT32_MAX - 2 : longest) + 2;
}

// Walks the group twice, first to size the array and then to fill it. The entries point into the
// list rather than at copies, and a missing value becomes a literal "" that must not be written
// to.
extern "C" char **wwwpaov_ArrayOfValues(wwwctx *ctx, const char *name, int32_t *count) {
  int32_t width;
  wwwpmlo_MaxLenOccurrences(ctx, name, &width, count);
  char **values = static_cast<char **>(
      wwwumad_AllocDebug(ctx, static_cast<int32_t>(sizeof(char *)) * (*count + 1), nullptr, 0));
  int32_t n = 0;
  for (int32_t i = *count > 0 ? group_of(ctx, name) : -1; i >= 0; i = ctx->argindex->next[i]) {
    values[n++] = ctx->args[i].value != nullptr ? ctx->args[i].value : const_cast<char *>("");
  }
  return values;
}

extern "C" char *wwwpv_Values(wwwctx *ctx, const char *name, int32_t *width, int32_t *count) {
  wwwpmlo_MaxLenOccurrences(ctx, name, width, count);
  // Multiplied in 64 bits because the product can exceed an int32_t although both factors fit:
  // 70000 times 40000 is 2800000000.
  int64_t bytes = static_cast<int64_t>(*width) * *count;
  if (bytes > INT32_MAX) wwwud_Die(ctx, "Memory Allocation failure for size %d", -1);
  char *slots =
      static_cast<char *>(wwwumad_AllocDebug(ctx, static_cast<int32_t>(bytes), nullptr, 0));
  int32_t n = 0;
  for (int32_t i = *count > 0 ? group_of(ctx, name) : -1; i >= 0; i = ctx->argindex->next[i]) {
    const char *value = ctx->args[i].value != nullptr ? ctx->args[i].value : "";
    // Slot n starts at n times width, so with a width of 7 the second value begins at byte 7. The
    // width includes 2 bytes beyond the longest value, which leaves room for the terminating NUL
    // copied here.
    memcpy(slots + static_cast<size_t>(n) * *width, value, strlen(value) + 1);
    ++n;
  }
  return slots;
}
