// The viewer's repaint of a 4096 x 4096 texture into a 1280 x 960 window,
// side by side in one run with what it is measured against:
//  - the pane's sampling (SampleFrame) of the same number of pixels: the
//    viewer's channels, checkerboard and surround should cost little more;
//  - decoding the texture, which happens once per texture and never per
//    repaint: a repaint should be a small part of it;
//  - frame_share: the repaint's time over a 16 ms frame (goal: well under 1).
#include <benchmark/benchmark.h>

#include <random>

#include "image/dxt_decode.h"
#include "preview/preview_frame.h"
#include "preview/viewer_frame.h"

namespace {

using namespace sarkvane;

constexpr std::uint32_t kSide = 4096;
constexpr std::uint32_t kFrameWidth = 1280;
constexpr std::uint32_t kFrameHeight = 960;
constexpr double kFrameSeconds = 0.016;

const Bytes& Blocks() {
  static const Bytes blocks = [] {
    Bytes made(BlockImageSize(BlockFormat::kDxt5, kSide, kSide));
    std::mt19937 random(11);
    for (auto& b : made) b = static_cast<std::byte>(random());
    return made;
  }();
  return blocks;
}

const RgbaImage& Texture() {
  static const RgbaImage texture = [] {
    RgbaImage image;
    image.width = image.height = kSide;
    image.rgba.resize(image.pitch() * kSide);
    DecodeBlockImage(BlockFormat::kDxt5, kSide, kSide, Blocks(), image.rgba);
    return image;
  }();
  return texture;
}

RgbaImage Frame() {
  RgbaImage frame;
  frame.width = kFrameWidth;
  frame.height = kFrameHeight;
  frame.rgba.resize(frame.pitch() * kFrameHeight);
  return frame;
}

void ReportFrameShare(benchmark::State& state) {
  state.counters["frame_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

enum class Place { kFit, kActual, kZoom8 };

ViewerView ViewAt(Place place) {
  switch (place) {
    case Place::kFit: return FitView(kSide, kSide, kFrameWidth, kFrameHeight);
    case Place::kActual: return ActualSizeView(kSide, kSide, kFrameWidth, kFrameHeight);
    case Place::kZoom8:
      return ZoomAround(ActualSizeView(kSide, kSide, kFrameWidth, kFrameHeight), 8, 300, 200);
  }
  return {};
}

void BM_ViewerRepaint(benchmark::State& state, Place place) {
  const RgbaImage& texture = Texture();
  RgbaImage frame = Frame();
  ViewerView view = ViewAt(place);
  for (auto _ : state) {
    view = PanBy(view, 3, 2);  // as a drag does between repaints
    RenderViewerFrame(ViewOf(texture), view, ViewerOptions{}, TargetOf(frame));
    benchmark::DoNotOptimize(frame.rgba.data());
  }
  ReportFrameShare(state);
}
BENCHMARK_CAPTURE(BM_ViewerRepaint, fit, Place::kFit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ViewerRepaint, one_to_one, Place::kActual)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ViewerRepaint, zoom_8, Place::kZoom8)->Unit(benchmark::kMillisecond);

void BM_ViewerRepaintChannels(benchmark::State& state) {
  const RgbaImage& texture = Texture();
  RgbaImage frame = Frame();
  const ViewerView view = ViewAt(Place::kActual);
  const ViewerOptions options{.red = false, .alpha = false, .checkerboard = false};
  for (auto _ : state) {
    RenderViewerFrame(ViewOf(texture), view, options, TargetOf(frame));
    benchmark::DoNotOptimize(frame.rgba.data());
  }
  ReportFrameShare(state);
}
BENCHMARK(BM_ViewerRepaintChannels)->Unit(benchmark::kMillisecond);

void BM_PaneSamplingSameFrame(benchmark::State& state) {
  const RgbaImage& texture = Texture();
  RgbaImage frame = Frame();
  const ViewerView view = ViewAt(Place::kActual);
  const TexelRect area{view.left + 2048, view.top + 2048, kFrameWidth / 2.0, kFrameHeight / 2.0};
  for (auto _ : state) {
    SampleFrame(ViewOf(texture), area, TargetOf(frame));
    benchmark::DoNotOptimize(frame.rgba.data());
  }
  ReportFrameShare(state);
}
BENCHMARK(BM_PaneSamplingSameFrame)->Unit(benchmark::kMillisecond);

void BM_DecodeOncePerTexture(benchmark::State& state) {
  RgbaImage image;
  image.width = image.height = kSide;
  image.rgba.resize(image.pitch() * kSide);
  for (auto _ : state) {
    DecodeBlockImage(BlockFormat::kDxt5, kSide, kSide, Blocks(), image.rgba);
    benchmark::DoNotOptimize(image.rgba.data());
  }
}
BENCHMARK(BM_DecodeOncePerTexture)->Unit(benchmark::kMillisecond);

}  // namespace
