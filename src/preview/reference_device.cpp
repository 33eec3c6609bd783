/*
 * Stands in for a graphics device in software. Create and Reset size the back buffer from the
 * pane, and the setters only record state. A frame then runs Clear, DrawTriangleStrip and Present:
 * Clear permits one draw, the draw checks the recorded state and the vertices before sampling the
 * texture into the buffer, and Present hands the buffer to the pane.
 */
#include "preview/reference_device.h"

#include <algorithm>
#include <cmath>

namespace sarkvane {

std::unique_ptr<ReferenceDevice> ReferenceDevice::Create(PreviewPane& pane,
                                                         const PresentParameters& parameters) {
  std::unique_ptr<ReferenceDevice> device(new ReferenceDevice(pane));
  if (!parameters.windowed || !device->ResizeToPane()) return nullptr;
  return device;
}

bool ReferenceDevice::ResizeToPane() {
  const PaneSize size = pane_.ClientSize();
  if (size.width <= 0 || size.height <= 0) return false;
  backBuffer_ = BlackImage(size.width, size.height);
  return true;
}

bool ReferenceDevice::SetVertexFormat(VertexFormat format) {
  // An unsupported format also drops one accepted earlier, so draws are refused until the
  // supported one is set again.
  state_.vertexFormatSet = format == VertexFormat::kTransformedDiffuseSpecularTex1;
  return state_.vertexFormatSet;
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
  // ResizeToPane comes last and leaves the buffer alone when it fails, so a refused Reset changes
  // nothing.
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
  FillBlack(TargetOf(backBuffer_));
  cleared_ = true;
  return true;
}

bool ReferenceDevice::SetTexture(const RgbaImage* texture) {
  if (texture != nullptr && (texture->width == 0 || texture->height == 0 ||
                             texture->rgba.size() != texture->pitch() * texture->height)) {
    return false;
  }
  // The device keeps only the pointer: the image must outlive every draw that uses it.
  texture_ = texture;
  return true;
}

bool ReferenceDevice::DrawTriangleStrip(std::span<const QuadVertex> vertices) {
  static constexpr PipelineState kBlendedByAlpha{true, BlendFactor::kSrcAlpha,
                                                 BlendFactor::kInvSrcAlpha, true};
  if (vertices.size() != 4 || !cleared_ || state_ != kBlendedByAlpha) return false;
  const float w = vertices[2].x, h = vertices[2].y;
  // Written as a negation so that NaN, which fails w > 0, is refused too. The quad is rebuilt from
  // vertex 2 and must match all four vertices.
  if (!(w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h)) ||
      !std::ranges::equal(vertices, PreviewQuad(w, h))) {
    return false;
  }
  cleared_ = false;
  if (texture_ == nullptr) return true;  // white with alpha 0 over black leaves black
  const auto columns =
      static_cast<std::uint32_t>(std::min<double>(std::ceil(w), backBuffer_.width));
  const auto rows = static_cast<std::uint32_t>(std::min<double>(std::ceil(h), backBuffer_.height));
  // Pixel x samples the texel floor(x * texture width / w).
  const TexelRect area{0, 0, texture_->width * static_cast<double>(columns) / w,
                       texture_->height * static_cast<double>(rows) / h};
  // Clipping shrinks the area with the pixels, which keeps the scale. A 200-texel texture on w =
  // 400 in a 300-pixel buffer gives 300 columns over 150 texels, still half a texel each.
  SampleFrame(ViewOf(*texture_), area,
              {backBuffer_.rgba.data(), columns, rows, backBuffer_.pitch()});
  return true;
}

bool ReferenceDevice::Present(const PaneRect& source, const PaneRect& destination) {
  if (status_ != DeviceStatus::kOk) return false;
  // A source corner at 10 and a destination corner at 0 put the buffer's own edge at -10.
  pane_.ShowFrame(backBuffer_, {destination.left - source.left, destination.top - source.top,
                                destination.right, destination.bottom});
  return true;
}

}  // namespace sarkvane
