/* A first program of the handle call interface: log on, create a table,
 * insert rows (their values written into the statement text: the interface
 * has no call that binds a value), query them back through defines,
 * commit, and show what an error looks like.
 *
 *   handle_example [user [password [connect]]]
 *
 * The defaults log on as scott/tiger to the local database (an empty
 * connect string). Exits 0 when every step went as expected. */
#include <morvex/handle.h>
#include <stdio.h>
#include <string.h>

static kpdErr *err;

/* Prints the error behind a failed call and says whether the call failed. */
static int failed(int32_t rc, const char *what) {
  if (rc == MORVEX_SUCCESS || rc == MORVEX_SUCCESS_WITH_INFO) return 0;
  int32_t number = 0;
  char text[512] = "";
  if (rc == MORVEX_ERROR || rc == MORVEX_NO_DATA)
    kpugdr((kpdGH *)err, 1, NULL, &number, text, sizeof text, MORVEX_HTYPE_ERROR);
  fprintf(stderr, "%s: result %d, error %d: %s\n", what, (int)rc, (int)number, text);
  return 1;
}

/* Prepares and executes one statement that is no query. */
static int32_t run(kpdSvc *svc, kpdStm *stm, const char *sql) {
  int32_t rc = kpureq(stm, err, sql, (uint32_t)strlen(sql), 1, 0);
  if (rc == MORVEX_SUCCESS) rc = kpuexec(svc, stm, err, 1, 0, NULL, NULL, 0);
  return rc;
}

int main(int argc, char **argv) {
  const char *user = argc > 1 ? argv[1] : "scott";
  const char *password = argc > 2 ? argv[2] : "tiger";
  const char *connect = argc > 3 ? argv[3] : "";

  kpdEnv *env = NULL;
  if (kpuinit(&env, 0, 0, NULL, 0) != MORVEX_SUCCESS) {
    fprintf(stderr, "no environment\n");
    return 1;
  }
  kpdGH *h = NULL;
  if (kpughndl((kpdGH *)env, &h, MORVEX_HTYPE_ERROR, 0, NULL) != MORVEX_SUCCESS) return 1;
  err = (kpdErr *)h;

  kpdSvc *svc = NULL;
  if (failed(kpulon(env, err, &svc, user, (uint32_t)strlen(user), password,
                    (uint32_t)strlen(password), connect, (uint32_t)strlen(connect)),
             "logon"))
    return 1;
  printf("logged on as %s\n", user);

  if (kpughndl((kpdGH *)env, &h, MORVEX_HTYPE_STMT, 0, NULL) != MORVEX_SUCCESS) return 1;
  kpdStm *stm = (kpdStm *)h;

  /* A table of its own; one left by an earlier run goes first (its error,
   * when there is none, is of no interest). */
  run(svc, stm, "DROP TABLE handle_example");
  if (failed(run(svc, stm, "CREATE TABLE handle_example (id NUMBER, name VARCHAR2(20))"),
             "create"))
    return 1;

  /* The handle interface has no call that binds a value to a placeholder:
   * the values are literals in the statement text (the cursor example binds
   * its values). */
  static const char *const inserts[] = {
      "INSERT INTO handle_example VALUES (1, 'one')",
      "INSERT INTO handle_example VALUES (2, 'two')",
      "INSERT INTO handle_example VALUES (3, NULL)",
  };
  for (size_t i = 0; i < sizeof inserts / sizeof inserts[0]; ++i)
    if (failed(run(svc, stm, inserts[i]), "insert")) return 1;
  if (failed(kputxcmt(svc, err, 0), "commit")) return 1;
  printf("inserted and committed 3 rows\n");

  /* The query: the first execute describes the select list, the defines
   * say where each column goes, and each fetch fills them for one row. */
  const char *query = "SELECT id, name FROM handle_example ORDER BY id";
  if (failed(kpureq(stm, err, query, (uint32_t)strlen(query), 1, 0), "prepare")) return 1;
  if (failed(kpuexec(svc, stm, err, 0, 0, NULL, NULL, 0), "execute")) return 1;
  int32_t id = 0;
  char name[21];
  int16_t id_ind = 0, name_ind = 0;
  uint16_t name_len = 0;
  kpdDfn *d1 = NULL, *d2 = NULL;
  if (failed(kpudfn(stm, &d1, err, 1, &id, sizeof id, MORVEX_TYPE_INTEGER, &id_ind, NULL, NULL, 0),
             "define 1") ||
      failed(kpudfn(stm, &d2, err, 2, name, sizeof name - 1, MORVEX_TYPE_VARCHAR2, &name_ind,
                    &name_len, NULL, 0),
             "define 2"))
    return 1;
  int rows = 0;
  int32_t rc;
  while ((rc = kpufch(stm, err, 1, 0, 0)) == MORVEX_SUCCESS) {
    name[name_len] = '\0';
    printf("row: %d %s\n", (int)id, name_ind == -1 ? "(null)" : name);
    ++rows;
  }
  if (rc != MORVEX_NO_DATA && failed(rc, "fetch")) return 1;
  printf("fetched %d rows\n", rows);

  /* An error: a table that does not exist. The call fails with
   * MORVEX_ERROR and the error handle holds the server's number and text. */
  rc = run(svc, stm, "INSERT INTO no_such_table VALUES (1)");
  int32_t number = 0;
  char text[512] = "";
  if (rc != MORVEX_ERROR ||
      kpugdr((kpdGH *)err, 1, NULL, &number, text, sizeof text, MORVEX_HTYPE_ERROR) != MORVEX_SUCCESS) {
    fprintf(stderr, "the bad query did not fail as expected (%d)\n", (int)rc);
    return 1;
  }
  printf("expected error %d: %s\n", (int)number, text);

  run(svc, stm, "DROP TABLE handle_example");
  if (failed(kpuloff(svc, err, 0, 0), "logoff")) return 1;
  kpufhndl((kpdGH *)env, MORVEX_HTYPE_ENV);
  return rows == 3 ? 0 : 1;
}
