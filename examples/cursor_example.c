/* A first program of the cursor call interface: log on, create a table,
 * insert rows with values bound to placeholders, query them back through
 * defines, commit, and show what an error looks like.
 *
 *   cursor_example [user [password [connect]]]
 *
 * The defaults log on as scott/tiger to the local database (an empty
 * connect string). Exits 0 when every step went as expected. */
#include <morvex/cursor.h>
#include <stdio.h>
#include <string.h>

static Lda_Def lda;

/* Prints the error of a failed call (its number is in the area's rc) and
 * says whether the call failed. */
static int failed(int rc, const Cda_Def *area, const char *what) {
  if (rc == 0) return 0;
  char text[512];
  oerhms(&lda, (int16_t)area->rc, text, (int32_t)sizeof text);
  fprintf(stderr, "%s: returned %d, error %u: %s\n", what, rc, (unsigned)area->rc, text);
  return 1;
}

/* Parses and executes one statement without placeholders. */
static int run(Cda_Def *cda, const char *sql) {
  int rc = oparse(cda, sql, -1, 0, 2);
  if (rc == 0) rc = oexec(cda);
  return rc;
}

int main(int argc, char **argv) {
  const char *user = argc > 1 ? argv[1] : "scott";
  const char *password = argc > 2 ? argv[2] : "tiger";
  const char *connect = argc > 3 ? argv[3] : "";

  static uint8_t hda[MORVEX_HDA_SIZE]; /* zeroed, as the first logon wants */
  if (failed(olog(&lda, hda, user, -1, password, -1, connect, -1, 0), &lda, "logon")) return 1;
  printf("logged on as %s\n", user);

  Cda_Def cda;
  if (failed(oopen(&cda, &lda, NULL, -1, -1, NULL, -1), &lda, "open")) return 1;

  /* A table of its own; one left by an earlier run goes first (its error,
   * when there is none, is of no interest). */
  run(&cda, "DROP TABLE cursor_example");
  if (failed(run(&cda, "CREATE TABLE cursor_example (id NUMBER, name VARCHAR2(20))"), &cda,
             "create"))
    return 1;

  /* The insert is parsed once; the placeholders are bound by name to the
   * program's variables, which are read at each execute. An indicator of
   * -1 sends a null. */
  int32_t id = 0;
  char name[21] = "";
  int16_t name_ind = 0;
  if (failed(oparse(&cda, "INSERT INTO cursor_example VALUES (:id, :name)", -1, 0, 2), &cda,
             "parse insert") ||
      failed(obndrv(&cda, ":id", -1, (uint8_t *)&id, (int32_t)sizeof id, CDA_TYPE_INTEGER, -1, NULL,
                    NULL, -1, -1),
             &cda, "bind :id") ||
      failed(obndrv(&cda, ":name", -1, (uint8_t *)name, -1, CDA_TYPE_STRING, -1, &name_ind, NULL,
                    -1, -1),
             &cda, "bind :name"))
    return 1;
  static const char *const names[] = {"one", "two", NULL};
  for (int i = 0; i < 3; ++i) {
    id = i + 1;
    name_ind = names[i] != NULL ? 0 : -1;
    snprintf(name, sizeof name, "%s", names[i] != NULL ? names[i] : "");
    if (failed(oexec(&cda), &cda, "insert")) return 1;
  }
  if (failed(ocom(&lda), &lda, "commit")) return 1;
  printf("inserted and committed 3 rows\n");

  /* The query: each define says where a column goes; the indicator is -1
   * for a null, the returned length and code tell what was delivered. */
  uint16_t name_len = 0, name_rc = 0;
  if (failed(oparse(&cda, "SELECT id, name FROM cursor_example ORDER BY id", -1, 0, 2), &cda,
             "parse query") ||
      failed(odefin(&cda, 1, (uint8_t *)&id, (int32_t)sizeof id, CDA_TYPE_INTEGER, -1, NULL, NULL,
                    -1, -1, NULL, NULL),
             &cda, "define 1") ||
      failed(odefin(&cda, 2, (uint8_t *)name, (int32_t)sizeof name, CDA_TYPE_STRING, -1, &name_ind,
                    NULL, -1, -1, &name_len, &name_rc),
             &cda, "define 2") ||
      failed(oexec(&cda), &cda, "execute query"))
    return 1;
  int rows = 0;
  int rc;
  while ((rc = ofetch(&cda)) == 0) {
    printf("row: %d %s\n", (int)id, name_ind == -1 ? "(null)" : name);
    ++rows;
  }
  /* The end of the rows: the code 4, with 1403 in rc. */
  if (rc != CDA_RET_NO_DATA || cda.rc != CDA_ERR_NO_DATA) {
    failed(rc, &cda, "fetch");
    return 1;
  }
  printf("fetched %d rows\n", rows);

  /* An error: a table that does not exist. The call returns the negated
   * error number and leaves the number itself in rc. */
  rc = run(&cda, "INSERT INTO no_such_table VALUES (1)");
  if (rc >= 0 || cda.rc == 0) {
    fprintf(stderr, "the bad insert did not fail as expected (%d)\n", rc);
    return 1;
  }
  char text[512];
  oerhms(&lda, (int16_t)cda.rc, text, (int32_t)sizeof text);
  printf("expected error %u (returned %d): %s\n", (unsigned)cda.rc, rc, text);

  run(&cda, "DROP TABLE cursor_example");
  if (failed(oclose(&cda), &cda, "close") || failed(ologof(&lda), &lda, "logoff")) return 1;
  return rows == 3 ? 0 : 1;
}
