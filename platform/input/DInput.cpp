/*
 * Serves a small DirectInput 8 interface from SDL2 game controllers. Enumeration hands out
 * instance GUIDs that carry SDL's joystick id, and device creation turns such a GUID back into an
 * open pad. A device must be given its data format before it can be acquired, and must be acquired
 * before it can be polled or read. A pad found missing during a poll or read clears the acquired
 * flag. The interface and each device hold their own reference on SDL's controller subsystem, so
 * either may be released first.
 */
#include "platform/input/DInput.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

const Platform::GUID IID_IDirectInput8 = {
    0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};

// Callers must pass the address of this very object: SetDataFormat compares pointers, not
// contents.
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIDATAFORMAT), sizeof(DIJOYSTATE2)};

namespace {

// Data4 of an instance GUID made here; Data1 carries SDL's joystick instance id.
const uint8_t kInstanceTag[8] = {'T', 'a', 'm', 'r', 'i', 'n', 'P', 'd'};

// Indexed by axis number, like kAxisOffsets, m_min, m_max and the first argument of Scale; a
// change of order has to be made in all of them.
const char* const kAxisNames[] = {"X Axis", "Y Axis", "Z Axis", "X Rotation", "Y Rotation"};
const DWORD kAxisOffsets[] = {offsetof(DIJOYSTATE2, lX), offsetof(DIJOYSTATE2, lY),
                              offsetof(DIJOYSTATE2, lZ), offsetof(DIJOYSTATE2, lRx),
                              offsetof(DIJOYSTATE2, lRy)};

// The position in this list is the button's index in rgbButtons, so reordering it remaps the
// buttons callers see.
const SDL_GameControllerButton kButtons[] = {
    SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,          SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,  SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE};
constexpr DWORD kButtonCount = sizeof(kButtons) / sizeof(kButtons[0]);

// SDL counts subsystem starts, so each successful call here must be matched by one
// SDL_QuitSubSystem; a failed call needs none.
bool InitControllers() {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
  // States are read, never queued as events nobody drains.
  SDL_GameControllerEventState(SDL_IGNORE);
  SDL_JoystickEventState(SDL_IGNORE);
  return true;
}

void CopyName(char (&to)[260], const char* from) {
  std::snprintf(to, sizeof(to), "%s", from ? from : "");
}

DWORD PovFromPad(SDL_GameController* pad) {
  const bool up = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
  const bool down = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  const bool left = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  const bool right = SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  // Opposite directions held together cancel out. Up and right give dy = -1 and dx = 1, so row 0,
  // column 2 of the table: 4500, or 45 degrees. The table's middle entry is never reached, because
  // the centred case returns first.
  const int dy = (down ? 1 : 0) - (up ? 1 : 0);
  const int dx = (right ? 1 : 0) - (left ? 1 : 0);
  if (dx == 0 && dy == 0) return 0xFFFFFFFFu;
  static const DWORD kPov[3][3] = {{31500, 0, 4500}, {27000, 0, 9000}, {22500, 18000, 13500}};
  return kPov[dy + 1][dx + 1];
}

}  // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, const Platform::GUID& iid, void** out, void*) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (version != DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  if (!(iid == IID_IDirectInput8)) return DIERR_NOINTERFACE;
  if (!InitControllers()) return DIERR_GENERIC;
  *out = new IDirectInput8();
  return DI_OK;
}

IDirectInput8::~IDirectInput8() { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }

DWORD IDirectInput8::AddRef() { return ++m_refs; }

DWORD IDirectInput8::Release() {
  const DWORD left = --m_refs;
  if (left == 0) delete this;
  return left;
}

// Another device class succeeds without a callback, and the flags are ignored. The instance passed
// to the callback lives on the stack for one round, so the callback must copy what it wants to
// keep.
HRESULT IDirectInput8::EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACK callback, void* context,
                                   DWORD) {
  if (!callback) return DIERR_INVALIDPARAM;
  if (devType != DI8DEVCLASS_GAMECTRL) return DI_OK;
  SDL_JoystickUpdate();  // picks up controllers attached since the last look
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (!SDL_IsGameController(i)) continue;
    DIDEVICEINSTANCE instance = {};
    instance.dwSize = sizeof(instance);
    // The instance id stays with a connected controller, while SDL's device index can shift as
    // others come and go, so CreateDevice looks the controller up by id.
    instance.guidInstance.Data1 = static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(i));
    std::memcpy(instance.guidInstance.Data4, kInstanceTag, sizeof(kInstanceTag));
    const SDL_JoystickGUID product = SDL_JoystickGetDeviceGUID(i);
    std::memcpy(&instance.guidProduct.Data1, product.data, 4);
    std::memcpy(&instance.guidProduct.Data2, product.data + 4, 2);
    std::memcpy(&instance.guidProduct.Data3, product.data + 6, 2);
    std::memcpy(instance.guidProduct.Data4, product.data + 8, 8);
    instance.dwDevType = DI8DEVCLASS_GAMECTRL;
    CopyName(instance.tszInstanceName, SDL_GameControllerNameForIndex(i));
    CopyName(instance.tszProductName, SDL_GameControllerNameForIndex(i));
    if (callback(&instance, context) == DIENUM_STOP) break;
  }
  return DI_OK;
}

HRESULT IDirectInput8::CreateDevice(const Platform::GUID& instance, IDirectInputDevice8** device, void*) {
  if (!device) return DIERR_INVALIDPARAM;
  *device = nullptr;
  // Without the tag the GUID was not made by EnumDevices, and its Data1 cannot be taken for a
  // joystick id.
  if (std::memcmp(instance.Data4, kInstanceTag, sizeof(kInstanceTag)) != 0) return DIERR_DEVICENOTREG;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(i)) != instance.Data1) continue;
    // The device gets its own subsystem reference here, which its destructor gives back; a
    // joystick that is no game controller is refused before one is taken.
    if (!SDL_IsGameController(i) || !InitControllers()) return DIERR_DEVICENOTREG;
    SDL_GameController* pad = SDL_GameControllerOpen(i);
    if (!pad) {
      SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
      return DIERR_DEVICENOTREG;
    }
    *device = new IDirectInputDevice8(pad);
    return DI_OK;
  }
  return DIERR_DEVICENOTREG;
}

IDirectInputDevice8::~IDirectInputDevice8() {
  // The pad is closed while the subsystem is still up, since the quit below may be the one that
  // shuts it down.
  SDL_GameControllerClose(m_controller);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

DWORD IDirectInputDevice8::AddRef() { return ++m_refs; }

DWORD IDirectInputDevice8::Release() {
  const DWORD left = --m_refs;
  if (left == 0) delete this;
  return left;
}

bool IDirectInputDevice8::Attached() const { return SDL_GameControllerGetAttached(m_controller); }

HRESULT IDirectInputDevice8::SetDataFormat(const DIDATAFORMAT* format) {
  if (format != &c_dfDIJoystick2) return DIERR_INVALIDPARAM;
  if (m_acquired) return DIERR_INVALIDPARAM;
  m_formatSet = true;
  return DI_OK;
}

HRESULT IDirectInputDevice8::SetCooperativeLevel(HWND window, DWORD flags) {
  // Without a window only background, non-exclusive use is possible.
  const bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
  const bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
  // Exactly one flag of each pair must be set: equal values mean both or neither. The level is
  // checked but not stored, so it does not change later reads.
  if (exclusive == shared || foreground == background) return DIERR_INVALIDPARAM;
  if (!window && (exclusive || foreground)) return DIERR_INVALIDPARAM;
  return DI_OK;
}

HRESULT IDirectInputDevice8::GetCapabilities(DIDEVCAPS* caps) {
  if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
  caps->dwFlags = Attached() ? 1u : 0u;  // attached
  caps->dwDevType = DI8DEVCLASS_GAMECTRL;
  caps->dwAxes = kAxes;
  caps->dwButtons = kButtonCount;
  caps->dwPOVs = 1;
  return DI_OK;
}

HRESULT IDirectInputDevice8::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, void* context,
                                         DWORD flags) {
  if (!callback) return DIERR_INVALIDPARAM;
  if (!(flags & DIDFT_AXIS)) return DI_OK;
  for (int axis = 0; axis < kAxes; ++axis) {
    DIDEVICEOBJECTINSTANCE object = {};
    object.dwSize = sizeof(object);
    object.dwOfs = kAxisOffsets[axis];
    // Axis 3 becomes 0x302: the number sits above the low byte, the type in it. SetProperty takes
    // this id apart again.
    object.dwType = DIDFT_MAKEINSTANCE(axis) | DIDFT_ABSAXIS;
    CopyName(object.tszName, kAxisNames[axis]);
    if (callback(&object, context) == DIENUM_STOP) break;
  }
  return DI_OK;
}

HRESULT IDirectInputDevice8::SetProperty(DIPROPID property, const DIPROPHEADER* header) {
  if (!header || property != DIPROP_RANGE) return DIERR_INVALIDPARAM;
  // The size must be that of a whole DIPROPRANGE before the pointer may be read as one below; the
  // cast works because the header is its first member.
  if (header->dwSize != sizeof(DIPROPRANGE) || header->dwHeaderSize != sizeof(DIPROPHEADER) ||
      header->dwHow != DIPH_BYID)
    return DIERR_INVALIDPARAM;
  if ((header->dwObj & 0xFFu) != DIDFT_ABSAXIS) return DIERR_INVALIDPARAM;
  const DWORD axis = header->dwObj >> 8;
  if (axis >= static_cast<DWORD>(kAxes)) return DIERR_INVALIDPARAM;
  const DIPROPRANGE* range = reinterpret_cast<const DIPROPRANGE*>(header);
  if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
  m_min[axis] = range->lMin;
  m_max[axis] = range->lMax;
  return DI_OK;
}

HRESULT IDirectInputDevice8::Acquire() {
  if (!m_formatSet) return DIERR_INVALIDPARAM;
  if (!Attached()) return DIERR_UNPLUGGED;
  m_acquired = true;
  return DI_OK;
}

HRESULT IDirectInputDevice8::Unacquire() {
  m_acquired = false;
  return DI_OK;
}

HRESULT IDirectInputDevice8::Poll() {
  if (!m_acquired) return DIERR_NOTACQUIRED;
  SDL_GameControllerUpdate();
  if (!Attached()) {
    m_acquired = false;
    return DIERR_INPUTLOST;
  }
  return DI_OK;
}

// SDL's -32768..32767 onto the axis's range, rounded to nearest.
LONG IDirectInputDevice8::Scale(int axis, int value) const {
  // -32768 gives t = 0 and the minimum, 32767 gives t = 1 and the maximum; 0 on the default range
  // gives 32768. The span is taken in double because the difference of two LONG limits can
  // overflow a LONG.
  const double t = (static_cast<double>(value) + 32768.0) / 65535.0;
  const double span = static_cast<double>(m_max[axis]) - static_cast<double>(m_min[axis]);
  return static_cast<LONG>(std::lround(static_cast<double>(m_min[axis]) + t * span));
}

HRESULT IDirectInputDevice8::GetDeviceState(DWORD size, void* data) {
  if (!data || size != sizeof(DIJOYSTATE2)) return DIERR_INVALIDPARAM;
  if (!m_acquired) return DIERR_NOTACQUIRED;
  // Refreshes the pad itself, so a read does not depend on an earlier Poll.
  SDL_GameControllerUpdate();
  if (!Attached()) {
    m_acquired = false;
    return DIERR_INPUTLOST;
  }
  DIJOYSTATE2 state = {};
  SDL_GameController* pad = m_controller;
  state.lX = Scale(0, SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX));
  state.lY = Scale(1, SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
  // Triggers rest at 0 and read 0..32767; the left raises Z, the right lowers it.
  const int triggers = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) -
                       SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  // Both triggers pulled equally far cancel to 0, the same Z as at rest.
  state.lZ = Scale(2, triggers);
  state.lRx = Scale(3, SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX));
  state.lRy = Scale(4, SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
  state.rgdwPOV[0] = PovFromPad(pad);
  // The unused hats must read centred, because 0 would mean pushed up.
  state.rgdwPOV[1] = state.rgdwPOV[2] = state.rgdwPOV[3] = 0xFFFFFFFFu;
  for (DWORD b = 0; b < kButtonCount; ++b)
    state.rgbButtons[b] = SDL_GameControllerGetButton(pad, kButtons[b]) ? 0x80 : 0;
  std::memcpy(data, &state, sizeof(state));
  return DI_OK;
}
