// Starting the media-management interface: once per process, with its trace
// in "sbtio.log" below the host's "user_dump_dest", and the identity of the
// database whose pieces it stores.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "kernel/seqdev/seqdev_internal.h"

namespace {

// The leading slash lets the name be appended straight to the directory. It has ten characters,
// and sizeof counts eleven with the terminator.
constexpr char kTraceFile[] = "/sbtio.log";

// The interface's trace path from "user_dump_dest", expanded, with the
// trace file created if missing. 1 when there is one, 0 when the host has
// no such parameter, -1 (with the record filled) when it cannot be expanded.
int trace_path(slerc* err, skgfqctx* ctx) {
  const skgcb& cb = ctx->skgfqcb;
  ctx->skgfqtrace[0] = '\0';
  if (cb.trace_skgcb == nullptr || cb.getparam_skgcb == nullptr) return 0;
  size_t len = 0;
  const char* value = nullptr;
  if (cb.getparam_skgcb(ctx->skgfqgctx, "user_dump_dest", 0, &len, &value, nullptr, nullptr) == 0 ||
      value == nullptr || len == 0) {
    return 0;
  }
  // Room is kept for the file name behind the directory.
  slerc expand;
  size_t dirlen = 0;
  // The limit keeps ten bytes free, while the copy below writes eleven. This relies on the
  // directory's terminator being counted within the limit, as the name then starts on top of it.
  sltln(&expand, value, len, ctx->skgfqtrace, sizeof ctx->skgfqtrace - (sizeof kTraceFile - 1),
        &dirlen);
  if (expand.slercoer != 0) {
    ctx->skgfqtrace[0] = '\0';
    skgfseterr(err, SKGFQ_ERR_TRACE_PATH, expand.slercerrno,
               static_cast<uint32_t>(expand.slercoer));
    return -1;
  }
  memcpy(ctx->skgfqtrace + dirlen, kTraceFile, sizeof kTraceFile);
  // Opening for append without truncation keeps messages already in the file. A failed open is
  // ignored, and the path is still handed to the interface.
  const int fd = skgfopenmode(ctx->skgfqtrace, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd >= 0) close(fd);
  return 1;
}

}  // namespace

void skgfqhint(skgfqctx* ctx) {
  if ((ctx->skgfqflags & SKGFQ_HINTED) != 0 || ctx->skgfqcb.trace_skgcb == nullptr) return;
  ctx->skgfqcb.trace_skgcb(ctx->skgfqgctx, "SKGFQ OSD: Look for SBT Trace messages in file %s\n",
                           ctx->skgfqtrace);
  // Set only once the hint has been written, so a call made without a trace callback does not use
  // it up.
  ctx->skgfqflags |= SKGFQ_HINTED;
}

// The ready flag is set as the last step, so a call that fails anywhere before it leaves the next
// call to start again from the trace path.
extern "C" int32_t skgfqsbi(slerc* err, skgfqctx* ctx) {
  slseti(err);
  if ((ctx->skgfqflags & SKGFQ_SBT_READY) != 0) return 0;

  // Two entries are enough: the optional trace path and the end mark, which goes to index 0 or 1.
  sbtinitent input[2];
  memset(input, 0, sizeof input);
  int n = 0;
  const int traced = trace_path(err, ctx);
  if (traced < 0) return 1;
  if (traced > 0) {
    input[n].sbtinittype = SBT_INIT_TRACE;
    // Points into the context, not to a local buffer, so the path outlives this call.
    input[n].sbtinitval.sbtinittrace = ctx->skgfqtrace;
    ++n;
  }
  input[n].sbtinittype = SBT_LIST_END;

  sbterr ie = {0, 0};
  const sbtinitent* answer = nullptr;
  if (sbtinit(&ie, input, &answer) != 0) {
    skgfqhint(ctx);
    skgfseterr(err, SKGFQ_ERR_INIT, ie.sbtererrno, static_cast<uint32_t>(ie.sbtercode));
    return 1;
  }

  for (const sbtinitent* e = answer; e != nullptr && e->sbtinittype != SBT_LIST_END; ++e) {
    switch (e->sbtinittype) {
      case SBT_INIT_API_VERSION: {
        const unsigned long v = e->sbtinitval.sbtinitversion;
        snprintf(ctx->skgfqapiver, sizeof ctx->skgfqapiver, "API Version %lu.%lu", (v >> 8) & 0xff,
                 v & 0xff);
        break;
      }
      case SBT_INIT_MMS_VERSION: {
        const unsigned long v = e->sbtinitval.sbtinitversion;
        snprintf(ctx->skgfqmmsver, sizeof ctx->skgfqmmsver, "MMS Version %lu.%lu.%lu.%lu",
                 (v >> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
        break;
      }
      case SBT_INIT_SIGNAL:
        // The refusal is already in err, so it is passed on as it stands.
        if (skgfqsetsig(err, ctx, e->sbtinitval.sbtinitsignal.sbtinitsig,
                        e->sbtinitval.sbtinitsignal.sbtinithandler) != 0) {
          return 1;
        }
        break;
      default:
        break;
    }
  }
  ctx->skgfqflags |= SKGFQ_SBT_READY;
  return 0;
}

// The identity is filled only when both parameters are found. Otherwise the count stays unset and
// a later call asks again; once filled, it is not looked up anew. The host's pointers are stored
// without copying the texts, so these must stay valid as long as the identity is used.
extern "C" void skgfqbkoini(slerc* err, skgfqctx* ctx) {
  slseti(err);
  sbtobject& obj = ctx->skgfqobject;
  const auto getparam = ctx->skgfqcb.getparam_skgcb;
  if (obj.sbtobjcount != SBT_OBJECT_UNSET || getparam == nullptr) return;
  const char* name = nullptr;
  const char* domain = nullptr;
  size_t namelen = 0;
  size_t domainlen = 0;
  if (getparam(ctx->skgfqgctx, "db_name", 0, &namelen, &name, nullptr, nullptr) != 0 &&
      getparam(ctx->skgfqgctx, "db_domain", 0, &domainlen, &domain, nullptr, nullptr) != 0) {
    obj.sbtobjcount = 2;
    obj.sbtobjpair[0].sbtobjvalue = name;
    obj.sbtobjpair[0].sbtobjmax = 64;
    obj.sbtobjpair[1].sbtobjvalue = domain;
    obj.sbtobjpair[1].sbtobjmax = 32;
  }
}
