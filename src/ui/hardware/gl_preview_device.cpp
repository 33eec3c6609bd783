#include "ui/hardware/gl_preview_device.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QSurfaceFormat>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "preview/dxt_decode.h"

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

// texel x diffuse with the texel's alpha, or the diffuse colour and alpha
// without a texture; integer arithmetic rounding like the reference device.
constexpr const char* kFragmentShader = R"(#version 330 core
uniform sampler2D picture;
uniform bool textured;
noperspective in vec4 diffuseColour;
in vec2 textureCoordinate;
out vec4 fragmentColour;

// round(x / 255) for 0 <= x <= 65535
uvec3 Div255Round(uvec3 x) {
  x += 128u;
  return (x + (x >> 8u)) >> 8u;
}

void main() {
  uvec4 diffuse = uvec4(floor(diffuseColour + 0.5));
  if (!textured) {
    fragmentColour = vec4(diffuse) / 255.0;
    return;
  }
  vec2 size = vec2(textureSize(picture, 0));
  // The nearest texel: floor(t x size), clamped to the texture.
  ivec2 texel = ivec2(clamp(floor(textureCoordinate * size), vec2(0.0), size - 1.0));
  uvec4 t = uvec4(round(texelFetch(picture, texel, 0) * 255.0));
  fragmentColour = vec4(Div255Round(t.rgb * diffuse.rgb), t.a) / 255.0;
}
)";

bool PlatformOffersOpenGl() {
  if (qGuiApp == nullptr) return false;
  const QString platform = QGuiApplication::platformName();
  return std::none_of(kPlatformsWithoutOpenGl.begin(), kPlatformsWithoutOpenGl.end(),
                      [&](const char* name) { return platform == QLatin1String(name); });
}

GLenum GlBlendFactor(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::kZero: return GL_ZERO;
    case BlendFactor::kOne: return GL_ONE;
    case BlendFactor::kSrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::kInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
  }
  return GL_ZERO;
}

GLenum GlCompressedFormat(BlockFormat format) {
  switch (format) {
    case BlockFormat::kDxt1: return kCompressedRgbaDxt1;
    case BlockFormat::kDxt3: return kCompressedRgbaDxt3;
    case BlockFormat::kDxt5: return kCompressedRgbaDxt5;
  }
  return kCompressedRgbaDxt1;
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
  int paneSizeLocation = -1;
  int texturedLocation = -1;

  // A current OpenGL 3.3 core context with S3TC, or nullptr.
  static std::unique_ptr<Gl> Open();
  bool BuildPipeline();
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
  const QSurfaceFormat actual = gl->context.format();
  if (gl->context.isOpenGLES() || actual.version() < qMakePair(3, 3) ||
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
  paneSizeLocation = program.uniformLocation("paneSize");
  texturedLocation = program.uniformLocation("textured");
  program.bind();
  program.setUniformValue("picture", 0);  // texture unit 0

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

bool GlPreviewDevice::Available() { return Gl::Open() != nullptr; }

class GlPreviewDevice::Texture final : public DeviceTexture {
 public:
  Texture(GlPreviewDevice* owner, GLuint id, std::uint32_t width, std::uint32_t height, bool compressed)
      : owner_(owner), id_(id), width_(width), height_(height), compressed_(compressed) {}
  ~Texture() override {
    if (owner_->MakeCurrent()) owner_->gl_->f->glDeleteTextures(1, &id_);
  }
  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  const GlPreviewDevice* owner() const { return owner_; }
  GLuint id() const { return id_; }
  bool compressed() const { return compressed_; }

 private:
  GlPreviewDevice* owner_;
  GLuint id_;
  std::uint32_t width_;
  std::uint32_t height_;
  bool compressed_;
};

GlPreviewDevice::GlPreviewDevice(PreviewPane& pane, std::unique_ptr<Gl> gl) : pane_(pane), gl_(std::move(gl)) {}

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
  gl_->vertexBuffer.destroy();
  gl_->vertexArray.destroy();
  gl_->program.removeAllShaders();
  gl_->context.doneCurrent();
}

bool GlPreviewDevice::MakeCurrent() { return gl_->context.makeCurrent(&gl_->surface); }

bool GlPreviewDevice::ResizeToPane() {
  const PaneSize size = pane_.ClientSize();
  if (size.width <= 0 || size.height <= 0 || !MakeCurrent()) return false;
  gl_->frame = std::make_unique<QOpenGLFramebufferObject>(
      QSize(size.width, size.height), QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);
  if (!gl_->frame->isValid() || !gl_->frame->bind()) return false;
  gl_->f->glViewport(0, 0, size.width, size.height);
  return Clear(0xFF000000);  // a new back buffer is black, like the reference device's
}

bool GlPreviewDevice::SetVertexFormat(VertexFormat format) {
  state_.vertexFormatSet = format == VertexFormat::kTransformedDiffuseSpecularTex1;
  return state_.vertexFormatSet;
}

bool GlPreviewDevice::SetLighting(bool) {
  return true;  // pre-transformed vertices are never lit
}

bool GlPreviewDevice::SetSourceBlend(BlendFactor factor) {
  state_.sourceBlend = factor;
  return true;
}

bool GlPreviewDevice::SetDestinationBlend(BlendFactor factor) {
  state_.destinationBlend = factor;
  return true;
}

bool GlPreviewDevice::SetAlphaBlendEnabled(bool enabled) {
  state_.alphaBlend = enabled;
  return true;
}

DeviceStatus GlPreviewDevice::TestCooperativeLevel() {
  // A lost OpenGL context takes its textures with it: it cannot be reset.
  if (status_ == DeviceStatus::kOk && !gl_->context.isValid()) status_ = DeviceStatus::kLost;
  return status_;
}

bool GlPreviewDevice::Reset(const PresentParameters& parameters) {
  if (status_ == DeviceStatus::kLost || !parameters.windowed || !ResizeToPane()) return false;
  status_ = DeviceStatus::kOk;
  state_ = State{};
  inScene_ = false;
  texture_ = nullptr;
  return true;
}

bool GlPreviewDevice::Clear(std::uint32_t argb) {
  if (!MakeCurrent()) return false;
  const auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFF) / 255.0f; };
  gl_->f->glClearColor(channel(16), channel(8), channel(0), 1.0f);
  gl_->f->glClear(GL_COLOR_BUFFER_BIT);
  return true;
}

bool GlPreviewDevice::BeginScene() {
  if (inScene_) return false;
  inScene_ = true;
  return true;
}

bool GlPreviewDevice::EndScene() {
  if (!inScene_) return false;
  inScene_ = false;
  return true;
}

bool GlPreviewDevice::SetTexture(const DeviceTexture* texture) {
  if (texture == nullptr) {
    texture_ = nullptr;
    return true;
  }
  const auto* own = dynamic_cast<const Texture*>(texture);
  if (own == nullptr || own->owner() != this) return false;
  texture_ = own;
  return true;
}

bool GlPreviewDevice::DrawTriangleStrip(std::span<const QuadVertex> vertices) {
  if (!inScene_ || !state_.vertexFormatSet || vertices.size() < 3) return false;
  const auto finite = [](const QuadVertex& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.rhw) && std::isfinite(v.tu) &&
           std::isfinite(v.tv);
  };
  if (!std::all_of(vertices.begin(), vertices.end(), finite) || !MakeCurrent()) return false;

  std::vector<QuadVertex> strip(vertices.begin(), vertices.end());
  // Perspective needs differing rhw; when all are equal (the preview's quad),
  // whatever their value, the strip is drawn affinely, as the reference does.
  const float rhw = strip.front().rhw;
  if (std::all_of(strip.begin(), strip.end(), [rhw](const QuadVertex& v) { return v.rhw == rhw; })) {
    for (QuadVertex& v : strip) v.rhw = 1.0f;
  }

  QOpenGLExtraFunctions& f = *gl_->f;
  gl_->program.bind();
  gl_->program.setUniformValue(gl_->paneSizeLocation, QSizeF(gl_->frame->size()));
  gl_->program.setUniformValue(gl_->texturedLocation, texture_ != nullptr);
  f.glActiveTexture(GL_TEXTURE0);
  f.glBindTexture(GL_TEXTURE_2D, texture_ != nullptr ? texture_->id() : 0);
  if (state_.alphaBlend) {
    f.glEnable(GL_BLEND);
    f.glBlendFunc(GlBlendFactor(state_.sourceBlend), GlBlendFactor(state_.destinationBlend));
  } else {
    f.glDisable(GL_BLEND);
  }
  gl_->vertexArray.bind();
  gl_->vertexBuffer.bind();
  gl_->vertexBuffer.allocate(strip.data(), static_cast<int>(strip.size() * sizeof(QuadVertex)));
  f.glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(strip.size()));
  return f.glGetError() == GL_NO_ERROR;
}

bool GlPreviewDevice::Present(const PaneRect& source, const PaneRect& destination) {
  if (inScene_ || status_ != DeviceStatus::kOk) return false;
  const QSize size = gl_->frame->size();
  const std::int32_t left = std::max(source.left, 0);
  const std::int32_t top = std::max(source.top, 0);
  const std::int32_t right = std::min(source.right, size.width());
  const std::int32_t bottom = std::min(source.bottom, size.height());
  if (left >= right || top >= bottom) return true;
  if (!MakeCurrent()) return false;

  RgbaImage frame;
  frame.width = static_cast<std::uint32_t>(right - left);
  frame.height = static_cast<std::uint32_t>(bottom - top);
  frame.rgba.resize(std::size_t{4} * frame.width * frame.height);
  gl_->f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl_->f->glReadPixels(left, top, right - left, bottom - top, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
  for (std::size_t i = 3; i < frame.rgba.size(); i += 4) frame.rgba[i] = 255;  // the back buffer has no alpha
  pane_.ShowFrame(frame, {destination.left + (left - source.left), destination.top + (top - source.top),
                          destination.right, destination.bottom});
  return true;
}

std::unique_ptr<DeviceTexture> GlPreviewDevice::CreateTexture(LoadedTexture texture) {
  const RgbaImage& image = texture.image;
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{4} * image.width * image.height ||
      !MakeCurrent()) {
    return nullptr;
  }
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
  f.glBindTexture(GL_TEXTURE_2D, id);
  // One level, nearest texels, no wrapping: the shader fetches texels itself.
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
  return std::make_unique<Texture>(this, id, image.width, image.height, compressed);
}

bool GlPreviewDevice::IsCompressed(const DeviceTexture& texture) {
  const auto* own = dynamic_cast<const Texture*>(&texture);
  return own != nullptr && own->compressed();
}

}  // namespace sarkvane
