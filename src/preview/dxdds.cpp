#include "preview/dxdds.h"

namespace sarkvane {

PresenterResult DXDDS::InitPresenter(PreviewPane& pane, const PaneRect& paneRect) {
  paneRect_ = paneRect;
  const PresenterResult result = CreatePreviewDevice(pane);
  if (result != PresenterResult::kOk) Tell("D3D Init Error", Icon::kNone);
  texture_.reset();
  return result;
}

PresenterResult DXDDS::CreatePreviewDevice(PreviewPane& pane) {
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
  device_ = system_->CreateDevice(kind, pane, presentParams_);
  // One more attempt with the reference device, whatever the first one was.
  if (!device_) device_ = system_->CreateDevice(DeviceKind::kReference, pane, presentParams_);
  if (!device_) return PresenterResult::kCreateFailed;
  if (!SetPreviewDeviceState()) Tell("Unable to initialize the device", Icon::kNone);
  return PresenterResult::kOk;
}

bool DXDDS::SetPreviewDeviceState() {
  // The quad first: the whole texture stretched over the pane.
  previewQuad_ =
      PreviewQuad(static_cast<float>(paneRect_.right), static_cast<float>(paneRect_.bottom));
  // The first refusal ends it; alpha blending is switched on around the draw only.
  return device_->SetVertexFormat(VertexFormat::kTransformedDiffuseSpecularTex1) &&
         device_->SetLighting(false) && device_->SetSourceBlend(BlendFactor::kSrcAlpha) &&
         device_->SetDestinationBlend(BlendFactor::kInvSrcAlpha);
}

void DXDDS::ResizePane(const PaneRect& paneRect) {
  paneRect_ = paneRect;
  // A failed reset leaves the device to report itself on the next draw.
  if (device_) ResetPreviewDevice();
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
      if (!lostShown_) Tell("lost!", Icon::kNone);
      lostShown_ = true;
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
