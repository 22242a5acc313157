/* A program built outside the tree against an installed libmorvex. It
 * prints, one "key=value" line each, the installation home the library
 * settled on, the status of booting the language data from it, the name of
 * a language that only the data files hold (the built-in fallback knows
 * American alone) and one message text read from the home's message files.
 * The install test judges the lines.
 *
 * The public header comes from the installed include directory: the area a
 * caller allocates has its fixed size there too. The entry points used are
 * not public ones, so they are declared here, and the records they fill are
 * handed over as storage larger and more strictly aligned than any of them. */
#include <morvex/cursor.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

_Static_assert(sizeof(cda_def) == 64, "a cursor data area is 64 bytes for every caller");

typedef struct record_storage {
  _Alignas(max_align_t) unsigned char bytes[16384];
} record_storage;

const char *sslhome(void *err, size_t *len);
void **lxlinit(const void *cbk, int shared, uint32_t *status);
void lxinitc(void *ctx, void **table, const void *cbk, int shared);
void *lxhlntoid(const char *text, size_t len, void *handle, void *ctx);
char *lxhlinfo(const void *handle, int item, char *buf, size_t size, void *ctx);
void *lmsaip(void *msgs, const char *product, const char *facility, uint32_t ignored,
             const void *lang, void *ctx, uint32_t *cachesz);
const char *lmsagbf(void *msgs, uint32_t number, char *dst, size_t dstlen);
void lmsatrm(void *msgs);

/* The item of a handle that names its language. */
enum { LANGUAGE_NAME_ITEM = 60 };

static record_storage ctx, handle;

/* The language of a language text, as the handle built from it names it. */
static void print_language(const char *text) {
  char name[64] = "";
  if (lxhlntoid(text, strlen(text), &handle, &ctx) != NULL) {
    lxhlinfo(&handle, LANGUAGE_NAME_ITEM, name, sizeof name, &ctx);
  }
  printf("language=%s\n", name);
}

int main(void) {
  size_t len = 0;
  const char *home = sslhome(NULL, &len);
  printf("home=%s\n", home != NULL ? home : "");

  uint32_t status = 99;
  void **table = lxlinit(NULL, 1, &status);
  printf("boot=%u\n", (unsigned)status);
  if (table == NULL) return 1;
  lxinitc(&ctx, NULL, NULL, 0);
  print_language("GERMAN_GERMANY.WE8ISO8859P1");

  /* Message 30 of the error manager, in American. */
  static record_storage msgs;
  uint32_t cachesz = 0;
  const char *american = "AMERICAN_AMERICA.US7ASCII";
  if (lxhlntoid(american, strlen(american), &handle, &ctx) == NULL) return 1;
  lmsaip(&msgs, "DADOZID", "LEM", 0, &handle, &ctx, &cachesz);
  printf("message=%s\n", lmsagbf(&msgs, 30, NULL, 0));
  lmsatrm(&msgs);
  return 0;
}
