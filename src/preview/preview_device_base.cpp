/*
 * Guards one device's state and hands work to the derived device only after its checks pass.
 * Setters fill state_ and texture_; BeginScene and EndScene toggle inScene_, which drawing needs
 * set and Present needs clear. A successful Reset returns all of these to their defaults, so the
 * vertex format, blending and texture must be set again before the next draw.
 */
#include "preview/preview_device_base.h"

#include <algorithm>

#include "preview/quad_geometry.h"

namespace sarkvane {

// Makes each factor linear in the source alpha, so one formula, k + m * alpha, serves them all:
// kInvSrcAlpha at alpha 64 gives 255 - 64 = 191.
LinearFactor LinearFactorOf(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::kZero: return {0, 0};
    case BlendFactor::kOne: return {255, 0};
    case BlendFactor::kSrcAlpha: return {0, 1};
    case BlendFactor::kInvSrcAlpha: return {255, -1};
  }
  return {0, 0};
}

bool PreviewDeviceBase::SetVertexFormat(VertexFormat format) {
  // A refused format also clears the flag, so draws fail until the supported one is set.
  state_.vertexFormatSet = format == VertexFormat::kTransformedDiffuseSpecularTex1;
  return state_.vertexFormatSet;
}

bool PreviewDeviceBase::SetLighting(bool) {
  return true;  // pre-transformed vertices are never lit
}

bool PreviewDeviceBase::SetSourceBlend(BlendFactor factor) {
  state_.sourceBlend = factor;
  return true;
}

bool PreviewDeviceBase::SetDestinationBlend(BlendFactor factor) {
  state_.destinationBlend = factor;
  return true;
}

bool PreviewDeviceBase::SetAlphaBlendEnabled(bool enabled) {
  state_.alphaBlend = enabled;
  return true;
}

DeviceStatus PreviewDeviceBase::TestCooperativeLevel() { return status_; }

bool PreviewDeviceBase::Reset(const PresentParameters& parameters) {
  // ResizeToPane stands last because it discards the back buffer's content; the cheaper refusals
  // before it leave the device untouched.
  if (resetFails_ || status_ == DeviceStatus::kLost || !parameters.windowed || !ResizeToPane()) {
    return false;
  }
  status_ = DeviceStatus::kOk;
  state_ = PipelineState{};
  inScene_ = false;
  texture_ = nullptr;
  return true;
}

bool PreviewDeviceBase::ResizeToPane() {
  const PaneSize size = pane_.ClientSize();
  return size.width > 0 && size.height > 0 && ResizeBackBuffer(size);
}

bool PreviewDeviceBase::BeginScene() {
  if (inScene_) return false;
  inScene_ = true;
  return true;
}

bool PreviewDeviceBase::EndScene() {
  if (!inScene_) return false;
  inScene_ = false;
  return true;
}

bool PreviewDeviceBase::SetTexture(const DeviceTexture* texture) {
  if (texture == nullptr) {
    texture_ = nullptr;
    return true;
  }
  // The cast rejects textures of foreign classes, BelongsTo those made on another device; a
  // refusal keeps the previous texture bound.
  const auto* own = dynamic_cast<const OwnedTexture*>(texture);
  if (own == nullptr || !own->BelongsTo(*this)) return false;
  texture_ = own;
  return true;
}

bool PreviewDeviceBase::DrawTriangleStrip(std::span<const QuadVertex> vertices) {
  if (!inScene_ || !state_.vertexFormatSet || vertices.size() < 3 || !AllFinite(vertices)) return false;
  return DrawCheckedStrip(vertices);
}

bool PreviewDeviceBase::Present(const PaneRect& source, const PaneRect& destination) {
  if (inScene_ || status_ != DeviceStatus::kOk) return false;
  const PaneSize size = BackBufferSize();
  const PaneRect area{std::max(source.left, 0), std::max(source.top, 0), std::min(source.right, size.width),
                      std::min(source.bottom, size.height)};
  // Nothing left after clipping counts as success, with the pane untouched.
  if (area.left >= area.right || area.top >= area.bottom) return true;
  // The destination corner moves by what was clipped: source.left -5 with destination.left 10
  // shows column 0 at 15.
  return ShowOnPane(area, {destination.left + (area.left - source.left), destination.top + (area.top - source.top),
                           destination.right, destination.bottom});
}

bool PreviewDeviceBase::IsWholeImage(const RgbaImage& image) {
  return image.width != 0 && image.height != 0 && image.rgba.size() == std::size_t{4} * image.width * image.height;
}

}  // namespace sarkvane
