/* A program built outside the tree against an installed libmorvex that
 * includes nothing of it but <morvex/handle.h>. On handles it sets up
 * itself it attaches a server and begins a session, makes a table, reads a
 * query's select list (names, types, sizes, precision and scale), fetches
 * a DATE in its 7-byte form and reads and writes a CLOB through its
 * locator, commits, describes the table by name, and ends the session and
 * the connection. Each step prints "key=value" lines, which the install
 * test compares with handle_session.expected; a step that fails prints its
 * error and ends the program with status 1.
 *
 *   handle_session [connect]
 *
 * The connect string defaults to the local database (empty), which the
 * library starts from TUMBIX_HOME. */
#include <morvex/handle.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static kpdEnv *env;
static kpdErr *err;

/* The error number in the error handle. */
static int32_t last_error(void) {
  int32_t number = 0;
  kpugdr((kpdGH *)err, 1, NULL, &number, NULL, 0, MORVEX_HTYPE_ERROR);
  return number;
}

/* Ends the program when a call did not succeed, saying which and why. */
static void check(int32_t rc, const char *what) {
  if (rc == MORVEX_SUCCESS || rc == MORVEX_SUCCESS_WITH_INFO) return;
  int32_t number = 0;
  char text[512] = "";
  if (rc == MORVEX_ERROR || rc == MORVEX_NO_DATA)
    kpugdr((kpdGH *)err, 1, NULL, &number, text, sizeof text, MORVEX_HTYPE_ERROR);
  printf("failed=%s: result %d, error %d: %s\n", what, (int)rc, (int)number, text);
  exit(1);
}

/* A new handle of the type under the environment. */
static kpdGH *handle(uint32_t type) {
  kpdGH *h = NULL;
  if (kpughndl((kpdGH *)env, &h, type, 0, NULL) != MORVEX_SUCCESS) {
    printf("failed=handle of type %u\n", (unsigned)type);
    exit(1);
  }
  return h;
}

/* Prepares and executes a statement that is no query. */
static int32_t run(kpdSvc *svc, kpdStm *stm, const char *sql) {
  int32_t rc = kpureq(stm, err, sql, (uint32_t)strlen(sql), 1, 0);
  if (rc == MORVEX_SUCCESS) rc = kpuexec(svc, stm, err, 1, 0, NULL, NULL, 0);
  return rc;
}

/* One property of a describe node: an integer of the width the header
 * gives it, widened. */
static long attr_u8(void *prm, uint32_t attr) {
  uint8_t v = 0;
  check(kpugattr(prm, MORVEX_DTYPE_PARAM, &v, NULL, attr, err), "describe attribute");
  return v;
}
static long attr_s8(void *prm, uint32_t attr) {
  int8_t v = 0;
  check(kpugattr(prm, MORVEX_DTYPE_PARAM, &v, NULL, attr, err), "describe attribute");
  return v;
}
static long attr_u16(void *prm, uint32_t attr) {
  uint16_t v = 0;
  check(kpugattr(prm, MORVEX_DTYPE_PARAM, &v, NULL, attr, err), "describe attribute");
  return v;
}

/* Prints a node's name as "<key>=<position> <name>" and the rest of the
 * line. */
static void print_name(const char *key, uint32_t pos, void *prm) {
  const char *name = NULL;
  uint32_t len = 0;
  check(kpugattr(prm, MORVEX_DTYPE_PARAM, &name, &len, MORVEX_ATTR_NAME, err), "column name");
  printf("%s=%u %.*s", key, (unsigned)pos, (int)len, name != NULL ? name : "");
}

/* Reads a CLOB whole into text (room bytes, terminated). */
static void read_clob(kpdSvc *svc, kollloc *loc, char *text, uint32_t room) {
  uint32_t amount = room - 1;
  check(kpulfrd(svc, err, loc, &amount, 1, text, room - 1, NULL, NULL, 0, 0), "LOB read");
  text[amount] = '\0';
}

int main(int argc, char **argv) {
  const char *connect = argc > 1 ? argv[1] : "";
  int32_t rc;

  if (kpuinit(&env, 0, 0, NULL, 0) != MORVEX_SUCCESS) {
    printf("failed=environment\n");
    return 1;
  }
  err = (kpdErr *)handle(MORVEX_HTYPE_ERROR);

  /* The session, handle by handle. */
  kpdSrv *srv = (kpdSrv *)handle(MORVEX_HTYPE_SERVER);
  kpdUsr *usr = (kpdUsr *)handle(MORVEX_HTYPE_SESSION);
  kpdSvc *svc = (kpdSvc *)handle(MORVEX_HTYPE_SVCCTX);
  check(kpuatch(srv, err, connect, (int32_t)strlen(connect), 0, NULL, NULL), "attach");
  uint8_t attached = 0;
  check(kpugattr(srv, MORVEX_HTYPE_SERVER, &attached, NULL, MORVEX_ATTR_SERVER_STATUS, err), "status");
  printf("attached=%u\n", (unsigned)attached);
  check(kpusattr(svc, MORVEX_HTYPE_SVCCTX, srv, 0, MORVEX_ATTR_SERVER, err), "server of the service context");
  char user[] = "scott", password[] = "tiger";
  check(kpusattr(usr, MORVEX_HTYPE_SESSION, user, (uint32_t)strlen(user), MORVEX_ATTR_USERNAME, err), "user name");
  check(kpusattr(usr, MORVEX_HTYPE_SESSION, password, (uint32_t)strlen(password), MORVEX_ATTR_PASSWORD, err),
        "password");
  check(kpuauth(svc, err, usr, MORVEX_CRED_RDBMS, MORVEX_AUTH_DEFAULT, 0), "session begin");
  check(kpusattr(svc, MORVEX_HTYPE_SVCCTX, usr, 0, MORVEX_ATTR_SESSION, err), "session of the service context");
  printf("session=begun\n");

  /* A begun session's user name cannot change. */
  char other[] = "demo";
  rc = kpusattr(usr, MORVEX_HTYPE_SESSION, other, 4, MORVEX_ATTR_USERNAME, err);
  printf("rename=%d %d\n", (int)rc, (int)last_error());

  /* The table: values as literals in the statement text. */
  kpdStm *stm = (kpdStm *)handle(MORVEX_HTYPE_STMT);
  run(svc, stm, "DROP TABLE handle_session");
  check(run(svc, stm,
            "CREATE TABLE handle_session (id NUMBER(6,2), name VARCHAR2(20) NOT NULL, born DATE, note CLOB)"),
        "create");
  check(run(svc, stm, "INSERT INTO handle_session VALUES (1.5, 'one', '2024-02-29 13:45:07', 'hello')"),
        "insert 1");
  check(run(svc, stm, "INSERT INTO handle_session VALUES (2, 'two', NULL, NULL)"), "insert 2");
  check(kputxcmt(svc, err, 0), "commit");

  /* The select list, described by the first execute. */
  const char *query = "SELECT id, name, born, note FROM handle_session ORDER BY id";
  check(kpureq(stm, err, query, (uint32_t)strlen(query), 1, 0), "prepare");
  check(kpuexec(svc, stm, err, 0, 0, NULL, NULL, 0), "execute");
  uint32_t columns = 0;
  check(kpugattr(stm, MORVEX_HTYPE_STMT, &columns, NULL, MORVEX_ATTR_PARAM_COUNT, err), "column count");
  printf("columns=%u\n", (unsigned)columns);
  for (uint32_t pos = 1; pos <= columns; ++pos) {
    void *col = NULL;
    check(kpugparm(stm, MORVEX_HTYPE_STMT, err, &col, pos), "column");
    print_name("column", pos, col);
    printf(" type=%ld size=%ld precision=%ld scale=%ld null=%ld\n", attr_u16(col, MORVEX_ATTR_DATA_TYPE),
           attr_u16(col, MORVEX_ATTR_DATA_SIZE), attr_u16(col, MORVEX_ATTR_PRECISION),
           attr_s8(col, MORVEX_ATTR_SCALE), attr_u8(col, MORVEX_ATTR_IS_NULL));
    check(kpufdesc(col, MORVEX_DTYPE_PARAM), "free the column's descriptor");
  }
  void *none = NULL;
  rc = kpugparm(stm, MORVEX_HTYPE_STMT, err, &none, columns + 1);
  printf("column_past_end=%d %d\n", (int)rc, (int)last_error());

  /* The rows: a number and a name as text, the date as it is kept, the
   * CLOB's locator. */
  char id[16], name[24];
  uint8_t born[MORVEX_DATE_SIZE];
  void *note = NULL;
  int16_t born_ind = 0, note_ind = 0;
  uint16_t born_rcode = 0;
  check(kpugdesc((kpdGH *)env, &note, MORVEX_DTYPE_LOB, 0, NULL), "LOB locator");
  kpdDfn *d1 = NULL, *d2 = NULL, *d3 = NULL, *d4 = NULL;
  check(kpudfn(stm, &d1, err, 1, id, sizeof id, MORVEX_TYPE_STRING, NULL, NULL, NULL, 0), "define 1");
  check(kpudfn(stm, &d2, err, 2, name, sizeof name, MORVEX_TYPE_STRING, NULL, NULL, NULL, 0), "define 2");
  check(kpudfn(stm, &d3, err, 3, born, sizeof born, MORVEX_TYPE_DATE, &born_ind, NULL, &born_rcode, 0),
        "define 3");
  check(kpudfn(stm, &d4, err, 4, &note, 0, MORVEX_TYPE_CLOB, &note_ind, NULL, NULL, 0), "define 4");
  int rows = 0;
  while ((rc = kpufch(stm, err, 1, 0, 0)) == MORVEX_SUCCESS) {
    ++rows;
    printf("row=%s %s", id, name);
    if (born_ind == -1) {
      printf(" born=null(%u)", (unsigned)born_rcode);
    } else {
      const int year = (born[MORVEX_DATE_CENTURY] - MORVEX_DATE_BIAS) * 100 + (born[MORVEX_DATE_YEAR] - MORVEX_DATE_BIAS);
      printf(" born=%04d-%02d-%02d %02d:%02d:%02d", year, born[MORVEX_DATE_MONTH], born[MORVEX_DATE_DAY],
             born[MORVEX_DATE_HOUR] - MORVEX_TIME_BIAS, born[MORVEX_DATE_MINUTE] - MORVEX_TIME_BIAS,
             born[MORVEX_DATE_SECOND] - MORVEX_TIME_BIAS);
    }
    if (note_ind == -1) {
      printf(" note=null\n");
      continue;
    }
    /* The CLOB through its locator: its length, its text, a write at its
     * end and the text again. */
    kollloc *loc = (kollloc *)note;
    uint32_t length = 0;
    char text[64];
    check(kpulfln(svc, err, loc, &length), "LOB length");
    read_clob(svc, loc, text, sizeof text);
    printf(" note_length=%u note=%s", (unsigned)length, text);
    char more[] = ", world";
    uint32_t amount = (uint32_t)strlen(more);
    check(kpulfwr(svc, err, loc, &amount, length + 1, more, amount, MORVEX_ONE_PIECE, NULL, NULL, 0, 0),
          "LOB write");
    check(kpulfln(svc, err, loc, &length), "LOB length");
    read_clob(svc, loc, text, sizeof text);
    printf(" written=%u note_length=%u note=%s\n", (unsigned)amount, (unsigned)length, text);
  }
  if (rc != MORVEX_NO_DATA) check(rc, "fetch");
  printf("rows=%d\n", rows);
  check(kputxcmt(svc, err, 0), "commit");

  /* What the commit kept, read as plain text by another statement. */
  kpdStm *again = (kpdStm *)handle(MORVEX_HTYPE_STMT);
  const char *kept_query = "SELECT note || '' FROM handle_session WHERE id = 1.5";
  char kept[64] = "";
  kpdDfn *k1 = NULL;
  check(kpureq(again, err, kept_query, (uint32_t)strlen(kept_query), 1, 0), "prepare");
  check(kpudfn(again, &k1, err, 1, kept, sizeof kept, MORVEX_TYPE_STRING, NULL, NULL, NULL, 0), "define");
  check(kpuexec(svc, again, err, 1, 0, NULL, NULL, 0), "execute");
  printf("kept=%s\n", kept);

  /* The table by name: its column list from position 1. */
  {
    kpdDsc *dsc = (kpdDsc *)handle(MORVEX_HTYPE_DESCRIBE);
    const char *table = "HANDLE_SESSION";
    check(kpudsany(svc, table, (uint32_t)strlen(table), 0, dsc, err, MORVEX_OTYPE_NAME, MORVEX_PTYPE_TABLE),
          "describe by name");
    void *root = NULL, *list = NULL;
    check(kpugattr(dsc, MORVEX_HTYPE_DESCRIBE, &root, NULL, MORVEX_ATTR_PARAM, err), "describe root");
    printf("described=%ld columns=%ld\n", attr_u8(root, MORVEX_ATTR_PTYPE), attr_u16(root, MORVEX_ATTR_NUM_COLS));
    check(kpugattr(root, MORVEX_DTYPE_PARAM, &list, NULL, MORVEX_ATTR_LIST_COLUMNS, err), "column list");
    const long count = attr_u16(list, MORVEX_ATTR_NUM_PARAMS);
    for (uint32_t pos = 1; pos <= (uint32_t)count; ++pos) {
      void *col = NULL;
      check(kpugparm(list, MORVEX_DTYPE_PARAM, err, &col, pos), "table column");
      print_name("table_column", pos, col);
      printf(" type=%ld precision=%ld scale=%ld null=%ld\n", attr_u16(col, MORVEX_ATTR_DATA_TYPE),
             attr_u8(col, MORVEX_ATTR_PRECISION), attr_s8(col, MORVEX_ATTR_SCALE), attr_u8(col, MORVEX_ATTR_IS_NULL));
    }
  }

  /* An error as a caller meets it. */
  rc = run(svc, stm, "INSERT INTO no_such_table VALUES (1)");
  printf("missing_table=%d %d\n", (int)rc, (int)last_error());

  /* The end: the table goes, the session ends, the connection closes. */
  check(run(svc, stm, "DROP TABLE handle_session"), "drop");
  check(kputac(svc, err, usr, 0, 0), "session end");
  check(kpudtch(srv, err, 0, 0), "detach");
  check(kpugattr(srv, MORVEX_HTYPE_SERVER, &attached, NULL, MORVEX_ATTR_SERVER_STATUS, err), "status");
  printf("ended=%u\n", (unsigned)attached);
  check(kpufdesc(note, MORVEX_DTYPE_LOB), "free the locator");
  check(kpufhndl((kpdGH *)env, MORVEX_HTYPE_ENV), "free the environment");
  return 0;
}
