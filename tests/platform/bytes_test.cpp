/*
 * Checks how ByteReader and ByteWriter turn bytes into integers and floats and back. A reader
 * moves forward through its array, so each expected value depends on the reads before it. A read
 * that does not fit gives zero and turns ok() false.
 */
#include "platform/mvl_bytes.h"

#include <gtest/gtest.h>

TEST(ByteReader, ReadsBothByteOrders) {
  const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  mvl::ByteReader le(data, sizeof data);
  EXPECT_EQ(le.u32le(), 0x04030201u);
  EXPECT_EQ(le.u16le(), 0x0605u);
  mvl::ByteReader be(data, sizeof data);
  EXPECT_EQ(be.u32be(), 0x01020304u);
  EXPECT_EQ(be.u16be(), 0x0506u);
  mvl::ByteReader wide(data, sizeof data);
  EXPECT_EQ(wide.u64le(), 0x0807060504030201ull);
  EXPECT_TRUE(wide.ok());
  EXPECT_EQ(wide.remaining(), 0u);
}

TEST(ByteReader, ShortReadsLatchFailureAndReturnZero) {
  const uint8_t data[] = {0xAA, 0xBB, 0xCC};
  mvl::ByteReader r(data, sizeof data);
  EXPECT_EQ(r.u32le(), 0u);
  EXPECT_FALSE(r.ok());
  // One byte would still fit here, so 0xAA would come back if the earlier failure had not latched.
  EXPECT_EQ(r.u8(), 0u);  // stays failed; nothing past the end is read

  mvl::ByteReader s(data, sizeof data);
  EXPECT_FALSE(s.seek(4));
  EXPECT_FALSE(s.ok());
  mvl::ByteReader t(data, sizeof data);
  // Seeking to the size itself, 3 of 3, is allowed; only the read after it fails.
  EXPECT_TRUE(t.seek(3));
  EXPECT_EQ(t.bytes(1), nullptr);
  mvl::ByteReader huge(data, sizeof data);
  EXPECT_FALSE(huge.skip(~0ull));  // no wrap-around in the bound

  mvl::ByteReader empty(nullptr, 100);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.u8(), 0u);
  EXPECT_FALSE(empty.ok());
}

TEST(ByteWriter, LittleEndianFields) {
  std::vector<uint8_t> out;
  mvl::ByteWriter w(out);
  w.u32le(0x11223344u);
  w.f32le(1.0f);
  w.u16le(0xBEEF);
  w.u32be(0x01020304u);
  // 1.0f has the bits 0x3F800000, hence 00 00 80 3F.
  const std::vector<uint8_t> expected = {0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x80, 0x3F,
                                         0xEF, 0xBE, 0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(out, expected);
  mvl::ByteReader r(out.data(), out.size());
  EXPECT_EQ(r.u32le(), 0x11223344u);
  EXPECT_EQ(r.f32le(), 1.0f);
}
