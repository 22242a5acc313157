// Random operands of all lengths and exponents against an independent
// decimal reference: number_reference.py (next to this file) computes every
// expected result with Python's exact decimal arithmetic and encodes it in
// the storage format itself; this test runs the script, computes the same
// operations with the library and checks each result lies in the expected
// range (a single value for exactly rounded operations).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/utils/small_utils.h"
#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_convert.h"
#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_text.h"
#include "datatypes/number_test_util.h"
#include "testbed_paths.h"

using numtest::hex;
using numtest::hex_of;
using numtest::Num;

namespace {

// One line of the script's output, kept as text because the meaning of the fields depends on op.
// For arithmetic, a and b are encoded operands, n is an integer argument and lo to hi is the
// accepted range. For conversions lo holds the single expected result, except for text, where lo
// is the input and a the number it must give.
struct Case {
  std::string op, a, b, n, lo, hi;
};

// The script's cases, read once.
const std::vector<Case>& reference_cases() {
  // The lambda runs at the first call only. A failure is remembered too, as an empty list, so
  // later tests fail at once and do not start the script again.
  static const std::vector<Case> cases = [] {
    std::vector<Case> out;
    const std::filesystem::path script =
        std::filesystem::path(MORVEX_SOURCE_DIR) / "tests/datatypes/numbers/number_reference.py";
    // The quotes keep a path with spaces together as one shell argument.
    const std::string command = "python3 '" + script.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::string text;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, got);
    // A script that ends with an error yields no cases at all, even if some output was read, so a
    // partial set cannot pass as complete.
    if (pclose(pipe) != 0) return std::vector<Case>{};
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      Case c;
      // Fields are split at white space, so none before the last filled one may be empty, or the
      // rest would shift.
      fields >> c.op >> c.a >> c.b >> c.n >> c.lo >> c.hi;
      out.push_back(c);
    }
    return out;
  }();
  return cases;
}

// Both ends are included. With lo equal to hi only that one value passes.
bool within(const Num& got, const std::string& lo, const std::string& hi) {
  const Num l = hex(lo);
  const Num h = hex(hi);
  return lmxcmp(l.b, l.len, got.b, got.len) <= 0 && lmxcmp(got.b, got.len, h.b, h.len) <= 0;
}

using Binary = void (*)(const lnxnum_t*, size_t, const lnxnum_t*, size_t, lnxnum_t*, uint32_t*);
using WithInt = void (*)(const lnxnum_t*, size_t, lnxnum_t*, uint32_t*, int);

// A refused argument becomes the byte EE, so a refusal goes through the same range comparison as
// an ordinary result.
void tri(const Num& x, Num& out, lnxtrifun f) {
  if (lnxqtri(x.b, x.len, out.b, &out.len, f) != 0) out = hex("EE");
}

void atn2(const Num& y, const Num& x, Num& out) {
  if (lnxatn2(y.b, y.len, x.b, x.len, out.b, &out.len) != 0) out = hex("EE");
}

void tra(const Num& x, Num& out, unsigned f) { lnxqtra(x.b, x.len, out.b, &out.len, f); }

// Computes a number-valued case; false when the op is not one of them.
bool compute(const Case& c, Num& out) {
  // Operations that share a signature share a table, which is built once. A new one needs only an
  // entry here and its name in one of the run() lists.
  static const std::map<std::string, Binary> binary = {
      {"add", lnxadd}, {"sub", lnxsub}, {"mul", lnxmul}, {"div", lnxdiv},
      {"mod", lnxmod}, {"log", lnxlog}, {"bex", lnxbex}};
  static const std::map<std::string, WithInt> with_int = {
      {"rou", lnxrou}, {"tru", lnxtru}};
  static const std::map<std::string, unsigned> series = {
      {"sin", LNXQSIN},   {"cos", LNXQCOS},   {"tan", LNXQTAN}, {"sinh", LNXQSINH},
      {"cosh", LNXQCOSH}, {"tanh", LNXQTANH}, {"exp", LNXQEXP}};
  static const std::map<std::string, lnxtrifun> inverse = {
      {"asin", LNXQASIN}, {"acos", LNXQACOS}, {"atan", LNXQATAN}};
  const Num x = hex(c.a);
  if (auto it = binary.find(c.op); it != binary.end()) {
    const Num y = hex(c.b);
    it->second(x.b, x.len, y.b, y.len, out.b, &out.len);
  } else if (auto w = with_int.find(c.op); w != with_int.end()) {
    w->second(x.b, x.len, out.b, &out.len, std::stoi(c.n));
  } else if (c.op == "fpr") {
    lnxfpr(x.b, x.len, out.b, &out.len, std::stoi(c.n));
  } else if (c.op == "pow") {
    lnxpow(x.b, x.len, out.b, &out.len, std::stoi(c.n));
  } else if (c.op == "sqr") {
    lnxsqr(x.b, x.len, out.b, &out.len);
  } else if (c.op == "ln") {
    lnxln(x.b, x.len, out.b, &out.len);
  } else if (auto s = series.find(c.op); s != series.end()) {
    tra(x, out, s->second);
  } else if (auto t = inverse.find(c.op); t != inverse.end()) {
    tri(x, out, t->second);
  } else if (c.op == "atn2") {
    // Field a is y and field b is x, in the order lnxatn2 takes them.
    atn2(x, hex(c.b), out);
  } else {
    // The caller then treats the case as a conversion.
    return false;
  }
  return true;
}

// Checks a conversion case; returns an empty string when it agrees, else
// what the library gave.
std::string check_conversion(const Case& c) {
  if (c.op == "text") {
    Num out;
    int32_t used = -1;
    // The count of bytes used is checked as well as the number, since a reader that stops early
    // could still give a plausible value.
    lnxcpn(reinterpret_cast<const uint8_t*>(c.lo.data()), c.lo.size(), out.b, &out.len, 0, 0, 0,
           0, &used, nullptr);
    if (hex_of(out) == hex_of(hex(c.a)) && used == static_cast<int32_t>(c.lo.size())) return "";
    return hex_of(out) + " used " + std::to_string(used);
  }
  if (c.op == "nur8") {
    const Num x = hex(c.a);
    double d = 0;
    lnxnur(x.b, x.len, &d, 8);
    const double want = std::strtod(c.lo.c_str(), nullptr);
    // The digits are rounded to fifteen exactly; the double within 2 ulp.
    const double up = std::nextafter(std::nextafter(want, HUGE_VAL), HUGE_VAL);
    const double down = std::nextafter(std::nextafter(want, -HUGE_VAL), -HUGE_VAL);
    if (d >= down && d <= up) return "";
    char buf[40];
    // Seventeen digits tell any two doubles apart, so the message shows even a difference of one
    // ulp.
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
  }
  if (c.op == "ren8") {
    const double d = std::strtod(c.a.c_str(), nullptr);
    Num out;
    lnxren(&d, 8, out.b, &out.len);
    return hex_of(out) == hex_of(hex(c.lo)) ? "" : hex_of(out);
  }
  if (c.op == "print") {
    const Num x = hex(c.a);
    uint8_t buf[64];
    const int width = std::stoi(c.n);
    lnxnuc(x.b, x.len, buf, width, nullptr);
    std::string s(reinterpret_cast<char*>(buf), static_cast<size_t>(width));
    // The number is set to the right within the requested width, and the reference has no padding,
    // so leading blanks are removed first.
    s = s.substr(s.find_first_not_of(' '));
    return s == c.lo ? "" : s;
  }
  if (c.op == "min8") {
    const int64_t v = std::stoll(c.a);
    Num out;
    lnxmin(&v, 8, LNXQ_SIGNED, out.b, &out.len);
    return hex_of(out) == hex_of(hex(c.lo)) ? "" : hex_of(out);
  }
  if (c.op == "sni8") {
    const Num x = hex(c.a);
    // Starting from 0 gives the comparison a defined value even if the call stores nothing.
    int64_t v = 0;
    const int r = lnxsni(x.b, x.len, &v, 8, LNXQ_SIGNED);
    // The return code and the value are compared together, as in 0:42, so a wrong code fails even
    // with the right value.
    const std::string got = std::to_string(r) + ":" + std::to_string(v);
    return got == c.lo ? "" : got;
  }
  // An op that neither function knows counts as a disagreement and is not passed over.
  return "unknown case " + c.op;
}

// Runs the cases whose op is in ops; every one must agree.
void run(const std::vector<std::string>& ops, size_t minimum) {
  const std::vector<Case>& cases = reference_cases();
  // An absent interpreter or a failed script fails the test here and does not let it pass with
  // nothing checked.
  ASSERT_FALSE(cases.empty()) << "number_reference.py did not run (python3 needed)";
  std::map<std::string, int> seen;
  std::map<std::string, int> failed;
  int reported = 0;
  for (const Case& c : cases) {
    if (std::find(ops.begin(), ops.end(), c.op) == ops.end()) continue;
    ++seen[c.op];
    Num out;
    std::string problem;
    if (compute(c, out)) {
      if (!within(out, c.lo, c.hi)) problem = hex_of(out);
    } else {
      problem = check_conversion(c);
    }
    if (problem.empty()) continue;
    ++failed[c.op];
    // Only the first 20 disagreements of a run are printed, but all are counted for the summary
    // below.
    if (++reported <= 20) {
      ADD_FAILURE() << c.op << " " << c.a << " " << c.b << " " << c.n << ": expected " << c.lo
                    << " .. " << c.hi << ", got " << problem;
    }
  }
  size_t total = 0;
  for (const std::string& op : ops) {
    // An op that the script never produced, for example after a renaming, would otherwise pass
    // unnoticed.
    EXPECT_GT(seen[op], 0) << "no cases for " << op;
    EXPECT_EQ(failed[op], 0) << op << ": " << failed[op] << " of " << seen[op] << " disagree";
    total += static_cast<size_t>(seen[op]);
  }
  // The minimum guards against a script that still covers each op but with far fewer cases.
  EXPECT_GE(total, minimum);
}

// Results here leave no freedom in the last digit, so these ops are kept apart from the functions
// below, which may be given a range.
TEST(NumberReference, ArithmeticIsExactlyRounded) {
  run({"add", "sub", "mul", "div", "mod", "pow", "rou", "tru", "fpr"}, 14000);
}

TEST(NumberReference, MathematicalFunctionsAgree) {
  run({"sqr", "exp", "ln", "log", "sin", "cos", "tan", "sinh", "cosh", "tanh", "asin", "acos",
       "atan", "atn2", "bex"},
      2000);
}

TEST(NumberReference, ConversionsAgree) {
  run({"text", "nur8", "ren8", "print", "min8", "sni8"}, 2000);
}

}  // namespace
