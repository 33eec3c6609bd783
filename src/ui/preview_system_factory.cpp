/*
 * Reads the primary screen's colour depth at the moment of the call and builds the reference
 * system on it; at 8 bits or fewer the display counts as palettized.
 */
#include "ui/preview_system_factory.h"

#include <QGuiApplication>
#include <QScreen>

#include "preview/reference_device.h"

namespace sarkvane {
namespace {

constexpr int kDeepestPalettizedDepth = 8;

DisplayFormat PrimaryDisplayFormat() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const int depth = screen->depth();
  return {depth, depth <= kDeepestPalettizedDepth};
}

}  // namespace

std::unique_ptr<PreviewSystem> MakePreviewSystem() {
  return std::make_unique<ReferenceSystem>(PrimaryDisplayFormat());
}

}  // namespace sarkvane
