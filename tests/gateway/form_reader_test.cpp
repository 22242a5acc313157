// The multipart/form-data reader over a scripted body: fields become
// arguments, the body is read only up to its announced length, and every
// malformed body ends the request with an error.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "gateway/forms/form_reader.h"
#include "gateway/gateway_fixture.h"
#include "gateway/request_args.h"
#include "gateway/tracked_memory.h"

namespace {

using Args = std::vector<std::pair<std::string, std::string>>;

std::string field(const std::string &name, const std::string &value,
                  const std::string &extra_headers = "") {
  return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n" + extra_headers +
         "\r\n" + value + "\r\n";
}

const char kClose[] = "--XyZ--\r\n";

class FormReader : public GatewayContextTest {
 protected:
  // Sets the request's body and its variables; the announced length is the
  // body's unless given.
  void body(const std::string &text, long length = -1) {
    // What the end of a request does: the last list and its memory go.
    wwwumfad_FreeAllDebug(ctx_);
    wwwpua_UnbuildArgList(ctx_);
    ctx_->upload = nullptr;
    host_.body = text;
    host_.body_read = 0;
    host_.env["CONTENT_TYPE"] = "multipart/form-data; boundary=XyZ";
    host_.env["CONTENT_LENGTH"] = std::to_string(length < 0 ? text.size() : length);
  }
  // Builds the argument list; the fatal error's page text, or empty.
  std::string build() {
    host_.writes.clear();
    if (fatal_in(ctx_, [&] { wwwpba_BuildArgList(ctx_); })) return host_.output();
    return "";
  }
  Args args() const {
    Args out;
    for (int32_t i = 0; i < ctx_->nargs; ++i)
      out.emplace_back(ctx_->args[i].name, ctx_->args[i].value);
    return out;
  }
};

TEST_F(FormReader, FieldsBecomeArgumentsInOrder) {
  std::string value_with_dashes = "a-b--c---XyZ-";  // no line break before "--XyZ"
  body("preamble text\r\n" + field("a", "1") + field("A", "two words") +
       field("b", value_with_dashes) + field("empty", "") + field("lines", "x\r\ny\r\n") +
       field("go.x", "3") + field("go.y", "4") + kClose + "epilogue");
  ASSERT_EQ(build(), "");
  EXPECT_EQ(args(), (Args{{"a", "1"},
                          {"A", "two words"},
                          {"b", value_with_dashes},
                          {"empty", ""},
                          {"lines", "x\r\ny\r\n"},
                          {"go", "3"},
                          {"go", "4"}}));
  EXPECT_EQ(wwwpunc_UniqueNamesCount(ctx_), 5);
  EXPECT_EQ(ctx_->upload, nullptr);
  int32_t n = 0;
  char **values = wwwpaov_ArrayOfValues(ctx_, "GO", &n);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(values[0], "3");
  EXPECT_STREQ(values[1], "4");
}

TEST_F(FormReader, LinesEndingInABareCarriageReturnStillSplit) {
  // After a bare carriage return the next character begins the next line.
  body("--XyZ\rContent-Disposition: form-data; name=\"a\"\r\rvalue\r--XyZ\r"
       "Content-Disposition: form-data; name=\"b\"\r\rsecond\r--XyZ--\r");
  ASSERT_EQ(build(), "");
  EXPECT_EQ(args(), (Args{{"a", "value"}, {"b", "second"}}));
}

TEST_F(FormReader, HeadersOfAPart) {
  // A content type header in any case is read; a type that is too long or
  // unknown is taken as binary data; other headers are skipped.
  body(field("a", "1", "content-TYPE: text/plain; charset=utf-8\r\nX-Other: y\r\n") +
       field("b", "2", "Content-type: application/x-unknown-content-type\r\n") +
       field("c", "3", "Content-type: " + std::string(60, 't') + "\r\n") + kClose);
  free(ctx_->cfg->debugModules);
  ctx_->cfg->debugModules = strdup("wwwp");
  ASSERT_EQ(build(), "");
  EXPECT_EQ(args(), (Args{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
  std::string log = host_.all_log();
  EXPECT_NE(log.find("Content_Type = 'text/plain; charset=utf-8'"), std::string::npos);
  size_t first = log.find("Content_Type = 'application/octet-stream'");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("Content_Type = 'application/octet-stream'", first + 1), std::string::npos);
  EXPECT_NE(log.find("Content Name = 'b'"), std::string::npos);
}

TEST_F(FormReader, TheBodyIsReadOnlyUpToItsAnnouncedLength) {
  std::string form = field("a", "1") + kClose;
  body(form + "these bytes belong to no request", static_cast<long>(form.size()));
  ASSERT_EQ(build(), "");
  EXPECT_EQ(args(), (Args{{"a", "1"}}));
  EXPECT_EQ(host_.body_read, form.size());
}

TEST_F(FormReader, EveryByteIsData) {
  // A zero byte and a 0xFF byte are characters like any other: the body
  // goes on after them, and they never end or hide a line.
  std::string binary("x\0y\xff", 4);
  body(field("a", binary) + "--XyZ\r\xff" + "Content-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n" +
       kClose);
  EXPECT_NE(build().find("Not supported Content-Disposition"), std::string::npos)
      << "a 0xFF byte after a bare carriage return begins the next line";
  body(field("a", binary) + field("b", "2") + kClose);
  ASSERT_EQ(build(), "");
  ASSERT_EQ(ctx_->nargs, 2);
  EXPECT_EQ(memcmp(ctx_->args[0].value, "x\0y\xff", 5), 0);
  EXPECT_STREQ(ctx_->args[1].value, "2");
}

TEST_F(FormReader, LargeValuesAndManyFields) {
  std::string big(65534, 'v');
  std::string text = field("big", big);
  for (int i = 0; i < 3000; ++i) text += field("f" + std::to_string(i % 7), std::to_string(i));
  body(text + kClose);
  ASSERT_EQ(build(), "");
  ASSERT_EQ(ctx_->nargs, 3001);
  EXPECT_EQ(std::string(ctx_->args[0].value), big);
  EXPECT_STREQ(ctx_->args[3000].value, "2999");
  EXPECT_EQ(wwwpunc_UniqueNamesCount(ctx_), 8);
  int32_t width = 0, count = 0;
  wwwpmlo_MaxLenOccurrences(ctx_, "big", &width, &count);
  EXPECT_EQ(width, 65536);
}

TEST_F(FormReader, MalformedBodiesEndTheRequest) {
  struct Case {
    std::string body;
    long length;
    const char *error;
  } cases[] = {
      // The message counts the bytes read of those announced.
      {"", -1, "Multipart body ended before its closing delimiter (0 of 0 bytes)"},
      {"no delimiter here\r\n", -1,
       "Multipart body ended before its closing delimiter (19 of 19 bytes)"},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nunfinished", -1,
       "Multipart body ended before its closing delimiter"},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n", -1,
       "Multipart body ended before its closing delimiter"},
      {field("a", "1"), -1, "Multipart body ended before its closing delimiter"},
      {"--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\n", -1,
       "Not supported Content-Disposition"},
      {"--XyZ\r\ncontent-disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\n", -1,
       "Not supported Content-Disposition"},
      {field("a", "1") + kClose, 500, "Error Reading from Client!"},
      {field("", "lost") + kClose, -1,
       "Incorrect or empty variable name in form. Variable value is lost"},
      {field("\"", "q") + kClose, -1,
       "Incorrect or empty variable name in form. Variable value is"},
      {"--XyZ\r\nContent-Disposition: form-data; name=\"up\"; filename=\"C:\\a.txt\"\r\n"
       "\r\nunfinished file",
       -1, "Multipart body ended before its closing delimiter"},
  };
  for (const Case &c : cases) {
    body(c.body, c.length);
    std::string page = build();
    EXPECT_NE(page.find(c.error), std::string::npos) << c.body << "\n---\n" << page;
    EXPECT_LE(host_.body_read, host_.body.size());
  }
}

TEST_F(FormReader, TheContentTypeNamesTheBoundary) {
  struct Case {
    const char *type;
    const char *boundary;  // null: the fatal error
  } cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"multipart/form-data; boundary=abc; charset=x", "abc"},
      {"multipart/form-data; boundary=abc\nX", "abc"},
      {"multipart/form-data", nullptr},
      {"text/plain; boundary=abc", nullptr},
      {nullptr, nullptr},
  };
  for (const Case &c : cases) {
    host_.env.erase("CONTENT_TYPE");
    host_.writes.clear();
    if (c.type != nullptr) host_.env["CONTENT_TYPE"] = c.type;
    char *boundary = nullptr;
    bool died = fatal_in(ctx_, [&] { boundary = wwwppct_ParseContentType(ctx_); });
    if (c.boundary != nullptr) {
      ASSERT_FALSE(died) << c.type;
      EXPECT_STREQ(boundary, c.boundary);
    } else {
      ASSERT_TRUE(died);
      EXPECT_NE(host_.output().find(std::string("Content Type must be multipart/form-data, not ") +
                                    (c.type != nullptr ? c.type : "*Null*")),
                std::string::npos);
    }
  }
  // The request's own header comes before the server's variable.
  host_.env["HTTP_CONTENT_TYPE"] = "multipart/form-data; boundary=first";
  host_.env["CONTENT_TYPE"] = "multipart/form-data; boundary=second";
  char *boundary = nullptr;
  ASSERT_FALSE(fatal_in(ctx_, [&] { boundary = wwwppct_ParseContentType(ctx_); }));
  EXPECT_STREQ(boundary, "first");
}

TEST_F(FormReader, ALongBoundaryIsCutAndStillMatches) {
  // The delimiter keeps "--" and the first 72 characters of the boundary.
  std::string boundary(100, 'b');
  std::string delim = "--" + boundary.substr(0, 72);
  host_.body = delim + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + delim + "--\r\n";
  host_.env["CONTENT_TYPE"] = "multipart/form-data; boundary=" + boundary;
  host_.env["CONTENT_LENGTH"] = std::to_string(host_.body.size());
  ASSERT_EQ(build(), "");
  EXPECT_EQ(args(), (Args{{"a", "1"}}));
}

// The argument list of parsed arguments (the ordinary GET and POST path).
class RequestArgs : public FormReader {
 protected:
  std::string build_from(Args list) {
    body("");
    host_.env.erase("CONTENT_TYPE");
    host_.args = std::move(list);
    return build();
  }
};

TEST_F(RequestArgs, NamesOfImageButtonsAndUniqueNames) {
  ASSERT_EQ(build_from({{"a", "1"},
                        {"A", "2"},
                        {"b", "3"},
                        {"go.x", "4"},
                        {"GO.y", "5"},
                        {"pkg.xy", "6"},
                        {".x", "7"},
                        {"a.b.c", "8"}}),
            "");
  EXPECT_EQ(args(), (Args{{"a", "1"},
                          {"A", "2"},
                          {"b", "3"},
                          {"go", "4"},
                          {"GO", "5"},
                          {"pkg.xy", "6"},
                          {".x", "7"},
                          {"a.b", "8"}}));
  EXPECT_EQ(wwwpunc_UniqueNamesCount(ctx_), 6);
  char **names = wwwpun_UniqueNames(ctx_);
  std::vector<std::string> unique;
  for (char **p = names; *p != nullptr; ++p) unique.emplace_back(*p);
  EXPECT_EQ(unique, (std::vector<std::string>{"a", "b", "go", "pkg.xy", ".x", "a.b"}));
  int32_t width = 0, count = 0;
  char *slots = wwwpv_Values(ctx_, "A", &width, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(width, 3);
  EXPECT_STREQ(slots, "1");
  EXPECT_STREQ(slots + width, "2");
  wwwpmlo_MaxLenOccurrences(ctx_, "missing", &width, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(width, 2);
}

TEST_F(RequestArgs, ManyArgumentsCostTimeInProportion) {
  // 40,000 arguments of 20,000 names: every query of the block builder and
  // the request dump of a fatal error follow the name's own arguments, so
  // this ends in well under a second, not after billions of comparisons.
  Args list;
  for (int i = 0; i < 40000; ++i) list.emplace_back("n" + std::to_string(i % 20000), "v");
  list.emplace_back("", "bad");
  std::string page = build_from(list);
  EXPECT_NE(page.find("Incorrect or empty variable name in form. Variable value is bad"),
            std::string::npos);
  EXPECT_NE(page.find("  n19999:\r\n   v\r\n   v\r\n"), std::string::npos);
  list.pop_back();
  ASSERT_EQ(build_from(list), "");
  char **names = wwwpun_UniqueNames(ctx_);
  int64_t total = 0;
  for (char **p = names; *p != nullptr; ++p) {
    int32_t count = 0;
    char **values = wwwpaov_ArrayOfValues(ctx_, *p, &count);
    EXPECT_EQ(values[count], nullptr);
    total += count;
  }
  EXPECT_EQ(total, 40000);
}

}  // namespace
