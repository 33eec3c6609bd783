// sarkvane-cli preview FOLDER N OUT.png [--size WxH]: the frame that the
// reference device renders for record N on a pane of that size, as a PNG.
#include <png.h>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "common/file_io.h"
#include "export/export_target.h"
#include "export/texture_export.h"
#include "index/archive_set.h"
#include "preview/dxdds.h"
#include "preview/preview_pipeline.h"
#include "preview/reference_device.h"
#include "preview/texture_loader.h"

namespace sarkvane::cli {
namespace {

constexpr PaneSize kDefaultPaneSize{361, 265};

struct PreviewArguments {
  std::filesystem::path folder;
  std::int32_t recordNumber = 0;
  std::filesystem::path output;
  std::string size = "361x265";
};

// "WxH" with both sides from 1 to the largest texture side.
std::optional<PaneSize> ParsePaneSize(std::string_view text) {
  const std::size_t cross = text.find('x');
  if (cross == std::string_view::npos) return std::nullopt;
  const auto side = [](std::string_view digits) -> std::optional<std::int32_t> {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        value < 1 || value > static_cast<std::int32_t>(kMaxTextureSide)) {
      return std::nullopt;
    }
    return value;
  };
  const auto width = side(text.substr(0, cross));
  const auto height = side(text.substr(cross + 1));
  if (!width || !height) return std::nullopt;
  return PaneSize{*width, *height};
}

// The frame as an 8-bit RGB PNG (the back buffer has no alpha), through libpng's
// simplified interface: it reports a failure in its result and image.message,
// never by a jump through our frames. Empty with the reason on stderr on failure.
std::optional<Bytes> EncodePng(const RgbaImage& frame) {
  std::vector<std::uint8_t> rgb(std::size_t{3} * frame.width * frame.height);
  for (std::size_t in = 0, out = 0; out < rgb.size(); in += 4, out += 3) {
    std::copy_n(frame.rgba.data() + in, 3, rgb.data() + out);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = frame.width;
  image.height = frame.height;
  image.format = PNG_FORMAT_RGB;
  image.flags =
      PNG_IMAGE_FLAG_FAST;  // a noise frame would spend longer in zlib than in the preview
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);  // enough whatever the compression
  Bytes png(size);
  if (png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr) == 0) {
    std::cerr << "Cannot encode the frame as PNG: " << image.message << "\n";
    png_image_free(&image);
    return std::nullopt;
  }
  png.resize(size);
  return png;
}

bool WritePng(const RgbaImage& frame, const std::filesystem::path& path) {
  const std::optional<Bytes> png = EncodePng(frame);
  if (!png) return false;
  try {
    OutputFile out(path);
    out.Write(*png);
    out.Commit();
    return true;
  } catch (const FileError& error) {
    std::cerr << error.what() << "\n";
    return false;
  }
}

int RunPreview(const PreviewArguments& arguments, bool assumeYes) {
  const PaneSize size = ParsePaneSize(arguments.size).value_or(kDefaultPaneSize);
  const std::filesystem::path archivePath = ArchivePathOf(arguments.folder);
  if (const auto refusal = RefusalOfExportTarget(archivePath, arguments.output)) {
    std::cerr << "Not written: " << *refusal << ".\n";
    return kExitFailed;
  }
  // Reserved first, as the window does at load; an interrupt from here on
  // removes it with the rest of the command's temporary files.
  const PreviewTempFile tempFile = ReserveTempFile();
  TerminalServices services(assumeYes);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  if (!CheckRecordNumber(index, arguments.recordNumber)) return kExitFailed;

  MemoryPane pane(size);
  DXDDS presenter(services, std::make_unique<ReferenceSystem>());
  presenter.InitPresenter(pane, PaneRect{0, 0, size.width, size.height});
  const Result<PreviewOutcome> outcome =
      PreviewTexture(index, archivePath, arguments.recordNumber, presenter, tempFile.path());
  if (!WritePng(pane.frame(), arguments.output)) return kExitFailed;

  const std::string record = "Record " + std::to_string(arguments.recordNumber) + " (" +
                             PrintableText(index.record(arguments.recordNumber).name.trimmed()) +
                             ")";
  if (!outcome) {
    std::cerr << record << " could not be previewed (" << outcome.failure()
              << "): the frame is black.\n";
    return kExitFailed;
  }
  if (*outcome == PreviewOutcome::kNoPreviewForm) {
    std::cerr << record << " has no preview form: the frame is black.\n";
  }
  return kExitOk;
}

}  // namespace

void AddPreviewCommand(CLI::App& app, CliContext& context) {
  auto arguments = std::make_shared<PreviewArguments>();
  CLI::App* command = app.add_subcommand(
      "preview",
      "What the preview pane shows for record N, rendered by the reference device, as a PNG");
  AddPathArgument(*command, "FOLDER", arguments->folder, "The folder that holds bigfile.000")
      ->required();
  command->add_option("N", arguments->recordNumber, "Record number, 1 to the number of records")
      ->required();
  AddPathArgument(*command, "OUT", arguments->output, "The PNG file to write")->required();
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
