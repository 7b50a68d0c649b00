#pragma once

// The DirectInput 8 calls the game-controller service makes, read from SDL2 game
// controllers. A controller reports the layout of a common Windows pad: X/Y the left
// stick, Z the two triggers (left raises it, right lowers it), Rx/Ry the right
// stick, buttons 0 A, 1 B, 2 X, 3 Y, 4 and 5 the shoulders, 6 Back, 7 Start, 8 and 9
// the stick clicks, 10 Guide; the d-pad is POV 0.

#include <cstddef>
#include <cstdint>

#include "platform/os/Guid.h"

typedef int32_t HRESULT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint8_t BYTE;
typedef int BOOL;
typedef void* HWND;
typedef void* HINSTANCE;

#define DIRECTINPUT_VERSION 0x0800u

#ifndef SUCCEEDED
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

#define DI_OK ((HRESULT)0)
#define DIERR_GENERIC ((HRESULT)0x80004005u)
#define DIERR_NOINTERFACE ((HRESULT)0x80004002u)
#define DIERR_DEVICENOTREG ((HRESULT)0x80040154u)
#define DIERR_UNPLUGGED ((HRESULT)0x80040209u)
#define DIERR_OTHERAPPHASPRIO ((HRESULT)0x80070005u)
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000Cu)
#define DIERR_NOTINITIALIZED ((HRESULT)0x80070015u)
#define DIERR_INPUTLOST ((HRESULT)0x8007001Eu)
#define DIERR_INVALIDPARAM ((HRESULT)0x80070057u)
#define DIERR_OLDDIRECTINPUTVERSION ((HRESULT)0x8007047Eu)

#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1

#define DI8DEVCLASS_GAMECTRL 4u
#define DIEDFL_ATTACHEDONLY 0x00000001u

#define DISCL_EXCLUSIVE 0x00000001u
#define DISCL_NONEXCLUSIVE 0x00000002u
#define DISCL_FOREGROUND 0x00000004u
#define DISCL_BACKGROUND 0x00000008u

#define DIDFT_ABSAXIS 0x00000002u
#define DIDFT_AXIS 0x00000003u
#define DIDFT_MAKEINSTANCE(n) ((DWORD)(n) << 8)

#define DIPH_BYID 2u
typedef uint32_t DIPROPID;
#define DIPROP_RANGE 4u

extern const Platform::GUID IID_IDirectInput8;

struct DIDEVICEINSTANCE {
  DWORD dwSize;
  Platform::GUID guidInstance;
  Platform::GUID guidProduct;
  DWORD dwDevType;
  char tszInstanceName[260];
  char tszProductName[260];
};

struct DIDEVICEOBJECTINSTANCE {
  DWORD dwSize;
  DWORD dwOfs;   // byte offset of the axis in DIJOYSTATE2
  DWORD dwType;  // the object id: DIDFT_MAKEINSTANCE(n) | DIDFT_ABSAXIS
  char tszName[260];
};

struct DIDEVCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwDevType;
  DWORD dwAxes;
  DWORD dwButtons;
  DWORD dwPOVs;
};

struct DIPROPHEADER {
  DWORD dwSize;
  DWORD dwHeaderSize;
  DWORD dwObj;
  DWORD dwHow;
};

struct DIPROPRANGE {
  DIPROPHEADER diph;
  LONG lMin;
  LONG lMax;
};

struct DIDATAFORMAT {
  DWORD dwSize;
  DWORD dwDataSize;
};

// The extended joystick state.
struct DIJOYSTATE2 {
  LONG lX, lY, lZ, lRx, lRy, lRz;
  LONG rglSlider[2];
  DWORD rgdwPOV[4];  // hundredths of a degree clockwise from up; 0xFFFFFFFF centred
  BYTE rgbButtons[128];
  LONG lVX, lVY, lVZ, lVRx, lVRy, lVRz;
  LONG rglVSlider[2];
  LONG lAX, lAY, lAZ, lARx, lARy, lARz;
  LONG rglASlider[2];
  LONG lFX, lFY, lFZ, lFRx, lFRy, lFRz;
  LONG rglFSlider[2];
};

extern const DIDATAFORMAT c_dfDIJoystick2;

typedef BOOL (*LPDIENUMDEVICESCALLBACK)(const DIDEVICEINSTANCE* instance, void* context);
typedef BOOL (*LPDIENUMDEVICEOBJECTSCALLBACK)(const DIDEVICEOBJECTINSTANCE* object, void* context);

struct _SDL_GameController;

class IDirectInputDevice8 {
 public:
  DWORD AddRef();
  DWORD Release();  // closes the controller with the last reference

  HRESULT SetDataFormat(const DIDATAFORMAT* format);
  HRESULT SetCooperativeLevel(HWND window, DWORD flags);
  HRESULT GetCapabilities(DIDEVCAPS* caps);
  HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACK callback, void* context, DWORD flags);
  HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header);
  HRESULT Acquire();
  HRESULT Unacquire();
  // Reads the controller. A controller that has gone away reports input lost once
  // and is no longer acquired; acquiring it again then reports it unplugged.
  HRESULT Poll();
  HRESULT GetDeviceState(DWORD size, void* data);

 private:
  friend class IDirectInput8;
  explicit IDirectInputDevice8(_SDL_GameController* controller) : m_controller(controller) {}
  ~IDirectInputDevice8();
  bool Attached() const;
  LONG Scale(int axis, int value) const;

  static constexpr int kAxes = 5;  // X, Y, Z, Rx, Ry
  _SDL_GameController* m_controller;
  DWORD m_refs = 1;
  bool m_formatSet = false;
  bool m_acquired = false;
  LONG m_min[kAxes] = {0, 0, 0, 0, 0};
  LONG m_max[kAxes] = {65535, 65535, 65535, 65535, 65535};
};

class IDirectInput8 {
 public:
  DWORD AddRef();
  DWORD Release();

  // Game controllers in SDL's device order.
  HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACK callback, void* context, DWORD flags);
  HRESULT CreateDevice(const Platform::GUID& instance, IDirectInputDevice8** device, void* outer);

 private:
  friend HRESULT DirectInput8Create(HINSTANCE, DWORD, const Platform::GUID&, void**, void*);
  IDirectInput8() = default;
  ~IDirectInput8();

  DWORD m_refs = 1;
};

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, const Platform::GUID& iid, void** out,
                           void* outer);
