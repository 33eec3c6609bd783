// The preview, measured against what it cannot avoid, side by side in one run:
//  - a click on a 2048x2048 DXT5 texture until the frame is ready, against
//    decoding the texture alone into a fresh image: in process (PreviewTexture:
//    the temporary DDS file written in one write, mapped, decoded, the file
//    deleted, a redraw) as click_over_decode, and as a process (sarkvane-cli preview, the
//    cache read, the PNG written) as cli_over_decode. Goal: both <= 1.3. The
//    same against a decode on one thread, as the decoder was when the goal was
//    set (click_over_one_thread_decode, cli_over_one_thread_decode).
//  - a redraw of a 361x265 pane with a 16x16 and a 4096x4096 texture, against a
//    memset of the frame (redraw_over_memset). Goal: under 0.3 ms whatever the
//    texture's size (redraw_ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "common/file_io.h"
#include "image/dxt_decode.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "index/resource_header.h"
#include "preview/dxdds.h"
#include "preview/preview_pipeline.h"
#include "preview/reference_device.h"
#include "silent_services.h"

extern char** environ;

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

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The part, its cache, the preview's temporary file and the CLI's frame.
constexpr std::uint64_t kClickBytes = std::uint64_t{32} << 20;
const bench::SpaceNeed kPreviewSpace("preview", kClickBytes);

// One part holding one 2048x2048 DXT5 texture, its cache (so that the CLI
// loads it without asking), the index, and the presenter the window would
// have; removed at exit.
class ClickSetup {
 public:
  ClickSetup()
      : root_("preview", kClickBytes),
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
    OpenIndex(ArchivePathOf(root_ / "set"), index, services);  // scans and writes the cache
    presenter.InitPresenter(pane, {0, 0, kPane.width, kPane.height});
    temp = ReserveTempFileIn(root_.path());
  }
  ~ClickSetup() {
    temp = {};  // before its folder goes
  }

  bool Click() {
    return PreviewTexture(index, ArchivePathOf(root_ / "set"), 1, presenter, temp.path()) ==
           PreviewOutcome::kShown;
  }

  // sarkvane-cli preview of the texture into a new PNG (replacing one would add
  // the file layer's flush), its output discarded.
  bool ClickAsProcess() const {
    const std::string folder = (root_ / "set").string(), out = (root_ / "frame.png").string();
    std::filesystem::remove(out);
    std::vector<std::string> arguments = {SARKVANE_CLI_PATH, "preview", folder, "1", out};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

  // What the loader does for the same texture: a new image, decoded (on every
  // core, or on one as the decoder did when the goal was set).
  RgbaImage DecodeAlone(unsigned threads = 0) const {
    RgbaImage image{kClickSide, kClickSide, PixelBytes(4u * kClickSide * kClickSide)};
    DecodeBlockImage(BlockFormat::kDxt5, kClickSide, kClickSide, blocks, image.rgba, threads);
    return image;
  }

 private:
  bench::BenchFolder root_;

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

// Each iteration times a click, a CLI run and a decode alone, one after the
// other, so that the ratios share the machine's state.
void BM_PreviewClickOverDecode(benchmark::State& state) {
  Clock::duration clickTime{}, cliTime{}, decodeTime{}, oneThreadTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!Setup().Click()) state.SkipWithError("the preview failed");
    const auto clicked = Clock::now();
    if (!Setup().ClickAsProcess()) state.SkipWithError("sarkvane-cli preview failed");
    const auto ran = Clock::now();
    benchmark::DoNotOptimize(Setup().DecodeAlone());
    const auto decoded = Clock::now();
    benchmark::DoNotOptimize(Setup().DecodeAlone(1));
    oneThreadTime += Clock::now() - decoded;
    decodeTime += decoded - ran;
    cliTime += ran - clicked;
    clickTime += clicked - start;
  }
  state.counters["click_over_decode"] = Seconds(clickTime) / Seconds(decodeTime);
  state.counters["cli_over_decode"] = Seconds(cliTime) / Seconds(decodeTime);
  state.counters["click_over_one_thread_decode"] = Seconds(clickTime) / Seconds(oneThreadTime);
  state.counters["cli_over_one_thread_decode"] = Seconds(cliTime) / Seconds(oneThreadTime);
}
BENCHMARK(BM_PreviewClickOverDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// A presenter on the reference device showing a random texture of side x side.
struct RedrawSetup {
  explicit RedrawSetup(std::uint32_t side)
      : pane(kPane), presenter(services, std::make_unique<ReferenceSystem>()) {
    presenter.InitPresenter(pane, {0, 0, kPane.width, kPane.height});
    const Bytes bytes = RandomBytes(std::size_t{4} * side * side, side);
    RgbaImage texture{side, side, PixelBytes(bytes.size())};
    std::memcpy(texture.rgba.data(), bytes.data(), bytes.size());
    presenter.SetPreviewTexture(std::make_unique<const RgbaImage>(std::move(texture)));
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
  state.counters["redraw_over_memset"] = Seconds(redrawTime) / Seconds(memsetTime);
  state.counters["redraw_ms"] =
      1000 * Seconds(redrawTime) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RedrawOverMemset)
    ->ArgName("texture_side")
    ->Arg(16)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
