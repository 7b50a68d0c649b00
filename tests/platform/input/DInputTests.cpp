/*
 * Drives the DirectInput 8 interface with virtual SDL controllers and checks the values and error
 * codes a Windows program would expect. The fixture creates the interface before each test; a test
 * then adds a VirtualPad, opens it with OpenPad, moves its controls and compares what Read
 * returns. SetRange and Read need the device that OpenPad stores in m_device. The pads are locals
 * of the test body, so they are gone before TearDown releases the device and the interface.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/DInput.h"
#include "tests/platform/input/VirtualPad.h"

using TestInput::VirtualPad;

namespace {

// The callback is a plain function pointer and so cannot capture; the list and the limit reach it
// through the void pointer. It asks to stop once stopAfter devices have been copied.
std::vector<DIDEVICEINSTANCE> Enumerate(IDirectInput8* di, int stopAfter = 100) {
  struct Context {
    std::vector<DIDEVICEINSTANCE> found;
    int stopAfter;
  } context{{}, stopAfter};
  EXPECT_EQ(di->EnumDevices(
                DI8DEVCLASS_GAMECTRL,
                [](const DIDEVICEINSTANCE* instance, void* c) -> BOOL {
                  auto* ctx = static_cast<Context*>(c);
                  ctx->found.push_back(*instance);
                  return static_cast<int>(ctx->found.size()) < ctx->stopAfter ? DIENUM_CONTINUE : DIENUM_STOP;
                },
                &context, DIEDFL_ATTACHEDONLY),
            DI_OK);
  return context.found;
}

class DInputTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8,
                                 reinterpret_cast<void**>(&m_di), nullptr),
              DI_OK);
  }
  void TearDown() override {
    // Either pointer may still be null, when SetUp failed or the test opened no device.
    if (m_device) m_device->Release();
    if (m_di) m_di->Release();
  }
  // Opens the only pad, formatted and acquired.
  void OpenPad() {
    const auto found = Enumerate(m_di);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(m_di->CreateDevice(found[0].guidInstance, &m_device, nullptr), DI_OK);
    // The format has to be set before Acquire, which otherwise fails. A failed ASSERT here leaves
    // only this helper, and the test body carries on.
    ASSERT_EQ(m_device->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    ASSERT_EQ(m_device->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(m_device->Acquire(), DI_OK);
  }
  void SetRange(LONG lo, LONG hi) {
    struct Ctx {
      IDirectInputDevice8* device;
      LONG lo, hi;
      int axes;
    } ctx{m_device, lo, hi, 0};
    // The range is a property of one axis, so the enumeration visits the axes and addresses each
    // by the id in dwType. Counting them catches a pad that reports too few or too many.
    ASSERT_EQ(m_device->EnumObjects(
                  [](const DIDEVICEOBJECTINSTANCE* object, void* c) -> BOOL {
                    auto* x = static_cast<Ctx*>(c);
                    DIPROPRANGE range = {};
                    range.diph.dwSize = sizeof(range);
                    range.diph.dwHeaderSize = sizeof(range.diph);
                    range.diph.dwHow = DIPH_BYID;
                    range.diph.dwObj = object->dwType;
                    range.lMin = x->lo;
                    range.lMax = x->hi;
                    EXPECT_EQ(x->device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
                    ++x->axes;
                    return DIENUM_CONTINUE;
                  },
                  &ctx, DIDFT_AXIS),
              DI_OK);
    EXPECT_EQ(ctx.axes, 5);
  }
  // Poll comes first so that the state includes what the test has just changed on the pad.
  DIJOYSTATE2 Read() {
    DIJOYSTATE2 state = {};
    EXPECT_EQ(m_device->Poll(), DI_OK);
    EXPECT_EQ(m_device->GetDeviceState(sizeof(state), &state), DI_OK);
    return state;
  }

  IDirectInput8* m_di = nullptr;
  IDirectInputDevice8* m_device = nullptr;
};

TEST_F(DInputTest, EnumeratesGameControllersOnly) {
  VirtualPad a, b, stick(false);
  ASSERT_TRUE(a.Ok() && b.Ok() && stick.Ok());
  const auto found = Enumerate(m_di);
  // Three devices are present, but the one built with false must not be listed.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_FALSE(found[0].guidInstance == found[1].guidInstance);
  EXPECT_EQ(std::string(found[0].tszProductName), "Test Pad");
  EXPECT_EQ(found[0].dwSize, sizeof(DIDEVICEINSTANCE));
  EXPECT_EQ(Enumerate(m_di, 1).size(), 1u);  // the callback's stop is honoured

  for (const DIDEVICEINSTANCE& instance : found) {
    IDirectInputDevice8* device = nullptr;
    EXPECT_EQ(m_di->CreateDevice(instance.guidInstance, &device, nullptr), DI_OK);
    ASSERT_NE(device, nullptr);
    device->Release();
  }
  Platform::GUID unknown = found[0].guidInstance;
  unknown.Data1 += 1000;
  // Starts out as a non-null value, so the check below proves that a failed call clears the
  // pointer.
  IDirectInputDevice8* device = reinterpret_cast<IDirectInputDevice8*>(1);
  EXPECT_EQ(m_di->CreateDevice(unknown, &device, nullptr), DIERR_DEVICENOTREG);
  EXPECT_EQ(device, nullptr);
}

TEST_F(DInputTest, NoControllerEnumeratesNothing) { EXPECT_TRUE(Enumerate(m_di).empty()); }

TEST_F(DInputTest, CreateChecksVersionAndInterface) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8, &out, nullptr), DIERR_OLDDIRECTINPUTVERSION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, Platform::GUID{}, &out, nullptr), DIERR_NOINTERFACE);
}

TEST_F(DInputTest, AxesScaleOntoTheRangeSetPerAxis) {
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok());
  OpenPad();
  DIDEVCAPS caps = {};
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(m_device->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwAxes, 5u);
  EXPECT_GE(caps.dwButtons, 8u);

  struct Case {
    Sint16 sdl;
    // By default an axis covers 0 to 65535, which is the SDL value plus 32768: -13107 gives 19661.
    // On -1000 to 1000 that point lies at about -399.98, so -400 also shows that results are
    // rounded and not cut off.
    LONG byDefault, wide;
  } cases[] = {{-32768, 0, -1000}, {0, 32768, 0}, {32767, 65535, 1000}, {16384, 49152, 500}, {-13107, 19661, -400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sdl);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, c.sdl);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, c.sdl);
    EXPECT_EQ(Read().lX, c.byDefault);
  }
  SetRange(-1000, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sdl);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, c.sdl);
    // -1 - value mirrors the whole 16-bit range, turning -32768 into 32767; plain negation would
    // give 32768, which does not fit.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(-1 - c.sdl));
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, c.sdl);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, c.sdl);
    const DIJOYSTATE2 state = Read();
    EXPECT_EQ(state.lX, c.wide);
    EXPECT_EQ(state.lY, -c.wide);
    EXPECT_EQ(state.lRx, c.wide);
    EXPECT_EQ(state.lRy, c.wide);
  }
}

TEST_F(DInputTest, TriggersShareTheZAxis) {
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok());
  OpenPad();
  SetRange(-1000, 1000);
  struct Case {
    Sint16 left, right;
    // The left trigger raises the shared axis and the right one lowers it, so both pulled fully
    // cancel out and read the same as both released.
    LONG z;
  } cases[] = {{0, 0, 0}, {32767, 0, 1000}, {0, 32767, -1000}, {32767, 32767, 0}, {16384, 0, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " " << c.right);
    pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, c.left);
    pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, c.right);
    EXPECT_EQ(Read().lZ, c.z);
  }
}

TEST_F(DInputTest, ButtonsAndPadKeepTheWindowsLayout) {
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok());
  OpenPad();
  struct Case {
    SDL_GameControllerButton button;
    int index;
  } cases[] = {{SDL_CONTROLLER_BUTTON_A, 0},         {SDL_CONTROLLER_BUTTON_B, 1},
               {SDL_CONTROLLER_BUTTON_X, 2},         {SDL_CONTROLLER_BUTTON_Y, 3},
               {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 4}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 5},
               {SDL_CONTROLLER_BUTTON_BACK, 6},      {SDL_CONTROLLER_BUTTON_START, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    pad.Button(c.button, true);
    DIJOYSTATE2 state = Read();
    // All 128 slots are checked, so a press that also shows up in another slot fails. 0x80 is the
    // value of a pressed button.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(state.rgbButtons[i], i == c.index ? 0x80 : 0) << i;
    pad.Button(c.button, false);
    EXPECT_EQ(Read().rgbButtons[c.index], 0);
  }

  EXPECT_EQ(Read().rgdwPOV[0], 0xFFFFFFFFu);
  pad.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  EXPECT_EQ(Read().rgdwPOV[0], 0u);
  // Directions are hundredths of a degree clockwise from up, and 0xFFFFFFFF means centred. Up is
  // still held here, which gives 4500; releasing it below leaves right alone at 9000.
  pad.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  EXPECT_EQ(Read().rgdwPOV[0], 4500u);
  pad.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
  EXPECT_EQ(Read().rgdwPOV[0], 9000u);
}

TEST_F(DInputTest, DeviceMustBeFormattedAndAcquiredBeforeReading) {
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok());
  const auto found = Enumerate(m_di);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(m_di->CreateDevice(found[0].guidInstance, &m_device, nullptr), DI_OK);
  DIJOYSTATE2 state = {};
  EXPECT_EQ(m_device->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
  const DIDATAFORMAT other = {sizeof(DIDATAFORMAT), 16};
  EXPECT_EQ(m_device->SetDataFormat(&other), DIERR_INVALIDPARAM);
  EXPECT_EQ(m_device->SetDataFormat(&c_dfDIJoystick2), DI_OK);
  EXPECT_EQ(m_device->Poll(), DIERR_NOTACQUIRED);
  EXPECT_EQ(m_device->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
  EXPECT_EQ(m_device->Acquire(), DI_OK);
  // The size must match the chosen format exactly, even on an acquired device.
  EXPECT_EQ(m_device->GetDeviceState(sizeof(state) - 4, &state), DIERR_INVALIDPARAM);
  EXPECT_EQ(m_device->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(m_device->Unacquire(), DI_OK);
  EXPECT_EQ(m_device->Poll(), DIERR_NOTACQUIRED);

  // A level needs one choice from exclusive or nonexclusive and one from foreground or background.
  // The third entry names both of the first pair, the last names none of the second.
  struct Level {
    DWORD flags;
    HRESULT result;
  } levels[] = {{DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, DI_OK},
                {DISCL_EXCLUSIVE | DISCL_FOREGROUND, DIERR_INVALIDPARAM},  // needs a window
                {DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, DIERR_INVALIDPARAM},
                {DISCL_NONEXCLUSIVE, DIERR_INVALIDPARAM}};
  for (const Level& level : levels) EXPECT_EQ(m_device->SetCooperativeLevel(nullptr, level.flags), level.result);
}

TEST_F(DInputTest, RangeRejectsBadRequests) {
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok());
  OpenPad();
  // Axes are numbered 0 to 4, so 4 is the last valid instance and 5 is one too many. The other
  // refusals come from a wrong object type, a wrong addressing mode and a range whose ends are
  // equal.
  struct Case {
    DWORD obj, how;
    LONG lo, hi;
    HRESULT result;
  } cases[] = {
      {DIDFT_MAKEINSTANCE(0) | DIDFT_ABSAXIS, DIPH_BYID, -1000, 1000, DI_OK},
      {DIDFT_MAKEINSTANCE(4) | DIDFT_ABSAXIS, DIPH_BYID, -1000, 1000, DI_OK},
      {DIDFT_MAKEINSTANCE(5) | DIDFT_ABSAXIS, DIPH_BYID, -1000, 1000, DIERR_INVALIDPARAM},
      {DIDFT_MAKEINSTANCE(0) | 0x04u, DIPH_BYID, -1000, 1000, DIERR_INVALIDPARAM},
      {DIDFT_MAKEINSTANCE(0) | DIDFT_ABSAXIS, 1u, -1000, 1000, DIERR_INVALIDPARAM},
      {DIDFT_MAKEINSTANCE(0) | DIDFT_ABSAXIS, DIPH_BYID, 5, 5, DIERR_INVALIDPARAM},
  };
  for (const Case& c : cases) {
    DIPROPRANGE range = {};
    range.diph.dwSize = sizeof(range);
    range.diph.dwHeaderSize = sizeof(range.diph);
    range.diph.dwHow = c.how;
    range.diph.dwObj = c.obj;
    range.lMin = c.lo;
    range.lMax = c.hi;
    EXPECT_EQ(m_device->SetProperty(DIPROP_RANGE, &range.diph), c.result) << std::hex << c.obj;
  }
  // The refused 5 to 5 request was aimed at axis 0 too, so reading 1000 there shows that a failed
  // call keeps the earlier range. The other stick axis still has the default one.
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
  const DIJOYSTATE2 state = Read();
  EXPECT_EQ(state.lX, 1000);   // set
  EXPECT_EQ(state.lY, 65535);  // untouched
}

TEST_F(DInputTest, UnpluggedPadReportsInputLostThenUnplugged) {
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok());
  OpenPad();
  Read();
  pad.Detach();
  DIJOYSTATE2 state = {};
  // The order matters: the first poll after unplugging reports the loss and drops the acquisition.
  // Acquiring again then fails because the pad is gone, and reading fails because the device is no
  // longer acquired.
  EXPECT_EQ(m_device->Poll(), DIERR_INPUTLOST);
  EXPECT_EQ(m_device->Acquire(), DIERR_UNPLUGGED);
  EXPECT_EQ(m_device->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
}

}  // namespace
