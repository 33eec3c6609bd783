#include "preview/dxdds.h"

namespace sarkvane {

DXDDS::DXDDS(WindowServices& services, std::unique_ptr<PreviewSystem> system)
    : services_(services), system_(std::move(system)) {}

PresenterResult DXDDS::InitPresenter(PreviewPane& pane, const PaneRect& paneRect) {
  pane_ = &pane;
  paneRect_ = paneRect;
  const PresenterResult result = CreatePreviewDevice();
  if (result != PresenterResult::kOk) Tell("D3D Init Error", Icon::kNone);
  texture_.reset();
  return result;
}

PresenterResult DXDDS::CreatePreviewDevice() {
  if (!system_) return PresenterResult::kNoSystem;
  DeviceKind kind = DeviceKind::kHardware;
  if (!system_->ProbeDevice(DeviceKind::kHardware)) {
    if (!system_->ProbeDevice(DeviceKind::kReference)) return PresenterResult::kNotAvailable;
    kind = DeviceKind::kReference;
  }
  const DisplayFormat display = system_->GetDisplayFormat();
  if (display.palettized || display.bitsPerPixel < 16) {
    Tell(
        " For this sample to run, the primary display needs to be in 16 bit or higher color depth.",
        Icon::kCritical);
    return PresenterResult::kInvalidDevice;
  }
  presentParams_ = PresentParameters{display, true, SwapEffect::kDiscard};
  device_ = system_->CreateDevice(kind, *pane_, presentParams_);
  // One more attempt with the reference device, whatever the first one was.
  if (!device_) device_ = system_->CreateDevice(DeviceKind::kReference, *pane_, presentParams_);
  if (!device_) return PresenterResult::kCreateFailed;
  if (!SetPreviewDeviceState()) Tell("Unable to initialize the device", Icon::kNone);
  return PresenterResult::kOk;
}

bool DXDDS::SetPreviewDeviceState() {
  BuildPreviewQuad();
  // The first refusal ends it; alpha blending is switched on around the draw only.
  return device_->SetVertexFormat(VertexFormat::kTransformedDiffuseSpecularTex1) &&
         device_->SetLighting(false) && device_->SetSourceBlend(BlendFactor::kSrcAlpha) &&
         device_->SetDestinationBlend(BlendFactor::kInvSrcAlpha);
}

void DXDDS::BuildPreviewQuad() {
  // The whole texture stretched over the pane.
  previewQuad_ =
      PreviewQuad(static_cast<float>(paneRect_.right), static_cast<float>(paneRect_.bottom));
}

bool DXDDS::ResetPreviewDevice() {
  if (!device_->Reset(presentParams_)) return false;
  SetPreviewDeviceState();  // its result is ignored, as at creation's end
  return true;
}

void DXDDS::RenderPreview() {
  // A tick while our modal message is open must not stack another one on it.
  if (!device_ || messageOpen_) return;
  switch (device_->TestCooperativeLevel()) {
    case DeviceStatus::kLost:
      if (!lostShown_) {
        lostShown_ = true;
        Tell("lost!", Icon::kNone);
      }
      return;
    case DeviceStatus::kNotReset:
      if (!ResetPreviewDevice()) return;
      break;
    case DeviceStatus::kOk: break;
  }
  lostShown_ = false;

  // Each step's failure is ignored; the next tick tries again.
  device_->Clear(0x00000000);  // black
  device_->BeginScene();
  device_->SetTexture(texture_.get());
  device_->SetAlphaBlendEnabled(true);
  device_->DrawTriangleStrip(previewQuad_);
  device_->SetAlphaBlendEnabled(false);
  device_->EndScene();
  device_->Present(paneRect_, paneRect_);
}

void DXDDS::Tell(std::string_view text, Icon icon) {
  messageOpen_ = true;
  services_.ShowMessage(text, Buttons::kOk, icon);
  messageOpen_ = false;
}

}  // namespace sarkvane
