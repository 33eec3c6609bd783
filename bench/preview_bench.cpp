// The preview, measured against what it cannot avoid, side by side in one run:
//  - a click on a 2048x2048 DXT5 texture until the frame is ready (PreviewTexture:
//    the temporary DDS file written, read back, decoded, the file deleted, a
//    reference redraw) against decoding the texture alone into a fresh image.
//    Goal: click_over_decode <= 2.
//  - a reference redraw of a 361x265 pane, with a 16x16 and a 4096x4096
//    texture, against a memset of the frame. Goal: under 1 ms whatever the
//    texture's size (the row's time), reported as redraw_over_memset.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include "common/file_io.h"
#include "index/archive_set.h"
#include "index/resource_header.h"
#include "preview/dxdds.h"
#include "preview/dxt_decode.h"
#include "preview/preview_pipeline.h"
#include "preview/reference_device.h"
#include "silent_services.h"

namespace {

using namespace sarkvane;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kClickSide = 2048;
constexpr PaneSize kPane{361, 265};

using bench::SilentServices;

Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::mt19937 random(seed);
  for (auto& b : bytes) b = static_cast<std::byte>(random());
  return bytes;
}

// One part holding one 2048x2048 DXT5 texture, the index a scan would make of
// it, and the presenter the window would have; removed at exit.
class ClickSetup {
 public:
  ClickSetup()
      : root_(std::filesystem::temp_directory_path() /
              ("sarkvane-preview-bench-" + std::to_string(std::random_device{}()))),
        blocks(RandomBytes(BlockImageSize(BlockFormat::kDxt5, kClickSide, kClickSide), 5)),
        pane(kPane),
        presenter(services, std::make_unique<ReferenceSystem>()) {
    std::filesystem::create_directories(root_ / "set");
    ResourceHeader header;
    for (std::size_t i = 0; i < 4; ++i) header.bytes[i] = static_cast<std::byte>("DXT5"[i]);
    PutI32(header.bytes, header_offset::kLength, static_cast<std::int32_t>(blocks.size()));
    PutU16(header.bytes, header_offset::kWidth, kClickSide);
    PutU16(header.bytes, header_offset::kHeight, kClickSide);
    OutputFile part(ArchivePathOf(root_ / "set"));
    part.Write(AsBytes(std::string_view(kResourceMagic.data(), kResourceMagic.size())));
    part.Write(header.bytes);
    part.Write(blocks);
    part.Commit();
    index.reset();
    TextureRecord& record = index.record(index.append());
    ApplyHeaderToRecord(header, record);
    record.headerPos = 5;
    presenter.InitPresenter(pane, {0, 0, kPane.width, kPane.height});
    temp = ReserveTempFileIn(root_);
  }
  ~ClickSetup() {
    temp = {};
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  bool Click() {
    return PreviewTexture(index, ArchivePathOf(root_ / "set"), 1, presenter, temp.path()) ==
           PreviewOutcome::kShown;
  }

  // What the loader does for the same texture: a new image, decoded.
  RgbaImage DecodeAlone() const {
    RgbaImage image{kClickSide, kClickSide, std::vector<std::uint8_t>(4u * kClickSide * kClickSide)};
    DecodeBlockImage(BlockFormat::kDxt5, kClickSide, kClickSide, blocks, image.rgba);
    return image;
  }

 private:
  std::filesystem::path root_;

 public:
  Bytes blocks;
  SilentServices services;
  MemoryPane pane;
  DXDDS presenter;
  TextureIndex index;
  PreviewTempFile temp;
};

ClickSetup& Setup() {
  static ClickSetup setup;
  return setup;
}

void BM_PreviewClick(benchmark::State& state) {
  for (auto _ : state) {
    if (!Setup().Click()) state.SkipWithError("the preview failed");
  }
}
BENCHMARK(BM_PreviewClick)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeTextureAlone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Setup().DecodeAlone());
}
BENCHMARK(BM_DecodeTextureAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewClickOverDecode(benchmark::State& state) {
  Clock::duration clickTime{}, decodeTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!Setup().Click()) state.SkipWithError("the preview failed");
    const auto middle = Clock::now();
    benchmark::DoNotOptimize(Setup().DecodeAlone());
    decodeTime += Clock::now() - middle;
    clickTime += middle - start;
  }
  state.counters["click_over_decode"] =
      std::chrono::duration<double>(clickTime).count() / std::chrono::duration<double>(decodeTime).count();
}
BENCHMARK(BM_PreviewClickOverDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// A presenter on the reference device showing a random texture of side x side.
struct RedrawSetup {
  explicit RedrawSetup(std::uint32_t side) : pane(kPane), presenter(services, std::make_unique<ReferenceSystem>()) {
    presenter.InitPresenter(pane, {0, 0, kPane.width, kPane.height});
    LoadedTexture texture;
    texture.image.width = texture.image.height = side;
    const Bytes bytes = RandomBytes(std::size_t{4} * side * side, side);
    texture.image.rgba.resize(bytes.size());
    std::memcpy(texture.image.rgba.data(), bytes.data(), bytes.size());
    presenter.SetPreviewTexture(presenter.device()->CreateTexture(std::move(texture)));
  }
  SilentServices services;
  MemoryPane pane;
  DXDDS presenter;
};

void BM_Redraw(benchmark::State& state) {
  RedrawSetup setup(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) setup.presenter.RenderPreview();
}
BENCHMARK(BM_Redraw)->ArgName("texture_side")->Arg(16)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_MemsetFrame(benchmark::State& state) {
  std::vector<std::uint8_t> frame(std::size_t{4} * kPane.width * kPane.height);
  for (auto _ : state) {
    std::memset(frame.data(), static_cast<int>(state.iterations() & 0xFF), frame.size());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemsetFrame)->Unit(benchmark::kMicrosecond);

void BM_RedrawOverMemset(benchmark::State& state) {
  RedrawSetup setup(static_cast<std::uint32_t>(state.range(0)));
  std::vector<std::uint8_t> frame(std::size_t{4} * kPane.width * kPane.height);
  Clock::duration redrawTime{}, memsetTime{};
  int fill = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    setup.presenter.RenderPreview();
    const auto middle = Clock::now();
    std::memset(frame.data(), ++fill & 0xFF, frame.size());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
    memsetTime += Clock::now() - middle;
    redrawTime += middle - start;
  }
  state.counters["redraw_over_memset"] =
      std::chrono::duration<double>(redrawTime).count() / std::chrono::duration<double>(memsetTime).count();
  state.counters["redraw_ms"] = std::chrono::duration<double, std::milli>(redrawTime).count() /
                                static_cast<double>(state.iterations());
}
BENCHMARK(BM_RedrawOverMemset)->ArgName("texture_side")->Arg(16)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace
