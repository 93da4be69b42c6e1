/*
 * Checks the key file reader on two levels. LineReader cuts a byte buffer into numbered lines with
 * a key and a value, and free functions turn such values into numbers, text or a header version.
 * read_all drives the reader to its end and hands back copies, while the value tests pass literals
 * straight to the parsing functions and so do not depend on the reader. The last test covers error
 * messages, text cleaning and floats written as text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/mvl_keyfile.h"

namespace {

using namespace std::string_literals;
using mvl::keyfile::Line;
using mvl::keyfile::LineReader;

struct Seen {
  uint64_t number;
  std::string key, value;
};

// Reads from a buffer of exactly the text's size, so a read past the end is
// caught by the address sanitizer.
std::vector<Seen> read_all(const std::string& text, uint64_t* last = nullptr) {
  std::vector<char> bytes(text.begin(), text.end());
  LineReader lines(bytes.data(), bytes.size());
  std::vector<Seen> seen;
  Line line;
  while (lines.next(&line)) seen.push_back({line.number, std::string(line.key), std::string(line.value)});
  if (last) *last = lines.last_number();
  return seen;
}

TEST(Keyfile, SignificantLinesKeepTheirNumbers) {
  uint64_t last = 0;
  const auto seen = read_all("# comment\n\n   \t\n\r\nalpha 1 2\r\n  # indented comment\n\tbeta\tx\nga\0mma 3\n"s, &last);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].number, 5u);
  EXPECT_EQ(seen[0].key, "alpha");
  EXPECT_EQ(seen[0].value, " 1 2\r");
  EXPECT_EQ(seen[1].number, 7u);
  EXPECT_EQ(seen[1].key, "beta");
  EXPECT_EQ(seen[1].value, "\tx");
  // A line ends at its first NUL.
  EXPECT_EQ(seen[2].number, 8u);
  EXPECT_EQ(seen[2].key, "ga");
  // The empty piece after the final LF is line 9.
  EXPECT_EQ(last, 9u);
}

TEST(Keyfile, LastPieceWithoutNewlineAndEmptyText) {
  uint64_t last = 0;
  auto seen = read_all("a\nb", &last);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].key, "b");
  EXPECT_EQ(last, 2u);
  seen = read_all("", &last);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(last, 1u);
  LineReader none(nullptr, 0);
  Line line;
  EXPECT_FALSE(none.next(&line));
}

TEST(Keyfile, ValuesAndHeader) {
  float v[3] = {};
  EXPECT_TRUE(mvl::keyfile::value_floats(" 1 -2.5\t3e2 trailing words", v, 3));
  EXPECT_EQ(v[2], 300.0f);
  // Other white space before a number is stepped over as the C runtime's
  // conversions step over it; only the line ending first refuses the value.
  EXPECT_TRUE(mvl::keyfile::value_floats(" 1\v2 \f\r3", v, 3));
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(v[2], 3.0f);
  // Three floats are asked for, and one that is missing, unreadable, non-finite or too large
  // refuses the whole value: 1e39 exceeds the float maximum of about 3.4e38.
  struct Refused {
    const char* text;
  } refused[] = {{" 1 2"}, {" 1 2\r"}, {" 1 inf 3"}, {" nan 1 1"}, {" 1 1e39 1"}, {" 1 x 1"}};
  for (const Refused& r : refused) EXPECT_FALSE(mvl::keyfile::value_floats(r.text, v, 3)) << r.text;

  int32_t i = 0;
  EXPECT_TRUE(mvl::keyfile::value_i32(" \t-12 rest", &i));
  EXPECT_EQ(i, -12);
  EXPECT_FALSE(mvl::keyfile::value_i32(" \r", &i));
  EXPECT_TRUE(mvl::keyfile::value_i32(" \f\v7", &i));
  EXPECT_EQ(i, 7);
  EXPECT_FALSE(mvl::keyfile::value_i32(" \v\f", &i));
  uint32_t u = 0;
  // A minus sign is accepted for an unsigned value and wraps modulo 2^32, so -1 becomes
  // 4294967295.
  EXPECT_TRUE(mvl::keyfile::value_u32(" -1", &u));
  EXPECT_EQ(u, 4294967295u);
  EXPECT_TRUE(mvl::keyfile::value_u32("\t\v12", &u));
  EXPECT_EQ(u, 12u);

  EXPECT_EQ(mvl::keyfile::rest_of_line(" \t a  b \t\r"), "a  b");
  EXPECT_EQ(mvl::keyfile::rest_of_line("  "), "");

  Line line;
  line.key = "morvelan-prefs";
  line.value = " 3";
  int32_t version = 0;
  EXPECT_EQ(mvl::keyfile::parse_header(line, "morvelan-prefs", &version), mvl::keyfile::Header::ok);
  EXPECT_EQ(version, 3);
  EXPECT_EQ(mvl::keyfile::parse_header(line, "morvelan-scene", &version), mvl::keyfile::Header::wrong_keyword);
  line.value = "\r";
  EXPECT_EQ(mvl::keyfile::parse_header(line, "morvelan-prefs", &version), mvl::keyfile::Header::no_version);
}

TEST(Keyfile, RawLineKeepsCrAndNul) {
  const std::string text = "k v\r\n  ga\0mma 3\x01\r\nlast"s;
  LineReader lines(text.data(), text.size());
  Line line;
  ASSERT_TRUE(lines.next(&line));
  EXPECT_EQ(line.raw, "k v\r");
  ASSERT_TRUE(lines.next(&line));
  EXPECT_EQ(line.key, "ga");
  EXPECT_EQ(line.value, "");
  EXPECT_EQ(line.raw, "  ga\0mma 3\x01\r"s);
  ASSERT_TRUE(lines.next(&line));
  EXPECT_EQ(line.raw, "last");
}

// The count returned is the number of leading slots written. Reading stops at the first bad
// number, at the CR or after the third slot, and later slots keep their 7, 8 or 9.
TEST(Keyfile, ParseFloatsReadsAsManyAsLead) {
  struct Case {
    const char* text;
    int stored;
    float x, y, z;  // what the slots hold afterwards, starting from 7, 8, 9
  } cases[] = {
      {" 1 2 3", 3, 1, 2, 3},
      {" 1 2", 2, 1, 2, 9},
      {" 1 nan 3", 1, 1, 8, 9},
      {" 1 x 3", 1, 1, 8, 9},
      {" 4e38", 0, 7, 8, 9},
      {" -4e38", 0, 7, 8, 9},
      // Below the 3.5e38 bound but beyond the float range: refused, not stored as inf.
      {" 3.45e38", 0, 7, 8, 9},
      {" inf", 0, 7, 8, 9},
      {" 3.4028234e38", 1, 3.4028234e38f, 8, 9},
      {" 1\r 2", 1, 1, 8, 9},
      {" \v2", 1, 2, 8, 9},
      {"", 0, 7, 8, 9},
      {" 1 2 3 4", 3, 1, 2, 3},
  };
  for (const Case& c : cases) {
    float v[3] = {7, 8, 9};
    EXPECT_EQ(mvl::keyfile::parse_floats(c.text, v, 3), c.stored) << c.text;
    EXPECT_EQ(v[0], c.x) << c.text;
    EXPECT_EQ(v[1], c.y) << c.text;
    EXPECT_EQ(v[2], c.z) << c.text;
  }
}

TEST(Keyfile, LeadingIntegerTellsWhereItEnds) {
  int32_t i = 5;
  // The result is the offset just past the number, so a caller can go on from there: one space and
  // two digits make 3. A result of 0 means there was no number.
  EXPECT_EQ(mvl::keyfile::leading_i32(" 16 Boss", &i), 3u);
  EXPECT_EQ(i, 16);
  EXPECT_EQ(mvl::keyfile::leading_i32("\t-1x", &i), 3u);
  EXPECT_EQ(i, -1);
  // All eleven digits are consumed, 1 + 11 = 12, though the value is clamped to INT32_MAX.
  EXPECT_EQ(mvl::keyfile::leading_i32(" 99999999999", &i), 12u);
  EXPECT_EQ(i, INT32_MAX);
  EXPECT_EQ(mvl::keyfile::leading_i32(" Boss", &i), 0u);
  EXPECT_EQ(i, INT32_MAX);  // untouched
  EXPECT_EQ(mvl::keyfile::leading_i32("", &i), 0u);
}

TEST(Keyfile, ErrorTextsAndCleanText) {
  char err[64];
  mvl::keyfile::line_error(err, sizeof err, 12, "bad next-id");
  EXPECT_STREQ(err, "line 12: bad next-id");
  mvl::keyfile::line_error(err, sizeof err, 3, "unknown key", "colour");
  EXPECT_STREQ(err, "line 3: unknown key 'colour'");
  char tiny[8];
  mvl::keyfile::line_error(tiny, sizeof tiny, 3, "unknown key", "colour");
  // Seven characters and the NUL fill the eight bytes; the rest of the message is cut off.
  EXPECT_STREQ(tiny, "line 3:");

  const char field[8] = {' ', 'a', '\n', 'b', '\r', '\x01', 'c', 'd'};  // no NUL
  // The size bounds the read, since field has no terminator. Control characters become spaces one
  // for one, hence two between b and c, and the ends are trimmed.
  EXPECT_EQ(mvl::keyfile::clean_text(field, sizeof field), "a b  cd");
  const char blank[4] = {'\t', '\n', ' ', '\0'};
  EXPECT_EQ(mvl::keyfile::clean_text(blank, sizeof blank), "");

  std::string out;
  const float f[2] = {0.1f, 16777216.0f};
  mvl::keyfile::put_floats(out, f, 2);
  EXPECT_EQ(out, " 0.1 16777216");
}

}  // namespace
