/*
 * Checks the JSON reader in two ways: against results written out by hand, and against a reference
 * reader run on the same input. The hand-written tests mostly go through parse(), which keeps
 * input, document and error text together, and then walk the tree from doc.root. The comparison
 * tests go through same_as_reference(), which wants the same verdict and error text and, where
 * both readers succeed, the same tree. They feed it fixed texts, random numbers and the output of
 * generated_document(), whole and damaged. Both helpers copy the text without a terminator, so a
 * reader that counts on a closing NUL runs off the block.
 */
#include "content/mvl_json.h"
#include "tests/support/reference_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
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
  // Declared before doc and so destroyed after it: the input outlives the tree built from it.
  std::unique_ptr<char[]> bytes;
  Document doc;
  std::string error;
  bool ok = false;
};

// The result lives on the heap, so the document, its input and the error text stay together at one
// address while a test looks at them.
std::unique_ptr<Parsed> parse(const std::string& text) {
  auto p = std::make_unique<Parsed>();
  // Empty text still gets a one-byte block, but the length handed to the reader is 0, so that byte
  // is not part of the input.
  p->bytes.reset(new char[text.size() ? text.size() : 1]);
  std::memcpy(p->bytes.get(), text.data(), text.size());
  p->ok = p->doc.parse(p->bytes.get(), text.size(), &p->error);
  return p;
}

// Pins the exact message and offset, because both are compared as one string. A change of wording
// in the reader has to be repeated here.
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
    // A failed parse leaves no partial tree behind, so callers can test root as well as the return
    // value.
    EXPECT_EQ(p->doc.root, nullptr) << c.text;
    EXPECT_EQ(p->error, c.error) << c.text;
  }
}

TEST(Json, FailureWithoutErrorStringIsSilent) {
  Document doc;
  // The length 3 covers exactly "[1,", so the reader meets the end where a value is due and has to
  // report it with nowhere to write the message.
  EXPECT_FALSE(doc.parse("[1,", 3, nullptr));
  EXPECT_EQ(doc.root, nullptr);
  // A null buffer of length 0 is an ordinary failure, the same as empty text.
  EXPECT_FALSE(doc.parse(nullptr, 0, nullptr));
}

TEST(Json, BytesAfterTheFirstValueAreNotExamined) {
  // Reading stops once the root value is complete, so "nullx" is null followed by a byte nobody
  // looks at. Inside an array the same word fails, as "[nullx]" does in the failure table, because
  // there a comma or bracket must follow.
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
  // Seven members, not six: the second "a" stays in the list with its own value and is hidden only
  // from look-ups by key.
  ASSERT_EQ(root->members.size(), 7u);
  EXPECT_EQ(root->members[0].key, "a");
  EXPECT_EQ(root->members[2].key, "a");
  EXPECT_EQ(root->members[2].value->number, 2.0);

  EXPECT_EQ(root->int_at("a", 0), 1);
  // Fractions are cut toward zero: 2.9 gives 2, and -2.9 gives -2 where rounding down would give
  // -3.
  EXPECT_EQ(root->int_at("f", 0), 2);
  EXPECT_EQ(root->int_at("g", 0), -2);
  EXPECT_EQ(root->int_at("b", 7), 7);  // wrong kind gives the fallback
  EXPECT_EQ(root->int_at("missing", 7), 7);
  EXPECT_EQ(root->int_at("", 7), 7);
  EXPECT_STREQ(root->str_at("s", "fb"), "str");
  const char* fallback = "fb";
  // EXPECT_EQ on two char pointers compares addresses, which is what is wanted here; EXPECT_STREQ
  // would also accept a copy of the fallback.
  EXPECT_EQ(root->str_at("a", fallback), fallback);  // the fallback pointer itself
  EXPECT_EQ(root->str_at("n", fallback), fallback);

  // Keys compare whole, byte for byte.
  auto q = parse(R"({"ab":1,"a":2,"A":3})");
  ASSERT_TRUE(q->ok);
  // "ab" stands before "a" on purpose: a look-up that compared only the first byte would return 1
  // here.
  EXPECT_EQ(q->doc.root->int_at("a", 0), 2);
  EXPECT_EQ(q->doc.root->int_at("A", 0), 3);

  // The first match decides even when a later one has the wanted kind.
  auto r = parse(R"({"k":"text","k":5})");
  ASSERT_TRUE(r->ok);
  // The search ends at "text", which is no number, so the result is the fallback -1 and not the 5
  // further on.
  EXPECT_EQ(r->doc.root->int_at("k", -1), -1);

  // Look-ups on something that is not an object give the fallback.
  auto arr = parse("[1]");
  ASSERT_TRUE(arr->ok);
  EXPECT_EQ(arr->doc.root->int_at("a", 9), 9);
  EXPECT_STREQ(arr->doc.root->str_at("a", "fb"), "fb");
}

TEST(Json, IntAtSaturatesOutsideThirtyTwoBits) {
  // 3e9 lies above 2147483647 and -3e9 below -2147483648, so both are clamped, while "max" and
  // "min" sit exactly on the limits and must come through unchanged. The exponent 400 is beyond a
  // double, so those two are infinite before int_at sees them.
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
  // NaN is still a number, so the fallback 5 does not apply; it converts to 0.
  EXPECT_EQ(root->int_at("nan", 5), 0);
}

TEST(Json, NumbersConvertLikeTheCConversion) {
  struct Case {
    const char* text;
    double value;
    size_t consumed;  // where the number ended
  };
  // An incomplete tail is given back instead of failing the number. "1e" is 1 with one byte used,
  // because no digit follows the 'e', and "0x" is 0 with only the '0' used. Too large an exponent
  // gives infinity and too small a one gives 0, and both count as successful conversions.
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
    // The bare text shows the value, since the root ignores what follows it; the bracketed one
    // shows where the number ended, since an array does not.
    auto q = parse(c.text);
    ASSERT_TRUE(q->ok) << c.text << ": " << q->error;
    ASSERT_EQ(q->doc.root->kind, mvljson::kNumber) << c.text;
    EXPECT_EQ(q->doc.root->number, c.value) << c.text;
    if (c.consumed == std::strlen(c.text)) {
      EXPECT_TRUE(p->ok) << c.text << ": " << p->error;
    } else {
      // The added 1 is the opening bracket. For "2.5x" three bytes are used, so in "[2.5x]" the
      // array trips over the 'x' at byte 4.
      EXPECT_EQ(p->error, "JSON: expected ',' or ']' at byte " + std::to_string(c.consumed + 1)) << c.text;
    }
  }
  auto n = parse("-nan");
  ASSERT_TRUE(n->ok);
  // NaN is unequal even to itself, so it cannot go through the EXPECT_EQ of the table above.
  EXPECT_TRUE(std::isnan(n->doc.root->number));
  // Subnormals survive; they are in range.
  auto sub = parse("4.9406564584124654e-324");
  ASSERT_TRUE(sub->ok);
  // This is the smallest positive double; a conversion that flushed subnormals would give 0.
  EXPECT_GT(sub->doc.root->number, 0.0);
}

TEST(Json, NumberAtTheEndOfAnUnterminatedBufferStopsAtTheEnd) {
  const char memory[] = "12345";
  Document doc;
  std::string err;
  // Only three of the five digits belong to the input. The next byte is another digit, so a scan
  // that ignored the length would return 12345 and not 123.
  ASSERT_TRUE(doc.parse(memory, 3, &err)) << err;
  EXPECT_EQ(doc.root->number, 123.0);

  const char exp[] = "1e55";
  // The same holds inside an exponent: three bytes of "1e55" are "1e5". The document is used a
  // second time, and root then belongs to the new parse.
  ASSERT_TRUE(doc.parse(exp, 3, &err));
  EXPECT_EQ(doc.root->number, 1e5);
}

TEST(Json, EscapesAndRawBytes) {
  struct Case {
    const char* json;
    // A std::string and not a char pointer, because one expected text holds a NUL in the middle.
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
  // Read as a C string the value ends at its embedded NUL, so str_at shows just "v"; the stored
  // text keeps its three bytes, as the next line checks.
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
  // The first kMaxDepth brackets, at bytes 0 to kMaxDepth - 1, are accepted, so the one at byte
  // kMaxDepth is the first refused.
  EXPECT_EQ(p->error, "JSON: nesting too deep at byte " + std::to_string(mvljson::kMaxDepth));

  std::string objects;
  // Objects must count toward the limit as arrays do. Each level takes five bytes here, and only
  // the message is checked, not the offset.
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
  // Sized before the threads start and never resized, and each thread writes only its own element,
  // so no lock is needed.
  std::vector<int> results(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop variable moves on while the threads run.
    threads.emplace_back([t, &results] {
      std::string text = "{\"t\":" + std::to_string(t) + ",\"v\":[";
      for (int i = 0; i < 2000; ++i) text += std::to_string(i) + ",";
      // The loop leaves a trailing comma, which this last 0 completes: 2000 elements plus one make
      // the 2001 checked below.
      text += "0]}";
      for (int round = 0; round < 20; ++round) {
        Document doc;
        std::string err;
        // root is looked at only after parse() has succeeded. Threads merely count good rounds;
        // the expectations run after the join.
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

// The reader against the one first written, kept in the test support: the
// same verdict, error text and offset, and the same tree, doubles bit for bit.
namespace {

// Parses from a heap copy of exactly the text's bytes with both readers.
::testing::AssertionResult same_as_reference(const std::string& text) {
  std::unique_ptr<char[]> bytes(new char[text.size() ? text.size() : 1]);
  std::memcpy(bytes.get(), text.data(), text.size());
  Document doc;
  mvl_ref::json::Document ref;
  // Both strings start alike, so an error text that only one reader touches on success shows up as
  // a difference too.
  std::string error = "untouched", ref_error = "untouched";
  const bool ok = doc.parse(bytes.get(), text.size(), &error);
  const bool ref_ok = ref.parse(bytes.get(), text.size(), &ref_error);
  if (ok != ref_ok || error != ref_error) {
    return ::testing::AssertionFailure() << "\"" << error << "\" against \"" << ref_error << "\"";
  }
  // Both readers failed with the same text by now, so what is left to check is that no root
  // remains. The << binds tighter than the ?:, so the message goes to the failure alone.
  if (!ok) return doc.root == nullptr ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "a root";
  const std::string difference = mvl_ref::json::difference(doc.root, ref.root);
  if (!difference.empty()) return ::testing::AssertionFailure() << difference;
  return ::testing::AssertionSuccess();
}

// A document of every kind of value and number form, nested, about `size`
// bytes long.
std::string generated_document(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  static const char* const numbers[] = {"0", "-0", "7", "-12", "007", "1.", "1.5", "-0.25", "3.141592653589793",
                                        "1e5", "1E+5", "2.5e-3", "1e22", "1e23", "9007199254740993", "123456789012345678901",
                                        "4.9406564584124654e-324", "1.7976931348623157e308", "1e400", "-1e400", "1e-400",
                                        "0x1A", "-0x1p4", "0x.8", "-inf", "-infinity", "-nan", "12345678901234567890e-5",
                                        "0.000001", "18446744073709551616", "1e0000000001", "5e-324", "2.2250738585072011e-308"};
  static const char* const strings[] = {"\"\"", "\"plain\"", "\"with \\\"quotes\\\" and \\\\\"", "\"\\u00e9\\u20ac\\ud83d\\ude00\"",
                                        "\"tab\\tnew\\nline\\/\"", "\"a\\u0000b\"", "\"\xc3\xa9 raw\""};
  std::string out;
  // A std::function, because the lambda calls itself by this name and captures it by reference.
  std::function<void(int)> value = [&](int depth) {
    // Below depth 6 the pick stays under 6, which leaves only scalars, so the recursion ends.
    // Containers occur at depths 0 to 6, which with the outer array makes at most eight levels.
    const uint32_t pick = rng() % (depth > 6 ? 6 : 10);
    if (pick < 3) {
      out += numbers[rng() % (sizeof numbers / sizeof *numbers)];
    } else if (pick < 4) {
      // Subtracting 2^31 centres the 32-bit random number on zero: -2147483648 to 2147483647, half
      // of the time with a fraction added.
      out += std::to_string(int64_t(rng()) - int64_t(1u << 31)) + (rng() % 2 ? "." + std::to_string(rng() % 100000) : "");
    } else if (pick < 5) {
      out += strings[rng() % (sizeof strings / sizeof *strings)];
    } else if (pick < 6) {
      static const char* const words[] = {"true", "false", "null"};
      out += words[rng() % 3];
    } else if (pick < 8) {
      out += '[';
      const uint32_t n = rng() % 12;
      for (uint32_t i = 0; i < n; ++i) {
        if (i) out += rng() % 4 ? "," : " ,\n\t";
        value(depth + 1);
      }
      out += ']';
    } else {
      out += '{';
      const uint32_t n = rng() % 8;
      for (uint32_t i = 0; i < n; ++i) {
        if (i) out += ',';
        // Just twenty "k" names are in use, so repeated keys turn up within an object. The other
        // keys come from strings, empty and escaped ones included; the 7 is that table's length
        // written out and must follow it if entries are removed.
        out += rng() % 5 ? "\"k" + std::to_string(rng() % 20) + "\"" : std::string(strings[rng() % 7]);
        out += rng() % 2 ? ":" : " : ";
        value(depth + 1);
      }
      out += '}';
    }
  };
  out += '[';
  while (out.size() < size) {
    value(0);
    out += ',';
    // Long runs of plain numbers, as the data arrays of a model hold.
    for (int i = 0; i < 50; ++i) out += std::to_string(double(rng() % 2000000) * 0.001953125 - 1000.0) + ",";
  }
  // Each element above ends in a comma, so a last 0 is needed before the bracket.
  out += "0]";
  return out;
}

}  // namespace

TEST(JsonAgainstReference, EveryFailureCase) {
  // Only agreement between the readers is tested, not a given verdict. Texts such as "nullx"
  // succeed, and then the trees are compared.
  const char* const texts[] = {"", "  ", "[1,]", "[1 2]", "[", "[1", "[ ", "{\"a\":1,}", "{\"a\":1,", "{1:2}",
                               "{\"a\":1", "{", "{\"a\":", "{\"a\" 1}", "{\"a\"", "{\"a\":1 \"b\":2}", "\"\\x\"",
                               "\"\\u12\"", "\"\\u12G4\"", "\"\\", "\"abc", "{\"ab", "-", "[-x]", "tru", "[nul]", "+1",
                               ".5", "\x01", "[nullx]", "nullx", "{} trailing", "[\"a\\", "{\"a\\u00e9\":[1,{\"b\"", "-.5",
                               "[-.5e3]", "[0x]", "[0x.]", "[-0xg]", "[1e]", "[1e+]", "[01.e2]"};
  for (const char* text : texts) EXPECT_TRUE(same_as_reference(text)) << text;
  EXPECT_TRUE(same_as_reference(std::string(600, '[')));
  EXPECT_TRUE(same_as_reference(std::string(512, '[') + std::string(512, ']')));
}

TEST(JsonAgainstReference, NumbersAtTheEdgesOfTheExactPath) {
  std::mt19937 rng(41);
  // Chosen around the limits of exact doubles. 9007199254740992 is 2^53, and the integer after it
  // lies halfway between two doubles, so the rounding rule decides. 1e22 is the last power of ten
  // a double holds exactly, 1e23 the first it does not.
  std::vector<std::string> texts = {"9007199254740992", "9007199254740993", "9007199254740991.5", "1e22", "1e-22",
                                    "1e23", "1e-23", "9999999999999999999", "99999999999999999999", "0.1", "0.3",
                                    "123456789012.345678", "4503599627370497.5", "1.0000000000000002",
                                    "2E48888888888888888888888888888888888", "1e-99999999999999999999", "1e00001"};
  for (int i = 0; i < 5000; ++i) {
    std::string t = rng() % 4 == 0 ? "-" : "";
    // Up to 22 digits, more than 64 bits can hold, and leading zeros may occur.
    const int digits = 1 + int(rng() % 22);
    for (int d = 0; d < digits; ++d) t += char('0' + rng() % 10);
    if (rng() % 2) {
      t += '.';
      // The count may be 0, which leaves a bare point as in "12.".
      for (int d = int(rng() % 8); d > 0; --d) t += char('0' + rng() % 10);
    }
    if (rng() % 3 == 0) t += (rng() % 2 ? "e" : "E") + std::string(rng() % 2 ? "-" : "") + std::to_string(rng() % 40);
    texts.push_back(t);
  }
  // The brackets make leftover bytes visible: a reader that stopped at another place in the number
  // would report another error or offset.
  for (const std::string& t : texts) ASSERT_TRUE(same_as_reference("[" + t + "]")) << t;
}

TEST(JsonAgainstReference, AGeneratedTwentyMiBDocumentAndItsDamagedPrefixes) {
  const std::string text = generated_document(size_t(20) << 20, 42);
  EXPECT_TRUE(same_as_reference(text));
  const std::string small = generated_document(20000, 43);
  std::mt19937 rng(44);
  for (int round = 0; round < 300; ++round) {
    // The length is at most size - 1, so at least the closing bracket of the outer array is cut
    // off; an empty prefix can occur as well.
    std::string damaged = small.substr(0, rng() % small.size());
    // The literal has 14 characters and its terminator, so index 14 puts a NUL byte into the text.
    if (rng() % 2 && !damaged.empty()) damaged[rng() % damaged.size()] = "[]{},:\"\\ -0e.x"[rng() % 15];
    ASSERT_TRUE(same_as_reference(damaged)) << "round " << round;
  }
}

TEST(Json, ValuesAreCompactAndOtherKindsReadEmpty) {
  // Holds the size of a node down, since a large document makes one for each value; a new field in
  // Value may break this.
  EXPECT_LE(sizeof(Value), 24u);
  auto p = parse(R"([1.5, "s", [2], {"k": 3}, true, null])");
  ASSERT_TRUE(p->ok);
  for (const Value* v : p->doc.root->items) {
    // Compares two truths, so it checks both directions: other kinds read as empty, and the array
    // itself does not. That is why the sample array, object and string each hold something.
    EXPECT_EQ(v->items.empty(), v->kind != mvljson::kArray) << v->kind;
    EXPECT_EQ(v->members.empty(), v->kind != mvljson::kObject) << v->kind;
    EXPECT_EQ(v->text.empty(), v->kind != mvljson::kString) << v->kind;
    if (v->kind != mvljson::kString) {
      EXPECT_STREQ(v->text.c_str(), "") << v->kind;
    }
    if (v->kind != mvljson::kNumber) {
      // This includes true, whose value shows in boolean and not as the number 1.
      EXPECT_EQ(v->number, 0.0) << v->kind;
    }
  }
  // Text reads like the standard string it replaces.
  const mvljson::Text& s = p->doc.root->items[1]->text;
  const std::string copy = s;
  EXPECT_EQ(copy, "s");
  // Covers comparison with a literal and with a std::string, the latter with the text on either
  // side.
  EXPECT_TRUE(s == "s" && s == std::string("s") && std::string("s") == s && s != "t");
  EXPECT_EQ(p->doc.root->items[3]->members.front().key, "k");
}
