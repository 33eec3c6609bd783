/*
 * Checks that ReadResourceHeader takes a header from a part by its position and that
 * ApplyHeaderToRecord spreads it over a TextureRecord. Positions count from 1, so the header of a
 * magic at offset 100 starts at offset 104, which is position 105. Bytes that the part does not
 * have read as zero instead of failing.
 */
#include "index/resource_header.h"

#include <gtest/gtest.h>

#include "support/archive_builder.h"
#include "support/faults.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using testing::FormatCode;
using testing::MemoryPart;
using testing::PartBytes;

TEST(ResourceHeader, IsReadFromTheBytesAfterTheMagic) {
  MemoryPart part(PartBytes(200, {{100, FormatCode(24), 777, 320, -240, {9, 8, 7, 6}}}));
  const ResourceHeader header = ReadResourceHeader(part, 105);
  EXPECT_EQ(header.format(), 24);
  EXPECT_EQ(header.length(), 777);
  EXPECT_EQ(header.width(), 320);
  EXPECT_EQ(header.height(), -240);
  EXPECT_EQ(header.mipByte(), 6);
  EXPECT_EQ(header.formatBytes(), FormatCode(24));
}

TEST(ResourceHeader, BytesPastTheEndOfThePartReadAsZero) {
  // The magic starts 16 bytes before the end: 12 header bytes are there.
  MemoryPart part(PartBytes(116, {{100, FormatCode(21), -1, 0x1234, 0x5678}}));
  const ResourceHeader header = ReadResourceHeader(part, 105);
  EXPECT_EQ(header.format(), 21);
  EXPECT_EQ(header.length(), -1);
  EXPECT_EQ(header.width(), 0);
  EXPECT_EQ(header.height(), 0);
  // Position 117 is one past the last of the 116 bytes, and 0 lies before the first, as positions
  // start at 1: both give a header of zeros.
  EXPECT_EQ(ReadResourceHeader(part, 117).bytes, ResourceHeader{}.bytes);
  EXPECT_EQ(ReadResourceHeader(part, 0).bytes, ResourceHeader{}.bytes);
}

TEST(ResourceHeader, FillsTheRecordsHeaderFieldsOnly) {
  MemoryPart part(PartBytes(100, {{0, FormatCode(21), 4096, 64, 32, {0x81, 0x7F, 0x00, 0xFF}}}));
  TextureRecord record;
  record.headerPos = 99;
  record.capacity = 12;
  record.part = 3;
  record.name = FixedText<10>("kept");
  ApplyHeaderToRecord(ReadResourceHeader(part, 5), record);
  EXPECT_EQ(record.length, 4096);
  // Code 21 is 0x15 as a character; spaces fill the other three places.
  EXPECT_EQ(record.type.view(), "\x15   ");
  EXPECT_EQ(record.format, 21);
  EXPECT_EQ(record.width, 64);
  EXPECT_EQ(record.height, 32);
  EXPECT_EQ(record.unk1, 0x81);
  EXPECT_EQ(record.unk2, 0x7F);
  EXPECT_EQ(record.unk3, 0x00);
  EXPECT_EQ(record.unk4, 0xFF);
  // The same four bytes are also read as little-endian numbers: 81 7F gives 0x7F81, and all four
  // give 0xFF007F81.
  EXPECT_EQ(record.unk5, 0x7F81);
  EXPECT_EQ(record.unk6, -256);  // bytes 00 FF
  EXPECT_EQ(record.unk7, static_cast<std::int32_t>(0xFF007F81));
  // What the header does not hold stays.
  EXPECT_EQ(record.headerPos, 99);
  EXPECT_EQ(record.capacity, 12);
  EXPECT_EQ(record.part, 3);
  EXPECT_EQ(record.name.view(), "kept      ");
}

}  // namespace
}  // namespace sarkvane
