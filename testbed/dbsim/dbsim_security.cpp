// The security server's packages of the simulated database: vkf (reading)
// and vkfadmin (writing), as the toolkit's database storage method calls
// them, and the database's dbms_output buffer that the toolkit reads after
// a failed block. Their state lives in tables named dbsim_vkf_..., written
// as package state (a rollback does not undo it), and dbms_output keeps
// its lines per session once the session enabled it.
//
// What the procedures do inside is this database's own choice: a look-up
// that finds nothing writes a line to the session's output and fails with
// 1403, so that a client's failure report has a line to read.
#include <stdlib.h>

#include "dbsim/dbsim.h"
#include "dbsim/dbsim_sql.h"

namespace dbsim {

namespace {

// Registers stored procedures whose handlers are C++ functions working on SQLite tables.
// install_security_packages creates the tables and adds the procedures; after that a handler reads
// its arguments from the Call by parameter name, runs SQL through query, and leaves its outs, its
// result or a failure on the Call for the executor to pass to the client. Certificates, trust
// points, requests and keys are plain stored rows, while role retrieval is a small state machine
// with one row per session: initialise, set the cursor, fetch until done, end, finish. Two further
// functions let a host program fill the tables that no procedure here writes.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS dbsim_vkf_certificates(subject TEXT NOT NULL,"
    " type TEXT NOT NULL, der BLOB NOT NULL, label BLOB NOT NULL, valid_until TEXT NOT NULL,"
    " valid_from TEXT NOT NULL, PRIMARY KEY(subject, type));"
    "CREATE TABLE IF NOT EXISTS dbsim_vkf_typed(kind TEXT PRIMARY KEY, der BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dbsim_vkf_trustpoints(subject TEXT PRIMARY KEY,"
    " encrypted BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dbsim_vkf_requests(seq INTEGER PRIMARY KEY, name TEXT NOT NULL,"
    " der BLOB NOT NULL, identifier BLOB NOT NULL, t1 TEXT, t2 TEXT, t3 TEXT, t4 TEXT, t5 TEXT,"
    " t6 TEXT);"
    "CREATE TABLE IF NOT EXISTS dbsim_vkf_keys(owner TEXT PRIMARY KEY, encrypted BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dbsim_vkf_attributes(seq INTEGER PRIMARY KEY, name TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dbsim_vkf_roles(seq INTEGER PRIMARY KEY, subject TEXT NOT NULL,"
    " subname TEXT NOT NULL, id INTEGER NOT NULL, name TEXT NOT NULL, first TEXT NOT NULL,"
    " second TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dbsim_vkf_retrievals(session INTEGER PRIMARY KEY,"
    " subject TEXT, subname TEXT, position INTEGER);";

// The bytes of an argument as they came (raw values are not turned into
// hexadecimal text).
std::string bytes_arg(const Call &call, const char *name) {
  // A missing argument and an empty list both count as no bytes. An integer has no bytes of its
  // own, so its decimal text is used.
  const std::vector<Value> *v = call.values(name);
  if (v == nullptr || v->empty()) return "";
  return (*v)[0].kind == Kind::integer ? (*v)[0].as_text() : (*v)[0].bytes;
}

Value session_id(Call &call) { return Value::of_integer(call.session().id()); }

// A line in the session's output, when the session enabled it.
void put_line(Call &call, const std::string &line) {
  // The check and the insert are one statement: for a session without an enabled row the SELECT
  // yields nothing, so the line is dropped and no error arises.
  call.database().sql(
      "INSERT INTO dbsim_output(session, line) SELECT ?1, ?2 WHERE EXISTS"
      " (SELECT 1 FROM dbsim_output_enabled WHERE session = ?1)",
      {session_id(call), Value::of_text(line)});
}

// What a look-up that finds nothing does.
void not_found(Call &call, const std::string &what) {
  // The line goes in before the call fails; as package state it outlives the rollback of the
  // failed statement, and the client can still fetch it with dbms_output.get_lines.
  put_line(call, call.procedure() + ": no " + what);
  call.raise(kNoDataFound, "no data found");
}

// One query of the package's state; false (and the call failed) when it
// fails.
bool query(Call &call, const std::string &text, const std::vector<Value> &params,
           std::vector<Row> *rows = nullptr) {
  // The failure is put on the call here, so a handler that gets false only has to return. Going on
  // would read rows that were not filled.
  const Status st = call.database().sql(text, params, rows);
  if (!st.ok()) call.fail(st);
  return st.ok();
}

// Neither a table nor defaulted: the executor's resolve rejects a call that leaves such a
// parameter out or binds an array to it.
Parameter in(const char *name) { return {name, false, false, Direction::in}; }
Parameter out(const char *name) { return {name, false, false, Direction::out}; }
Parameter in_out(const char *name) { return {name, false, false, Direction::in_out}; }

void set_subject_cer(Call &call) {
  // Subject and type together are the key, so storing the same pair again replaces the
  // certificate, its label and its dates.
  query(call,
        "INSERT OR REPLACE INTO dbsim_vkf_certificates(subject, type, der, label, valid_until,"
        " valid_from) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
        {Value::of_text(call.arg("subject")), Value::of_text(call.arg("type")),
         Value::of_raw(bytes_arg(call, "der")), Value::of_raw(bytes_arg(call, "label")),
         Value::of_text(call.arg("valid_until")), Value::of_text(call.arg("valid_from"))});
}

void get_subject_certificate(Call &call) {
  std::vector<Row> rows;
  if (!query(call, "SELECT der FROM dbsim_vkf_certificates WHERE subject = ?1 AND type = ?2",
             {Value::of_text(call.arg("subject")), Value::of_text(call.arg("type"))}, &rows))
    return;
  // Returning here keeps rows[0] from being read on an empty result; a failed call assigns no
  // outs, so the client's binds keep their values.
  if (rows.empty()) return not_found(call, "certificate for " + call.arg("subject"));
  call.set("der", Value::of_raw(rows[0][0].bytes));
  call.set("info", Value::of_text(call.arg("type")));
}

Handler typed_certificate(const char *kind) {
  // The handler keeps the pointer, not a copy of the text, so kind must live as long as the
  // procedure does; the string literals passed at registration do. The look-up is exact, which is
  // why set_security_certificate stores its kinds in upper case.
  return [kind](Call &call) {
    std::vector<Row> rows;
    if (!query(call, "SELECT der FROM dbsim_vkf_typed WHERE kind = ?1", {Value::of_text(kind)},
               &rows))
      return;
    if (rows.empty()) return not_found(call, std::string(kind) + " certificate");
    call.set("der", Value::of_raw(rows[0][0].bytes));
  };
}

// A trust point is kept for the subject its owner text names, or for the
// session's user when that text is empty (the toolkit's own lists).
void set_subject_trustpoint(Call &call) {
  std::string subject = call.arg("owner");
  if (subject.empty()) subject = call.session().user();
  query(call, "INSERT OR REPLACE INTO dbsim_vkf_trustpoints(subject, encrypted) VALUES(?1, ?2)",
        {Value::of_text(subject), Value::of_raw(bytes_arg(call, "encrypted"))});
}

void get_subject_trustpoint(Call &call) {
  std::vector<Row> rows;
  // Both sides go through upper, so a trust point kept for scott is found when SCOTT is asked for.
  // Certificates and private keys are looked up in their exact case instead.
  if (!query(call, "SELECT encrypted FROM dbsim_vkf_trustpoints WHERE upper(subject) = upper(?1)",
             {Value::of_text(call.arg("subject"))}, &rows))
    return;
  if (rows.empty()) return not_found(call, "trust point for " + call.arg("subject"));
  call.returns(Value::of_raw(rows[0][0].bytes));
}

void store_certificate_request(Call &call) {
  // The columns run t1, t2, t4, t3, and the values follow the same order; moving one means moving
  // the other. seq is left to SQLite, so a repeated name adds a row and replaces nothing.
  query(call,
        "INSERT INTO dbsim_vkf_requests(name, der, identifier, t1, t2, t4, t3, t5, t6)"
        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        {Value::of_text(call.arg("name")), Value::of_raw(bytes_arg(call, "request")),
         Value::of_raw(bytes_arg(call, "identifier")), Value::of_text(call.arg("t1")),
         Value::of_text(call.arg("t2")), Value::of_text(call.arg("t4")),
         Value::of_text(call.arg("t3")), Value::of_text(call.arg("t5")),
         Value::of_text(call.arg("t6"))});
}

// The request of that name, or the latest one for an empty name.
void get_certificate_request(Call &call) {
  std::vector<Row> rows;
  const std::string name = call.arg("name");
  // With requests A, B, A stored as seq 1, 2, 3, asking for A gives seq 3 and asking for B gives
  // seq 2.
  if (!query(call,
             "SELECT der, identifier, t1, t2, t4, t3, t5, t6 FROM dbsim_vkf_requests"
             " WHERE ?1 = '' OR name = ?1 ORDER BY seq DESC LIMIT 1",
             {Value::of_text(name)}, &rows))
    return;
  if (rows.empty()) return not_found(call, "certificate request " + name);
  const Row &r = rows[0];
  call.set("request", Value::of_raw(r[0].bytes));
  call.set("identifier", Value::of_raw(r[1].bytes));
  // info repeats the name as the caller gave it; the row's own name is not selected.
  call.set("info", Value::of_text(name));
  call.set("status", Value::of_integer(0));
  // This order has to mirror the SELECT list, since the loop pairs by position: r[4] holds t4 and
  // r[5] holds t3.
  const char *texts[] = {"t1", "t2", "t4", "t3", "t5", "t6"};
  for (size_t i = 0; i < 6; ++i) call.set(texts[i], Value::of_text(r[2 + i].as_text()));
}

void set_subject_priv_key(Call &call) {
  // One key per owner: a second store replaces the first. The bytes are kept as they came, with no
  // encryption done here.
  query(call, "INSERT OR REPLACE INTO dbsim_vkf_keys(owner, encrypted) VALUES(?1, ?2)",
        {Value::of_text(call.arg("owner")), Value::of_raw(bytes_arg(call, "encrypted"))});
}

void get_subject_priv_key(Call &call) {
  std::vector<Row> rows;
  if (!query(call, "SELECT encrypted FROM dbsim_vkf_keys WHERE owner = ?1",
             {Value::of_text(call.arg("owner"))}, &rows))
    return;
  if (rows.empty()) return not_found(call, "private key for " + call.arg("owner"));
  call.returns(Value::of_raw(rows[0][0].bytes));
}

void add_attribute(Call &call) {
  std::vector<Row> rows;
  // The second query runs only if the insert succeeded. count(*) without GROUP BY yields exactly
  // one row, so rows[0][0] exists; it includes the new row, so the first attribute returns 1. A
  // repeated name is counted again.
  if (!query(call, "INSERT INTO dbsim_vkf_attributes(name) VALUES(?1)",
             {Value::of_text(call.arg("name"))}) ||
      !query(call, "SELECT count(*) FROM dbsim_vkf_attributes", {}, &rows))
    return;
  call.returns(rows[0][0]);
}

void initialise_retrieval(Call &call) {
  // Replacing the session's row also clears the subject, subname and position of an earlier
  // retrieval, so a session has one retrieval at a time.
  query(call, "INSERT OR REPLACE INTO dbsim_vkf_retrievals(session) VALUES(?1)",
        {session_id(call)});
}

// The number of role ids of the subject's sub-attribute, and the most rows
// one id has.
void get_attribute_count(Call &call) {
  std::vector<Row> rows;
  // The inner query gives one count per id. Rows with ids 7, 7, 9 give counts 2 and 1, so
  // attributes is 2 and subattributes is 2. Without any rows max is NULL, which coalesce turns
  // into 0.
  if (!query(call,
             "SELECT count(*), coalesce(max(n), 0) FROM (SELECT count(*) AS n FROM"
             " dbsim_vkf_roles WHERE subject = ?1 AND subname = ?2 GROUP BY id)",
             {Value::of_text(call.arg("subject")), Value::of_text(call.arg("subname"))}, &rows))
    return;
  call.set("attributes", rows[0][0]);
  call.set("subattributes", rows[0][1]);
}

void set_roles_cursor(Call &call) {
  std::vector<Row> rows;
  // The row is looked for first because an UPDATE that matches no row succeeds without a word, and
  // the caller would not learn that initialise_retrieval had not been called.
  if (!query(call, "SELECT 1 FROM dbsim_vkf_retrievals WHERE session = ?1", {session_id(call)},
             &rows))
    return;
  if (rows.empty()) return call.raise(kInvalidStatement, "no retrieval was initialised");
  // Position goes back to 0, so setting the cursor again starts from the first role.
  query(call,
        "UPDATE dbsim_vkf_retrievals SET subject = ?2, subname = ?3, position = 0"
        " WHERE session = ?1",
        {session_id(call), Value::of_text(call.arg("subject")),
         Value::of_text(call.arg("subname"))});
}

// The next role row in id order, or the end flag.
void fetch_roles_cursor(Call &call) {
  std::vector<Row> rows;
  // No SQLite cursor stays open between calls: each fetch runs the query anew and skips the rows
  // already handed out. That needs a fixed order, and seq breaks ties between rows of one id.
  // Roles added with ids 7, 9, 7 come out as seq 1, 3, 2, and the fourth fetch, at position 3,
  // finds nothing.
  if (!query(call,
             "SELECT r.id, r.name, r.first, r.second FROM dbsim_vkf_retrievals c JOIN"
             " dbsim_vkf_roles r ON r.subject = c.subject AND r.subname = c.subname"
             " WHERE c.session = ?1 ORDER BY r.id, r.seq LIMIT 1 OFFSET"
             " (SELECT position FROM dbsim_vkf_retrievals WHERE session = ?1)",
             {session_id(call)}, &rows))
    return;
  // The position is not moved at the end, so further fetches report done again. The other outs are
  // set as well, because an out that a handler leaves unset keeps the value the client sent.
  if (rows.empty()) {
    call.set("id", Value::of_integer(0));
    for (const char *text : {"name", "first", "second"}) call.set(text, Value::of_text(""));
    call.set("done", Value::of_integer(1));
    return;
  }
  call.set("id", rows[0][0]);
  call.set("name", rows[0][1]);
  call.set("first", rows[0][2]);
  call.set("second", rows[0][3]);
  call.set("done", Value::of_integer(0));
  // If this update fails the call fails too, and the executor then assigns none of the outs set
  // above, so the client does not see a row that the position has not passed.
  query(call, "UPDATE dbsim_vkf_retrievals SET position = position + 1 WHERE session = ?1",
        {session_id(call)});
}

void end_roles_cursor(Call &call) {
  // The session's row stays, so another cursor can be set without a new initialise_retrieval. With
  // a NULL subject the join in fetch_roles_cursor matches no role.
  query(call, "UPDATE dbsim_vkf_retrievals SET subject = NULL, subname = NULL WHERE session = ?1",
        {session_id(call)});
}

void finish_retrieval(Call &call) {
  // Once the row is gone, set_roles_cursor fails until initialise_retrieval runs again. Finishing
  // without a retrieval deletes nothing and succeeds.
  query(call, "DELETE FROM dbsim_vkf_retrievals WHERE session = ?1", {session_id(call)});
}

void output_put_line(Call &call) { put_line(call, call.arg("line")); }

// At most numlines lines (and no more than the client's array takes); the
// number handed out comes back in numlines.
void output_get_lines(Call &call) {
  std::vector<Row> rows;
  int64_t want = strtoll(call.arg("numlines", "0").c_str(), nullptr, 10);
  // SQLite takes a negative LIMIT as no limit at all, so a negative count would hand out every
  // line.
  if (want < 0) want = 0;
  if (!query(call, "SELECT seq, line FROM dbsim_output WHERE session = ?1 ORDER BY seq LIMIT ?2",
             {session_id(call), Value::of_integer(want)}, &rows))
    return;
  std::vector<Value> lines;
  for (const Row &r : rows) {
    lines.push_back(r[1]);
    // A line handed out is removed, so the next call continues with the one after it. The rows
    // were already read into memory, so deleting does not disturb a running SELECT.
    if (!query(call, "DELETE FROM dbsim_output WHERE seq = ?1", {r[0]})) return;
  }
  // The size has to be taken before the next statement moves the vector away.
  call.set("numlines", Value::of_integer(static_cast<int64_t>(lines.size())));
  call.set_array("lines", std::move(lines));
}

}  // namespace

void install_security_packages(Database &db) {
  // The schema runs statement by statement.
  std::string schema = kSchema;
  // Cuts at every semicolon, so none may stand inside a literal in kSchema. After the last one, at
  // equals the size and the loop ends without running an empty statement.
  for (size_t at = 0; at < schema.size();) {
    const size_t end = schema.find(';', at);
    db.sql(schema.substr(at, end - at));
    at = end == std::string::npos ? schema.size() : end + 1;
  }
  Parameter lines{"lines", true, false, Direction::out};
  // The parameter names must be those the handlers ask for, and their order decides where unnamed
  // arguments go: the sixth of store_certificate_request is t4, not t3.
  const Procedure procedures[] = {
      {"vkfadmin.set_subject_cer",
       {in("subject"), in("der"), in("label"), in("type"), in("valid_until"), in("valid_from")},
       set_subject_cer},
      {"vkf.get_subject_certificate", {in("subject"), in("type"), out("der"), out("info")},
       get_subject_certificate},
      {"vkf.get_root_certificate", {out("der")}, typed_certificate("ROOT")},
      {"vkf.get_repository_certificate", {out("der")}, typed_certificate("REPOSITORY")},
      {"vkfadmin.set_subject_trustpoint", {in("owner"), in("encrypted")}, set_subject_trustpoint},
      {"vkf.get_subject_trustpoint", {in("subject")}, get_subject_trustpoint},
      {"vkf.store_certificate_request",
       {in("name"), in("request"), in("identifier"), in("t1"), in("t2"), in("t4"), in("t3"),
        in("t5"), in("t6")},
       store_certificate_request},
      {"vkfadmin.get_certificate_request",
       {in("name"), out("request"), out("identifier"), out("info"), out("status"), out("t1"),
        out("t2"), out("t4"), out("t3"), out("t5"), out("t6")},
       get_certificate_request},
      {"vkfadmin.set_subject_priv_key", {in("owner"), in("encrypted")}, set_subject_priv_key},
      {"vkf.get_subject_priv_key", {in("owner")}, get_subject_priv_key},
      {"vkfadmin.add_attribute", {in("name")}, add_attribute},
      {"vkf.initialise_retrieval", {}, initialise_retrieval},
      {"vkf.get_attribute_count",
       {in("subject"), in("subname"), out("attributes"), out("subattributes")},
       get_attribute_count},
      {"vkf.set_tumbix_roles_cursor", {in("subject"), in("subname")}, set_roles_cursor},
      {"vkf.fetch_tumbix_roles_cursor",
       {out("id"), out("name"), out("first"), out("second"), out("done")},
       fetch_roles_cursor},
      {"vkf.end_tumbix_roles_cursor", {}, end_roles_cursor},
      {"vkf.finish_retrieval", {}, finish_retrieval},
      {"dbms_output.put_line", {in("line")}, output_put_line},
      {"dbms_output.get_lines", {lines, in_out("numlines")}, output_get_lines},
  };
  for (const Procedure &p : procedures) db.add_procedure(p);
}

// Works only after install_security_packages has made the table. A second certificate of the same
// kind replaces the first.
void set_security_certificate(Database &db, const std::string &kind, const std::string &der) {
  db.sql("INSERT OR REPLACE INTO dbsim_vkf_typed(kind, der) VALUES(?1, ?2)",
         {Value::of_text(upper(kind)), Value::of_raw(der)});
}

// Adding the same role twice gives two rows, both fetched and counted. Roles sharing an id are
// fetched in the order they were added.
void add_security_role(Database &db, const std::string &subject, const std::string &subname,
                       int64_t id, const std::string &name, const std::string &first,
                       const std::string &second) {
  db.sql(
      "INSERT INTO dbsim_vkf_roles(subject, subname, id, name, first, second)"
      " VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
      {Value::of_text(subject), Value::of_text(subname), Value::of_integer(id),
       Value::of_text(name), Value::of_text(first), Value::of_text(second)});
}

}  // namespace dbsim
