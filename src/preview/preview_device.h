// What the presenter draws through: a PreviewSystem (what the machine offers)
// and a PreviewDevice (the operations the presenter calls, no more). The one
// real device renders in software (reference_device.h); tests pass fakes.
// Operations report success only; the presenter decides what failure means.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "image/texture_image.h"

namespace sarkvane {

// A rectangle in pane pixels; right and bottom are exclusive.
struct PaneRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct PaneSize {
  std::int32_t width = 0, height = 0;
};

// The preview pane a device is created on (the role of its native window).
class PreviewPane {
 public:
  virtual ~PreviewPane() = default;
  virtual PaneSize ClientSize() const = 0;  // the size of a device's back buffer
  // Shows an opaque frame with its top-left corner at destination's.
  virtual void ShowFrame(const RgbaImage& frame, const PaneRect& destination) = 0;
};

// The display's current pixel format, as far as the presenter cares.
struct DisplayFormat {
  std::int32_t bitsPerPixel = 32;
  bool palettized = false;  // colours are indices into a palette (8-bit modes)
  bool operator==(const DisplayFormat&) const = default;
};

enum class SwapEffect { kDiscard };

// How a device presents, handed again to every Reset; the back buffer always
// takes the pane's client size.
struct PresentParameters {
  DisplayFormat backBufferFormat;
  bool windowed = true;
  SwapEffect swapEffect = SwapEffect::kDiscard;
  bool operator==(const PresentParameters&) const = default;
};

enum class DeviceKind { kHardware, kReference };  // this program has no hardware device

enum class DeviceStatus {
  kOk,        // drawing works
  kLost,      // cannot be reset yet: do not draw
  kNotReset,  // Reset, then set the states again
};

// One pre-transformed vertex, 32 bytes in exactly this order.
struct QuadVertex {
  float x = 0, y = 0;  // pixels from the pane's left and top edges, y growing downwards
  float z = 0;         // depth
  float rhw = 1;       // reciprocal of w
  std::uint32_t diffuse = 0, specular = 0;  // ARGB
  float tu = 0, tv = 0;  // 0 at the texture's left and top edges, 1 at its right and bottom
  bool operator==(const QuadVertex&) const = default;
};
static_assert(sizeof(QuadVertex) == 32, "the vertex layout is 32 bytes");

// The preview's quad over a pane of w x h: a strip of two triangles from the
// bottom-left corner, white with alpha 0, the texture's corners on the pane's
// (no half-pixel offset).
constexpr std::array<QuadVertex, 4> PreviewQuad(float w, float h) {
  constexpr std::uint32_t kWhiteAlpha0 = 0x00FFFFFF;
  return {{{0, h, 0, 1, kWhiteAlpha0, 0, 0, 1},
           {0, 0, 0, 1, kWhiteAlpha0, 0, 0, 0},
           {w, h, 0, 1, kWhiteAlpha0, 0, 1, 1},
           {w, 0, 0, 1, kWhiteAlpha0, 0, 1, 0}}};
}

// QuadVertex: pre-transformed position, two colours, one texture coordinate pair.
enum class VertexFormat { kTransformedDiffuseSpecularTex1 };

enum class BlendFactor { kZero, kOne, kSrcAlpha, kInvSrcAlpha };

class PreviewDevice {
 public:
  virtual ~PreviewDevice() = default;

  // Each operation is false when the device refuses it.
  virtual bool SetVertexFormat(VertexFormat format) = 0;
  virtual bool SetLighting(bool enabled) = 0;
  virtual bool SetSourceBlend(BlendFactor factor) = 0;
  virtual bool SetDestinationBlend(BlendFactor factor) = 0;
  virtual bool SetAlphaBlendEnabled(bool enabled) = 0;

  virtual DeviceStatus TestCooperativeLevel() = 0;
  // Makes a not-reset device operational again; the pipeline state is lost.
  virtual bool Reset(const PresentParameters& parameters) = 0;

  virtual bool Clear(std::uint32_t argb) = 0;
  virtual bool BeginScene() = 0;
  virtual bool EndScene() = 0;
  // Stage 0's texture, read by draws until the next SetTexture; nullptr for none.
  virtual bool SetTexture(const RgbaImage* texture) = 0;
  // The colour is texture x diffuse with the texture's alpha (without one the
  // diffuse's), the nearest texel sampled, blended into the back buffer as set.
  virtual bool DrawTriangleStrip(std::span<const QuadVertex> vertices) = 0;
  virtual bool Present(const PaneRect& source, const PaneRect& destination) = 0;
};

class PreviewSystem {
 public:
  virtual ~PreviewSystem() = default;
  virtual bool ProbeDevice(DeviceKind kind) = 0;
  virtual DisplayFormat GetDisplayFormat() = 0;
  // A device on the pane, or nullptr. The pane outlives the device.
  virtual std::unique_ptr<PreviewDevice> CreateDevice(DeviceKind kind, PreviewPane& pane,
                                                      const PresentParameters& parameters) = 0;
};

}  // namespace sarkvane
