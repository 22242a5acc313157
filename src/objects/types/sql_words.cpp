// The SQL vocabulary that decides whether a name may serve as an
// identifier: 511 words and tokens, upper case and compared byte for byte,
// in ascending byte order so that a lookup is a binary search.
#include "objects/types/sql_words.h"

#include <string.h>

namespace {

// Flags of an entry.
constexpr uint32_t K = KOXQ_KEYWORD;    // a keyword that may still be an identifier
constexpr uint32_t R = KOXQ_RESERVED;   // a reserved word or token
// The keyword bit is set as well, giving 0x9, so a test of KOXQ_KEYWORD alone would take
// COLUMN_VALUE for a usable identifier; the pseudo bit has to be looked at too.
constexpr uint32_t P = KOXQ_KEYWORD | KOXQ_PSEUDO;  // a pseudo-column name

// An entry. A long word may be written as adjacent literals; the compiler
// joins them, so the entry holds one word.
#define W(text, flags) {text, sizeof(text) - 1, flags}
// The length is sizeof less the closing zero byte, so it follows the text: SPECIFICATION gives
// sizeof 14 and length 13. A new word must go in at its place in byte order, or the binary search
// can miss it or its neighbours. The underscore sorts after the capital letters, so
// SESSIONS_PER_USER stands before SESSION_CACHED_CURSORS, and the runs of blanks come first,
// shorter before longer. A new word also needs KOXQ_WORDS raised, and KOXQ_LONGEST when it has
// more than 25 bytes.
const koxqwd kWords[] = {
    W(" ", R), W("  ", R), W("    ", R), W("      ", R), W("!", R), W("&", R), W("(", R), W(")", R), W("*", R),
    W("+", R), W(",", R), W("-", R), W(".", R), W("/", R), W(":", R), W("<", R), W("=", R), W(">", R),
    W("@", R), W("ACCESS", R), W("ACCOUNT", K), W("ACTIVATE", K), W("ADD", R), W("ADMIN", K), W("ADVISE", K),
    W("AFTER", K), W("ALL", R), W("ALLOCATE", K), W("ALL_ROWS", K), W("ALTER", R), W("ANALYZE", K),
    W("AND", R), W("ANY", R), W("ARCHIVE", K), W("ARCHIVELOG", K), W("ARRAY", K), W("AS", R), W("ASC", R),
    W("AT", K), W("ATTRIBUTES", K), W("AUDIT", R), W("AUTHENTICATED", K), W("AUTHORIZATION", K),
    W("AUTOEXTEND", K), W("AUTOMATIC", K), W("BACKUP", K), W("BECOME", K), W("BEFORE", K), W("BEGIN", K),
    W("BETWEEN", R), W("BFILE", K), W("BITMAP", K), W("BLOB", K), W("BLOCK", K), W("BODY", K),
    W("BUFFER_POOL", K), W("BY", R), W("CACHE", K), W("CACHE_INSTANCES", K), W("CANCEL", K), W("CASCADE", K),
    W("CAST", K), W("CFILE", K), W("CHAINED", K), W("CHANGE", K), W("CHAR", R), W("CHARACTER", K),
    W("CHAR_CS", K), W("CHECK", R), W("CHECKPOINT", K), W("CHOOSE", K), W("CHUNK", K), W("CLEAR", K),
    W("CLOB", K), W("CLONE", K), W("CLOSE", K), W("CLOSE_CACHED_OPEN_CURSORS", K), W("CLUSTER", R),
    W("COALESCE", K), W("COLUMN", R), W("COLUMNS", K), W("COLUMN_VALUE", P), W("COMMENT", R), W("COMMIT", K),
    W("COMMITTED", K), W("COMPATIBILITY", K), W("COMPILE", K), W("COMPLETE", K), W("COMPOSITE_LIMIT", K),
    W("COMPRESS", R), W("COMPUTE", K), W("CONNECT", R), W("CONNECT_TIME", K), W("CONSTRAINT", K),
    W("CONSTRAINTS", K), W("CONTENTS", K), W("CONTINUE", K), W("CONTROLFILE", K), W("CONVERT", K),
    W("COST", K), W("CPU_PER_CALL", K), W("CPU_PER_SESSION", K), W("CREATE", R), W("CURRENT", R),
    W("CURRENT_SCHEMA", K), W("CURRENT_USER", K), W("CURSOR", K), W("CYCLE", K), W("DANGLING", K),
    W("DATABASE", K), W("DATAFILE", K), W("DATAFILES", K), W("DATAOBJNO", K), W("DATE", R), W("DBA", K),
    W("DEALLOCATE", K), W("DEBUG", K), W("DEC", K), W("DECIMAL", R), W("DECLARE", K), W("DEFAULT", R),
    W("DEFERRABLE", K), W("DEFERRED", K), W("DEGREE", K), W("DELETE", R), W("DEREF", K), W("DESC", R),
    W("DIRECTORY", K), W("DISABLE", K), W("DISCONNECT", K), W("DISMOUNT", K), W("DISTINCT", R),
    W("DISTRIBUTED", K), W("DML", K), W("DOUBLE", K), W("DROP", R), W("DUMP", K), W("EACH", K), W("ELSE", R),
    W("ENABLE", K), W("END", K), W("ENFORCE", K), W("ENTRY", K), W("ESCAPE", K), W("ESTIMATE", K),
    W("EVENTS", K), W("EXCEPT", K), W("EXCEPTIONS", K), W("EXCHANGE", K), W("EXCLUDING", K), W("EXCLUSIVE", R),
    W("EXECUTE", K), W("EXISTS", R), W("EXPIRE", K), W("EXPLAIN", K), W("EXTENT", K), W("EXTENTS", K),
    W("EXTERNALLY", K), W("FAILED_LOGIN_ATTEMPTS", K), W("FALSE", K), W("FAST", K), W("FILE", R),
    W("FIRST_ROWS", K), W("FLAGGER", K), W("FLOAT", R), W("FLOB", K), W("FLUSH", K), W("FOR", R),
    W("FORCE", K), W("FOREIGN", K), W("FREELIST", K), W("FREELISTS", K), W("FROM", R), W("FULL", K),
    W("FUNCTION", K), W("GLOBAL", K), W("GLOBALLY", K), W("GLOBAL_NAME", K), W("GRANT", R), W("GROUP", R),
    W("GROUPS", K), W("HASH", K), W("HASHKEYS", K), W("HAVING", R), W("HEADER", K), W("HEAP", K),
    W("IDENTIFIED", R), W("IDGENERATORS", K), W("IDLE_TIME", K), W("IF", K), W("IMMEDIATE", R), W("IN", R),
    W("INCLUDING", K), W("INCREMENT", R), W("INDEX", R), W("INDEXED", K), W("INDEXES", K), W("INDICATOR", K),
    W("IND_PARTITION", K), W("INITIAL", R), W("INITIALLY", K), W("INITRANS", K), W("INSERT", R),
    W("INSTANCE", K), W("INSTANCES", K), W("INSTEAD", K), W("INT", K), W("INTEGER", R), W("INTERMEDIATE", K),
    W("INTERSECT", R), W("INTO", R), W("IS", R), W("ISOLATION", K), W("ISOLATION_LEVEL", K), W("KEEP", K),
    W("KEY", K), W("KILL", K), W("LAYER", K), W("LESS", K), W("LEVEL", R), W("LIBRARY", K), W("LIKE", R),
    W("LIMIT", K), W("LINK", K), W("LIST", K), W("LOB", K), W("LOCAL", K), W("LOCK", R), W("LOCKED", K),
    W("LOG", K), W("LOGFILE", K), W("LOGGING", K), W("LOGICAL_READS_PER_CALL", K),
    W("LOGICAL_READS_PER_SESSION", K), W("LONG", R), W("MANAGE", K), W("MASTER", K), W("MAX", K),
    W("MAXARCHLOGS", K), W("MAXDATAFILES", K), W("MAXEXTENTS", R), W("MAXINSTANCES", K), W("MAXLOGFILES", K),
    W("MAXLOGHISTORY", K), W("MAXLOGMEMBERS", K), W("MAXSIZE", K), W("MAXTRANS", K), W("MAXVALUE", K),
    W("MEMBER", K), W("MIN", K), W("MINEXTENTS", K), W("MINIMUM", K), W("MINUS", R), W("MINVALUE", K),
    W("MLSLABEL", R), W("MODE", R), W("MODIFY", R), W("MOUNT", K), W("MOVE", K), W("MTS_DISPATCHERS", K),
    W("MULTISET", K), W("NATIONAL", K), W("NCHAR", K), W("NCHAR_CS", K), W("NCLOB", K), W("NEEDED", K),
    W("NESTED", K), W("NESTED_TABLE_ID", P), W("NETWORK", K), W("NEW", K), W("NEXT", K), W("NLS_CALENDAR", K),
    W("NLS_CHARACTERSET", K), W("NLS_CURRENCY", K), W("NLS_DATE_FORMAT", K), W("NLS_DATE_LANGUAGE", K),
    W("NLS_ISO_CURRENCY", K), W("NLS_LANGUAGE", K), W("NLS_NUMERIC_CHARACTERS", K), W("NLS_SORT", K),
    W("NLS_SPECIAL_CHARS", K), W("NLS_TERRITORY", K), W("NOARCHIVELOG", K), W("NOAUDIT", R), W("NOCACHE", K),
    W("NOCOMPRESS", R), W("NOCYCLE", K), W("NOFORCE", K), W("NOLOGGING", K), W("NOMAXVALUE", K),
    W("NOMINVALUE", K), W("NONE", K), W("NOORDER", K), W("NOOVERRIDE", K), W("NOPARALLEL", K),
    W("NORESETLOGS", K), W("NOREVERSE", K), W("NORMAL", K), W("NOSORT", K), W("NOT", R), W("NOTHING", K),
    W("NOVALIDATE", K), W("NOWAIT", R), W("NULL", R), W("NUMBER", R), W("NUMERIC", K), W("NVARCHAR2", K),
    W("OBJECT", K), W("OBJNO", K), W("OBJNO_REUSE", K), W("OF", R), W("OFF", K), W("OFFLINE", R), W("OID", K),
    W("OIDINDEX", K), W("OLD", K), W("ON", R), W("ONLINE", R), W("ONLY", K), W("OPCODE", K), W("OPEN", K),
    W("OPTIMAL", K), W("OPTIMIZER_GOAL", K), W("OPTION", R), W("OR", R), W("ORDER", R), W("ORGANIZATION", K),
    W("OVERFLOW", K), W("OWN", K), W("PACKAGE", K), W("PARALLEL", K), W("PARTITION", K), W("PASSWORD", K),
    W("PASSWORD_GRACE_TIME", K), W("PASSWORD_LIFE_TIME", K), W("PASSWORD_LOCK_TIME", K),
    W("PASSWORD_REUSE_MAX", K), W("PASSWORD_REUSE_TIME", K), W("PASSWORD_VERIFY_FUNCTION", K), W("PCTFREE", R),
    W("PCTINCREASE", K), W("PCTTHRESHOLD", K), W("PCTUSED", K), W("PCTVERSION", K), W("PERCENT", K),
    W("PERMANENT", K), W("PLAN", K), W("POST_TRANSACTION", K), W("PRECISION", K), W("PRESERVE", K),
    W("PRIMARY", K), W("PRIOR", R), W("PRIVATE", K), W("PRIVATE_SGA", K), W("PRIVILEGE", K),
    W("PRIVILEGES", R), W("PROCEDURE", K), W("PROFILE", K), W("PUBLIC", R), W("PURGE", K), W("QUEUE", K),
    W("QUOTA", K), W("RANGE", K), W("RAW", R), W("RBA", K), W("READ", K), W("REAL", K), W("REBUILD", K),
    W("RECOVER", K), W("RECOVERABLE", K), W("RECOVERY", K), W("RECYCLE", K), W("REF", K), W("REFERENCES", K),
    W("REFERENCING", K), W("REFRESH", K), W("RENAME", R), W("REPLACE", K), W("RESET", K), W("RESETLOGS", K),
    W("RESIZE", K), W("RESOURCE", R), W("RESTRICTED", K), W("RETURN", K), W("RETURNING", K), W("REUSE", K),
    W("REVERSE", K), W("REVOKE", R), W("ROLE", K), W("ROLES", K), W("ROLLBACK", K), W("ROW", R), W("ROWID", R),
    W("ROWNUM", R), W("ROWS", R), W("RULE", K), W("SAMPLE", K), W("SAVEPOINT", K), W("SB4", K),
    W("SCAN_INSTANCES", K), W("SCHEMA", K), W("SCN", K), W("SCOPE", K), W("SD_ALL", K), W("SD_INHIBIT", K),
    W("SD_SHOW", K), W("SEGMENT", K), W("SEG_BLOCK", K), W("SEG_FILE", K), W("SELECT", R), W("SEQUENCE", K),
    W("SERIALIZABLE", K), W("SESSION", R), W("SESSIONS_PER_USER", K), W("SESSION_CACHED_CURSORS", K),
    W("SET", R), W("SHARE", R), W("SHARED", K), W("SHARED_POOL", K), W("SHRINK", K), W("SIZE", R),
    W("SKIP", K), W("SKIP_UNUSABLE_INDEXES", K), W("SMALLINT", R), W("SNAPSHOT", K), W("SOME", K),
    W("SORT", K), W("SPECIFI" "CATION", K), W("SPLIT", K), W("SQL_TRACE", K), W("STANDBY", K), W("START", R),
    W("STATEMENT_ID", K), W("STATISTICS", K), W("STOP", K), W("STORAGE", K), W("STORE", K), W("STRUCTURE", K),
    W("SUCCESSFUL", R), W("SWITCH", K), W("SYNONYM", R), W("SYSDATE", R), W("SYSDBA", K), W("SYSOPER", K),
    W("SYSTEM", K), W("SYS_OP_ENFORCE_NOT_NULL$", K), W("SYS_OP_NTCIMG$", K), W("TABLE", R), W("TABLES", K),
    W("TABLESPACE", K), W("TABLESPACE_NO", K), W("TABNO", K), W("TEMPORARY", K), W("THAN", K), W("THE", K),
    W("THEN", R), W("THREAD", K), W("TIME", K), W("TIMESTAMP", K), W("TO", R), W("TOPLEVEL", K), W("TRACE", K),
    W("TRACING", K), W("TRANSACTION", K), W("TRANSITIONAL", K), W("TRIGGER", R), W("TRIGGERS", K),
    W("TRUE", K), W("TRUNCATE", K), W("TX", K), W("TYPE", K), W("UB2", K), W("UBA", K), W("UID", R),
    W("UNARCHIVED", K), W("UNDO", K), W("UNION", R), W("UNIQUE", R), W("UNLIMITED", K), W("UNLOCK", K),
    W("UNRECOVERABLE", K), W("UNTIL", K), W("UNUSABLE", K), W("UNUSED", K), W("UPDATABLE", K), W("UPDATE", R),
    W("USAGE", K), W("USE", K), W("USER", R), W("USING", K), W("VALIDATE", R), W("VALIDATION", K),
    W("VALUE", K), W("VALUES", R), W("VARCHAR", R), W("VARCHAR2", R), W("VARYING", K), W("VIEW", R),
    W("VXDTK_DEBUG", K), W("WHEN", K), W("WHENEVER", R), W("WHERE", R), W("WITH", R), W("WITHOUT", K),
    W("WORK", K), W("WRITE", K), W("XID", K), W("[", R), W("]", R), W("^", R), W("|", R),
};
#undef W
// The search relies on KOXQ_WORDS and not on the array's own size, so a count too high would read
// past the end and one too low would hide the last words. This checks the number only, not the
// order.
static_assert(sizeof kWords / sizeof kWords[0] == KOXQ_WORDS, "the vocabulary has 511 entries");

// Byte order first, then the shorter of two words with the same bytes.
int compare(const koxqwd& e, const uint8_t* word, uint32_t length) {
  // Only as many bytes as both words have are compared, so memcmp reads past the end of neither.
  // For ALL against ALLOCATE n is 3.
  const uint32_t n = e.len_koxqwd < length ? e.len_koxqwd : length;
  // memcmp takes bytes as unsigned values, which is the order of the table. A word that begins
  // with a byte above 0x7F therefore sorts after the last entry, the vertical bar (0x7C).
  const int c = memcmp(e.txt_koxqwd, word, n);
  // A difference in the shared bytes settles the order whatever the lengths: COLUMNS comes before
  // COLUMN_VALUE because S (0x53) is less than the underscore (0x5F).
  if (c != 0) return c;
  // With equal shared bytes the shorter word is the lesser one: entry ALL against the word
  // ALLOCATE gives -1, entry ALLOCATE against ALL gives 1. An empty word is less than all entries,
  // as none has length 0.
  return e.len_koxqwd < length ? -1 : e.len_koxqwd > length ? 1 : 0;
}

}  // namespace

extern "C" {

// Hands out the static table itself, so the caller must not free it and may keep the pointer.
// There is no closing entry; a walk has to stop after KOXQ_WORDS entries.
const koxqwd* koxq_sql_word_list(void) { return kWords; }

// Binary search over a half-open range: the word, if present, lies at an index from lo up to but
// not including hi. Each probe removes at least the probed entry, so the loop ends, and 511
// entries (2 to the 9th, less 1) need at most 9 probes. Case is not folded here: BY is found in
// upper case but not in lower case.
int koxqsqwd(void*, const uint8_t* word, uint32_t length, uint32_t* flags) {
  // A null word must not reach memcmp, and a word longer than the longest entry cannot match, so
  // both count as not found. An empty word passes this test and is missed by the search instead.
  if (word == nullptr || length > KOXQ_LONGEST) return 0;
  uint32_t lo = 0;
  uint32_t hi = KOXQ_WORDS;
  while (lo < hi) {
    // Half the distance is added to lo, so mid stays at or above lo and below hi and is a valid
    // index. The first probe is 0 + 511 / 2 = 255.
    const uint32_t mid = lo + (hi - lo) / 2;
    const int c = compare(kWords[mid], word, length);
    if (c == 0) {
      // Written only on a hit; a caller that just asks whether the word exists may pass null.
      if (flags != nullptr) *flags = kWords[mid].flg_koxqwd;
      return 1;
    }
    if (c < 0) {
      lo = mid + 1;
    } else {
      // hi is itself outside the range, so it becomes mid and not mid - 1; with mid - 1 the entry
      // just below the probe would be skipped.
      hi = mid;
    }
  }
  return 0;
}

// The answer comes from the flags of the lookup: BODY has 0x1 and gives 1, BY has 0x2 and gives 0,
// COLUMN_VALUE has 0x9 and gives 0. The caller must pass the name in upper case, as a reserved
// word in lower case is not found and gives 1.
int kotivan(void*, const uint8_t* name, uint32_t length) {
  uint32_t flags = 0;
  // Not found means free to use. This also covers null, empty and overlong names, so a result of 1
  // does not say that the name is well formed.
  if (koxqsqwd(nullptr, name, length, &flags) == 0) return 1;
  // The mask is 0x2 | 0x8 = 0xA, so the keyword bit plays no part in the answer.
  return (flags & (KOXQ_RESERVED | KOXQ_PSEUDO)) == 0 ? 1 : 0;
}

}  // extern "C"
