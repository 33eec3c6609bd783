#include "preview/reference_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "preview/preview_frame.h"

namespace sarkvane {
namespace {

constexpr std::uint32_t kQuadDiffuse = 0x00FFFFFF;  // white with alpha 0

// The first row pixel by pixel, the others copied from it.
void PaintBlack(RgbaImage& image) {
  static constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
  std::uint8_t* first = image.rgba.data();
  for (std::size_t i = 0; i < image.pitch(); i += 4) std::memcpy(first + i, kBlack, 4);
  for (std::uint32_t y = 1; y < image.height; ++y) {
    std::memcpy(first + y * image.pitch(), first, image.pitch());
  }
}

// The size (w, h) of the preview's quad, or none for any other strip. Depth
// does not matter: there is no depth buffer.
std::optional<std::pair<float, float>> PreviewQuadSize(std::span<const QuadVertex> v) {
  if (v.size() != 4) return std::nullopt;
  const float w = std::max({v[0].x, v[1].x, v[2].x, v[3].x});
  const float h = std::max({v[0].y, v[1].y, v[2].y, v[3].y});
  if (!(w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h))) return std::nullopt;
  const auto isCorner = [&](const QuadVertex& p) {
    return (p.x == 0 || p.x == w) && (p.y == 0 || p.y == h) && p.tu == (p.x == w ? 1.0f : 0.0f) &&
           p.tv == (p.y == h ? 1.0f : 0.0f) && p.rhw == 1 && p.diffuse == kQuadDiffuse;
  };
  // The triangles (0, 1, 2) and (1, 2, 3) cover the rectangle once when 0 and
  // 3, and 1 and 2, are opposite corners.
  const auto opposite = [](const QuadVertex& a, const QuadVertex& b) {
    return a.x != b.x && a.y != b.y;
  };
  if (!std::all_of(v.begin(), v.end(), isCorner) || !opposite(v[0], v[3]) ||
      !opposite(v[1], v[2])) {
    return std::nullopt;
  }
  return std::pair{w, h};
}

// The pixels that a quad side from 0 to extent covers: up to, not including,
// ceil(extent), within the back buffer.
std::uint32_t CoveredPixels(float extent, std::uint32_t bufferSide) {
  return static_cast<std::uint32_t>(std::min<double>(std::ceil(extent), bufferSide));
}

}  // namespace

std::unique_ptr<ReferenceDevice> ReferenceDevice::Create(PreviewPane& pane,
                                                         const PresentParameters& parameters) {
  if (!parameters.windowed) return nullptr;  // a device on the pane only
  std::unique_ptr<ReferenceDevice> device(new ReferenceDevice(pane));
  if (!device->ResizeToPane()) return nullptr;
  return device;
}

bool ReferenceDevice::ResizeToPane() {
  const PaneSize size = pane_.ClientSize();
  if (size.width <= 0 || size.height <= 0) return false;
  backBuffer_ =
      BlackImage(static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height));
  return true;
}

bool ReferenceDevice::SetVertexFormat(VertexFormat format) {
  state_.vertexFormatSet = format == VertexFormat::kTransformedDiffuseSpecularTex1;
  return state_.vertexFormatSet;
}

bool ReferenceDevice::SetLighting(bool) {
  return true;  // pre-transformed vertices are never lit
}

bool ReferenceDevice::SetSourceBlend(BlendFactor factor) {
  state_.sourceBlend = factor;
  return true;
}

bool ReferenceDevice::SetDestinationBlend(BlendFactor factor) {
  state_.destinationBlend = factor;
  return true;
}

bool ReferenceDevice::SetAlphaBlendEnabled(bool enabled) {
  state_.alphaBlend = enabled;
  return true;
}

bool ReferenceDevice::Reset(const PresentParameters& parameters) {
  if (resetFails_ || status_ == DeviceStatus::kLost || !parameters.windowed || !ResizeToPane()) {
    return false;
  }
  status_ = DeviceStatus::kOk;
  state_ = PipelineState{};
  cleared_ = false;
  texture_ = nullptr;
  return true;
}

bool ReferenceDevice::Clear(std::uint32_t argb) {
  if ((argb & 0x00FFFFFF) != 0) return false;  // the buffer keeps no alpha: any alpha is black
  PaintBlack(backBuffer_);
  cleared_ = true;
  return true;
}

bool ReferenceDevice::SetTexture(const RgbaImage* texture) {
  if (texture != nullptr && (texture->width == 0 || texture->height == 0 ||
                             texture->rgba.size() != texture->pitch() * texture->height)) {
    return false;
  }
  texture_ = texture;
  return true;
}

bool ReferenceDevice::DrawTriangleStrip(std::span<const QuadVertex> vertices) {
  static constexpr PipelineState kBlendedByAlpha{true, BlendFactor::kSrcAlpha,
                                                 BlendFactor::kInvSrcAlpha, true};
  const std::optional<std::pair<float, float>> quad = PreviewQuadSize(vertices);
  if (!quad || !cleared_ || state_ != kBlendedByAlpha) return false;
  cleared_ = false;
  if (texture_ == nullptr) return true;  // white with alpha 0 over black leaves black
  const auto [w, h] = *quad;
  const std::uint32_t columns = CoveredPixels(w, backBuffer_.width);
  const std::uint32_t rows = CoveredPixels(h, backBuffer_.height);
  // Pixel x samples u = x / w, the texel floor(x * texture width / w); the
  // covered pixels are that share of the whole texture.
  const TexelRect area{0, 0, texture_->width * static_cast<double>(columns) / w,
                       texture_->height * static_cast<double>(rows) / h};
  SampleFrame(ViewOf(*texture_), area,
              RgbaTarget{backBuffer_.rgba.data(), columns, rows, backBuffer_.pitch()});
  return true;
}

bool ReferenceDevice::Present(const PaneRect& source, const PaneRect& destination) {
  if (status_ != DeviceStatus::kOk) return false;
  const PaneRect whole{0, 0, static_cast<std::int32_t>(backBuffer_.width),
                       static_cast<std::int32_t>(backBuffer_.height)};
  const PaneRect area{std::max(source.left, 0), std::max(source.top, 0),
                      std::min(source.right, whole.right), std::min(source.bottom, whole.bottom)};
  if (area.left >= area.right || area.top >= area.bottom) return true;  // none of the buffer
  const PaneRect shownAt{destination.left + (area.left - source.left),
                         destination.top + (area.top - source.top), destination.right,
                         destination.bottom};
  if (area == whole) {
    pane_.ShowFrame(backBuffer_, shownAt);
    return true;
  }
  RgbaImage part;
  part.width = static_cast<std::uint32_t>(area.width());
  part.height = static_cast<std::uint32_t>(area.height());
  part.rgba.resize(part.pitch() * part.height);
  for (std::uint32_t y = 0; y < part.height; ++y) {
    std::memcpy(part.rgba.data() + y * part.pitch(),
                backBuffer_.pixel(static_cast<std::uint32_t>(area.left),
                                  static_cast<std::uint32_t>(area.top) + y),
                part.pitch());
  }
  pane_.ShowFrame(part, shownAt);
  return true;
}

std::unique_ptr<PreviewDevice> ReferenceSystem::CreateDevice(DeviceKind kind, PreviewPane& pane,
                                                             const PresentParameters& parameters) {
  if (kind != DeviceKind::kReference) return nullptr;
  return ReferenceDevice::Create(pane, parameters);
}

MemoryPane::MemoryPane(PaneSize size)
    : size_(size),
      frame_(BlackImage(static_cast<std::uint32_t>(std::max(size.width, 0)),
                        static_cast<std::uint32_t>(std::max(size.height, 0)))) {}

void MemoryPane::ShowFrame(const RgbaImage& frame, const PaneRect& destination) {
  ++framesShown_;
  const std::int64_t left = std::max<std::int64_t>(destination.left, 0);
  const std::int64_t top = std::max<std::int64_t>(destination.top, 0);
  const std::int64_t right =
      std::min<std::int64_t>(std::int64_t{destination.left} + frame.width, frame_.width);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{destination.top} + frame.height, frame_.height);
  for (std::int64_t y = top; y < bottom && left < right; ++y) {
    std::memcpy(frame_.rgba.data() + static_cast<std::size_t>(y) * frame_.pitch() +
                    4 * static_cast<std::size_t>(left),
                frame.pixel(static_cast<std::uint32_t>(left - destination.left),
                            static_cast<std::uint32_t>(y - destination.top)),
                4 * static_cast<std::size_t>(right - left));
  }
}

RgbaImage BlackImage(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, PixelBytes(std::size_t{4} * width * height)};
  PaintBlack(image);
  return image;
}

}  // namespace sarkvane
