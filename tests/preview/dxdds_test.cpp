// The presenter's state machine, against a fake system and device that record
// every call.
#include "preview/dxdds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "preview/reference_device.h"
#include "support/recording_services.h"

namespace sarkvane {
namespace {

using Log = std::vector<std::string>;

// These names become part of the logged text, so kStateCalls and a refuses value must spell them
// the same way.
const char* NameOf(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::kZero: return "Zero";
    case BlendFactor::kOne: return "One";
    case BlendFactor::kSrcAlpha: return "SrcAlpha";
    case BlendFactor::kInvSrcAlpha: return "InvSrcAlpha";
  }
  return "?";
}

std::string RectText(const PaneRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// Stands in for the device: it writes a line to the shared log for each call and keeps the
// arguments that tests inspect later. A test steers it through status, resetSucceeds and refuses.
class FakeDevice final : public PreviewDevice {
 public:
  explicit FakeDevice(Log& log) : log_(log) {}

  bool SetVertexFormat(VertexFormat) override { return Call("SetVertexFormat"); }
  bool SetLighting(bool on) override { return Call("SetLighting " + std::to_string(on)); }
  bool SetSourceBlend(BlendFactor f) override {
    return Call(std::string("SetSourceBlend ") + NameOf(f));
  }
  bool SetDestinationBlend(BlendFactor f) override {
    return Call(std::string("SetDestinationBlend ") + NameOf(f));
  }
  bool SetAlphaBlendEnabled(bool on) override { return Call("AlphaBlend " + std::to_string(on)); }
  // Returns status directly, not through Call, so refuses has no effect here.
  DeviceStatus TestCooperativeLevel() override {
    log_.push_back("TestCooperativeLevel");
    return status;
  }
  bool Reset(const PresentParameters& parameters) override {
    resetWith.push_back(parameters);
    log_.push_back("Reset");
    // A successful reset brings the device back, so the next poll reports kOk. After a failure the
    // status stays as it was, and the next tick meets kNotReset again.
    if (resetSucceeds) status = DeviceStatus::kOk;
    return resetSucceeds;
  }
  bool Clear(std::uint32_t argb) override {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", argb);
    return Call(std::string("Clear ") + text);
  }
  bool BeginScene() override { return Call("BeginScene"); }
  bool EndScene() override { return Call("EndScene"); }
  bool SetTexture(const RgbaImage* texture) override {
    // The texture is told apart by address, not by content. Null is tested first, so it logs
    // "none" even while shownTexture is still null.
    return Call(texture == nullptr        ? "SetTexture none"
                : texture == shownTexture ? "SetTexture shown"
                                          : "SetTexture other");
  }
  bool DrawTriangleStrip(std::span<const QuadVertex> vertices) override {
    // The span only views the caller's vertices, so they are copied for checks made after the
    // frame.
    drawn.assign(vertices.begin(), vertices.end());
    return Call("Draw " + std::to_string(vertices.size()));
  }
  bool Present(const PaneRect& source, const PaneRect& destination) override {
    return Call("Present " + RectText(source) + " " + RectText(destination));
  }
  DeviceStatus status = DeviceStatus::kOk;
  bool resetSucceeds = true;
  std::string refuses;  // the call that fails, e.g. "SetSourceBlend SrcAlpha"
  const RgbaImage* shownTexture = nullptr;
  std::vector<QuadVertex> drawn;
  std::vector<PresentParameters> resetWith;

 private:
  bool Call(const std::string& what) {
    // Logged before the comparison, so a refused call still appears as the last entry of its
    // sequence.
    log_.push_back(what);
    return what != refuses;
  }
  Log& log_;
};

// Writes to the same log as the devices it creates, so one list shows the order of system and
// device calls together.
class FakeSystem final : public PreviewSystem {
 public:
  explicit FakeSystem(Log& log) : log_(log) {}

  bool ProbeDevice(DeviceKind kind) override {
    log_.push_back(std::string("Probe ") + KindName(kind));
    return kind == DeviceKind::kHardware ? hardwareProbe : referenceProbe;
  }
  DisplayFormat GetDisplayFormat() override {
    log_.push_back("GetDisplayFormat");
    return display;
  }
  std::unique_ptr<PreviewDevice> CreateDevice(DeviceKind kind, PreviewPane& pane,
                                              const PresentParameters& parameters) override {
    log_.push_back(std::string("CreateDevice ") + KindName(kind));
    createdWith.push_back(parameters);
    // A test that gets as far as creating a device must set expectedPane first, or this check
    // fails against null.
    EXPECT_EQ(&pane, expectedPane);
    // Each call uses up one entry, and calls after the last entry succeed. With {false} the first
    // creation fails and the second works.
    const bool succeeds = createResults.empty() || createResults.front();
    if (!createResults.empty()) createResults.pop_front();
    if (!succeeds) return nullptr;
    auto device = std::make_unique<FakeDevice>(log_);
    // Set before the device is handed over, because InitPresenter makes its state calls before the
    // test can reach the device.
    device->refuses = deviceRefuses;
    lastDevice = device.get();
    return device;
  }

  bool hardwareProbe = true;
  bool referenceProbe = true;
  DisplayFormat display{32, false};
  std::deque<bool> createResults;  // per CreateDevice call; true when empty
  std::string deviceRefuses;
  const PreviewPane* expectedPane = nullptr;
  FakeDevice* lastDevice = nullptr;  // owned by the presenter
  std::vector<PresentParameters> createdWith;

 private:
  static const char* KindName(DeviceKind kind) {
    return kind == DeviceKind::kHardware ? "hardware" : "reference";
  }
  Log& log_;
};

// Services whose modal message box lets the test run code while it is open.
class ModalServices final : public testing::RecordingServices {
 public:
  Answer ShowMessage(std::string_view text, Buttons buttons, Icon icon,
                     std::string_view title) override {
    const Answer answer = RecordingServices::ShowMessage(text, buttons, icon, title);
    // Runs after the message is recorded but before the answer is returned, so the presenter is
    // still inside its own call when this code calls it again.
    if (whileOpen) whileOpen();
    return answer;
  }
  std::function<void()> whileOpen;
};

// Same size as the fixture's MemoryPane. FrameCalls spells these numbers out in its Present line,
// so the three must change together.
constexpr PaneRect kPaneRect{0, 0, 361, 265};
// The order matters, since whole logs are compared. The same four calls are expected after
// creation and again after a reset.
const Log kStateCalls = {"SetVertexFormat", "SetLighting 0", "SetSourceBlend SrcAlpha",
                         "SetDestinationBlend InvSrcAlpha"};
const char* const kPalettizedText =
    " For this sample to run, the primary display needs to be in 16 bit or higher color depth.";

// The calls of one complete frame, without the status poll before it. Blending is on only around
// the draw, and just the texture line differs between tests.
Log FrameCalls(const char* textureCall) {
  return {"Clear 00000000", "BeginScene",   textureCall, "AlphaBlend 1",
          "Draw 4",         "AlphaBlend 0", "EndScene",  "Present 0,0,361,265 0,0,361,265"};
}

// The first list is taken by value, so a shared constant can be passed without being changed.
Log Concat(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Gives each test a presenter wired to the fakes. The presenter owns the system, and the fixture
// keeps plain pointers to adjust and inspect it. Settings on system must be made before Init,
// which is when the presenter reads them.
class PresenterTest : public ::testing::Test {
 protected:
  PresenterTest() : pane({361, 265}) {
    auto owned = std::make_unique<FakeSystem>(log);
    // The address is taken before the move, since owned is null afterwards.
    system = owned.get();
    system->expectedPane = &pane;
    presenter = std::make_unique<DXDDS>(services, std::move(owned));
  }

  PresenterResult Init() {
    const PresenterResult result = presenter->InitPresenter(pane, kPaneRect);
    // Stays null when no creation succeeded, so tests that use device first assert that Init
    // returned kOk.
    device = system->lastDevice;
    return result;
  }

  // Also checks the buttons and title of each message, so a test comparing the texts covers those
  // as well.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : services.messages) {
      EXPECT_EQ(m.buttons, Buttons::kOk);
      EXPECT_EQ(m.title, "");
      texts.push_back(m.text);
    }
    return texts;
  }

  Log log;
  ModalServices services;
  MemoryPane pane;
  FakeSystem* system = nullptr;
  FakeDevice* device = nullptr;
  // Declared last and so destroyed first, while the log, services and pane it refers to still
  // exist.
  std::unique_ptr<DXDDS> presenter;
};

TEST_F(PresenterTest, ChoosesAndCreatesTheDevice) {
  const struct {
    const char* name;
    bool hardwareProbe, referenceProbe;
    std::deque<bool> createResults;
    Log systemCalls;
    PresenterResult result;
  } cases[] = {
      {"hardware",
       true,
       true,
       {},
       {"Probe hardware", "GetDisplayFormat", "CreateDevice hardware"},
       PresenterResult::kOk},
      {"hardware probe fails",
       false,
       true,
       {},
       {"Probe hardware", "Probe reference", "GetDisplayFormat", "CreateDevice reference"},
       PresenterResult::kOk},
      {"no probe works",
       false,
       false,
       {},
       {"Probe hardware", "Probe reference"},
       PresenterResult::kNotAvailable},
      {"hardware creation fails",
       true,
       true,
       {false},
       {"Probe hardware", "GetDisplayFormat", "CreateDevice hardware", "CreateDevice reference"},
       PresenterResult::kOk},
      {"reference creation fails once",
       false,
       true,
       {false},
       {"Probe hardware", "Probe reference", "GetDisplayFormat", "CreateDevice reference",
        "CreateDevice reference"},
       PresenterResult::kOk},
      {"both creations fail",
       true,
       true,
       {false, false},
       {"Probe hardware", "GetDisplayFormat", "CreateDevice hardware", "CreateDevice reference"},
       PresenterResult::kCreateFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    services.messages.clear();
    // Each case gets a new system and presenter, because createResults is used up by the calls and
    // the presenter keeps its device.
    auto owned = std::make_unique<FakeSystem>(log);
    system = owned.get();
    system->expectedPane = &pane;
    system->hardwareProbe = c.hardwareProbe;
    system->referenceProbe = c.referenceProbe;
    system->createResults = c.createResults;
    presenter = std::make_unique<DXDDS>(services, std::move(owned));
    EXPECT_EQ(Init(), c.result);

    const bool made = c.result == PresenterResult::kOk;
    // On success the state calls follow the creation directly. On failure the log must end with
    // the last system call.
    EXPECT_EQ(log, made ? Concat(c.systemCalls, kStateCalls) : c.systemCalls);
    EXPECT_EQ(MessageTexts(),
              made ? std::vector<std::string>{} : std::vector<std::string>{"D3D Init Error"});
    EXPECT_EQ(presenter->device() != nullptr, made);
    // A fallback attempt must ask for the same parameters as the first one, not only the attempt
    // that succeeded.
    for (const PresentParameters& p : system->createdWith) {
      EXPECT_EQ(p, (PresentParameters{system->display, true, SwapEffect::kDiscard}));
    }
  }
}

TEST_F(PresenterTest, PalettizedDisplayShowsBothMessagesInOrderAndNeverDraws) {
  // All three depths are below 16, and the last two show that depth alone is enough to refuse.
  // With the 16 bit test below, this pins the limit between 15 and 16.
  for (const DisplayFormat display :
       {DisplayFormat{8, true}, DisplayFormat{8, false}, DisplayFormat{15, false}}) {
    SCOPED_TRACE(display.bitsPerPixel);
    log.clear();
    services.messages.clear();
    auto owned = std::make_unique<FakeSystem>(log);
    owned->display = display;
    presenter = std::make_unique<DXDDS>(services, std::move(owned));
    EXPECT_EQ(presenter->InitPresenter(pane, kPaneRect), PresenterResult::kInvalidDevice);
    // The refusal comes before any CreateDevice call, which is why expectedPane is not set here.
    EXPECT_EQ(log, (Log{"Probe hardware", "GetDisplayFormat"}));
    // An assertion, because the lines below index both messages.
    ASSERT_EQ(MessageTexts(), (std::vector<std::string>{kPalettizedText, "D3D Init Error"}));
    EXPECT_EQ(services.messages[0].icon, Icon::kCritical);
    EXPECT_EQ(services.messages[1].icon, Icon::kNone);
    presenter->RenderPreview();
    EXPECT_EQ(MessageTexts().size(), 2u);
  }
}

TEST_F(PresenterTest, SixteenBitDisplayIsEnough) {
  system->display = {16, false};
  EXPECT_EQ(Init(), PresenterResult::kOk);
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(PresenterTest, RefusedStateSaysUnableButKeepsTheDevice) {
  // Must equal the logged text including its argument. This is the third state call, so
  // SetDestinationBlend is never reached.
  system->deviceRefuses = "SetSourceBlend SrcAlpha";
  EXPECT_EQ(Init(), PresenterResult::kOk);
  EXPECT_EQ(log,
            (Log{"Probe hardware", "GetDisplayFormat", "CreateDevice hardware", "SetVertexFormat",
                 "SetLighting 0", "SetSourceBlend SrcAlpha"}));  // the first refusal ends it
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Unable to initialize the device"}));
  EXPECT_EQ(services.messages[0].icon, Icon::kNone);
  log.clear();
  presenter->RenderPreview();
  // The refusal does not stop drawing: a full frame is still expected.
  EXPECT_EQ(log, Concat({"TestCooperativeLevel"}, FrameCalls("SetTexture none")));
}

TEST_F(PresenterTest, DrawsTheQuadOverThePaneWithTheTexture) {
  ASSERT_EQ(Init(), PresenterResult::kOk);
  log.clear();
  presenter->RenderPreview();
  EXPECT_EQ(log, Concat({"TestCooperativeLevel"}, FrameCalls("SetTexture none")));
  const auto v = [](float x, float y, float tu, float tv) {
    return QuadVertex{x, y, 0, 1, 0x00FFFFFF, 0, tu, tv};
  };
  // Strip order is bottom left, top left, bottom right, top right, so vertices 0-1-2 and 1-2-3
  // form the two triangles that cover the pane. The texture's tv runs from 0 at the top to 1 at
  // the bottom.
  EXPECT_EQ(device->drawn, (std::vector<QuadVertex>{v(0, 265, 0, 1), v(0, 0, 0, 0),
                                                    v(361, 265, 1, 1), v(361, 0, 1, 0)}));

  auto texture = std::make_unique<const RgbaImage>(BlackImage(1, 1));
  // The address is noted before ownership moves to the presenter, so the fake can recognise the
  // texture later.
  device->shownTexture = texture.get();
  presenter->SetPreviewTexture(std::move(texture));
  log.clear();
  presenter->RenderPreview();
  EXPECT_EQ(log, Concat({"TestCooperativeLevel"}, FrameCalls("SetTexture shown")));
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(PresenterTest, LostShowsOncePerLossAndNeverDraws) {
  ASSERT_EQ(Init(), PresenterResult::kOk);
  // messagesAfter is a running total. Three lost ticks in a row give one message; the kOk tick
  // ends that loss, so the next lost tick makes it 2. A kNotReset tick that resets and draws ends
  // a loss as well, hence 3 at the end.
  const struct {
    DeviceStatus status;
    std::size_t messagesAfter;
    bool draws;
  } ticks[] = {
      {DeviceStatus::kLost, 1, false}, {DeviceStatus::kLost, 1, false},
      {DeviceStatus::kLost, 1, false}, {DeviceStatus::kOk, 1, true},
      {DeviceStatus::kLost, 2, false}, {DeviceStatus::kNotReset, 2, true},
      {DeviceStatus::kLost, 3, false},
  };
  int tick = 0;
  for (const auto& t : ticks) {
    SCOPED_TRACE(tick++);
    device->status = t.status;
    log.clear();
    presenter->RenderPreview();
    EXPECT_EQ(services.messages.size(), t.messagesAfter);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Draw 4"), t.draws ? 1 : 0);
  }
  for (const std::string& text : MessageTexts()) EXPECT_EQ(text, "lost!");
}

TEST_F(PresenterTest, TicksWhileTheLostBoxIsOpenStackNothing) {
  ASSERT_EQ(Init(), PresenterResult::kOk);
  device->status = DeviceStatus::kLost;
  int nestedTicks = 0;
  services.whileOpen = [&] {
    // The timer keeps ticking under the modal box, also after the device came back.
    for (DeviceStatus status : {DeviceStatus::kLost, DeviceStatus::kOk, DeviceStatus::kLost}) {
      // The kOk in the middle shows that a nested tick draws nothing even when the device would
      // allow it.
      device->status = status;
      presenter->RenderPreview();
      ++nestedTicks;
    }
  };
  log.clear();
  presenter->RenderPreview();
  EXPECT_EQ(nestedTicks, 3);
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"lost!"}));
  // The single poll is the outer call's own, made before the box opened. The three nested ticks
  // returned before polling.
  EXPECT_EQ(log, (Log{"TestCooperativeLevel"}));  // nothing ran inside the box
  services.whileOpen = nullptr;
  // The last nested tick left the status at kLost. A normal frame now shows that ticks are held
  // back only while the box is open.
  device->status = DeviceStatus::kOk;
  log.clear();
  presenter->RenderPreview();
  EXPECT_EQ(log, Concat({"TestCooperativeLevel"}, FrameCalls("SetTexture none")));
}

TEST_F(PresenterTest, NotResetIsResetAndDrawnInTheSameCall) {
  system->display = {16, false};
  ASSERT_EQ(Init(), PresenterResult::kOk);
  auto texture = std::make_unique<const RgbaImage>(BlackImage(1, 1));
  device->shownTexture = texture.get();
  presenter->SetPreviewTexture(std::move(texture));
  device->status = DeviceStatus::kNotReset;
  log.clear();
  presenter->RenderPreview();
  // A Direct3D reset puts device state back to its defaults, so the four state calls must come
  // again before the frame. The texture is used again without being set a second time.
  EXPECT_EQ(log, Concat(Concat({"TestCooperativeLevel", "Reset"}, kStateCalls),
                        FrameCalls("SetTexture shown")));
  ASSERT_EQ(device->resetWith.size(), 1u);
  EXPECT_EQ(device->resetWith[0], system->createdWith.at(0));  // the stored parameters, unchanged
  // Vertex 2 is the bottom right corner, so it shows both the width and the height.
  EXPECT_EQ(device->drawn.at(2).x, 361.0f);  // the quad rebuilt from the same paneRect
  EXPECT_EQ(device->drawn.at(2).y, 265.0f);
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(PresenterTest, FailingResetDrawsNothingSaysNothingAndIsTriedAgain) {
  ASSERT_EQ(Init(), PresenterResult::kOk);
  device->status = DeviceStatus::kNotReset;
  device->resetSucceeds = false;
  // The failed reset leaves kNotReset in place, so the second tick must try again. Neither tick
  // reaches the state calls or the frame.
  for (int tick = 0; tick < 2; ++tick) {
    log.clear();
    presenter->RenderPreview();
    EXPECT_EQ(log, (Log{"TestCooperativeLevel", "Reset"}));
  }
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(PresenterTest, WithoutADeviceRenderDoesNothing) {
  // One entry for the hardware attempt and one for the reference fallback, so both fail.
  system->createResults = {false, false};
  ASSERT_EQ(Init(), PresenterResult::kCreateFailed);
  services.messages.clear();
  log.clear();
  presenter->RenderPreview();
  presenter->RenderPreview();
  // Not even the status poll is logged, as there is no device to ask. The log was cleared after
  // Init, so it holds only what the two render calls did.
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(services.messages.empty());
}

// Built without the fixture, which always supplies a system. The null system is reported by
// InitPresenter with one message, and a later RenderPreview adds none.
TEST(Presenter, WithoutASystemSaysInitError) {
  testing::RecordingServices services;
  MemoryPane pane({4, 4});
  DXDDS presenter(services, nullptr);
  EXPECT_EQ(presenter.InitPresenter(pane, {0, 0, 4, 4}), PresenterResult::kNoSystem);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "D3D Init Error");
  presenter.RenderPreview();
  EXPECT_EQ(services.messages.size(), 1u);
}

}  // namespace
}  // namespace sarkvane
