#include "preview/reference_device.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "preview/quad_geometry.h"

namespace sarkvane {
namespace {

// round(x / 255) for 0 <= x <= 65535, without a division.
inline std::uint32_t Div255Round(std::uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// The pixel stage for one draw: colour = texel x diffuse with the texel's alpha
// (or the diffuse colour and alpha without a texture), then the blend with the
// back buffer when it is on. The back buffer keeps no alpha: it stays 255.
struct PixelStage {
  bool blend = false;
  LinearFactor source{255, 0};
  LinearFactor destination{0, 0};

  // result = source x fs + destination x fd (factors on 0..255), saturated
  static std::uint8_t Blend(std::uint32_t source, std::uint32_t destination, std::uint32_t fs, std::uint32_t fd) {
    return static_cast<std::uint8_t>(Div255Round(std::min<std::uint32_t>(source * fs + destination * fd, 255 * 255)));
  }

  template <bool kTextured>
  void Shade(std::uint8_t* target, const std::uint32_t diffuse[4], const std::uint8_t* texel) const {
    std::uint32_t r = diffuse[0], g = diffuse[1], b = diffuse[2], alpha = diffuse[3];
    if constexpr (kTextured) {
      r = Div255Round(texel[0] * r);  // texel x diffuse
      g = Div255Round(texel[1] * g);
      b = Div255Round(texel[2] * b);
      alpha = texel[3];
    }
    if (blend) {
      const auto fs = static_cast<std::uint32_t>(source.at(static_cast<std::int32_t>(alpha)));
      const auto fd = static_cast<std::uint32_t>(destination.at(static_cast<std::int32_t>(alpha)));
      r = Blend(r, target[0], fs, fd);
      g = Blend(g, target[1], fs, fd);
      b = Blend(b, target[2], fs, fd);
    }
    target[0] = static_cast<std::uint8_t>(r);
    target[1] = static_cast<std::uint8_t>(g);
    target[2] = static_cast<std::uint8_t>(b);
    target[3] = 255;
  }

  void Shade(std::uint8_t* target, const std::uint32_t diffuse[4], const std::uint8_t* texel) const {
    if (texel != nullptr) {
      Shade<true>(target, diffuse, texel);
    } else {
      Shade<false>(target, diffuse, nullptr);
    }
  }
};

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint32_t LoadWord(const std::uint8_t* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

inline void StoreWord(std::uint8_t* p, std::uint32_t word) { std::memcpy(p, &word, 4); }

// The blend SRCALPHA / INVSRCALPHA of an RGBA word (bytes r, g, b, a in
// memory, little-endian) over the target's: every channel becomes
// round((s * a + d * (255 - a)) / 255), as PixelStage computes it, with red
// and blue side by side in 16-bit lanes. The result is opaque.
inline std::uint32_t AlphaOver(std::uint32_t source, std::uint32_t target) {
  const std::uint32_t a = source >> 24;
  const std::uint32_t ia = 255 - a;
  std::uint32_t rb = (source & 0x00FF00FF) * a + (target & 0x00FF00FF) * ia;  // each lane <= 255 * 255
  std::uint32_t g = ((source >> 8) & 0xFF) * a + ((target >> 8) & 0xFF) * ia;
  rb += 0x00800080;                                                 // x + 128 per lane
  rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;         // (x + x / 256) / 256 = round(x / 255)
  g = Div255Round(g);
  return rb | (g << 8) | 0xFF000000;
}

// Diffuse ARGB as R, G, B, A.
void UnpackArgb(std::uint32_t argb, std::uint32_t out[4]) {
  out[0] = (argb >> 16) & 0xFF;
  out[1] = (argb >> 8) & 0xFF;
  out[2] = argb & 0xFF;
  out[3] = argb >> 24;
}

// The pixels from ceil(from) to floor(to), both included, clipped to [0, size):
// the candidates of a triangle's bounding box.
std::pair<std::int64_t, std::int64_t> PixelsWithin(double from, double to, std::int64_t size) {
  const double first = std::clamp(std::ceil(from), 0.0, static_cast<double>(size));
  const double end = std::clamp(std::floor(to) + 1, 0.0, static_cast<double>(size));
  return {static_cast<std::int64_t>(first), static_cast<std::int64_t>(end)};
}

}  // namespace

class ReferenceDevice::Texture final : public OwnedTexture {
 public:
  Texture(const ReferenceDevice& owner, RgbaImage image)
      : OwnedTexture(owner, image.width, image.height), image_(std::move(image)) {}
  const RgbaImage& image() const { return image_; }

 private:
  RgbaImage image_;
};

std::unique_ptr<ReferenceDevice> ReferenceDevice::Create(PreviewPane& pane,
                                                         const PresentParameters& parameters) {
  if (!parameters.windowed) return nullptr;  // a device on the pane only
  std::unique_ptr<ReferenceDevice> device(new ReferenceDevice(pane));
  if (!device->ResizeToPane()) return nullptr;
  return device;
}

bool ReferenceDevice::ResizeBackBuffer(PaneSize size) {
  backBuffer_ = BlackImage(static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height));
  return true;
}

PaneSize ReferenceDevice::BackBufferSize() const {
  return {static_cast<std::int32_t>(backBuffer_.width), static_cast<std::int32_t>(backBuffer_.height)};
}

// Only textures of this device pass SetTexture, and it makes only this kind.
const ReferenceDevice::Texture* ReferenceDevice::BoundTexture() const {
  return static_cast<const Texture*>(texture());
}

bool ReferenceDevice::Clear(std::uint32_t argb) {
  std::uint32_t colour[4];
  UnpackArgb(argb, colour);
  const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(colour[0]), static_cast<std::uint8_t>(colour[1]),
                                 static_cast<std::uint8_t>(colour[2]), 255};
  // The first row pixel by pixel, then the others copied from it.
  std::uint8_t* first = backBuffer_.rgba.data();
  for (std::size_t i = 0; i < backBuffer_.pitch(); i += 4) std::memcpy(first + i, pixel, 4);
  for (std::uint32_t y = 1; y < backBuffer_.height; ++y) {
    std::memcpy(first + y * backBuffer_.pitch(), first, backBuffer_.pitch());
  }
  return true;
}

bool ReferenceDevice::DrawCheckedStrip(std::span<const QuadVertex> vertices) {
  if (const std::optional<QuadRectangle> rectangle = AsRectangle(vertices)) {
    DrawRectangle(*rectangle);
    return true;
  }
  for (std::size_t i = 0; i + 2 < vertices.size(); ++i) {
    DrawTriangle(vertices[i], vertices[i + 1], vertices[i + 2]);
  }
  return true;
}

void ReferenceDevice::DrawRectangle(const QuadRectangle& rectangle) {
  const PaneRect covered = CoveredPixels(rectangle, BackBufferSize());
  if (covered.left >= covered.right || covered.top >= covered.bottom) return;

  const PipelineState& state = this->state();
  const Texture* texture = BoundTexture();
  PixelStage stage{state.alphaBlend, LinearFactorOf(state.sourceBlend), LinearFactorOf(state.destinationBlend)};
  std::uint32_t diffuse[4];
  UnpackArgb(rectangle.diffuse, diffuse);
  const auto columns = static_cast<std::size_t>(covered.width());
  const auto rows = static_cast<std::size_t>(covered.height());

  // Only the covered pixels are sampled: each column's texel and each row's
  // texture row are worked out once, whatever the texture's size.
  if (texture != nullptr) {
    const RgbaImage& image = texture->image();
    texelColumns_.resize(columns);
    for (std::size_t i = 0; i < columns; ++i) {
      texelColumns_[i] = 4 * rectangle.TexelColumn(covered.left + static_cast<std::int32_t>(i), image.width);
    }
    texelRows_.resize(rows);
    for (std::size_t j = 0; j < rows; ++j) {
      texelRows_[j] = image.pixel(0, rectangle.TexelRow(covered.top + static_cast<std::int32_t>(j), image.height));
    }
  }
  const bool whiteDiffuse = (rectangle.diffuse & 0x00FFFFFF) == 0x00FFFFFF;
  const bool alphaOver = kLittleEndian && state.alphaBlend && state.sourceBlend == BlendFactor::kSrcAlpha &&
                         state.destinationBlend == BlendFactor::kInvSrcAlpha;
  for (std::size_t j = 0; j < rows; ++j) {
    std::uint8_t* out = backBuffer_.rgba.data() + (static_cast<std::size_t>(covered.top) + j) * backBuffer_.pitch() +
                        4 * static_cast<std::size_t>(covered.left);
    if (alphaOver && texture == nullptr) {
      // The source is the diffuse colour itself, the same for every pixel.
      const std::uint32_t source = rectangle.diffuse & 0xFF00FF00;  // ARGB -> RGBA words: swap R and B
      const std::uint32_t rgba = source | ((rectangle.diffuse >> 16) & 0xFF) | ((rectangle.diffuse & 0xFF) << 16);
      for (std::size_t i = 0; i < columns; ++i, out += 4) StoreWord(out, AlphaOver(rgba, LoadWord(out)));
    } else if (alphaOver && whiteDiffuse) {
      // The preview's case: the texel blended over the target by its alpha.
      const std::uint8_t* textureRow = texelRows_[j];
      for (std::size_t i = 0; i < columns; ++i, out += 4) {
        StoreWord(out, AlphaOver(LoadWord(textureRow + texelColumns_[i]), LoadWord(out)));
      }
    } else if (texture == nullptr) {
      for (std::size_t i = 0; i < columns; ++i, out += 4) stage.Shade<false>(out, diffuse, nullptr);
    } else {
      const std::uint8_t* textureRow = texelRows_[j];
      for (std::size_t i = 0; i < columns; ++i, out += 4) {
        stage.Shade<true>(out, diffuse, textureRow + texelColumns_[i]);
      }
    }
  }
}

void ReferenceDevice::DrawTriangle(const QuadVertex& a, const QuadVertex& b, const QuadVertex& c) {
  // Edge function of the edge p -> q at (x, y): positive on its inner side
  // once the triangle is put in clockwise screen order.
  const auto edge = [](const QuadVertex& p, const QuadVertex& q, double x, double y) {
    return (double{q.x} - p.x) * (y - p.y) - (double{q.y} - p.y) * (x - p.x);
  };
  const double area = edge(a, b, c.x, c.y);
  if (area == 0 || std::isnan(area)) return;
  const QuadVertex* v[3] = {&a, area > 0 ? &b : &c, area > 0 ? &c : &b};
  const double twiceArea = std::abs(area);
  // Top-left rule: a pixel on an edge belongs to the triangle when the edge
  // is a left edge (going up) or a top edge (horizontal, going right).
  bool topLeft[3];
  for (int e = 0; e < 3; ++e) {
    const QuadVertex& p = *v[e];
    const QuadVertex& q = *v[(e + 1) % 3];
    topLeft[e] = q.y < p.y || (q.y == p.y && q.x > p.x);
  }
  const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
  const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
  const auto [firstColumn, endColumn] = PixelsWithin(minX, maxX, backBuffer_.width);
  const auto [firstRow, endRow] = PixelsWithin(minY, maxY, backBuffer_.height);

  const PipelineState& state = this->state();
  const Texture* texture = BoundTexture();
  PixelStage stage{state.alphaBlend, LinearFactorOf(state.sourceBlend), LinearFactorOf(state.destinationBlend)};
  std::uint32_t colours[3][4];
  for (int k = 0; k < 3; ++k) UnpackArgb(v[k]->diffuse, colours[k]);
  for (std::int64_t y = firstRow; y < endRow; ++y) {
    for (std::int64_t x = firstColumn; x < endColumn; ++x) {
      double weight[3];
      bool inside = true;
      for (int e = 0; e < 3; ++e) {
        const double w = edge(*v[e], *v[(e + 1) % 3], static_cast<double>(x), static_cast<double>(y));
        inside = inside && (w > 0 || (w == 0 && topLeft[e]));
        weight[(e + 2) % 3] = w / twiceArea;  // the edge's weight is that of the vertex opposite it
      }
      if (!inside) continue;
      // Perspective-correct: attributes x rhw are linear in screen space.
      double rhw = 0, u = 0, t = 0, diffuse[4] = {0, 0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        rhw += weight[k] * v[k]->rhw;
        u += weight[k] * v[k]->tu * v[k]->rhw;
        t += weight[k] * v[k]->tv * v[k]->rhw;
        for (int ch = 0; ch < 4; ++ch) diffuse[ch] += weight[k] * colours[k][ch];
      }
      if (rhw != 0) {
        u /= rhw;
        t /= rhw;
      }
      std::uint32_t pixelDiffuse[4];
      for (int ch = 0; ch < 4; ++ch) {
        pixelDiffuse[ch] = static_cast<std::uint32_t>(std::clamp(std::lround(diffuse[ch]), 0L, 255L));
      }
      const std::uint8_t* texel = nullptr;
      if (texture != nullptr) {
        const RgbaImage& image = texture->image();
        texel = image.pixel(NearestTexel(u, image.width), NearestTexel(t, image.height));
      }
      stage.Shade(backBuffer_.rgba.data() + static_cast<std::size_t>(y) * backBuffer_.pitch() +
                      4 * static_cast<std::size_t>(x),
                  pixelDiffuse, texel);
    }
  }
}

bool ReferenceDevice::ShowOnPane(const PaneRect& area, const PaneRect& shownAt) {
  if (area == PaneRect{0, 0, BackBufferSize().width, BackBufferSize().height}) {
    pane().ShowFrame(backBuffer_, shownAt);
    return true;
  }
  RgbaImage part;
  part.width = static_cast<std::uint32_t>(area.width());
  part.height = static_cast<std::uint32_t>(area.height());
  part.rgba.resize(std::size_t{4} * part.width * part.height);
  for (std::uint32_t y = 0; y < part.height; ++y) {
    std::memcpy(part.rgba.data() + y * part.pitch(),
                backBuffer_.pixel(static_cast<std::uint32_t>(area.left), static_cast<std::uint32_t>(area.top) + y),
                part.pitch());
  }
  pane().ShowFrame(part, shownAt);
  return true;
}

std::unique_ptr<DeviceTexture> ReferenceDevice::CreateTexture(LoadedTexture texture) {
  if (!IsWholeImage(texture.image)) return nullptr;
  return std::make_unique<Texture>(*this, std::move(texture.image));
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
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{destination.left} + frame.width, frame_.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{destination.top} + frame.height, frame_.height);
  for (std::int64_t y = top; y < bottom; ++y) {
    if (left >= right) break;
    std::memcpy(frame_.rgba.data() + static_cast<std::size_t>(y) * frame_.pitch() + 4 * static_cast<std::size_t>(left),
                frame.pixel(static_cast<std::uint32_t>(left - destination.left),
                            static_cast<std::uint32_t>(y - destination.top)),
                4 * static_cast<std::size_t>(right - left));
  }
}

RgbaImage BlackImage(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{4} * width * height, 0)};
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

}  // namespace sarkvane
