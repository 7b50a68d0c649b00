/*
 * Plugs a simulated controller into SDL for as long as the object lives, so input code can be
 * driven without hardware. The constructor attaches and opens the device, the setters feed it raw
 * values, and Detach unplugs it early or from the destructor. Check Ok() before feeding values,
 * since a failed attach leaves the handle null.
 */
#pragma once

#include <SDL2/SDL.h>

namespace TestInput {

// An SDL virtual game controller whose axes and buttons are numbered as SDL's
// controller axes and buttons. Holds its own joystick-subsystem reference.
class VirtualPad {
 public:
  explicit VirtualPad(bool gameController = true) {
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = gameController ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_FLIGHT_STICK;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // One bit per axis: six axes give 0x3F.
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.name = gameController ? "Test Pad" : "Test Stick";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index >= 0) {
      m_joystick = SDL_JoystickOpen(index);
      m_id = SDL_JoystickInstanceID(m_joystick);
      // A raw 0 is the middle of the range and would read as a half-pulled trigger, so both start
      // at rest.
      Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
      Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    }
  }
  ~VirtualPad() {
    // Must come before the subsystem reference is dropped, while the joystick calls still work.
    Detach();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  bool Ok() const { return m_joystick != nullptr; }
  void Axis(SDL_GameControllerAxis axis, Sint16 value) { SDL_JoystickSetVirtualAxis(m_joystick, axis, value); }
  // A trigger's pull, 0 (rest) to 32767, as a pad's full-range raw axis reports it.
  void Trigger(SDL_GameControllerAxis axis, int pull) {
    // Pull 0 gives -32768 and 16384 gives 0; 32767 would end at 32766 without the added 1.
    Axis(axis, static_cast<Sint16>(pull * 2 - 32768 + (pull == 32767 ? 1 : 0)));
  }
  void Button(SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(m_joystick, button, down ? 1 : 0);
  }
  void Detach() {
    // Makes a second call, such as the destructor's after an explicit Detach, do nothing.
    if (!m_joystick) return;
    SDL_JoystickClose(m_joystick);
    m_joystick = nullptr;
    // Detaching takes a device index, which shifts as devices come and go, so the index is looked
    // up again from the lasting instance id.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == m_id) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
    }
  }

 private:
  SDL_Joystick* m_joystick = nullptr;
  SDL_JoystickID m_id = -1;
};

}  // namespace TestInput
