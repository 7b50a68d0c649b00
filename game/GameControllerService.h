#pragma once

#include <cstdint>

#include "engine/core/Service.h"
#include "engine/core/Vec.h"
#include "platform/input/DInput.h"

namespace Tamrin {

// Plays the game with a pad as if with keyboard and mouse: the left stick is W, A,
// S, D, the right stick moves the pointer around the centre of the game's canvas,
// the triggers press the mouse buttons and five buttons press keys.
class GameControllerService : public Service {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::GameControllerService;
  static constexpr int kMaxControllers = 2;

  GameControllerService() : Service(kId, 0) {}
  // Releases the controllers and the input interface.
  ~GameControllerService() override;

  // Creates the input interface and finds up to two attached controllers; E_FAIL
  // (DIERR_GENERIC) when there is none. Replaces whatever an earlier call found.
  static HRESULT InitDirectInput();
  static BOOL OnDeviceFound(const DIDEVICEINSTANCE* instance, void* context);
  static BOOL OnAxisFound(const DIDEVICEOBJECTINSTANCE* object, void* context);
  static int GetControllerCount();

  HRESULT PollDevices(DIJOYSTATE2* states);

  bool OnInit() override;
  bool OnUpdate() override;

  // Written by the settings page.
  bool IsInvertedY() const { return m_invertedY; }
  void SetInvertedY(bool inverted) {
    m_invertedY = inverted;
    m_yFactor = inverted ? 1 : -1;
  }
  int32_t GetSensitivity() const { return m_sensitivity; }
  void SetSensitivity(int32_t sensitivity) { m_sensitivity = sensitivity; }
  int32_t GetYFactor() const { return m_yFactor; }
  Vec2I GetPointer() const { return {m_pointerX, m_pointerY}; }
  Vec2I GetCentre() const { return {m_centreX, m_centreY}; }

 protected:
  // The client size of the game's canvas "PlayRenderingCanvas" through the
  // rendering-canvas service; false when it is not there (a missing service is
  // reported as an assertion).
  virtual bool GetPlayCanvasSize(Vec2I* size);

 private:
  void Press(bool& flag, bool down, int32_t device, int32_t code);
  // A right-stick step of the pointer coordinate; false when the step has no
  // representable result (a zero divisor from an extreme sensitivity).
  bool StepPointer(int32_t& coordinate, float numerator, float v);

  DIJOYSTATE2 m_state[kMaxControllers] = {};
  bool m_stickLeft = false, m_stickRight = false, m_stickUp = false, m_stickDown = false;
  bool m_button0 = false, m_button1 = false, m_button2 = false, m_button3 = false, m_button7 = false;
  bool m_triggerLeft = false, m_triggerRight = false;
  int32_t m_pointerX = 0, m_pointerY = 0;
  int32_t m_centreX = 0, m_centreY = 0;
  bool m_invertedY = false;
  int32_t m_yFactor = -1;
  int32_t m_sensitivity = 5;
};

}  // namespace Tamrin
