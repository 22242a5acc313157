// Values as text, and the message texts of the errors the simulated database
// answers with, rendered the way the database renders them: "ZEL-", the
// number in five digits, ": " and the text.
#include <stdio.h>

#include "dbsim/dbsim.h"

namespace dbsim {

namespace {

struct Message {
  int code;
  const char *text;  // "%s" marks where the detail goes
};

const Message kMessages[] = {
    {0, "normal, successful completion"},
    {kMaxSessions, "maximum number of sessions exceeded"},
    {kResourceBusy, "resource busy and acquire with NOWAIT specified or timeout expired"},
    {kInvalidStatement, "invalid SQL statement"},
    {911, "invalid character"},
    {kNoSuchTable, "table or view does not exist"},
    {kNotAllBound, "not all variables bound"},
    {kInvalidLogon, "invalid username/password; logon denied"},
    {kIllegalVariable, "illegal variable name/number"},
    {kNoDataFound, "no data found"},
    {kExactFetch, "exact fetch returns more than requested number of rows"},
    {kInvalidNumber, "invalid number"},
    {kValueError, "VX/DTK: numeric or value error: character string buffer too small"},
    {kCompileError, "%s"},
    {kNoSuchObject, "object %s does not exist"},
};

}  // namespace

std::string Value::as_text() const {
  switch (kind) {
    case Kind::null:
      return "";
    case Kind::integer:
      return std::to_string(integer);
    case Kind::text:
      return bytes;
    case Kind::raw: {
      static const char hex[] = "0123456789ABCDEF";
      std::string out;
      for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
      }
      return out;
    }
  }
  return "";
}

std::string message_text(int code) {
  for (const Message &m : kMessages) {
    if (m.code == code) return m.text;
  }
  return "";
}

Status error(int code, const std::string &detail) {
  std::string text = message_text(code);
  size_t hole = text.find("%s");
  if (hole != std::string::npos)
    text.replace(hole, 2, detail);
  else if (text.empty())
    text = detail;
  char prefix[16];
  snprintf(prefix, sizeof prefix, "ZEL-%05d: ", code);
  return Status{code, prefix + text};
}

}  // namespace dbsim
