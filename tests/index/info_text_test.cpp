/*
 * Checks the text that InfoText makes from one record, first as a whole and then for extreme
 * values and real header bytes. The text depends on the record's fields alone, so most tests fill
 * a record by hand; the last one takes it from a resource header in memory.
 */
#include "index/info_text.h"

#include <gtest/gtest.h>

#include "index/archive_set.h"
#include "support/archive_builder.h"
#include "support/faults.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

TEST(InfoText, IsFourteenLinesEachEndedByCrLf) {
  TextureRecord record;
  record.part = 7;
  // headerPos is one more than the offset shown: 2049 gives 2048, which is 800 in hexadecimal.
  record.headerPos = 2049;
  record.length = 1024;
  record.capacity = 4096;
  record.type = MakeTypeText(testing::FourCc("DXT1"));
  record.format = 827611204;
  record.width = 64;
  record.height = 32;
  record.unk1 = 200;
  record.unk2 = 1;
  record.unk3 = 2;
  record.unk4 = 6;
  record.unk5 = -312;
  record.unk6 = 1538;
  record.unk7 = -20447032;
  EXPECT_EQ(InfoText(record),
            "ARCHIVE: BIGFILE.007\r\n"
            "OFFSET: 2048\r\n"
            "OFFSET HEX: 800\r\n"
            "LENGTH: 1024 / 4096\r\n"
            "TYPE: DXT1\r\n"
            "TYPE2: 827611204\r\n"
            "DIMENSION: 64 x 32\r\n"
            "UNK1: 200\r\n"
            "UNK2: 1\r\n"
            "UNK3: 2\r\n"
            "UNK4: 6\r\n"
            "UNK5: -312\r\n"
            "UNK6: 1538\r\n"
            "UNK7: -20447032\r\n");
}

TEST(InfoText, ShowsControlCharactersNegativeNumbersAndLargeOffsetsAsTheyAre) {
  TextureRecord record;
  // The part number is padded to three digits but not cut to them, so 1234 keeps all four. The
  // largest 32-bit headerPos, 2147483647, gives 2147483646, or 7FFFFFFE.
  record.part = 1234;
  record.headerPos = 2147483647;
  record.length = -5;
  record.type = MakeTypeText(testing::FormatCode(21));
  record.format = 21;
  record.width = -1;
  record.height = -32768;
  const std::string text = InfoText(record);
  EXPECT_NE(text.find("ARCHIVE: BIGFILE.1234\r\n"), std::string::npos);
  EXPECT_NE(text.find("OFFSET: 2147483646\r\n"), std::string::npos);
  EXPECT_NE(text.find("OFFSET HEX: 7FFFFFFE\r\n"), std::string::npos);
  EXPECT_NE(text.find("LENGTH: -5 / 0\r\n"), std::string::npos);
  EXPECT_NE(text.find("TYPE: \x15   \r\n"), std::string::npos);
  EXPECT_NE(text.find("DIMENSION: -1 x -32768\r\n"), std::string::npos);
}

TEST(InfoText, TheFormatOfADxtResourceIsItsFourBytesAsOneNumber) {
  // The four characters are read lowest byte first: "DXT1" is 44 58 54 31, which makes 0x31545844
  // = 827611204.
  for (const auto& [code, number] :
       {std::pair{"DXT1", "827611204"}, std::pair{"DXT5", "894720068"}}) {
    // The resource is planted at 0 and its header is read at position 5, matching a shown offset
    // of 4 plus one.
    testing::MemoryPart part(testing::PartBytes(100, {{0, {code[0], code[1], code[2], code[3]}}}));
    TextureRecord record;
    ApplyHeaderToRecord(ReadResourceHeader(part, 5), record);
    EXPECT_NE(
        InfoText(record).find("\r\nTYPE: " + std::string(code) + "\r\nTYPE2: " + number + "\r\n"),
        std::string::npos);
  }
}

}  // namespace
}  // namespace sarkvane
