// Block transfers: a list of requests, each a single buffer or a vector of
// buffers, checked against the file and carried out synchronously with one
// read, write, scatter read or gather write.
#include <errno.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "kernel/blockfile/blockfile_internal.h"

namespace {

bool aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % SKGFR_ALIGN == 0; }

// The low 32 bits of an address, for an information word.
uint32_t address_word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Rejects the request: status 6, answer 1.
int32_t reject(skgfrsb* sb) {
  sb->skgfrsbstat = SKGFR_ST_REJECTED;
  return 1;
}

// Fails the transfer: status 3, the position forgotten, answer 1.
int32_t fail(skgfrsb* sb, skgfriov* iov) {
  sb->skgfrsbstat = SKGFR_ST_FAILED;
  iov->skgfriovpart.skgfriovpos = 0;
  return 1;
}

// Checks one buffer of a transfer; `where` is 1 for a vector's, 2 for a
// single one. A buffer of a file whose block size is not known yet is taken
// at its length.
bool buffer_ok(slerc* err, const void* buf, uint32_t len, uint32_t blksize, uint32_t where) {
  if (len == 0 || (blksize != 0 && len % blksize != 0) || len > SKGFR_MAX_TRANSFER) {
    skgfseterr(err, SKGFR_ERR_LENGTH, 0, where, len);
    return false;
  }
  if (!aligned(buf)) {
    skgfseterr(err, SKGFR_ERR_ALIGN, 0, where, address_word(buf));
    return false;
  }
  return true;
}

}  // namespace

extern "C" int32_t skgfdisp(skgfrctx* /*ctx*/, skgfrrq* rq, uint32_t op) {
  skgfrsb* sb = rq->skgfrrqsb;
  slerc scratch;
  slerc* err = sb->skgfrsberr != nullptr ? sb->skgfrsberr : &scratch;
  slseti(err);

  skgfriov* iov = rq->skgfrrqiov;
  skgfrfib* fib = iov != nullptr ? iov->skgfriovfib : nullptr;
  if (!skgfriovok(iov) || !skgfrfibok(fib)) {
    skgfseterr(err, SKGFR_ERR_BAD_RECORD, 0, 10, fib != nullptr ? fib->skgfrfibpart.skgfrfibchk : 0,
               iov != nullptr ? iov->skgfriovpart.skgfriovchk : 0);
    return reject(sb);
  }
  if (skgfrinject(fib)) {
    skgfseterr(err, SKGFR_ERR_INJECTED, 0, 2);
    sb->skgfrsbstat = SKGFR_ST_FAILED;
    return 1;
  }
  // Files are never opened for asynchronous transfers.
  if ((op & SKGFR_OP_ASYNC) != 0) {
    skgfseterr(err, SKGFR_ERR_ASYNC, 0);
    return reject(sb);
  }
  const bool reading = (op & SKGFR_OP_READ) != 0;
  if (reading == ((op & SKGFR_OP_WRITE) != 0)) {
    skgfseterr(err, SKGFR_ERR_QUERY, 0, op);
    return reject(sb);
  }

  const uint32_t blksize = fib->skgfrfibbsz;
  const uint32_t first = rq->skgfrrqblk;
  const bool vector = (op & SKGFR_OP_VECTOR) != 0;
  struct iovec pieces[SKGFR_VECTOR_MAX];
  int npieces = 0;
  int64_t bytes = 0;
  if (vector) {
    const uint32_t count = rq->skgfrrqlen;
    if (count > fib->skgfrfibvmax || count > SKGFR_VECTOR_MAX) {
      skgfseterr(err, SKGFR_ERR_VECTOR_COUNT, 0, count, fib->skgfrfibvmax);
      return reject(sb);
    }
    for (uint32_t i = 0; i < count; ++i) {
      const skgfrbd& bd = rq->skgfrrqdata.skgfrrqvec[i];
      if (!buffer_ok(err, bd.skgfrbdbuf, bd.skgfrbdlen, blksize, 1)) return reject(sb);
      pieces[i].iov_base = bd.skgfrbdbuf;
      pieces[i].iov_len = bd.skgfrbdlen;
      bytes += bd.skgfrbdlen;
    }
    npieces = static_cast<int>(count);
  } else {
    if (!buffer_ok(err, rq->skgfrrqdata.skgfrrqbuf, rq->skgfrrqlen, blksize, 2)) return reject(sb);
    bytes = rq->skgfrrqlen;
  }
  // Of a file whose block size comes from its header only block 1 is known.
  int64_t blocks = 1;
  if (blksize != 0) {
    blocks = bytes / blksize;
  } else if (first != 1) {
    skgfseterr(err, SKGFR_ERR_ALIGN, 0, 3, first);
    return reject(sb);
  }
  const int32_t total = fib->skgfrfibpart.skgfrfibtot;
  if (first < 1 || (total >= 0 && static_cast<int64_t>(first) + blocks - 1 >= total)) {
    skgfseterr(err, SKGFR_ERR_RANGE, 0, first, static_cast<uint32_t>(blocks),
               static_cast<uint32_t>(total));
    return reject(sb);
  }

  skgfriovp& part = iov->skgfriovpart;
  const int fd = part.skgfriovfd;
  const off_t offset =
      static_cast<off_t>(blksize) * (first - 1) + static_cast<off_t>(fib->skgfrfibpart.skgfrfibhdr);
  // Consecutive transfers skip the seek.
  if (part.skgfriovpos != first && lseek(fd, offset, SEEK_SET) != offset) {
    skgfseterr(err, SKGFR_ERR_SEEK, errno, first);
    return fail(sb, iov);
  }
  ssize_t n;
  do {
    if (vector) {
      n = reading ? readv(fd, pieces, npieces) : writev(fd, pieces, npieces);
    } else {
      n = reading ? read(fd, rq->skgfrrqdata.skgfrrqbuf, rq->skgfrrqlen)
                  : write(fd, rq->skgfrrqdata.skgfrrqbuf, rq->skgfrrqlen);
    }
  } while (n < 0 && errno == EINTR);
  const bool whole = blksize != 0 ? n == bytes : n > 0;
  if (!whole) {
    skgfseterr(err, SKGFR_ERR_SHORT, n < 0 ? errno : 0, first);
    return fail(sb, iov);
  }
  part.skgfriovpos = first + static_cast<uint32_t>(blocks);
  sb->skgfrsbstat = SKGFR_ST_DONE;
  return 0;
}

extern "C" int32_t skgfqio(slerc* err, skgfrctx* ctx, skgfrlnk* requests, uint32_t op) {
  slseti(err);
  int32_t failed = 0;
  for (skgfrlnk* l = requests->skgfrlnknxt; l != requests;) {
    skgfrlnk* next = l->skgfrlnknxt;
    // The link is the request's first member.
    skgfrrq* rq = reinterpret_cast<skgfrrq*>(l);
    skgfrsb* sb = rq->skgfrrqsb;
    uint32_t start = 0;
    if (sb->skgfrsbelap != nullptr) {
      slerc clock;
      start = slgcs(&clock);
    }
    failed |= skgfdisp(ctx, rq, op);
    if (sb->skgfrsbelap != nullptr) {
      slerc clock;
      *sb->skgfrsbelap = skgfelapsed(start, slgcs(&clock));
    }
    l = next;
  }
  return failed;
}

extern "C" int32_t skgfask(slerc* err, skgfrctx* /*ctx*/, skgfriov* iov, uint32_t query) {
  slseti(err);
  if (!skgfriovvalid(err, iov, 6)) return 3;
  switch (query) {
    case 2:
    case 4:
      if (iov->skgfriovasync == 0) skgfseterr(err, SKGFR_ERR_ASYNC_QUERY, 0);
      return 2;
    case 1:
    case 3:
      // A raw device gains from coalesced buffers; files take vectors.
      return S_ISCHR(iov->skgfriovfib->skgfrfibpart.skgfrfibmode) ? 3 : 1;
    default:
      skgfseterr(err, SKGFR_ERR_QUERY, 0, query);
      return 3;
  }
}
