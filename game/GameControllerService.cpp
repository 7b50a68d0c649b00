/*
 * Plays the first connected controller as keyboard and mouse by polling it on each update and
 * posting input messages. InitDirectInput fills a device table at file level, which every service
 * object shares and which the destructor empties. OnUpdate copies the device states into m_state,
 * then compares them with flags that remember what is already held, so a key message goes out only
 * on a change. The right stick works differently: it posts a pointer move on each update while it
 * is outside its dead zone. Without a successful InitDirectInput beforehand the table is empty and
 * OnUpdate posts nothing.
 */
#include "game/GameControllerService.h"

#include <cmath>

#include <wx/window.h>

#include "engine/core/Log.h"
#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/RenderingCanvasService.h"
#include "game/InputKey.h"
#include "game/InputMsg.h"

namespace Tamrin {

namespace {

// The input interface and the controllers it found, for the program's life.
IDirectInput8* g_pDI = nullptr;
// Filled from the front without gaps: the first g_deviceCount slots hold a device and the rest are
// null. PollDevices relies on this and doesn't test for null.
IDirectInputDevice8* g_pDevices[GameControllerService::kMaxControllers] = {};
int g_deviceCount = 0;

// OnAxisFound gives the axes this range, so the thresholds below are thousandths of full travel:
// 400 means the stick is pushed 40 percent of the way.
constexpr LONG kAxisMin = -1000;
constexpr LONG kAxisMax = 1000;
constexpr float kStickThreshold = 400.0f;
constexpr float kRightStickDeadZone = 150.0f;
constexpr float kTriggerThreshold = 100.0f;
// Acquiring answers "input lost" only transiently; never spin on a device that
// keeps answering it.
constexpr int kMaxAcquireTries = 8;

// Leaves the table, the count and the interface as they were at program start, so it can run
// before the first initialization and any number of times after.
void ReleaseDirectInput() {
  for (IDirectInputDevice8*& device : g_pDevices) {
    if (device) device->Release();
    device = nullptr;
  }
  g_deviceCount = 0;
  if (g_pDI) g_pDI->Release();
  g_pDI = nullptr;
}

void PostInput(int32_t type, int32_t device, int32_t code, const Vec2I& position) {
  PostMsg(InputMsg::Create(type, device, code, position));
}

}  // namespace

// The devices belong to the file and not to the object, so destroying one service object takes the
// controllers away from any other.
GameControllerService::~GameControllerService() { ReleaseDirectInput(); }

HRESULT GameControllerService::InitDirectInput() {
  ReleaseDirectInput();
  HRESULT hr = DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8,
                                  reinterpret_cast<void**>(&g_pDI), nullptr);
  if (FAILED(hr)) return hr;
  hr = g_pDI->EnumDevices(DI8DEVCLASS_GAMECTRL, OnDeviceFound, nullptr, DIEDFL_ATTACHEDONLY);
  if (FAILED(hr)) return hr;
  // Enumeration also succeeds when nothing is attached, so the count has to be checked separately.
  if (g_deviceCount == 0) return DIERR_GENERIC;
  return DI_OK;
}

int GameControllerService::GetControllerCount() { return g_deviceCount; }

BOOL GameControllerService::OnDeviceFound(const DIDEVICEINSTANCE* instance, void*) {
  if (!g_pDI || g_deviceCount >= kMaxControllers) return DIENUM_STOP;
  // A reference into the table, so CreateDevice writes the new device straight into its slot. The
  // device only counts once g_deviceCount is raised at the end.
  IDirectInputDevice8*& slot = g_pDevices[g_deviceCount];
  if (FAILED(g_pDI->CreateDevice(instance->guidInstance, &slot, nullptr))) return DIENUM_CONTINUE;
  DIDEVCAPS caps = {};
  // DirectInput rejects the structure unless its size is filled in first.
  caps.dwSize = sizeof(caps);
  // The data format has to match the DIJOYSTATE2 that PollDevices reads into. Background access
  // keeps input coming while another window is in front. The device itself is passed to
  // OnAxisFound as its context.
  if (FAILED(slot->SetDataFormat(&c_dfDIJoystick2)) ||
      FAILED(slot->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)) ||
      FAILED(slot->GetCapabilities(&caps)) ||
      FAILED(slot->EnumObjects(OnAxisFound, slot, DIDFT_AXIS))) {
    // The slot is reused by the next controller; this one is let go.
    slot->Release();
    slot = nullptr;
    return DIENUM_CONTINUE;
  }
  ++g_deviceCount;
  return g_deviceCount < kMaxControllers ? DIENUM_CONTINUE : DIENUM_STOP;
}

BOOL GameControllerService::OnAxisFound(const DIDEVICEOBJECTINSTANCE* object, void* context) {
  IDirectInputDevice8* device = static_cast<IDirectInputDevice8*>(context);
  DIPROPRANGE range = {};
  range.diph.dwSize = sizeof(DIPROPRANGE);
  range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  range.diph.dwHow = DIPH_BYID;
  range.diph.dwObj = object->dwType;
  range.lMin = kAxisMin;
  range.lMax = kAxisMax;
  if (FAILED(device->SetProperty(DIPROP_RANGE, &range.diph))) return DIENUM_STOP;
  return DIENUM_CONTINUE;
}

// Needs room for g_deviceCount entries in states. A failed poll usually means that the device
// isn't acquired, so it is acquired here and then read; errors from Acquire that aren't handled
// below show up in GetDeviceState.
HRESULT GameControllerService::PollDevices(DIJOYSTATE2* states) {
  for (int i = 0; i < g_deviceCount; ++i) {
    IDirectInputDevice8* device = g_pDevices[i];
    HRESULT hr = device->Poll();
    if (FAILED(hr)) {
      hr = device->Acquire();
      // The call above counts as the first try, so there are at most seven more here, eight in
      // all.
      for (int tries = 1; hr == DIERR_INPUTLOST && tries < kMaxAcquireTries; ++tries)
        hr = device->Acquire();
      if (hr == DIERR_INVALIDPARAM || hr == DIERR_NOTINITIALIZED) return DIERR_GENERIC;
      // Another program holds the device. This counts as success, and the entries from this device
      // on keep what the caller had in them.
      if (hr == DIERR_OTHERAPPHASPRIO) return DI_OK;
    }
    hr = device->GetDeviceState(sizeof(DIJOYSTATE2), &states[i]);
    if (FAILED(hr)) return hr;
  }
  return DI_OK;
}

bool GameControllerService::OnInit() {
  // The flags are cleared without posting any release messages, so this expects that nothing is
  // held yet.
  m_pointerX = m_pointerY = 0;
  m_centreX = m_centreY = 0;
  m_stickLeft = m_stickRight = m_stickUp = m_stickDown = false;
  m_button0 = m_button1 = m_button2 = m_button3 = m_button7 = false;
  m_triggerLeft = m_triggerRight = false;
  m_invertedY = false;
  m_yFactor = -1;
  m_sensitivity = 5;
  return true;
}

bool GameControllerService::GetPlayCanvasSize(Vec2I* size) {
  RenderingCanvasService* pService = GetService<RenderingCanvasService>();
  TAMRIN_ASSERT(pService);
  if (!pService) return false;
  wxWindow* canvas = pService->FindCanvas("PlayRenderingCanvas");
  if (!canvas) return false;
  canvas->GetClientSize(&size->x, &size->y);
  return true;
}

// The flag is the last state posted. A button held for 100 updates gives one down message, and
// letting go gives one up message.
void GameControllerService::Press(bool& flag, bool down, int32_t device, int32_t code) {
  if (flag == down) return;
  flag = down;
  PostInput(down ? MessageType::InputDeviceDown : MessageType::InputDeviceUp, device, code, {0, 0});
}

// The divisor m shrinks as the stick is pushed further, so the pointer speeds up. With sensitivity
// 5, f is 42.5; at v = 150 m is 150 and the step is 1, while at v = 1000 m is about 48.5 and the
// step about 20.6. From 400 the coordinate then becomes 420, because the conversion drops the
// fraction.
bool GameControllerService::StepPointer(int32_t& coordinate, float numerator, float v) {
  const float f = 75.0f - 6.5f * static_cast<float>(m_sensitivity);
  const float m = static_cast<float>(150.0 - (std::fabs(static_cast<double>(v)) - 150.0) *
                                                 (150.0 - static_cast<double>(f)) / 9.0 / 100.0);
  const float next = static_cast<float>(coordinate) + numerator / m;
  // An infinite or huge step has no pointer position; converting it would be undefined.
  if (!std::isfinite(next) || next >= 2147483648.0f || next < -2147483648.0f) return false;
  coordinate = static_cast<int32_t>(next);
  return true;
}

bool GameControllerService::OnUpdate() {
  Vec2I size;
  // Without a canvas the last known centre stays in use.
  if (GetPlayCanvasSize(&size)) {
    m_centreX = size.x / 2;
    m_centreY = size.y / 2;
  }

  // A failed poll leaves the flags alone, so keys that were down stay down until a later poll
  // succeeds.
  if (FAILED(PollDevices(m_state)) || g_deviceCount == 0) return true;

  const DIJOYSTATE2& js = m_state[0];
  const float x = static_cast<float>(js.lX);
  const float y = static_cast<float>(js.lY);
  const float z = static_cast<float>(js.lZ);
  const float rx = static_cast<float>(js.lRx);
  const float ry = static_cast<float>(js.lRy);

  // Letters are numbered in one run from A, so A + 3 = 27 is D. A negative y is the stick pushed
  // up.
  Press(m_stickLeft, x < -kStickThreshold, InputDevice::Key, InputKey::A);
  Press(m_stickRight, x > kStickThreshold, InputDevice::Key, InputKey::A + 3);  // D
  Press(m_stickUp, y < -kStickThreshold, InputDevice::Key, InputKey::A + 22);   // W
  Press(m_stickDown, y > kStickThreshold, InputDevice::Key, InputKey::A + 18);  // S
  Press(m_button0, js.rgbButtons[0] != 0, InputDevice::Key, InputKey::Space);
  Press(m_button1, js.rgbButtons[1] != 0, InputDevice::Key, InputKey::A + 1);   // B
  Press(m_button2, js.rgbButtons[2] != 0, InputDevice::Key, InputKey::A + 23);  // X
  Press(m_button3, js.rgbButtons[3] != 0, InputDevice::Key, InputKey::A + 16);  // Q
  Press(m_button7, js.rgbButtons[7] != 0, InputDevice::Key, InputKey::Escape);

  if (ry > kRightStickDeadZone || ry < -kRightStickDeadZone) {
    // With the default factor -1 the two signs cancel and a stick pulled down (positive ry) moves
    // the pointer down; with the inverted factor 1 it moves up.
    if (StepPointer(m_pointerY, -ry * static_cast<float>(m_yFactor), ry)) {
      PostInput(MessageType::MouseMove, InputDevice::Mouse, 1, {m_pointerX, m_pointerY});
      // Going back to the centre makes the next step start there, so a stick held still sends the
      // same offset from the centre each time instead of running off the canvas.
      m_pointerX = m_centreX;
      m_pointerY = m_centreY;
    }
  }
  if (rx > kRightStickDeadZone || rx < -kRightStickDeadZone) {
    if (StepPointer(m_pointerX, rx, rx)) {
      PostInput(MessageType::MouseMove, InputDevice::Mouse, 1, {m_pointerX, m_pointerY});
      m_pointerX = m_centreX;
      m_pointerY = m_centreY;
    }
  }

  // The triggers hold their state at exactly +-100.
  if (!m_triggerLeft && z > kTriggerThreshold) Press(m_triggerLeft, true, InputDevice::Mouse, 1);
  else if (m_triggerLeft && z < kTriggerThreshold) Press(m_triggerLeft, false, InputDevice::Mouse, 1);
  // Both triggers are read from the z axis with opposite signs. If z jumps from 500 to -500, the
  // left button is released above and the right one pressed here in the same update.
  if (!m_triggerRight && z < -kTriggerThreshold) Press(m_triggerRight, true, InputDevice::Mouse, 2);
  else if (m_triggerRight && z > -kTriggerThreshold) Press(m_triggerRight, false, InputDevice::Mouse, 2);
  return true;
}

}  // namespace Tamrin
