/*
 * Drives GameControllerService with virtual pads and checks the messages it posts for sticks,
 * buttons and triggers. Pads have to exist before Start, which takes up the controllers attached
 * at that moment. A test then sets raw inputs through Axis, Z or the pad itself; Update runs one
 * service pass, dispatches the queue and returns what Record caught, in order. The left stick and
 * trigger tables check changes against the pass before, so their steps build on one another and
 * cannot be reordered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/PostalService.h"
#include "engine/core/ServiceManager.h"
#include "engine/render/RenderingCanvasService.h"
#include "game/GameControllerService.h"
#include "game/InputMsg.h"
#include "tests/game/ScriptTestSupport.h"
#include "tests/platform/input/VirtualPad.h"

using namespace Tamrin;
using TestInput::VirtualPad;

namespace {

// A flat copy of a message's fields, so expectations can be compared by value after the message
// itself is gone.
struct Posted {
  int32_t type, device, code, x, y;
  bool operator==(const Posted&) const = default;
};

// Lets a failed comparison print the fields instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Posted& p) {
  return out << "{" << p.type << ", " << p.device << ", " << p.code << ", " << p.x << ", " << p.y << "}";
}

// Message types; SetUp adds a handler for each of them.
constexpr int32_t kDown = 32, kUp = 33, kMove = 34;
// Values of the device field.
constexpr int32_t kKey = 1, kMouse = 2;

// The game window's canvas stands in as a fixed client size.
class CanvasController : public GameControllerService {
 public:
  // Odd on both sides, so the tests also pin the rounding of the centre: 801 / 2 and 601 / 2 give
  // (400, 300).
  Vec2I canvas{801, 601};
  bool hasCanvas = true;

 protected:
  // Without a canvas, *size is left untouched and only the return value tells the caller.
  bool GetPlayCanvasSize(Vec2I* size) override {
    if (hasCanvas) *size = canvas;
    return hasCanvas;
  }
};

class GameControllerTest : public ScriptTest::ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    auto postal = std::make_unique<PostalService>();
    m_postal = postal.get();
    m_manager.AddService(std::move(postal));
    for (int32_t type : {kDown, kUp, kMove}) m_postal->AddHandler(type, this, &GameControllerTest::Record);
  }

  // The cast relies on messages of the three registered types being InputMsg objects.
  static bool Record(void* self, Message* message) {
    auto* input = static_cast<InputMsg*>(message);
    static_cast<GameControllerTest*>(self)->m_posted.push_back(
        {input->GetType(), input->GetDevice(), input->GetCode(), input->GetX(), input->GetY()});
    return false;
  }

  // Finds the controllers attached now and starts the service.
  void Start() {
    GameControllerService::InitDirectInput();
    ASSERT_TRUE(m_service.OnInit());
  }
  // One update pass; what it posted.
  std::vector<Posted> Update() {
    // Cleared first, so the returned list holds this pass alone. Dispatch has to come before the
    // return, so that queued messages have reached Record.
    m_posted.clear();
    EXPECT_TRUE(m_service.OnUpdate());
    m_postal->Dispatch();
    return m_posted;
  }
  // Sets a raw input so that the polled axis reads exactly `target` (-1000..1000).
  void Reach(const std::function<void(int)>& set, LONG DIJOYSTATE2::*field, LONG target, int controller = 0) {
    // Maps -1000..1000 linearly onto the raw range -32768..32767: a target of 1000 gives 32767,
    // and 401 gives 13139.
    const int estimate = static_cast<int>(std::lround((target + 1000) * 65535.0 / 2000.0 - 32768.0));
    // One polled unit spans about 33 raw values (65535 / 2000), so 40 either way covers rounding
    // in both directions.
    for (int d = -40; d <= 40; ++d) {
      set(estimate + d);
      DIJOYSTATE2 states[2] = {};
      // Polls instead of calling Update, so the trial values do not go through an OnUpdate pass. A
      // failed ASSERT or FAIL leaves only this helper; the test is marked as failed but carries
      // on.
      ASSERT_EQ(m_service.PollDevices(states), DI_OK);
      if (states[controller].*field == target) return;
    }
    FAIL() << "no raw value reads " << target;
  }
  void Axis(VirtualPad& pad, SDL_GameControllerAxis axis, LONG DIJOYSTATE2::*field, LONG target) {
    // The search can run past the ends of the range. For a target of 1000 it tries up to 32807,
    // which would wrap to -32729 in a Sint16 without the clamp.
    Reach([&](int raw) { pad.Axis(axis, static_cast<Sint16>(std::clamp(raw, -32768, 32767))); }, field, target);
  }
  // Z from the triggers: the left raises it, the right lowers it.
  void Z(VirtualPad& pad, LONG target) {
    const SDL_GameControllerAxis pulled = target >= 0 ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    // Both triggers feed the one Z axis, so the other one is released first and the pulled one
    // alone sets the value.
    pad.Trigger(target >= 0 ? SDL_CONTROLLER_AXIS_TRIGGERRIGHT : SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    // Triggers have no negative range, so the estimate is mirrored for negative targets: -101
    // gives about -3310, and the right trigger is pulled to about 3310.
    const int sign = target >= 0 ? 1 : -1;
    Reach([&](int raw) { pad.Trigger(pulled, std::clamp(sign * raw, 0, 32767)); }, &DIJOYSTATE2::lZ, target);
  }

  ServiceManager m_manager;
  PostalService* m_postal = nullptr;
  CanvasController m_service;
  std::vector<Posted> m_posted;
};

TEST_F(GameControllerTest, WithoutAControllerNothingIsPosted) {
  // Finding no controller is an error from InitDirectInput, yet OnInit and the updates still
  // succeed.
  EXPECT_EQ(GameControllerService::InitDirectInput(), DIERR_GENERIC);
  EXPECT_EQ(GameControllerService::GetControllerCount(), 0);
  ASSERT_TRUE(m_service.OnInit());
  EXPECT_TRUE(Update().empty());
}

TEST_F(GameControllerTest, InitResetsTheSettings) {
  // Both settings are moved off their defaults, so the checks after OnInit fail if it leaves them
  // alone.
  m_service.SetInvertedY(true);
  m_service.SetSensitivity(9);
  ASSERT_TRUE(m_service.OnInit());
  EXPECT_FALSE(m_service.IsInvertedY());
  EXPECT_EQ(m_service.GetYFactor(), -1);
  EXPECT_EQ(m_service.GetSensitivity(), 5);
  EXPECT_EQ(m_service.GetPointer(), Vec2I(0, 0));
  m_service.SetInvertedY(true);
  EXPECT_EQ(m_service.GetYFactor(), 1);
  m_service.SetInvertedY(false);
  EXPECT_EQ(m_service.GetYFactor(), -1);
}

TEST_F(GameControllerTest, LeftStickPressesWasdOnItsEdges) {
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok());
  Start();
  // A repeated call with the controller already taken still succeeds.
  EXPECT_EQ(GameControllerService::InitDirectInput(), DI_OK);
  // A key goes down when its axis passes 400 and comes up again at 400: 401 presses 27, while -400
  // releases 24. A held key posts nothing more. When both axes change in one pass, the x keys come
  // before the y keys, as in the last step, where 24 goes down before 42 comes up.
  struct Step {
    LONG x, y;
    std::vector<Posted> posted;
  } steps[] = {
      {0, 0, {}},
      {-1000, 0, {{kDown, kKey, 24, 0, 0}}},
      {-1000, 0, {}},
      {-401, 0, {}},
      {-400, 0, {{kUp, kKey, 24, 0, 0}}},
      {400, 0, {}},
      {401, 0, {{kDown, kKey, 27, 0, 0}}},
      {1000, -401, {{kDown, kKey, 46, 0, 0}}},
      {0, 1000, {{kUp, kKey, 27, 0, 0}, {kUp, kKey, 46, 0, 0}, {kDown, kKey, 42, 0, 0}}},
      {-1000, 400, {{kDown, kKey, 24, 0, 0}, {kUp, kKey, 42, 0, 0}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.x << ", " << step.y);
    // Both axes are set before the single Update, so a diagonal step is seen as one change.
    Axis(pad, SDL_CONTROLLER_AXIS_LEFTX, &DIJOYSTATE2::lX, step.x);
    Axis(pad, SDL_CONTROLLER_AXIS_LEFTY, &DIJOYSTATE2::lY, step.y);
    EXPECT_EQ(Update(), step.posted);
  }
}

TEST_F(GameControllerTest, ButtonsPressTheirKeys) {
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok());
  Start();
  struct Case {
    SDL_GameControllerButton button;
    int32_t key;  // 0: not mapped
  } cases[] = {{SDL_CONTROLLER_BUTTON_A, 3},  {SDL_CONTROLLER_BUTTON_B, 25},
               {SDL_CONTROLLER_BUTTON_X, 47}, {SDL_CONTROLLER_BUTTON_Y, 40},
               {SDL_CONTROLLER_BUTTON_START, 8}, {SDL_CONTROLLER_BUTTON_BACK, 0},
               {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    pad.Button(c.button, true);
    // Each button is pressed, held for a pass and released within its own turn, so no case starts
    // with a key still down.
    const std::vector<Posted> down = Update();
    EXPECT_TRUE(Update().empty());  // held
    pad.Button(c.button, false);
    const std::vector<Posted> up = Update();
    if (c.key) {
      EXPECT_EQ(down, (std::vector<Posted>{{kDown, kKey, c.key, 0, 0}}));
      EXPECT_EQ(up, (std::vector<Posted>{{kUp, kKey, c.key, 0, 0}}));
    } else {
      EXPECT_TRUE(down.empty());
      EXPECT_TRUE(up.empty());
    }
  }
}

TEST_F(GameControllerTest, RightStickStepsThePointerFromTheCentre) {
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok());
  Start();
  // The first move starts from (0, 0); every later one from the centre (400, 300).
  Axis(pad, SDL_CONTROLLER_AXIS_RIGHTY, &DIJOYSTATE2::lRy, 1000);
  EXPECT_EQ(Update(), (std::vector<Posted>{{kMove, kMouse, 1, 0, 20}}));
  // The pointer is back at the centre after a pass, so a stick held over gives the same position
  // again instead of adding up.
  EXPECT_EQ(m_service.GetPointer(), Vec2I(400, 300));

  // The dead zone includes 150, and 151 is the first value to move. Positions are cut to whole
  // numbers, hence the uneven results: 300 + 20.6 gives 320, but 300 - 20.6 gives 279. Inversion
  // flips y alone. With both axes deflected, y and x are posted as separate moves, each from the
  // centre: (400, 320), then (420, 300).
  struct Case {
    int32_t sensitivity;
    bool inverted;
    LONG rx, ry;
    std::vector<Posted> posted;
  } cases[] = {
      {5, false, 0, 1000, {{kMove, kMouse, 1, 400, 320}}},
      {5, true, 0, 1000, {{kMove, kMouse, 1, 400, 279}}},  // 300 - 20.6
      {5, false, 0, -1000, {{kMove, kMouse, 1, 400, 279}}},
      {5, false, 0, 150, {}},
      {5, false, 0, -150, {}},
      {5, false, 0, 151, {{kMove, kMouse, 1, 400, 301}}},
      {10, false, 0, 1000, {{kMove, kMouse, 1, 400, 356}}},
      {0, false, 0, 1000, {{kMove, kMouse, 1, 400, 312}}},
      {5, false, 1000, 0, {{kMove, kMouse, 1, 420, 300}}},
      {5, true, -1000, 0, {{kMove, kMouse, 1, 379, 300}}},
      {5, false, 1000, 1000, {{kMove, kMouse, 1, 400, 320}, {kMove, kMouse, 1, 420, 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sensitivity << " " << c.inverted << " " << c.rx << " " << c.ry);
    m_service.SetSensitivity(c.sensitivity);
    m_service.SetInvertedY(c.inverted);
    // Setting both axes each time clears the deflection left by the case before.
    Axis(pad, SDL_CONTROLLER_AXIS_RIGHTX, &DIJOYSTATE2::lRx, c.rx);
    Axis(pad, SDL_CONTROLLER_AXIS_RIGHTY, &DIJOYSTATE2::lRy, c.ry);
    EXPECT_EQ(Update(), c.posted);
  }
}

TEST_F(GameControllerTest, ASensitivityThatZeroesTheDivisorMovesNothing) {
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok());
  Start();
  Axis(pad, SDL_CONTROLLER_AXIS_RIGHTY, &DIJOYSTATE2::lRy, 1000);
  Update();  // pointer at the centre
  // 30: f = -120, so at |v| = 650 the divisor is exactly 0.
  m_service.SetSensitivity(30);
  Axis(pad, SDL_CONTROLLER_AXIS_RIGHTY, &DIJOYSTATE2::lRy, 650);
  // The divisor depends on the size of the deflection and not its sign, so -650 on x meets the
  // zero too, and one pass covers both axes.
  Axis(pad, SDL_CONTROLLER_AXIS_RIGHTX, &DIJOYSTATE2::lRx, -650);
  EXPECT_TRUE(Update().empty());
  EXPECT_EQ(m_service.GetPointer(), Vec2I(400, 300));
  // Past the zero the divisor turns negative and the pointer moves the other way.
  Axis(pad, SDL_CONTROLLER_AXIS_RIGHTX, &DIJOYSTATE2::lRx, 0);
  Axis(pad, SDL_CONTROLLER_AXIS_RIGHTY, &DIJOYSTATE2::lRy, 1000);
  // The same deflection at sensitivity 5 gives 320; here it lands below 300 instead.
  EXPECT_EQ(Update(), (std::vector<Posted>{{kMove, kMouse, 1, 400, 290}}));
}

TEST_F(GameControllerTest, TriggersHoldTheirStateAtTheThreshold) {
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok());
  Start();
  // Unlike the stick keys, exactly 100 keeps whatever state the button is in: after 101 it stays
  // down, after 99 it stays up. Pressing takes 101 and releasing takes 99, on either side of zero.
  // The last step swings from one trigger to the other in a single pass, and the press of 1 is
  // posted before the release of 2.
  struct Step {
    LONG z;
    std::vector<Posted> posted;
  } steps[] = {
      {100, {}},
      {101, {{kDown, kMouse, 1, 0, 0}}},
      {100, {}},
      {1000, {}},
      {99, {{kUp, kMouse, 1, 0, 0}}},
      {100, {}},
      {-100, {}},
      {-101, {{kDown, kMouse, 2, 0, 0}}},
      {-100, {}},
      {-99, {{kUp, kMouse, 2, 0, 0}}},
      {-1000, {{kDown, kMouse, 2, 0, 0}}},
      {1000, {{kDown, kMouse, 1, 0, 0}, {kUp, kMouse, 2, 0, 0}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.z);
    Z(pad, step.z);
    EXPECT_EQ(Update(), step.posted);
  }
}

TEST_F(GameControllerTest, SecondControllerIsPolledButNeverMapped) {
  VirtualPad first, second;
  ASSERT_TRUE(first.Ok() && second.Ok());
  Start();
  EXPECT_EQ(GameControllerService::GetControllerCount(), 2);
  second.Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  second.Button(SDL_CONTROLLER_BUTTON_A, true);
  DIJOYSTATE2 states[2] = {};
  ASSERT_EQ(m_service.PollDevices(states), DI_OK);
  // The second pad does reach the polled states, in the order the pads were created, so the empty
  // Update below comes from the mapping and not from a lost input.
  EXPECT_EQ(states[1].lX, -1000);
  EXPECT_EQ(states[1].rgbButtons[0], 0x80);
  EXPECT_EQ(states[0].lX, 0);
  EXPECT_TRUE(Update().empty());
  // The same deflection on the first pad does post, which shows that the value used above is one
  // that would press a key.
  first.Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  EXPECT_EQ(Update(), (std::vector<Posted>{{kDown, kKey, 24, 0, 0}}));
}

TEST_F(GameControllerTest, AtMostTwoControllersAreTaken) {
  VirtualPad a, b, c;
  ASSERT_TRUE(a.Ok() && b.Ok() && c.Ok());
  // A third pad is no error; it is simply not counted.
  EXPECT_EQ(GameControllerService::InitDirectInput(), DI_OK);
  EXPECT_EQ(GameControllerService::GetControllerCount(), 2);
}

TEST_F(GameControllerTest, AnUnpluggedControllerStopsTheUpdates) {
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok());
  Start();
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  EXPECT_EQ(Update().size(), 1u);
  pad.Detach();
  DIJOYSTATE2 states[2] = {};
  EXPECT_TRUE(FAILED(m_service.PollDevices(states)));
  // OnUpdate still returns true after the unplugging, but nothing is posted, not even a key-up for
  // the key that was held.
  EXPECT_TRUE(Update().empty());
  EXPECT_TRUE(Update().empty());
}

TEST_F(GameControllerTest, CentreIsHalfTheCanvasAndStaysWithoutOne) {
  VirtualPad pad;
  ASSERT_TRUE(pad.Ok());
  Start();
  m_service.canvas = {641, 479};
  Update();
  // 641 / 2 and 479 / 2, both cut to whole numbers.
  EXPECT_EQ(m_service.GetCentre(), Vec2I(320, 239));
  m_service.hasCanvas = false;
  Update();
  // With no canvas to measure, the last known centre is kept and not reset to (0, 0).
  EXPECT_EQ(m_service.GetCentre(), Vec2I(320, 239));
}

TEST_F(GameControllerTest, ACanvasServiceWithoutTheGameCanvasLeavesTheCentre) {
  m_manager.AddService(std::make_unique<RenderingCanvasService>());
  // The plain class is used here because CanvasController would answer the size query itself and
  // hide the lookup under test.
  GameControllerService plain;
  ASSERT_TRUE(plain.OnInit());
  EXPECT_TRUE(plain.OnUpdate());
  // A canvas service that has no game canvas is an ordinary state: nothing is logged as an error.
  EXPECT_TRUE(LogLines("[ERROR]").empty());
  EXPECT_EQ(plain.GetCentre(), Vec2I(0, 0));
}

TEST_F(GameControllerTest, AMissingCanvasServiceIsAnAssertion) {
  GameControllerService plain;
  ASSERT_TRUE(plain.OnInit());
  // The canvas is looked up even though no pad is attached, and the failed assertion is logged
  // without stopping the update.
  EXPECT_TRUE(plain.OnUpdate());
  const std::vector<std::string> errors = LogLines("[ERROR]");
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 tests for a prefix, so the text after the comma is free to change.
  EXPECT_EQ(errors[0].rfind("[Assert] pService [GameControllerService.cpp,", 0), 0u) << errors[0];
  EXPECT_EQ(plain.GetCentre(), Vec2I(0, 0));
}

}  // namespace
