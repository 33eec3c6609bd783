#include "ui/hardware/gl_preview_device.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QPoint>
#include <QSurfaceFormat>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "preview/dxt_decode.h"
#include "preview/quad_geometry.h"

namespace sarkvane {
namespace {

// The S3TC formats (GL_EXT_texture_compression_s3tc). DXT1 takes the RGBA
// variant: its three-colour blocks' fourth colour is transparent black.
constexpr GLenum kCompressedRgbaDxt1 = 0x83F1;
constexpr GLenum kCompressedRgbaDxt3 = 0x83F2;
constexpr GLenum kCompressedRgbaDxt5 = 0x83F3;

// Platforms whose Qt plugin has no usable OpenGL (creating a context there can
// crash), so the probe never tries one on them.
constexpr std::array kPlatformsWithoutOpenGl = {"offscreen", "minimal", "linuxfb", "vnc"};

// Pre-transformed vertices in pane pixels, y growing downwards. The rasteriser
// samples a pixel at its centre (x + 0.5); moving the geometry by half a pixel
// makes it sample at the integer position, as the reference device does. Pane
// row y is framebuffer row y, so the frame reads back top row first.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 position;  // x, y, z, rhw
layout(location = 1) in uint diffuse;   // ARGB
layout(location = 2) in vec2 texCoord;
uniform vec2 paneSize;
noperspective out vec4 diffuseColour;   // R, G, B, A on 0..255, linear on the screen
out vec2 textureCoordinate;             // perspective-correct by rhw
void main() {
  float w = 1.0 / position.w;
  gl_Position = vec4(((position.xy + 0.5) * 2.0 / paneSize - 1.0) * w, 0.0, w);
  diffuseColour = vec4(uvec4(diffuse >> 16u, diffuse >> 8u, diffuse, diffuse >> 24u) & 0xFFu);
  textureCoordinate = texCoord;
}
)";

// The reference device's pixel stage in integers: texel x diffuse with the
// texel's alpha (or the diffuse colour and alpha without a texture), then the
// blend with the back buffer as it was before the draw. OpenGL's own blending
// rounds differently (by one), so it stays off.
constexpr const char* kFragmentShader = R"(#version 330 core
uniform sampler2D picture;
uniform bool textured;
uniform bool texelsFromTables;    // a rectangle: its texels were worked out per column and row
uniform isampler2D texelColumns;  // the texel column of each covered pane column from firstPixel.x on
uniform isampler2D texelRows;     // the texel row of each covered pane row from firstPixel.y on
uniform ivec2 firstPixel;
uniform bool blend;
uniform ivec2 sourceFactor;       // factor = x + y * alpha, on 0..255
uniform ivec2 destinationFactor;
uniform sampler2D destination;    // the back buffer before this draw
noperspective in vec4 diffuseColour;
in vec2 textureCoordinate;
out vec4 fragmentColour;

// round(x / 255) for 0 <= x <= 65535
ivec3 Div255Round(ivec3 x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

ivec4 Unorm8(vec4 v) { return ivec4(round(v * 255.0)); }

// The nearest texel: floor(t x size), clamped to the texture.
ivec2 NearestTexel(ivec2 pixel) {
  if (texelsFromTables) {
    return ivec2(texelFetch(texelColumns, ivec2(pixel.x - firstPixel.x, 0), 0).r,
                 texelFetch(texelRows, ivec2(pixel.y - firstPixel.y, 0), 0).r);
  }
  vec2 size = vec2(textureSize(picture, 0));
  return ivec2(clamp(floor(textureCoordinate * size), vec2(0.0), size - 1.0));
}

void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  ivec4 diffuse = ivec4(floor(diffuseColour + 0.5));
  ivec3 colour = diffuse.rgb;
  int alpha = diffuse.a;
  if (textured) {
    ivec4 texel = Unorm8(texelFetch(picture, NearestTexel(pixel), 0));
    colour = Div255Round(texel.rgb * diffuse.rgb);
    alpha = texel.a;
  }
  if (blend) {
    ivec3 target = Unorm8(texelFetch(destination, pixel, 0)).rgb;
    int fs = sourceFactor.x + sourceFactor.y * alpha;
    int fd = destinationFactor.x + destinationFactor.y * alpha;
    colour = Div255Round(min(colour * fs + target * fd, ivec3(255 * 255)));
  }
  fragmentColour = vec4(vec3(colour) / 255.0, 1.0);  // the back buffer keeps no alpha: it stays opaque
}
)";

// Texture units of the fragment shader's samplers.
enum TextureUnit : GLint { kPictureUnit, kDestinationUnit, kColumnsUnit, kRowsUnit };

bool PlatformOffersOpenGl() {
  if (qGuiApp == nullptr) return false;
  const QString platform = QGuiApplication::platformName();
  return std::none_of(kPlatformsWithoutOpenGl.begin(), kPlatformsWithoutOpenGl.end(),
                      [&](const char* name) { return platform == QLatin1String(name); });
}

GLenum GlCompressedFormat(BlockFormat format) {
  switch (format) {
    case BlockFormat::kDxt1: return kCompressedRgbaDxt1;
    case BlockFormat::kDxt3: return kCompressedRgbaDxt3;
    case BlockFormat::kDxt5: return kCompressedRgbaDxt5;
  }
  return kCompressedRgbaDxt1;
}

// A strip covering the whole pane (and a pixel more), in one colour.
std::array<QuadVertex, 4> WholePane(QSize size, std::uint32_t diffuse) {
  const float w = static_cast<float>(size.width()) + 1;
  const float h = static_cast<float>(size.height()) + 1;
  const auto vertex = [diffuse](float x, float y) { return QuadVertex{x, y, 0, 1, diffuse, 0, 0, 0}; };
  return {vertex(-1, h), vertex(-1, -1), vertex(w, h), vertex(w, -1)};
}

}  // namespace

// Everything of OpenGL the device holds. The surface outlives the context
// (members are destroyed in reverse order); the GL objects are released by the
// device's destructor while the context is current.
struct GlPreviewDevice::Gl {
  QOffscreenSurface surface;
  QOpenGLContext context;
  QOpenGLExtraFunctions* f = nullptr;
  std::unique_ptr<QOpenGLFramebufferObject> frame;  // the back buffer
  QOpenGLShaderProgram program;
  QOpenGLVertexArrayObject vertexArray;
  QOpenGLBuffer vertexBuffer{QOpenGLBuffer::VertexBuffer};
  // destination: a copy of the back buffer for blending; the texel tables of a rectangle.
  std::array<GLuint, 3> textures{};
  GLuint& destination() { return textures[0]; }
  GLuint& texelColumns() { return textures[1]; }
  GLuint& texelRows() { return textures[2]; }

  // A current OpenGL 3.3 core context with S3TC, or nullptr.
  static std::unique_ptr<Gl> Open();
  bool BuildPipeline();
  void UploadTexelTable(TextureUnit unit, GLuint texture, const std::vector<GLint>& texels);
};

std::unique_ptr<GlPreviewDevice::Gl> GlPreviewDevice::Gl::Open() {
  if (!PlatformOffersOpenGl()) return nullptr;
  auto gl = std::make_unique<Gl>();
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setOption(QSurfaceFormat::ResetNotification);  // a lost context makes isValid() false
  gl->context.setFormat(format);
  if (!gl->context.create()) return nullptr;
  gl->surface.setFormat(gl->context.format());
  gl->surface.create();
  if (!gl->surface.isValid() || !gl->context.makeCurrent(&gl->surface)) return nullptr;
  if (gl->context.isOpenGLES() || gl->context.format().version() < qMakePair(3, 3) ||
      !gl->context.hasExtension(QByteArrayLiteral("GL_EXT_texture_compression_s3tc"))) {
    return nullptr;
  }
  gl->f = gl->context.extraFunctions();
  return gl;
}

bool GlPreviewDevice::Gl::BuildPipeline() {
  if (!program.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
      !program.addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader) || !program.link()) {
    return false;
  }
  program.bind();
  program.setUniformValue("picture", kPictureUnit);
  program.setUniformValue("destination", kDestinationUnit);
  program.setUniformValue("texelColumns", kColumnsUnit);
  program.setUniformValue("texelRows", kRowsUnit);

  f->glGenTextures(static_cast<GLsizei>(textures.size()), textures.data());
  for (GLuint texture : textures) {
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }

  if (!vertexArray.create() || !vertexBuffer.create()) return false;
  vertexArray.bind();
  vertexBuffer.bind();
  // The QuadVertex layout: x, y, z, rhw at 0; diffuse at 16; tu, tv at 24.
  constexpr GLsizei kStride = sizeof(QuadVertex);
  f->glEnableVertexAttribArray(0);
  f->glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kStride,
                           reinterpret_cast<const void*>(offsetof(QuadVertex, x)));
  f->glEnableVertexAttribArray(1);
  f->glVertexAttribIPointer(1, 1, GL_UNSIGNED_INT, kStride,
                            reinterpret_cast<const void*>(offsetof(QuadVertex, diffuse)));
  f->glEnableVertexAttribArray(2);
  f->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, kStride,
                           reinterpret_cast<const void*>(offsetof(QuadVertex, tu)));
  return true;
}

void GlPreviewDevice::Gl::UploadTexelTable(TextureUnit unit, GLuint texture, const std::vector<GLint>& texels) {
  f->glActiveTexture(GL_TEXTURE0 + unit);
  f->glBindTexture(GL_TEXTURE_2D, texture);
  f->glTexImage2D(GL_TEXTURE_2D, 0, GL_R32I, static_cast<GLsizei>(texels.size()), 1, 0, GL_RED_INTEGER, GL_INT,
                  texels.data());
}

bool GlPreviewDevice::Available() { return Gl::Open() != nullptr; }

class GlPreviewDevice::Texture final : public OwnedTexture {
 public:
  Texture(GlPreviewDevice& owner, GLuint id, std::uint32_t width, std::uint32_t height, bool compressed)
      : OwnedTexture(owner, width, height), device_(owner), id_(id), compressed_(compressed) {}
  ~Texture() override {
    if (device_.MakeCurrent()) device_.gl_->f->glDeleteTextures(1, &id_);
  }
  GLuint id() const { return id_; }
  bool compressed() const { return compressed_; }

 private:
  GlPreviewDevice& device_;  // deletes the texture on its context
  GLuint id_;
  bool compressed_;
};

GlPreviewDevice::GlPreviewDevice(PreviewPane& pane, std::unique_ptr<Gl> gl)
    : PreviewDeviceBase(pane), gl_(std::move(gl)) {}

std::unique_ptr<GlPreviewDevice> GlPreviewDevice::Create(PreviewPane& pane, const PresentParameters& parameters) {
  if (!parameters.windowed) return nullptr;  // a device on the pane only
  std::unique_ptr<Gl> gl = Gl::Open();
  if (!gl) return nullptr;
  std::unique_ptr<GlPreviewDevice> device(new GlPreviewDevice(pane, std::move(gl)));
  if (!device->gl_->BuildPipeline() || !device->ResizeToPane()) return nullptr;
  return device;
}

GlPreviewDevice::~GlPreviewDevice() {
  if (!MakeCurrent()) return;
  gl_->frame.reset();
  gl_->f->glDeleteTextures(static_cast<GLsizei>(gl_->textures.size()), gl_->textures.data());
  gl_->vertexBuffer.destroy();
  gl_->vertexArray.destroy();
  gl_->program.removeAllShaders();
  gl_->context.doneCurrent();
}

bool GlPreviewDevice::MakeCurrent() { return gl_->context.makeCurrent(&gl_->surface); }

bool GlPreviewDevice::ResizeBackBuffer(PaneSize size) {
  if (!MakeCurrent()) return false;
  QOpenGLExtraFunctions& f = *gl_->f;
  gl_->frame = std::make_unique<QOpenGLFramebufferObject>(
      QSize(size.width, size.height), QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);
  if (!gl_->frame->isValid() || !gl_->frame->bind()) return false;
  f.glViewport(0, 0, size.width, size.height);
  f.glActiveTexture(GL_TEXTURE0 + kDestinationUnit);
  f.glBindTexture(GL_TEXTURE_2D, gl_->destination());
  f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width, size.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  return Clear(0xFF000000);  // a new back buffer is black, like the reference device's
}

PaneSize GlPreviewDevice::BackBufferSize() const {
  const QSize size = gl_->frame->size();
  return {size.width(), size.height()};
}

// Only textures of this device pass SetTexture, and it makes only this kind.
const GlPreviewDevice::Texture* GlPreviewDevice::BoundTexture() const {
  return static_cast<const Texture*>(texture());
}

DeviceStatus GlPreviewDevice::TestCooperativeLevel() {
  // A lost OpenGL context takes its textures with it: it cannot be reset.
  if (status() == DeviceStatus::kOk && !gl_->context.isValid()) MarkLost();
  return PreviewDeviceBase::TestCooperativeLevel();
}

bool GlPreviewDevice::Clear(std::uint32_t argb) {
  if (!MakeCurrent()) return false;
  const auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFF) / 255.0f; };
  gl_->f->glClearColor(channel(16), channel(8), channel(0), 1.0f);
  gl_->f->glClear(GL_COLOR_BUFFER_BIT);
  return true;
}

bool GlPreviewDevice::DrawCheckedStrip(std::span<const QuadVertex> vertices) {
  if (!MakeCurrent()) return false;
  if (const std::optional<QuadRectangle> rectangle = AsRectangle(vertices)) return DrawRectangle(*rectangle);

  std::vector<QuadVertex> strip(vertices.begin(), vertices.end());
  // Perspective needs differing rhw; when all are equal the strip is drawn
  // affinely, whatever their value, as the reference does.
  const float rhw = strip.front().rhw;
  if (std::all_of(strip.begin(), strip.end(), [rhw](const QuadVertex& v) { return v.rhw == rhw; })) {
    for (QuadVertex& v : strip) v.rhw = 1.0f;
  }
  return DrawStrip(strip, std::nullopt);
}

bool GlPreviewDevice::DrawRectangle(const QuadRectangle& rectangle) {
  const PaneRect covered = CoveredPixels(rectangle, BackBufferSize());
  if (covered.left >= covered.right || covered.top >= covered.bottom) return true;
  // Each covered column's texel column and each row's texel row, worked out
  // on the CPU by the reference's rule, not by the rasteriser.
  if (const Texture* texture = BoundTexture()) {
    std::vector<GLint> texels(static_cast<std::size_t>(covered.width()));
    for (std::size_t i = 0; i < texels.size(); ++i) {
      texels[i] = static_cast<GLint>(rectangle.TexelColumn(covered.left + static_cast<std::int32_t>(i), texture->width()));
    }
    gl_->UploadTexelTable(kColumnsUnit, gl_->texelColumns(), texels);
    texels.resize(static_cast<std::size_t>(covered.height()));
    for (std::size_t j = 0; j < texels.size(); ++j) {
      texels[j] = static_cast<GLint>(rectangle.TexelRow(covered.top + static_cast<std::int32_t>(j), texture->height()));
    }
    gl_->UploadTexelTable(kRowsUnit, gl_->texelRows(), texels);
  }
  // The covered pixels, exactly: the whole pane drawn through a scissor.
  QOpenGLExtraFunctions& f = *gl_->f;
  f.glEnable(GL_SCISSOR_TEST);
  f.glScissor(covered.left, covered.top, covered.width(), covered.height());
  const bool drawn = DrawStrip(WholePane(gl_->frame->size(), rectangle.diffuse), QPoint(covered.left, covered.top));
  f.glDisable(GL_SCISSOR_TEST);
  return drawn;
}

bool GlPreviewDevice::DrawStrip(std::span<const QuadVertex> strip, std::optional<QPoint> tablesFrom) {
  QOpenGLExtraFunctions& f = *gl_->f;
  QOpenGLShaderProgram& program = gl_->program;
  const QSize size = gl_->frame->size();
  const PipelineState& state = this->state();
  const Texture* texture = BoundTexture();
  program.bind();
  program.setUniformValue("paneSize", QSizeF(size));
  program.setUniformValue("textured", texture != nullptr);
  program.setUniformValue("texelsFromTables", tablesFrom.has_value());
  program.setUniformValue("blend", state.alphaBlend);
  // ivec2 uniforms (QOpenGLShaderProgram sets a QPoint as floats).
  const auto setIntegerPair = [&](const char* name, GLint x, GLint y) {
    f.glUniform2i(program.uniformLocation(name), x, y);
  };
  const QPoint firstPixel = tablesFrom.value_or(QPoint());
  const LinearFactor source = LinearFactorOf(state.sourceBlend);
  const LinearFactor destination = LinearFactorOf(state.destinationBlend);
  setIntegerPair("firstPixel", firstPixel.x(), firstPixel.y());
  setIntegerPair("sourceFactor", source.k, source.m);
  setIntegerPair("destinationFactor", destination.k, destination.m);
  f.glActiveTexture(GL_TEXTURE0 + kPictureUnit);
  f.glBindTexture(GL_TEXTURE_2D, texture != nullptr ? texture->id() : 0);
  gl_->vertexArray.bind();
  gl_->vertexBuffer.bind();
  gl_->vertexBuffer.allocate(strip.data(), static_cast<int>(strip.size_bytes()));
  if (!state.alphaBlend) {
    f.glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(strip.size()));
  } else {
    // The shader blends with a copy of the back buffer, taken before each
    // triangle: a triangle may overlap the one before it. (The rectangle's
    // two triangles do not, but copying twice costs little.)
    f.glActiveTexture(GL_TEXTURE0 + kDestinationUnit);
    f.glBindTexture(GL_TEXTURE_2D, gl_->destination());
    for (GLint first = 0; first + 3 <= static_cast<GLint>(strip.size()); ++first) {
      f.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, size.width(), size.height());
      f.glDrawArrays(GL_TRIANGLE_STRIP, first, 3);
    }
  }
  return f.glGetError() == GL_NO_ERROR;
}

bool GlPreviewDevice::ShowOnPane(const PaneRect& area, const PaneRect& shownAt) {
  if (!MakeCurrent()) return false;
  RgbaImage frame;
  frame.width = static_cast<std::uint32_t>(area.width());
  frame.height = static_cast<std::uint32_t>(area.height());
  frame.rgba.resize(std::size_t{4} * frame.width * frame.height);
  gl_->f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl_->f->glReadPixels(area.left, area.top, area.width(), area.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                       frame.rgba.data());
  pane().ShowFrame(frame, shownAt);
  return true;
}

std::unique_ptr<DeviceTexture> GlPreviewDevice::CreateTexture(LoadedTexture texture) {
  const RgbaImage& image = texture.image;
  if (!IsWholeImage(image) || !MakeCurrent()) return nullptr;
  QOpenGLExtraFunctions& f = *gl_->f;
  GLint maxSide = 0;
  f.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  if (image.width > static_cast<std::uint32_t>(maxSide) || image.height > static_cast<std::uint32_t>(maxSide)) {
    return nullptr;
  }
  const auto width = static_cast<GLsizei>(image.width);
  const auto height = static_cast<GLsizei>(image.height);

  while (f.glGetError() != GL_NO_ERROR) {
  }
  GLuint id = 0;
  f.glGenTextures(1, &id);
  f.glActiveTexture(GL_TEXTURE0 + kPictureUnit);
  f.glBindTexture(GL_TEXTURE_2D, id);
  // One level and no filtering: the shader fetches the nearest texel itself.
  f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  // The blocks as they are when they describe this image; otherwise, or when
  // the driver refuses them, the decoded image.
  const std::optional<CompressedLevel>& level = texture.compressed;
  bool compressed = level && level->width == image.width && level->height == image.height &&
                    level->blocksSize == BlockImageSize(level->format, level->width, level->height);
  if (compressed) {
    f.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GlCompressedFormat(level->format), width, height, 0,
                             static_cast<GLsizei>(level->blocksSize), level->blocks().data());
    compressed = f.glGetError() == GL_NO_ERROR;
  }
  if (!compressed) {
    f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  }
  if (f.glGetError() != GL_NO_ERROR) {
    f.glDeleteTextures(1, &id);
    return nullptr;
  }
  return std::make_unique<Texture>(*this, id, image.width, image.height, compressed);
}

bool GlPreviewDevice::IsCompressed(const DeviceTexture& texture) {
  const auto* own = dynamic_cast<const Texture*>(&texture);
  return own != nullptr && own->compressed();
}

}  // namespace sarkvane
