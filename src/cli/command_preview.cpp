// sarkvane-cli preview FOLDER N OUT.png [--size WxH]: the frame that the
// reference device renders for record N on a pane of that size, as a PNG.
#include <png.h>

#include <charconv>
#include <csetjmp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli_common.h"
#include "common/file_io.h"
#include "index/archive_set.h"
#include "preview/dxdds.h"
#include "preview/preview_pipeline.h"
#include "preview/reference_device.h"
#include "preview/texture_loader.h"

namespace sarkvane::cli {
namespace {

constexpr PaneSize kDefaultPaneSize{361, 265};

struct PreviewArguments {
  std::string folder;
  std::int32_t recordNumber = 0;
  std::string output;
  std::string size = "361x265";
};

// "WxH" with both sides from 1 to the largest texture side.
std::optional<PaneSize> ParsePaneSize(std::string_view text) {
  const std::size_t cross = text.find('x');
  if (cross == std::string_view::npos) return std::nullopt;
  const auto side = [](std::string_view digits) -> std::optional<std::int32_t> {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || value < 1 ||
        value > static_cast<std::int32_t>(kMaxTextureSide)) {
      return std::nullopt;
    }
    return value;
  };
  const auto width = side(text.substr(0, cross));
  const auto height = side(text.substr(cross + 1));
  if (!width || !height) return std::nullopt;
  return PaneSize{*width, *height};
}

void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  try {
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    out->insert(out->end(), bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

// The frame as an 8-bit RGB PNG (the back buffer has no alpha).
bool EncodePng(const RgbaImage& frame, Bytes& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(std::size_t{3} * frame.width);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendToBytes, nullptr);
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    const std::uint8_t* in = frame.pixel(0, y);
    for (std::uint32_t x = 0; x < frame.width; ++x, in += 4) {
      row[3 * x] = in[0];
      row[3 * x + 1] = in[1];
      row[3 * x + 2] = in[2];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WritePng(const RgbaImage& frame, const std::string& path) {
  Bytes png;
  if (!EncodePng(frame, png)) {
    std::cerr << "Cannot encode the frame as PNG.\n";
    return false;
  }
  try {
    OutputFile out(path);
    out.Write(png);
    out.Commit();
    return true;
  } catch (const FileError& error) {
    std::cerr << error.what() << "\n";
    return false;
  }
}

int RunPreview(const PreviewArguments& arguments, bool assumeYes) {
  const PaneSize size = ParsePaneSize(arguments.size).value_or(kDefaultPaneSize);
  TerminalServices services(assumeYes);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  if (!CheckRecordNumber(index, arguments.recordNumber)) return kExitFailed;

  const PreviewTempFile tempFile = ReserveTempFile();
  MemoryPane pane(size);
  DXDDS presenter(services, std::make_unique<ReferenceSystem>());
  presenter.InitPresenter(pane, PaneRect{0, 0, size.width, size.height});
  const PreviewOutcome outcome = PreviewTexture(index, ArchivePathOf(arguments.folder),
                                                arguments.recordNumber, presenter, tempFile.path());
  if (!WritePng(pane.frame(), arguments.output)) return kExitFailed;

  const std::string record = "Record " + std::to_string(arguments.recordNumber) + " (" +
                             std::string(index.record(arguments.recordNumber).name.trimmed()) + ")";
  switch (outcome) {
    case PreviewOutcome::kShown:
      return kExitOk;
    case PreviewOutcome::kNoPreviewForm:
      std::cerr << record << " has no preview form: the frame is black.\n";
      return kExitOk;
    case PreviewOutcome::kFailed:
      std::cerr << record << " could not be previewed: the frame is black.\n";
      return kExitFailed;
  }
  return kExitFailed;
}

}  // namespace

void AddPreviewCommand(CLI::App& app, CliContext& context) {
  auto arguments = std::make_shared<PreviewArguments>();
  CLI::App* command = app.add_subcommand(
      "preview", "What the preview pane shows for record N, rendered by the reference device, as a PNG");
  command->add_option("FOLDER", arguments->folder, "The folder that holds bigfile.000")->required();
  command->add_option("N", arguments->recordNumber, "Record number, 1 to the number of records")
      ->required();
  command->add_option("OUT", arguments->output, "The PNG file to write")->required();
  command->add_option("--size", arguments->size, "The pane's size in pixels, WxH")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](std::string& text) {
            return ParsePaneSize(text) ? std::string()
                                       : "expected WxH with both sides from 1 to " +
                                             std::to_string(kMaxTextureSide);
          },
          "WxH"));
  command->callback(
      [&context, arguments] { context.exitCode = RunPreview(*arguments, context.assumeYes); });
}

}  // namespace sarkvane::cli
