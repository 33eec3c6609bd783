// The files image editors write, going back into textures: every TGA layout
// they use, 16-bit PNGs with and without colour information, DDS files of
// other levels, codes and headers, and pictures whose header alone is enough
// to refuse them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <optional>

#include "common/format_error.h"
#include "encode/texture_encoder.h"
#include "formats/image_file.h"
#include "formats/png.h"
#include "image/dxt_decode.h"
#include "import/replace_texture.h"
#include "import/replacement_source.h"
#include "index/index_cache.h"
#include "support/archive_builder.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/texture_files.h"

namespace sarkvane::testing {
namespace {

using ::testing::HasSubstr;

constexpr std::uint32_t kWidth = 12, kHeight = 8;

// A picture whose every texel differs, so that any flip or shift shows.
RgbaImage Picture(bool opaque = false) {
  RgbaImage image{kWidth, kHeight, {}};
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      for (std::uint32_t c : {x * 20, y * 30, 255 - x * 7 - y * 3, opaque ? 255u : 40 + x * 9 + y})
        image.rgba.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return image;
}

// Gentle gradients, as a painted texture has: what block formats are for.
RgbaImage SmoothPicture() {
  RgbaImage image{kWidth, kHeight, {}};
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      for (std::uint32_t c : {60 + x * 6, 90 + y * 8, 200 - x * 4, 255 - y * 10})
        image.rgba.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return image;
}

// How an editor lays out a TGA file.
struct TgaLayout {
  bool top = false;    // the first stored row is the top one
  bool right = false;  // the first stored column is the right one
  int depth = 32;      // 32, 24, or 8 for grey or colour-mapped
  bool runLength = false;
  bool grey = false;
  bool colourMapped = false;
  std::size_t idLength = 0;
  bool footer = false;  // an extension area and the TGA 2.0 footer after the pixels
};

void Append(Bytes& out, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) out.push_back(std::byte{b});
}

Bytes TgaOf(const RgbaImage& picture, const TgaLayout& layout) {
  Bytes file(18);
  const bool mapped = layout.colourMapped;
  PutU8(file, 0, static_cast<std::uint8_t>(layout.idLength));
  PutU8(file, 1, mapped ? 1 : 0);
  PutU8(file, 2,
        static_cast<std::uint8_t>((mapped        ? 1
                                   : layout.grey ? 3
                                                 : 2) +
                                  (layout.runLength ? 8 : 0)));
  PutU16(file, 12, static_cast<std::uint16_t>(picture.width));
  PutU16(file, 14, static_cast<std::uint16_t>(picture.height));
  PutU8(file, 16, static_cast<std::uint8_t>(layout.depth));
  PutU8(file, 17,
        static_cast<std::uint8_t>((layout.depth == 32 ? 8 : 0) | (layout.right ? 0x10 : 0) |
                                  (layout.top ? 0x20 : 0)));
  for (std::size_t i = 0; i < layout.idLength; ++i) file.push_back(std::byte{'I'});
  // Colour-mapped: one entry per texel, in stored order, 24-bit B, G, R.
  std::vector<std::array<std::uint8_t, 4>> stored;
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    for (std::uint32_t column = 0; column < picture.width; ++column) {
      const std::uint32_t y = layout.top ? row : picture.height - 1 - row;
      const std::uint32_t x = layout.right ? picture.width - 1 - column : column;
      const std::uint8_t* t = picture.pixel(x, y);
      stored.push_back({t[0], t[1], t[2], t[3]});
    }
  }
  if (mapped) {
    PutU16(file, 5, static_cast<std::uint16_t>(stored.size()));
    PutU8(file, 7, 24);
    for (const auto& t : stored) Append(file, {t[2], t[1], t[0]});
  }
  const auto texel = [&](std::size_t i, Bytes& out) {
    const auto& t = stored[i];
    if (mapped) {
      Append(out, {static_cast<std::uint8_t>(i)});
    } else if (layout.grey) {
      Append(out, {t[0]});
    } else if (layout.depth == 24) {
      Append(out, {t[2], t[1], t[0]});
    } else {
      Append(out, {t[2], t[1], t[0], t[3]});
    }
  };
  for (std::size_t i = 0; i < stored.size();) {
    if (!layout.runLength) {
      texel(i++, file);
      continue;
    }
    // Runs of one repeated texel where two are alike, raw packets of one elsewhere.
    std::size_t count = 1;
    while (i + count < stored.size() && count < 128 && stored[i + count] == stored[i]) ++count;
    Append(file, {static_cast<std::uint8_t>(count > 1 ? 0x80 | (count - 1) : 0)});
    texel(i, file);
    i += count;
  }
  if (layout.footer) {
    const std::size_t extensionAt = file.size();
    Bytes extension(495);
    PutU16(extension, 0, 495);
    file.insert(file.end(), extension.begin(), extension.end());
    Bytes footer(26);
    PutU32(footer, 0, static_cast<std::uint32_t>(extensionAt));
    const std::string_view signature{"TRUEVISION-XFILE.\0", 18};
    for (std::size_t i = 0; i < signature.size(); ++i)
      footer[8 + i] = static_cast<std::byte>(signature[i]);
    file.insert(file.end(), footer.begin(), footer.end());
  }
  return file;
}

// The texels as a format 21 texture stores them: B, G, R, A, bottom row first.
Bytes StoredBgra(const RgbaImage& picture) {
  Bytes out;
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint8_t* t = picture.pixel(x, picture.height - 1 - row);
      Append(out, {t[2], t[1], t[0], t[3]});
    }
  }
  return out;
}

// One format 21 texture of one level and one DXT1 and one DXT5 texture of four.
class EditorPicturesTest : public ::testing::Test {
 protected:
  enum Entry : std::int32_t { kBgra = 1, kDxt1, kDxt5, kHuge };
  static constexpr std::int32_t kBgraLength = kWidth * kHeight * 4;
  static constexpr std::int32_t kDxt1Length = (6 + 2 + 1 + 1) * 8;  // 12 x 8 down to 1 x 1
  static constexpr std::int32_t kDxt5Length = kDxt1Length * 2;

  void SetUp() override {
    PartBuilder part;
    std::vector<std::int32_t> positions;
    positions.push_back(part.Add(MakeHeader(FormatCode(21), kBgraLength, kWidth, kHeight, 0),
                                 Pattern(kBgraLength, 1)));
    positions.push_back(part.Add(MakeHeader(FourCc("DXT1"), kDxt1Length, kWidth, kHeight, 3),
                                 Pattern(kDxt1Length, 2)));
    positions.push_back(part.Add(MakeHeader(FourCc("DXT5"), kDxt5Length, kWidth, kHeight, 3),
                                 Pattern(kDxt5Length, 3)));
    // A texture that says it is 16384 x 16384 with a room of 4 KiB.
    positions.push_back(
        part.Add(MakeHeader(FourCc("DXT5"), 4096, 16384, 16384, 0), Pattern(4096, 4)));
    WriteFileBytes(partFile(), part.bytes());
    index_ = ScannedIndexOf(partFile(), positions);
    WriteIndexCacheFile(archivePath(), index_);
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(folder_.path()); }
  std::filesystem::path partFile() const { return ArchiveSetPaths(archivePath()).part(0); }
  std::filesystem::path sourcePath() const { return folder_.path() / "edited.png"; }

  ReplaceOutcome Replace(std::int32_t r, ByteSpan source, ReplaceOptions options = {}) {
    services_.messages.clear();
    WriteFileBytes(sourcePath(), source);
    return ShowReplaceResult(
        ReplaceTexture(index_, archivePath(), r, sourcePath(), services_, options), services_);
  }
  Bytes StoredPixels(std::int32_t r) const {
    const Bytes part = ReadFileBytes(partFile());
    const auto at = static_cast<std::size_t>(index_.record(r).headerPos - 1) + 20;
    return Bytes(part.begin() + static_cast<std::ptrdiff_t>(at),
                 part.begin() + static_cast<std::ptrdiff_t>(at) + index_.record(r).length);
  }
  std::string OnlyMessage() const {
    EXPECT_EQ(services_.messages.size(), 1u);
    return services_.messages.empty() ? "" : services_.messages[0].text;
  }

  TempFolder folder_;
  TextureIndex index_;
  RecordingServices services_;
};

TEST_F(EditorPicturesTest, EveryTgaLayoutGoesBackWithTheSamePixels) {
  struct Case {
    const char* editor;
    TgaLayout layout;
    bool opaque;  // the layout holds no alpha
  };
  const Case cases[] = {
      {"bottom-left 32-bit, the texture's own", {}, false},
      {"top-left", {.top = true}, false},
      {"top-right", {.top = true, .right = true}, false},
      {"bottom-right", {.right = true}, false},
      {"run-length", {.runLength = true}, false},
      {"run-length, top-left", {.top = true, .runLength = true}, false},
      {"24-bit", {.depth = 24}, true},
      {"with an image ID", {.idLength = 7}, false},
      {"with an extension area and a footer", {.footer = true}, false},
      {"ID, footer and top-left", {.top = true, .idLength = 3, .footer = true}, false},
      {"colour-mapped with its map", {.depth = 8, .colourMapped = true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    const RgbaImage picture = Picture(c.opaque);
    ASSERT_EQ(Replace(kBgra, TgaOf(picture, c.layout)), ReplaceOutcome::kDone) << OnlyMessage();
    EXPECT_EQ(OnlyMessage(), "Done.");
    EXPECT_EQ(StoredPixels(kBgra), StoredBgra(picture));
  }

  // Grey: each texel's grey value in B, G and R.
  RgbaImage grey = Picture(true);
  for (std::size_t i = 0; i < grey.rgba.size(); i += 4)
    grey.rgba[i + 1] = grey.rgba[i + 2] = grey.rgba[i];
  ASSERT_EQ(Replace(kBgra, TgaOf(grey, {.depth = 8, .grey = true})), ReplaceOutcome::kDone);
  EXPECT_EQ(StoredPixels(kBgra), StoredBgra(grey));
}

TEST_F(EditorPicturesTest, OnlyTheTexturesOwnTgaLayoutIsKeptByteForByte) {
  const RgbaImage picture = Picture();
  struct Case {
    TgaLayout layout;
    bool asItIs;
  };
  for (const Case& c : {Case{{}, true}, Case{{.top = true}, false}, Case{{.right = true}, false},
                        Case{{.idLength = 1}, false}, Case{{.footer = true}, false},
                        Case{{.runLength = true}, false}}) {
    const Bytes file = TgaOf(picture, c.layout);
    WriteFileBytes(sourcePath(), file);
    const LoadedSource loaded = LoadSource(index_.record(kBgra), sourcePath());
    EXPECT_EQ(loaded.encoded, !c.asItIs);
    if (c.asItIs) {
      EXPECT_EQ(loaded.bytes, file);
    }
  }
}

// A 16-bit PNG of RGB (or RGBA) samples v * 257 and, apart from that, the same
// file at 8 bits with samples v; either with one chunk of colour information.
Bytes PngOf(const RgbaImage& picture, int depth, bool alpha, std::string_view chunk) {
  const auto big32 = [](Bytes& out, std::uint32_t v) {
    Append(out, {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  };
  Bytes file;
  for (std::uint8_t b : png::kSignature) file.push_back(std::byte{b});
  const auto addChunk = [&](std::string_view type, const Bytes& data) {
    big32(file, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type.size());
    std::transform(type.begin(), type.end(), typed.begin(), [](char c) { return std::byte(c); });
    typed.insert(typed.end(), data.begin(), data.end());
    file.insert(file.end(), typed.begin(), typed.end());
    big32(file, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                 static_cast<uInt>(typed.size()))));
  };
  Bytes header;
  big32(header, picture.width);
  big32(header, picture.height);
  Append(header,
         {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(alpha ? 6 : 2), 0, 0, 0});
  addChunk("IHDR", header);
  if (chunk == "gAMA 1.0" || chunk == "gAMA 1/2.2") {
    Bytes gamma;
    big32(gamma, chunk == "gAMA 1.0" ? 100000 : 45455);
    addChunk("gAMA", gamma);
  } else if (chunk == "sRGB") {
    addChunk("sRGB", Bytes{std::byte{0}});
  } else if (chunk == "iCCP") {
    // A profile that is no sRGB one (and not even valid): readers ignore it.
    Bytes profile = {std::byte{'p'}, std::byte{0}, std::byte{0}};
    Bytes packed(64);
    uLongf packedSize = packed.size();
    const Bytes body(132, std::byte{7});
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
             reinterpret_cast<const Bytef*>(body.data()), body.size());
    profile.insert(profile.end(), packed.begin(),
                   packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
    addChunk("iCCP", profile);
  }
  Bytes rows;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    rows.push_back(std::byte{0});  // no filter
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      for (int c = 0; c < (alpha ? 4 : 3); ++c) {
        const std::uint8_t v = picture.pixel(x, y)[c];
        if (depth == 16) rows.push_back(std::byte{v});  // high byte of v * 257
        rows.push_back(std::byte{v});
      }
    }
  }
  Bytes packed(compressBound(rows.size()));
  uLongf packedSize = packed.size();
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
           reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  packed.resize(packedSize);
  addChunk("IDAT", packed);
  addChunk("IEND", {});
  return file;
}

TEST(SixteenBitPng, DecodesAsTheSameFileAtEightBitsDoes) {
  const RgbaImage picture = Picture(true);
  for (const char* chunk : {"", "sRGB", "iCCP", "gAMA 1/2.2", "gAMA 1.0"}) {
    SCOPED_TRACE(chunk);
    const RgbaImage eight = DecodeImageFile(PngOf(picture, 8, false, chunk));
    const RgbaImage sixteen = DecodeImageFile(PngOf(picture, 16, false, chunk));
    ASSERT_EQ(sixteen.rgba.size(), eight.rgba.size());
    for (std::size_t i = 0; i < eight.rgba.size(); ++i)
      ASSERT_NEAR(sixteen.rgba[i], eight.rgba[i], 1) << i;
    // Only a gAMA chunk that says linear light changes the values.
    if (std::string_view(chunk) != "gAMA 1.0") {
      EXPECT_EQ(eight.rgba, picture.rgba);
    }
  }
  // Alpha keeps its values too.
  const RgbaImage withAlpha = Picture(false);
  EXPECT_EQ(DecodeImageFile(PngOf(withAlpha, 16, true, "")).rgba, withAlpha.rgba);
}

TEST_F(EditorPicturesTest, ASixteenBitPngGoesInWithItsOwnValues) {
  // Into the 32-bit texture, where nothing is lost: the values exactly.
  const RgbaImage picture = Picture();
  ASSERT_EQ(Replace(kBgra, PngOf(picture, 16, true, "")), ReplaceOutcome::kDone);
  EXPECT_EQ(StoredPixels(kBgra), StoredBgra(picture));
}

// A DX10 header names the same blocks and texels as the older codes do.
TEST(DdsReader, ADx10HeaderIsReadAsTheFormatItNames) {
  const RgbaImage picture = Picture();
  const Bytes blocks = EncodeTexture(picture, EncodedFormat::kDxt5, 1);
  const auto dx10 = [](std::uint32_t dxgiFormat, ByteSpan data) {
    Bytes second(20);
    PutU32(second, 0, dxgiFormat);
    PutU32(second, 4, 3);  // a 2D texture
    PutU32(second, 12, 1);
    second.insert(second.end(), data.begin(), data.end());
    return MakeDds(FourCc("DX10"), kWidth, kHeight, 1, second);
  };
  const RgbaImage fromDxt5 = DecodeImageFile(MakeDds(FourCc("DXT5"), kWidth, kHeight, 1, blocks));
  EXPECT_EQ(DecodeImageFile(dx10(77, blocks)).rgba, fromDxt5.rgba);  // BC3_UNORM

  Bytes rgba(picture.rgba.size());
  std::transform(picture.rgba.begin(), picture.rgba.end(), rgba.begin(),
                 [](std::uint8_t v) { return std::byte{v}; });
  EXPECT_EQ(DecodeImageFile(dx10(28, rgba)).rgba, picture.rgba);  // R8G8B8A8_UNORM
  Bytes bgra = rgba;
  for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  EXPECT_EQ(DecodeImageFile(dx10(87, bgra)).rgba, picture.rgba);  // B8G8R8A8_UNORM

  Bytes cut = dx10(77, blocks);
  cut.resize(140);
  EXPECT_THROW(DecodeImageFile(cut), FormatError);
}

// What editors write for a DXT texture: the same code with more, fewer or no
// levels, another code, a DX10 header, an uncompressed file. Yes to the
// question (or encode) gives the texture's own code and levels, within the
// encoder's quality of the file's top level.
TEST_F(EditorPicturesTest, DdsFilesOfOtherLevelsAndFormatsBecomeTheTexturesOwn) {
  const RgbaImage picture = SmoothPicture();
  const Bytes dxt5Top = EncodeTexture(picture, EncodedFormat::kDxt5, 1);
  const Bytes dxt1Top = EncodeTexture(picture, EncodedFormat::kDxt1, 1);
  Bytes dx10(20);
  PutU32(dx10, 0, 77);
  dx10.insert(dx10.end(), dxt5Top.begin(), dxt5Top.end());
  Bytes rgba(picture.rgba.size());
  std::transform(picture.rgba.begin(), picture.rgba.end(), rgba.begin(),
                 [](std::uint8_t v) { return std::byte{v}; });
  Bytes uncompressed = MakeDds({}, kWidth, kHeight, 0, rgba);
  PutU32(uncompressed, 80, 0x41);  // RGB and alpha
  PutU32(uncompressed, 88, 32);
  PutU32(uncompressed, 92, 0xFF);
  PutU32(uncompressed, 96, 0xFF00);
  PutU32(uncompressed, 100, 0xFF0000);
  PutU32(uncompressed, 104, 0xFF000000);
  struct Case {
    const char* what;
    Bytes file;
    std::string difference;  // empty: no question
  };
  const std::string name = sourcePath().string();
  const Case cases[] = {
      {"12 levels", MakeDds(FourCc("DXT5"), kWidth, kHeight, 12, dxt5Top),
       name + " holds 12 mip levels; the texture has 4."},
      {"no levels", MakeDds(FourCc("DXT5"), kWidth, kHeight, 0, dxt5Top),
       name + " holds 1 mip level; the texture has 4."},
      {"DXT1 of 4 levels", MakeDds(FourCc("DXT1"), kWidth, kHeight, 4, dxt1Top),
       name + " holds \"DXT1\" data; the texture is \"DXT5\"."},
      {"DX10 of BC3", MakeDds(FourCc("DX10"), kWidth, kHeight, 1, dx10),
       name + " holds DX10 of DXGI format 77 data in 1 mip level; the texture is \"DXT5\" in 4."},
      {"uncompressed", uncompressed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string question =
        c.difference + " Build the texture's 4 mip levels of \"DXT5\" from the file's top level?";
    if (!c.difference.empty()) {
      services_.answers = {Answer::kNo};
      EXPECT_EQ(Replace(kDxt5, c.file), ReplaceOutcome::kDeclined);
      EXPECT_EQ(OnlyMessage(), question);
      EXPECT_EQ(services_.messages[0].buttons, Buttons::kYesNo);
      services_.answers = {Answer::kYes};
    }
    ASSERT_EQ(Replace(kDxt5, c.file), ReplaceOutcome::kDone);
    EXPECT_EQ(services_.messages.back().text, "Done.");
    if (!c.difference.empty()) {
      EXPECT_EQ(services_.messages[0].text, question);
    }
    const TextureRecord& record = index_.record(kDxt5);
    EXPECT_EQ(record.type.view(), "DXT5");
    EXPECT_EQ(record.unk4, 3);
    EXPECT_EQ(record.length, kDxt5Length);
    const Bytes stored = StoredPixels(kDxt5);
    EXPECT_EQ(stored, EncodeTexture(DecodeImageFile(c.file), EncodedFormat::kDxt5, 4));
    // Within the encoder's quality of the file's top level.
    const RgbaImage source = DecodeImageFile(c.file);
    std::vector<std::uint8_t> top(picture.rgba.size());
    ASSERT_TRUE(DecodeBlockImage(BlockFormat::kDxt5, kWidth, kHeight, stored, top));
    double squares = 0;
    for (std::size_t i = 0; i < top.size(); ++i) squares += std::pow(top[i] - source.rgba[i], 2);
    EXPECT_GE(10 * std::log10(255.0 * 255.0 * top.size() / std::max(squares, 1.0)), 34);
  }

  // The dry run says what it would ask, and writes nothing.
  const Bytes part = ReadFileBytes(partFile());
  ASSERT_EQ(Replace(kDxt5, cases[0].file, {.dryRun = true}), ReplaceOutcome::kWouldReplace);
  EXPECT_THAT(OnlyMessage(),
              HasSubstr("holds 12 mip levels; the texture has 4. The replacement asks first "
                        "whether to build the texture's levels from the file's top level. After "
                        "Yes:\nSource: a DDS picture of 12 x 8, encoded\n"));
  EXPECT_EQ(ReadFileBytes(partFile()), part);
}

// Declared sizes far beyond what the files hold: refused from the header,
// which the garbage after it proves (decoding it would fail otherwise).
TEST_F(EditorPicturesTest, ABombIsRefusedFromItsHeaderBeforeAnyDecoding) {
  Bytes png = PngOf(RgbaImage{1, 1, {1, 2, 3, 4}}, 8, true, "");
  PutU32(png, 16, 0x00400000);  // 16384, big-endian: the header's CRC no longer fits either
  PutU32(png, 20, 0x00400000);
  png.resize(png.size() + (1 << 20), std::byte{0x55});
  Bytes tga = TgaOf(RgbaImage{1, 1, {1, 2, 3, 4}}, {.runLength = true});
  PutU16(tga, 12, 16384);
  PutU16(tga, 14, 16384);
  tga.resize(tga.size() + (1 << 20), std::byte{0x55});

  for (const Bytes* bomb : {&png, &tga}) {
    // Into a texture of another size: its size.
    EXPECT_EQ(Replace(kDxt5, *bomb), ReplaceOutcome::kRefused);
    EXPECT_THAT(OnlyMessage(),
                HasSubstr("is a picture of 16384 x 16384, but the texture is 12 x 8."));
    // Into a texture of that size: the room its encoding would need.
    EXPECT_EQ(Replace(kHuge, *bomb), ReplaceOutcome::kTooLarge);
    EXPECT_EQ(OnlyMessage(), "File is " + std::to_string(std::uint64_t{16384} * 16384 - 4096) +
                                 " bytes too large.");
  }
}

}  // namespace
}  // namespace sarkvane::testing
