// Helpers the name and path operations share: the bookkeeping of one public
// call (its mark flag and the discarding of its errors when the meta context
// does not record them), folding a callee's errors into the caller's group,
// the guards of name and path objects, owned text copies, and the walk over
// a name text that finds separators without splitting characters.
#ifndef MORVEX_CORE_FILE_NAMES_INTERNAL_H
#define MORVEX_CORE_FILE_NAMES_INTERNAL_H

#include "core/filenames/file_names.h"
#include "nls/text/string_cursor.h"

// Depth of the error stack of the file manager's meta context.
uint32_t lfidepth(const lfictx *ctx);
// A callee that pushed errors since depth `before` failed: its group joins
// the caller's (its mark is cleared when the caller already has one, else
// the caller takes it over).
void lfiadopt(lfictx *ctx, uint32_t before, uint8_t *mark);
// Errors a hash table pushed on the stack of meta `ht` since depth
// `before`: joined to the caller's group when the file manager's meta
// context records errors on the same stack, discarded otherwise.
void lfihtadopt(lfictx *ctx, lslmc *ht, uint32_t before, uint8_t *mark);
// The same errors dropped: the hash table's answer was not a failure here.
void lfihtdrop(lslmc *ht, uint32_t before);
// An owned copy of len bytes of text with a NUL; null after recording
// error 2 with `where`.
char *lfistrdup(lfictx *ctx, const char *text, size_t len, const char *where,
                uint8_t *mark);
// Records error 6 naming the operation.
void lfibadarg(lfictx *ctx, uint8_t *mark, const char *op);

// A new unlisted path object of the given kind over a chain of entries, or
// null (nothing recorded beyond what the allocation did).
lfipo *lfiallocpath(lfictx *ctx, lfipde *first, lfipde *last, uint32_t kind,
                    uint8_t *mark);
// A new path object of the given kind over a chain of entries; kinds other
// than LFIPO_NAME go into the path list. Null after recording the failure
// (the entries then stay the caller's).
lfipo *lfinewpath(lfictx *ctx, lfipde *first, lfipde *last, uint32_t kind,
                  uint8_t *mark);
// lfipfpo inside an operation that already keeps a mark flag; a path with
// a name cache destroys it first (error 149 when that fails).
int32_t lfifreepath(lfictx *ctx, lfipo *path, uint8_t *mark);
// lfiff with the caller's globalization record.
int32_t lfiffli(lfictx *ctx, lfipli *li, lfino *no, uint8_t *mark);
// An unbound name that names no existing file is composed again with the
// first directory of its path (none without a path), where a new file of
// that name is made: 0 / -2.
int32_t lfinewname(lfictx *ctx, lfipli *li, lfino *no, uint8_t *mark);

// The bookkeeping of one public operation: its mark flag, and at the end,
// when the meta context does not record errors, the removal of whatever the
// call left on the stack.
class lficall {
 public:
  explicit lficall(lfictx *ctx) : ctx_(ctx), before_(lfidepth(ctx)) {}
  ~lficall();
  lficall(const lficall &) = delete;
  lficall &operator=(const lficall &) = delete;
  uint8_t *mark() { return &mark_; }

 private:
  lfictx *ctx_;
  uint32_t before_;
  uint8_t mark_ = 0;
};

// Holds the guard of a name or path object for one operation.
class lfihold {
 public:
  lfihold(lfictx *ctx, sltsmx *mx);
  ~lfihold();
  lfihold(const lfihold &) = delete;
  lfihold &operator=(const lfihold &) = delete;

 private:
  sltsctx *ts_;
  sltsmx *mx_;
};

// The globalization record of one operation, released when it ends.
class lfilang {
 public:
  lfilang(lfictx *ctx, uint8_t *mark) : ctx_(ctx), mark_(mark), li_(lfilic(ctx, mark)) {}
  ~lfilang() {
    if (li_ != nullptr) lfilif(ctx_, li_, mark_);
  }
  lfilang(const lfilang &) = delete;
  lfilang &operator=(const lfilang &) = delete;
  lfipli *get() const { return li_; }

 private:
  lfictx *ctx_;
  uint8_t *mark_;
  lfipli *li_;
};

// Walks a name text character by character: plain-byte handling byte by
// byte, multi-byte handling with a cursor in the handle's character set, so
// that a separator is only ever a whole single-byte character.
class lfiscan {
 public:
  lfiscan(lfipli *li, const char *text, size_t len);
  // The next character: its offset and, when it is one of "/", "." and
  // ":", that byte (else 0). False at the end of the text.
  bool next(size_t *pos, char *sep);

 private:
  lfipli *li_;
  const char *text_;
  size_t len_;
  size_t at_ = 0;
  lxstp cur_{};
};

#endif  // MORVEX_CORE_FILE_NAMES_INTERNAL_H
