// A level designer and two players, end to end: the real game and the real server on
// the test display, watched through their logs, their windows and a probe appended to
// the level scripts that writes where the named entities are.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/skarn/SkarnTestSupport.h"
#include "tests/server/ServerHarness.h"

using namespace SkarnTest;

namespace {

namespace fs = std::filesystem;

struct Vec {
  float x = 0, y = 0, z = 0;
  float time = 0;  // the level's clock when the probe wrote it
};

// Appends to a level script a probe that writes, every frame, the position of each
// named entity the level holds, and the level's clock, to probe.txt in the game's folder.
void AddProbe(const fs::path& script, const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += "'" + name + "', ";
  TestSupport::WriteFile(script, TestSupport::ReadFile(script) +
                                     "\nlocal probeShipped = OnLevelUpdate\n"
                                     "function OnLevelUpdate(totalTime, frameTime, level)\n"
                                     "  probeShipped(totalTime, frameTime, level)\n"
                                     "  local f = io.open('probe.txt', 'a')\n"
                                     "  for _, name in ipairs({" + list + "}) do\n"
                                     "    local found, e = lcLevel.find_entity(name, level)\n"
                                     "    if found then\n"
                                     "      local ok, p = lcEntity.get_position(e)\n"
                                     "      if ok then\n"
                                     "        f:write(name, ' ', p[1], ' ', p[2], ' ', p[3], ' ', totalTime, '\\n')\n"
                                     "      end\n"
                                     "    end\n"
                                     "  end\n"
                                     "  f:close()\n"
                                     "end\n");
}

// Every position the probe wrote for that entity, oldest first.
std::vector<Vec> Track(const fs::path& probe, const std::string& name) {
  std::vector<Vec> track;
  if (!fs::exists(probe)) return track;
  std::istringstream in(TestSupport::ReadFile(probe));
  std::string who;
  Vec v;
  while (in >> who >> v.x >> v.y >> v.z >> v.time)
    if (who == name) track.push_back(v);
  return track;
}

// Where the probe last saw the entity (the origin before it wrote anything).
Vec Last(const fs::path& probe, const std::string& name) {
  const std::vector<Vec> track = Track(probe, name);
  return track.empty() ? Vec{} : track.back();
}

float Distance(const Vec& a, const Vec& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Holds a key down in the window until the condition holds (the scripts walk while a
// key is held); false when the deadline passed first.
bool HoldKeyUntil(GameWindowView& window, KeySym symbol, const std::function<bool()>& reached) {
  window.Key(symbol, true);
  const bool done = WaitFor(reached);
  window.Key(symbol, false);
  return done;
}

// A drawn image, not one flat colour: many colours, and the share of pixels that the
// predicate (an expected object's colour) covers.
struct ImageCheck {
  size_t colours = 0;
  double covered = 0;
};
ImageCheck Inspect(const GameWindowView& window, const std::function<bool(const Rgb&)>& object) {
  std::set<int> colours;
  size_t hits = 0, count = 0;
  for (int y = 0; y < window.Height(); y += 4)
    for (int x = 0; x < window.Width(); x += 4) {
      const Rgb c = window.At(x, y);
      colours.insert(c.r << 16 | c.g << 8 | c.b);
      hits += object(c) ? 1 : 0;
      ++count;
    }
  return {colours.size(), count ? double(hits) / double(count) : 0.0};
}

// A window's pixels as the test took them, kept as binary PPM beside the run's files.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const size_t i = 3 * (size_t(y) * size_t(width) + size_t(x));
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Shot Take(const GameWindowView& window) {
  Shot shot{window.Width(), window.Height(), {}};
  shot.rgb.reserve(size_t(shot.width) * size_t(shot.height) * 3);
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const Rgb c = window.At(x, y);
      shot.rgb.insert(shot.rgb.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)});
    }
  return shot;
}

void Save(const Shot& shot, const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(shot.rgb.data()), std::streamsize(shot.rgb.size()));
}

// The shot a previous Save wrote; empty when there is none or it is damaged.
Shot Load(const fs::path& file) {
  Shot shot;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int depth = 0;
  if (!(in >> magic >> shot.width >> shot.height >> depth) || magic != "P6" || depth != 255) return {};
  in.get();
  shot.rgb.resize(size_t(shot.width) * size_t(shot.height) * 3);
  if (!in.read(reinterpret_cast<char*>(shot.rgb.data()), std::streamsize(shot.rgb.size()))) return {};
  return shot;
}

void SaveScreenshot(const GameWindowView& window, const fs::path& file) { Save(Take(window), file); }

struct Box {
  int x0, y0, x1, y1;
};

// The share of pixels of the box that differ by more than a few levels in some
// channel; 1 when the shots' sizes differ.
double ChangedShare(const Shot& a, const Shot& b, Box box) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1.0;
  box = {std::max(box.x0, 0), std::max(box.y0, 0), std::min(box.x1, a.width), std::min(box.y1, a.height)};
  size_t changed = 0, count = 0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      const Rgb p = a.At(x, y), q = b.At(x, y);
      changed += std::abs(p.r - q.r) > 6 || std::abs(p.g - q.g) > 6 || std::abs(p.b - q.b) > 6 ? 1 : 0;
      ++count;
    }
  return count ? double(changed) / double(count) : 1.0;
}
double ChangedShare(const Shot& a, const Shot& b) { return ChangedShare(a, b, {0, 0, a.width, a.height}); }

// Compares the shot with the one the previous run kept under that name (the build tree
// keeps them; a first run only keeps its own), then keeps this one: a change of look
// fails the one run that first shows it, and a drift between runs fails every time.
void CompareWithLastRun(const Shot& shot, const std::string& name, double tolerance) {
  const fs::path previous = fs::path(E2E_LAST_RUN_DIR) / name;
  if (fs::exists(previous)) {
    EXPECT_LT(ChangedShare(Load(previous), shot), tolerance) << name << " looks other than last run";
  }
  fs::create_directories(previous.parent_path());
  Save(shot, previous);
}

// The lit grey of the rocks (the platforms are darker, the sky black).
bool RockStone(const Rgb& c) { return c.r > 55 && std::abs(c.r - c.g) < 14 && std::abs(c.g - c.b) < 14; }

std::string Log(const fs::path& game) { return LogOf(game); }

// The error lines of a log, one a line.
std::string Errors(const std::string& log) {
  std::istringstream in(log);
  std::string line, errors;
  while (std::getline(in, line))
    if (line.find("[ERROR]") != std::string::npos) errors += line + "\n";
  return errors;
}

// The entity has not moved over the last stretch of the level's clock, the sample
// from that stretch's start included: on a slow machine one frame can span the whole
// stretch, and a stretch with no sample of its own says nothing.
bool Resting(const fs::path& probe, const std::string& name, float seconds = 1.0f) {
  const std::vector<Vec> track = Track(probe, name);
  if (track.empty()) return false;
  const Vec& last = track.back();
  for (auto at = track.rbegin(); at != track.rend(); ++at) {
    if (Distance(*at, last) > 0.05f) return false;
    if (last.time - at->time >= seconds) return true;
  }
  return false;
}

// A second later on the level's clock, the entity is where it rested.
bool StillAfterASecond(const fs::path& probe, const std::string& name, const Vec& rest) {
  if (!WaitFor([&] { return Last(probe, name).time > rest.time + 1.0f; })) return false;
  return Distance(Last(probe, name), rest) < 0.1f;
}

// Holding the key walks the entity forward from where it rests, along what it stands
// on. Physics and the clock then move the image, so it is not compared with an earlier
// run: a drawn scene, with the rocks' colour covering some of it.
void WalkForwardAndLook(const fs::path& game, const std::string& title, KeySym key, const std::string& name,
                        const Vec& rest, float ahead, const char* file, size_t colours, double rockShare) {
  const fs::path probe = game / "Exe/probe.txt";
  GameWindowView window;
  ASSERT_TRUE(window.Find(title)) << Log(game);
  // Short steps, each ended once the probe shows the entity moved and followed by its
  // rest: at a few frames a second one frame walks about ten units, and a key held
  // until the target shows runs a few frames past it.
  const auto end = std::chrono::steady_clock::now() + TestSupport::Deadline();
  while (Last(probe, name).z <= rest.z + ahead && std::chrono::steady_clock::now() < end) {
    const float from = Last(probe, name).z;
    ASSERT_TRUE(HoldKeyUntil(window, key, [&] { return Last(probe, name).z > from + 1.0f; }))
        << "the key did not walk " << name << " forward from z " << from;
    ASSERT_TRUE(WaitFor([&] { return Resting(probe, name, 0.3f); })) << name << " did not stop";
  }
  ASSERT_GT(Last(probe, name).z, rest.z + ahead) << name << " did not get " << ahead << " ahead of z " << rest.z;
  EXPECT_NEAR(Last(probe, name).y, rest.y, 2.0f) << "walking left the ground";
  ASSERT_TRUE(window.Capture());
  SaveScreenshot(window, file);
  const ImageCheck image = Inspect(window, RockStone);
  EXPECT_GT(image.colours, colours) << file;
  EXPECT_GT(image.covered, rockShare) << file << ": no rock in sight";
}

class Scenario : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  }
  void DesignALevel();
  void PlayTheDesignedLevel();
  void PlayAlone();
  void PlayTogether();
};

// The designer's session, played by the editor's own commands: a new level, the
// shipped package loaded, the ground, the character with its camera, a rock and the sun
// dropped onto the views, the level script named in the level settings, and the level
// saved under a name of its own.
constexpr const char* kSession = R"(# Dropped in TOP the ground lands on the ground plane; in FRONT and LEFT a drop
# above the ground line lands in the air, at the depth of the origin.
menu NewLevel
choose-file ../Data/Package/Default.apg
package-button LoadPackage
drop TOP Default Ground 0.5 0.5
drop FRONT Default Character 0.45 0.35
drop LEFT Default Rock 0.25 0.3
drop PERSPECTIVE Default Sun 0.5 0.5
dialog-row "Script Name" Designed
menu LevelSetting
choose-file ../Data/Level/Designed.lvl
menu SaveLevelAs
)";

// The level script the designer wrote for it: the arrow keys walk the character, whose
// camera the view rides with.
constexpr const char* kDesignedScript = R"(local KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT = 4, 5, 6, 7
local SPEED = 40
local held = {}
local hero = nil

function OnLevelInit(totalTime, frameTime, level)
  lcBasic.log_info("[Designed] level started")
  local found, entity = lcLevel.find_entity("Character_0", level)
  hero = found and entity or nil
  lcPlayViewport.SetCameraEntityName("Character_0")
end

function OnLevelUpdate(totalTime, frameTime, level)
  if not hero then return end
  local x, z = 0, 0
  if held[KEY_LEFT] then x = x - 1 end
  if held[KEY_RIGHT] then x = x + 1 end
  if held[KEY_DOWN] then z = z - 1 end
  if held[KEY_UP] then z = z + 1 end
  local v = lcEntity.get_velocity(hero)
  lcEntity.set_velocity({x * SPEED, v[2], z * SPEED}, hero)
end

function OnLevelNotify(text, level)
end

function OnInputDeviceDown(device, key, position, level)
  held[key] = true
end

function OnInputDeviceUp(device, key, position, level)
  held[key] = nil
end

function PauseUI_InGame(level)
end
)";

// The four views (left, top, front, perspective in two rows, left of the panes).
constexpr Box kViews[] = {{20, 90, 420, 480}, {460, 90, 860, 480}, {20, 560, 420, 950}, {460, 560, 860, 950}};

// Each view draws its grey ground with the grid's lines over it, once its device is made.
bool ViewsDrawn(GameWindowView& window, const char* title, std::string& missing) {
  if (!window.Find(title) || !window.Capture()) return false;
  missing.clear();
  for (const auto& [x, y] : {std::pair{230, 300}, {670, 300}, {230, 770}, {670, 770}}) {
    size_t ground = 0, lines = 0;
    for (int dy = -60; dy < 60; ++dy)
      for (int dx = -60; dx < 60; ++dx) {
        const Rgb c = window.At(x + dx, y + dy);
        if (c.r != c.g || c.g != c.b) continue;
        if (c.r >= 90 && c.r <= 110) ++ground;
        if (c.r > 140) ++lines;
      }
    if (ground < 5000 || lines < 50)
      missing += std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(ground) + " ground " +
                 std::to_string(lines) + " grid\n";
  }
  return missing.empty();
}

// Runs the editor on the designer's folder until it shows its views; with a session
// file, the editor plays it.
class Editor {
 public:
  explicit Editor(const fs::path& session) {
    if (!session.empty()) setenv("TAMRIN_EDITOR_SCRIPT", fs::absolute(session).c_str(), 1);
    m_skarn = std::make_unique<SkarnProcess>("Designer/Exe");
    unsetenv("TAMRIN_EDITOR_SCRIPT");
  }
  SkarnProcess& Process() { return *m_skarn; }

 private:
  std::unique_ptr<SkarnProcess> m_skarn;
};

// The designer's editor on a fresh folder: first as it opens, on an unnamed level with
// its views drawn; then building and saving a level.
void Scenario::DesignALevel() {
  const fs::path game = "Designer";
  InstallGame(game, "Editor 1\nResolution_Width 1024\nResolution_Height 768");
  TestSupport::WriteFile(game / "Data/Script/Designed.lua", kDesignedScript);
  TestSupport::WriteFile(game / "session.txt", kSession);
  GameWindowView window;
  std::string missing;
  Shot empty;
  {
    Editor editor("");
    ASSERT_TRUE(WaitFor([&] { return window.Find("Unnamed Level"); })) << Log(game);
    ASSERT_TRUE(WaitFor([&] { return LogHas(game, "[EditorService::OnInit] Success"); })) << Log(game);
    EXPECT_TRUE(WaitFor([&] { return ViewsDrawn(window, "Unnamed Level", missing); })) << missing;
    // An empty level's views are the same on every run.
    empty = Take(window);
    Save(empty, "editor.ppm");
    CompareWithLastRun(empty, "editor.ppm", 0.01);
    Stop(editor.Process());
    EXPECT_EQ(Errors(Log(game)), "");
  }
  fs::remove_all(game / "Exe/Log");

  Editor editor(game / "session.txt");
  ASSERT_TRUE(WaitFor([&] { return LogHas(game, "[EditorScript] Done") || !Errors(Log(game)).empty(); })) << Log(game);
  ASSERT_EQ(Errors(Log(game)), "");
  ASSERT_TRUE(fs::exists(game / "Data/Level/Designed.lvl")) << Log(game);
  // Every view shows what was dropped into it (in the perspective view the ground
  // entity covers the grid).
  std::string bare;
  auto objectsDrawn = [&] {
    if (!window.Find("Unnamed") || !window.Capture()) return false;
    const Shot shot = Take(window);
    bare.clear();
    for (const Box& view : kViews)
      if (ChangedShare(empty, shot, view) < 0.004) bare += std::to_string(view.x0) + "," + std::to_string(view.y0) + " ";
    return bare.empty();
  };
  EXPECT_TRUE(WaitFor(objectsDrawn)) << "views without the objects: " << bare;
  // Nothing moves in the editor, so the built level looks the same on every run, once
  // two shots in a row agree.
  Shot designed;
  EXPECT_TRUE(WaitFor([&] {
    if (!window.Capture()) return false;
    Shot shot = Take(window);
    const bool settled = ChangedShare(designed, shot) == 0.0;
    designed = std::move(shot);
    return settled;
  }));
  Save(designed, "designed.ppm");
  CompareWithLastRun(designed, "designed.ppm", 0.01);
  Stop(editor.Process());
  EXPECT_EQ(Errors(Log(game)), "");
}

// The designer plays the saved level: it loads without an error line, its script runs,
// the character falls onto the ground and stays there, the rock too, and the arrow
// keys walk the character.
void Scenario::PlayTheDesignedLevel() {
  const fs::path game = "Designer";
  fs::remove_all(game / "Exe/Log");
  std::string config = TestSupport::ReadFile(game / "Exe/Config.ini");
  config += "\nEditor 0\nInitialLevel ../Data/Level/Designed.lvl\nTitle Designed\n";
  TestSupport::WriteFile(game / "Exe/Config.ini", config);
  AddProbe(game / "Data/Script/Designed.lua", {"Character_0", "Rock_0"});
  const fs::path probe = game / "Exe/probe.txt";
  SkarnProcess skarn("Designer/Exe");
  ASSERT_TRUE(WaitFor([&] { return LogHas(game, "[CreateLevel] ../Data/Level/Designed.lvl"); })) << Log(game);
  ASSERT_TRUE(WaitFor([&] { return LogHas(game, "[Designed] level started"); })) << Log(game);

  // Dropped in the air above the ground (whose top is at 1), each falls and comes to
  // rest on it.
  Vec rest;
  for (const char* name : {"Character_0", "Rock_0"}) {
    ASSERT_TRUE(WaitFor([&] { return Resting(probe, name); })) << name << "\n" << TestSupport::ReadFile(probe);
    const std::vector<Vec> fallen = Track(probe, name);
    EXPECT_LT(fallen.back().y, fallen.front().y - 0.5f) << name << " did not fall";
    EXPECT_GT(fallen.back().y, 1.0f) << name << " fell through the ground";
    EXPECT_LT(fallen.back().y, 12.0f) << name << " hangs above the ground";
    if (std::string(name) == "Character_0") rest = fallen.back();
  }
  ASSERT_TRUE(StillAfterASecond(probe, "Character_0", rest)) << "the character does not stand still";
  // The rock lies ahead: walking up to it brings it into the view.
  WalkForwardAndLook(game, "Designed", XK_Up, "Character_0", rest, 18.0f, "designed-play.ppm", 10, 0.05);
  Stop(skarn);
  EXPECT_EQ(Errors(Log(game)), "");
}

// One player on the level with a physical character: the level loads without an error
// line, its script runs, the character falls onto the platform and stays there, and
// the walking keys move it.
void Scenario::PlayAlone() {
  const fs::path game = "Alone";
  InstallGame(game, "Editor 0\nInitialLevel ../Data/Level/Multi.lvl\nTitle Alone");
  AddProbe(game / "Data/Script/Multi.lua", {"MainChar"});
  const fs::path probe = game / "Exe/probe.txt";
  SkarnProcess skarn("Alone/Exe");
  ASSERT_TRUE(WaitFor([&] { return LogHas(game, "[CreateLevel] ../Data/Level/Multi.lvl"); })) << Log(game);

  // Placed above the platform, it falls and comes to rest lower than where it was placed.
  ASSERT_TRUE(WaitFor([&] { return Resting(probe, "MainChar"); })) << TestSupport::ReadFile(probe);
  const std::vector<Vec> fallen = Track(probe, "MainChar");
  const Vec rest = fallen.back();
  EXPECT_NEAR(fallen.front().x, -75.0f, 0.5f);
  EXPECT_LT(rest.y, fallen.front().y - 0.5f) << "the character did not fall";
  EXPECT_GT(rest.y, 40.0f) << "the character fell through the platform";
  // Still resting a while later: it stands on the platform, it does not sink.
  EXPECT_TRUE(StillAfterASecond(probe, "MainChar", rest));
  // Well short of the end of the shared level's platform 35 ahead: the last step may
  // still run a few frames on.
  WalkForwardAndLook(game, "Alone", XK_w, "MainChar", rest, 12.0f, "alone.ppm", 50, 0.01);

  Stop(skarn);
  EXPECT_EQ(Errors(Log(game)), "");
}

// Two players through the real server in a network namespace of the test's own.
void Scenario::PlayTogether() {
  if (!ServerTest::EnterFreshNetworkNamespace()) GTEST_SKIP() << "needs root for a network namespace";
  ServerTest::ServerProcess server;
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.waitForOutput("# Zemtal Game Server Running... #\n", int(TestSupport::Deadline().count())))
      << server.output();
  InstallTwoPlayers();
  AddProbe("A/Data/Script/Multi.lua", {"MainChar", "user1", "MovableRock_0", "MovableRock_1", "MovableRock_2"});
  AddProbe("B/Data/Script/Multi.lua", {"MainChar", "user0", "MovableRock_0", "MovableRock_1", "MovableRock_2"});
  Player a("A"), b("B");
  ASSERT_EQ(StartTwoPlayers(a, b), "");
  GameWindowView &windowA = a.window, &windowB = b.window;

  // Each player walks; the other game's copy of that character follows.
  auto walkAndWatch = [&](GameWindowView& walker, const fs::path& watcher, const std::string& avatar) {
    auto seen = [&] { return Track(watcher / "Exe/probe.txt", avatar); };
    ASSERT_TRUE(WaitFor([&] { return !seen().empty(); })) << avatar;
    const Vec before = seen().back();
    EXPECT_TRUE(HoldKeyUntil(walker, XK_w, [&] { return seen().back().z > before.z + 5.0f; }))
        << watcher << " did not see " << avatar << " walk from z " << before.z;
  };
  ASSERT_TRUE(windowA.Find("PlayerA") && windowB.Find("PlayerB"));
  walkAndWatch(windowA, "B", "user0");
  walkAndWatch(windowB, "A", "user1");

  // The player who does not host (B, who came later) walks sideways until the centre of
  // its view meets a rock, grabs it with the left button and, holding it, walks on:
  // the rock goes with the view, in the host's game, which simulates it, and in B's.
  const fs::path probeA = "A/Exe/probe.txt", probeB = "B/Exe/probe.txt";
  const std::string rock = "MovableRock_2";
  ASSERT_FALSE(Track(probeB, rock).empty()) << TestSupport::ReadFile(probeB);
  auto aim = [&] { return Last(probeB, rock).x - Last(probeB, "MainChar").x; };
  // The view's centre line, at the eye half a unit below the rock's centre, meets the
  // rock (radius 8) well within 4 of its centre. A frame walks 40 times its length, so
  // on a slow machine a walk overshoots by a few frames: far off, B walks until near or
  // past; near, it steps one frame at a time (pressed just after one frame of the probe,
  // released just after the next), each step followed by reading where it stands.
  constexpr float kInReach = 4.0f;
  auto inReach = [&] { return std::abs(aim()) < kInReach; };
  auto frames = [&] { return Track(probeB, "MainChar").size(); };
  auto afterAFrame = [&] {
    const size_t at = frames();
    WaitFor([&] { return frames() > at; }, std::chrono::milliseconds(2));
  };
  const auto end = std::chrono::steady_clock::now() + TestSupport::Deadline();
  while (!inReach() && std::chrono::steady_clock::now() < end) {
    const bool left = aim() < 0;
    const KeySym key = left ? XK_a : XK_d;
    if (std::abs(aim()) > 3.0f * kInReach) {
      HoldKeyUntil(windowB, key, [&] { return std::abs(aim()) < 2.0f * kInReach || (aim() < 0) != left; });
    } else {
      afterAFrame();
      windowB.Key(key, true);
      afterAFrame();
      windowB.Key(key, false);
    }
    WaitFor([&] { return Resting(probeB, "MainChar", 0.3f); });
  }
  ASSERT_TRUE(inReach()) << "B could not face the rock: " << aim();
  const Vec rockBefore = Last(probeA, rock);
  windowB.Button(1, true);
  ASSERT_TRUE(WaitFor([&] { return LogHas("B", " holds " + rock); })) << "the click grabbed nothing\n" << Log("B");
  // Walking to the left carries the rock along.
  auto carried = [&](const fs::path& probe) { return Last(probe, rock).x < rockBefore.x - 10.0f; };
  EXPECT_TRUE(HoldKeyUntil(windowB, XK_a, [&] { return carried(probeA); }))
      << "the host's rock stayed at x " << rockBefore.x << ": " << Last(probeA, rock).x;
  EXPECT_TRUE(WaitFor([&] { return carried(probeB); }))
      << "the holder's rock stayed at x " << rockBefore.x << ": " << Last(probeB, rock).x;
  windowB.Button(1, false);
  EXPECT_TRUE(WaitFor([&] { return LogHas("B", rock + " released"); })) << Log("B");

  // The windows lie on each other and X has no pixels for a covered part: each is
  // looked at while it is on top, B (the later) first, A once B has quit.
  auto look = [](GameWindowView& window, const char* file) {
    ASSERT_TRUE(window.Capture());
    SaveScreenshot(window, file);
    const ImageCheck image = Inspect(window, RockStone);
    EXPECT_GT(image.colours, 50u) << file;
    EXPECT_GT(image.covered, 0.01) << file << ": no rock in sight";
  };
  look(windowB, "playerB.ppm");
  Stop(*b.game);
  look(windowA, "playerA.ppm");
  Stop(*a.game);
  EXPECT_EQ(Errors(Log("A")), "");
  EXPECT_EQ(Errors(Log("B")), "");
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitExit(int(TestSupport::Deadline().count())), 0) << server.output();
}

TEST_F(Scenario, ALevelPlayedAloneAndByTwoPlayers) {
  {
    SCOPED_TRACE("designing");
    DesignALevel();
  }
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("playing the designed level");
    PlayTheDesignedLevel();
  }
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("playing alone");
    PlayAlone();
  }
  if (HasFatalFailure()) return;
  SCOPED_TRACE("playing together");
  PlayTogether();
}

}  // namespace
