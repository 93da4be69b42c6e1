#include "content/mvl_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using mvljson::Document;
using mvljson::Value;

// Parses `text` from a heap copy of exactly its bytes, so ASan sees any read
// at or past the end.
struct Parsed {
  std::unique_ptr<char[]> bytes;
  Document doc;
  std::string error;
  bool ok = false;
};

std::unique_ptr<Parsed> parse(const std::string& text) {
  auto p = std::make_unique<Parsed>();
  p->bytes.reset(new char[text.size() ? text.size() : 1]);
  std::memcpy(p->bytes.get(), text.data(), text.size());
  p->ok = p->doc.parse(p->bytes.get(), text.size(), &p->error);
  return p;
}

TEST(Json, FailuresReportTheirMessageAndByteOffset) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "JSON: unexpected end at byte 0"},
      {"  ", "JSON: unexpected end at byte 2"},
      {"[1,]", "JSON: unexpected character at byte 3"},
      {"[1 2]", "JSON: expected ',' or ']' at byte 3"},
      {"[", "JSON: unterminated array at byte 1"},
      {"[1", "JSON: unterminated array at byte 2"},
      {"[ ", "JSON: unterminated array at byte 2"},
      {"{\"a\":1,}", "JSON: expected key at byte 7"},
      {"{\"a\":1,", "JSON: expected key at byte 7"},
      {"{1:2}", "JSON: expected key at byte 1"},
      {"{\"a\":1", "JSON: unterminated object at byte 6"},
      {"{", "JSON: unterminated object at byte 1"},
      {"{\"a\":", "JSON: unexpected end at byte 5"},
      {"{\"a\" 1}", "JSON: expected ':' at byte 5"},
      {"{\"a\"", "JSON: expected ':' at byte 4"},
      {"{\"a\":1 \"b\":2}", "JSON: expected ',' or '}' at byte 7"},
      {"\"\\x\"", "JSON: unknown escape at byte 2"},
      {"\"\\u12\"", "JSON: bad \\u escape at byte 2"},
      {"\"\\u12G4\"", "JSON: bad \\u escape at byte 2"},
      {"\"\\", "JSON: bad escape at byte 2"},
      {"\"abc", "JSON: unterminated string at byte 4"},
      {"{\"ab", "JSON: unterminated string at byte 4"},
      {"-", "JSON: bad number at byte 0"},
      {"[-x]", "JSON: bad number at byte 1"},
      {"tru", "JSON: unexpected character at byte 0"},
      {"[nul]", "JSON: unexpected character at byte 1"},
      {"+1", "JSON: unexpected character at byte 0"},
      {".5", "JSON: unexpected character at byte 0"},
      {"\x01", "JSON: unexpected character at byte 0"},
      {"[nullx]", "JSON: expected ',' or ']' at byte 5"},
  };
  for (const Case& c : cases) {
    auto p = parse(c.text);
    EXPECT_FALSE(p->ok) << c.text;
    EXPECT_EQ(p->doc.root, nullptr) << c.text;
    EXPECT_EQ(p->error, c.error) << c.text;
  }
}

TEST(Json, FailureWithoutErrorStringIsSilent) {
  Document doc;
  EXPECT_FALSE(doc.parse("[1,", 3, nullptr));
  EXPECT_EQ(doc.root, nullptr);
  EXPECT_FALSE(doc.parse(nullptr, 0, nullptr));
}

TEST(Json, BytesAfterTheFirstValueAreNotExamined) {
  for (const char* text : {"{} trailing", "nullx", "trueX", "1 2", "[]]"}) {
    auto p = parse(text);
    EXPECT_TRUE(p->ok) << text << ": " << p->error;
  }
  auto p = parse("nullx");
  EXPECT_EQ(p->doc.root->kind, mvljson::kNull);
}

TEST(Json, MembersKeepFileOrderAndTheFirstDuplicateWins) {
  auto p = parse(R"({"a":1, "b":"x", "a":2, "s":"str", "f":2.9, "g":-2.9, "n":null})");
  ASSERT_TRUE(p->ok) << p->error;
  const Value* root = p->doc.root;
  ASSERT_EQ(root->kind, mvljson::kObject);
  ASSERT_EQ(root->members.size(), 7u);
  EXPECT_EQ(root->members[0].key, "a");
  EXPECT_EQ(root->members[2].key, "a");
  EXPECT_EQ(root->members[2].value->number, 2.0);

  EXPECT_EQ(root->int_at("a", 0), 1);
  EXPECT_EQ(root->int_at("f", 0), 2);
  EXPECT_EQ(root->int_at("g", 0), -2);
  EXPECT_EQ(root->int_at("b", 7), 7);  // wrong kind gives the fallback
  EXPECT_EQ(root->int_at("missing", 7), 7);
  EXPECT_EQ(root->int_at("", 7), 7);
  EXPECT_STREQ(root->str_at("s", "fb"), "str");
  const char* fallback = "fb";
  EXPECT_EQ(root->str_at("a", fallback), fallback);  // the fallback pointer itself
  EXPECT_EQ(root->str_at("n", fallback), fallback);

  // Keys compare whole, byte for byte.
  auto q = parse(R"({"ab":1,"a":2,"A":3})");
  ASSERT_TRUE(q->ok);
  EXPECT_EQ(q->doc.root->int_at("a", 0), 2);
  EXPECT_EQ(q->doc.root->int_at("A", 0), 3);

  // The first match decides even when a later one has the wanted kind.
  auto r = parse(R"({"k":"text","k":5})");
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(r->doc.root->int_at("k", -1), -1);

  // Look-ups on something that is not an object give the fallback.
  auto arr = parse("[1]");
  ASSERT_TRUE(arr->ok);
  EXPECT_EQ(arr->doc.root->int_at("a", 9), 9);
  EXPECT_STREQ(arr->doc.root->str_at("a", "fb"), "fb");
}

TEST(Json, IntAtSaturatesOutsideThirtyTwoBits) {
  auto p = parse(R"({"big":3e9,"small":-3e9,"max":2147483647,"min":-2147483648,
                     "pinf":1e400,"ninf":-1e400,"nan":-nan,"minf":-inf})");
  ASSERT_TRUE(p->ok) << p->error;
  const Value* root = p->doc.root;
  EXPECT_EQ(root->int_at("big", 0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(root->int_at("small", 0), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(root->int_at("max", 0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(root->int_at("min", 0), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(root->int_at("pinf", 0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(root->int_at("ninf", 0), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(root->int_at("minf", 0), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(root->int_at("nan", 5), 0);
}

TEST(Json, NumbersConvertLikeTheCConversion) {
  struct Case {
    const char* text;
    double value;
    size_t consumed;  // where the number ended
  };
  const Case cases[] = {
      {"007", 7.0, 3},        {"1.", 1.0, 2},        {"-0.5e2", -50.0, 6},  {"1E+2", 100.0, 4},
      {"1e", 1.0, 1},         {"2.5x", 2.5, 3},      {"0x1A", 26.0, 4},     {"-0x10", -16.0, 5},
      {"0x1p4", 16.0, 5},     {"0x", 0.0, 1},        {"0xg", 0.0, 1},       {"1e400", INFINITY, 5},
      {"-1e400", -INFINITY, 6}, {"1e-400", 0.0, 6}, {"-inf", -INFINITY, 4}, {"-infinity", -INFINITY, 9},
  };
  for (const Case& c : cases) {
    // A number at the root followed by other bytes: the value ends where the
    // conversion stopped, and the root ignores the rest.
    auto p = parse(std::string("[") + c.text + "]");
    auto q = parse(c.text);
    ASSERT_TRUE(q->ok) << c.text << ": " << q->error;
    ASSERT_EQ(q->doc.root->kind, mvljson::kNumber) << c.text;
    EXPECT_EQ(q->doc.root->number, c.value) << c.text;
    if (c.consumed == std::strlen(c.text)) {
      EXPECT_TRUE(p->ok) << c.text << ": " << p->error;
    } else {
      EXPECT_EQ(p->error, "JSON: expected ',' or ']' at byte " + std::to_string(c.consumed + 1)) << c.text;
    }
  }
  auto n = parse("-nan");
  ASSERT_TRUE(n->ok);
  EXPECT_TRUE(std::isnan(n->doc.root->number));
  // Subnormals survive; they are in range.
  auto sub = parse("4.9406564584124654e-324");
  ASSERT_TRUE(sub->ok);
  EXPECT_GT(sub->doc.root->number, 0.0);
}

TEST(Json, NumberAtTheEndOfAnUnterminatedBufferStopsAtTheEnd) {
  const char memory[] = "12345";
  Document doc;
  std::string err;
  ASSERT_TRUE(doc.parse(memory, 3, &err)) << err;
  EXPECT_EQ(doc.root->number, 123.0);

  const char exp[] = "1e55";
  ASSERT_TRUE(doc.parse(exp, 3, &err));
  EXPECT_EQ(doc.root->number, 1e5);
}

TEST(Json, EscapesAndRawBytes) {
  struct Case {
    const char* json;
    std::string bytes;
  };
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", std::string("\"\\/\b\f\n\r\t")},
      {R"("\u00e9")", "\xC3\xA9"},
      {R"("\u00E9")", "\xC3\xA9"},
      {R"("\u0041")", "A"},
      {R"("\u07FF")", "\xDF\xBF"},
      {R"("\u20AC")", "\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xED\xA0\xBD\xED\xB8\x80"},  // surrogates are not paired
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {"\"line\nfeed\ttab\"", "line\nfeed\ttab"},
      {"\"\xff\xfe\"", "\xff\xfe"},  // no UTF-8 validation
  };
  for (const Case& c : cases) {
    auto p = parse(c.json);
    ASSERT_TRUE(p->ok) << c.json << ": " << p->error;
    ASSERT_EQ(p->doc.root->kind, mvljson::kString);
    EXPECT_EQ(p->doc.root->text, c.bytes) << c.json;
  }
  // A raw NUL inside a string is kept.
  auto raw = parse(std::string("\"x\0y\"", 5));
  ASSERT_TRUE(raw->ok);
  EXPECT_EQ(raw->doc.root->text, std::string("x\0y", 3));
  // Keys take escapes too, and str_at hands out a NUL-terminated pointer.
  auto key = parse(R"({"\u00e9":"v\u0000w"})");
  ASSERT_TRUE(key->ok);
  EXPECT_STREQ(key->doc.root->str_at("\xC3\xA9", nullptr), "v");
  EXPECT_EQ(key->doc.root->find("\xC3\xA9")->text.size(), 3u);
}

TEST(Json, TreeOfEveryKind) {
  auto p = parse(" {\"arr\": [true, false, null, 1, \"s\", [], {}], \"o\": {\"x\": -1}}\n");
  ASSERT_TRUE(p->ok) << p->error;
  const Value* arr = p->doc.root->find("arr");
  ASSERT_NE(arr, nullptr);
  ASSERT_EQ(arr->items.size(), 7u);
  const int32_t kinds[] = {mvljson::kBool, mvljson::kBool, mvljson::kNull, mvljson::kNumber,
                           mvljson::kString, mvljson::kArray, mvljson::kObject};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(arr->items[i]->kind, kinds[i]) << i;
  EXPECT_EQ(arr->items[0]->boolean, 1);
  EXPECT_EQ(arr->items[1]->boolean, 0);
  EXPECT_EQ(p->doc.root->find("o")->int_at("x", 0), -1);
}

TEST(Json, DeepNestingFailsInsteadOfExhaustingTheStack) {
  const std::string deep(1000000, '[');
  auto p = parse(deep);
  EXPECT_FALSE(p->ok);
  EXPECT_EQ(p->error, "JSON: nesting too deep at byte " + std::to_string(mvljson::kMaxDepth));

  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  auto q = parse(objects);
  EXPECT_FALSE(q->ok);
  EXPECT_NE(q->error.find("nesting too deep"), std::string::npos);

  // The limit itself still parses.
  std::string ok = std::string(mvljson::kMaxDepth, '[') + std::string(mvljson::kMaxDepth, ']');
  auto r = parse(ok);
  EXPECT_TRUE(r->ok) << r->error;
}

TEST(Json, DocumentsParseOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> results(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &results] {
      std::string text = "{\"t\":" + std::to_string(t) + ",\"v\":[";
      for (int i = 0; i < 2000; ++i) text += std::to_string(i) + ",";
      text += "0]}";
      for (int round = 0; round < 20; ++round) {
        Document doc;
        std::string err;
        if (doc.parse(text.data(), text.size(), &err) && doc.root->int_at("t", -1) == t &&
            doc.root->find("v")->items.size() == 2001)
          ++results[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int r : results) EXPECT_EQ(r, 20);
}

}  // namespace
