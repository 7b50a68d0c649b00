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
};

// Appends to a level script a probe that writes, every few frames, the position of
// each named entity the level holds to probe.txt in the game's folder.
void AddProbe(const fs::path& script, const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += "'" + name + "', ";
  TestSupport::WriteFile(script, TestSupport::ReadFile(script) +
                                     "\nlocal probeShipped = OnLevelUpdate\n"
                                     "local probeFrame = 0\n"
                                     "function OnLevelUpdate(totalTime, frameTime, level)\n"
                                     "  probeShipped(totalTime, frameTime, level)\n"
                                     "  probeFrame = probeFrame + 1\n"
                                     "  if probeFrame % 5 ~= 0 then return end\n"
                                     "  local f = io.open('probe.txt', 'a')\n"
                                     "  for _, name in ipairs({" + list + "}) do\n"
                                     "    local found, e = lcLevel.find_entity(name, level)\n"
                                     "    if found then\n"
                                     "      local ok, p = lcEntity.get_position(e)\n"
                                     "      if ok then f:write(name, ' ', p[1], ' ', p[2], ' ', p[3], '\\n') end\n"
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
  while (in >> who >> v.x >> v.y >> v.z)
    if (who == name) track.push_back(v);
  return track;
}

float Distance(const Vec& a, const Vec& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Holds a key down in the focused window for a while (the scripts walk while a key is
// held, so a press and release within one frame would move nothing).
void HoldKey(GameWindowView& window, KeySym symbol, std::chrono::milliseconds time) {
  window.Press(XK_Shift_L);  // gives the window the keyboard
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const KeyCode code = XKeysymToKeycode(display, symbol);
  XTestFakeKeyEvent(display, code, True, 0);
  XSync(display, False);
  std::this_thread::sleep_for(time);
  XTestFakeKeyEvent(display, code, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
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

// Writes the window as a binary PPM beside the run's files, for whoever reads a failure.
void SaveScreenshot(const GameWindowView& window, const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << window.Width() << " " << window.Height() << "\n255\n";
  for (int y = 0; y < window.Height(); ++y)
    for (int x = 0; x < window.Width(); ++x) {
      const Rgb c = window.At(x, y);
      out.put(char(c.r)).put(char(c.g)).put(char(c.b));
    }
}

// The lit grey of the rocks (the platforms are darker, the sky black).
// The share of pixels of two screenshots (binary PPM) that differ by more than a few
// levels in some channel; 1 when their sizes differ.
double ChangedShare(const fs::path& a, const fs::path& b) {
  const std::string x = TestSupport::ReadFile(a), y = TestSupport::ReadFile(b);
  if (x.size() != y.size() || x.size() < 16) return 1.0;
  size_t changed = 0;
  for (size_t i = 0; i + 2 < x.size(); i += 3)
    for (size_t k = 0; k < 3; ++k)
      if (std::abs(int(uint8_t(x[i + k])) - int(uint8_t(y[i + k]))) > 6) {
        ++changed;
        break;
      }
  return double(changed) / double(x.size() / 3);
}

bool RockStone(const Rgb& c) { return c.r > 55 && std::abs(c.r - c.g) < 14 && std::abs(c.g - c.b) < 14; }

std::string Log(const fs::path& game) { return ReadLogIn(game / "Exe"); }
bool LogHas(const fs::path& game, const std::string& needle) { return Log(game).find(needle) != std::string::npos; }

// The error lines of a log, one a line.
std::string Errors(const std::string& log) {
  std::istringstream in(log);
  std::string line, errors;
  while (std::getline(in, line))
    if (line.find("[ERROR]") != std::string::npos) errors += line + "\n";
  return errors;
}

void Stop(SkarnProcess& skarn) {
  skarn.Signal(SIGTERM);
  const int status = skarn.WaitExit(std::chrono::seconds(30));
  ASSERT_NE(status, -1) << "Skarn did not exit";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A copy of the shipped game in its own folder with the given configuration lines.
void InstallGame(const fs::path& folder, const std::string& config) {
  fs::create_directories(folder);
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  InstallShippedGame();
  TestSupport::WriteFile("Exe/Config.ini", TestSupport::ReadFile("Exe/Config.ini") + "\n" + config + "\n");
  fs::current_path(home);
}

class Scenario : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  }
  void DesignALevel();
  void PlayAlone();
  void PlayTogether();
};

// The designer's editor on a fresh folder: it opens on an unnamed level with its views
// drawn. (Building a level in it from outside the process is not driven yet.)
void Scenario::DesignALevel() {
  const fs::path game = "Designer";
  InstallGame(game, "Editor 1\nResolution_Width 1024\nResolution_Height 768");
  SkarnProcess skarn("Designer/Exe");
  GameWindowView window;
  ASSERT_TRUE(WaitFor([&] { return window.Find("Unnamed Level"); }, std::chrono::seconds(60))) << Log(game);
  ASSERT_TRUE(WaitFor([&] { return LogHas(game, "[EditorService::OnInit] Success"); }, std::chrono::seconds(30)))
      << Log(game);
  // The four views (left, top, front, perspective in two rows, left of the panes)
  // each draw their grey ground with the grid's lines over it, once their devices
  // are made.
  std::string missing;
  auto viewsDrawn = [&] {
    if (!window.Find("Unnamed Level") || !window.Capture()) return false;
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
  };
  EXPECT_TRUE(WaitFor(viewsDrawn, std::chrono::seconds(30))) << missing;
  SaveScreenshot(window, "editor.ppm");
  // An empty level's views are the same on every run: the image is compared with the
  // previous run's, which the build tree keeps (the first run only keeps its own).
  const fs::path previous = fs::path(E2E_LAST_RUN_DIR) / "editor.ppm";
  if (fs::exists(previous)) {
    EXPECT_LT(ChangedShare(previous, "editor.ppm"), 0.01) << "the editor looks other than last run";
  }
  if (!HasFailure()) {
    fs::create_directories(previous.parent_path());
    fs::copy_file("editor.ppm", previous, fs::copy_options::overwrite_existing);
  }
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
  ASSERT_TRUE(WaitFor([&] { return LogHas(game, "[CreateLevel] ../Data/Level/Multi.lvl"); }, std::chrono::seconds(90)))
      << Log(game);

  // Placed above the platform, it falls and comes to rest: the last second of the
  // probe holds still, and lower than where it was placed.
  auto resting = [&] {
    const std::vector<Vec> track = Track(probe, "MainChar");
    if (track.size() < 12) return false;
    const Vec& last = track.back();
    for (size_t i = track.size() - 8; i < track.size(); ++i)
      if (Distance(track[i], last) > 0.05f) return false;
    return true;
  };
  ASSERT_TRUE(WaitFor(resting, std::chrono::seconds(60))) << TestSupport::ReadFile(probe);
  const std::vector<Vec> fallen = Track(probe, "MainChar");
  const Vec rest = fallen.back();
  EXPECT_NEAR(fallen.front().x, -75.0f, 0.5f);
  EXPECT_LT(rest.y, fallen.front().y - 0.5f) << "the character did not fall";
  EXPECT_GT(rest.y, 40.0f) << "the character fell through the platform";
  // Still resting a while later: it stands on the platform, it does not sink.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(Distance(Track(probe, "MainChar").back(), rest), 0.1f);

  GameWindowView window;
  ASSERT_TRUE(window.Find("Alone")) << Log(game);
  HoldKey(window, XK_w, std::chrono::milliseconds(800));
  ASSERT_TRUE(WaitFor([&] { return Track(probe, "MainChar").back().z > rest.z + 5.0f; }, std::chrono::seconds(20)))
      << "W did not walk the character forward from z " << rest.z;
  EXPECT_NEAR(Track(probe, "MainChar").back().y, rest.y, 2.0f) << "walking left the platform";

  // The image moves with physics and the clock, so no comparison with an earlier run:
  // a drawn scene with the platforms' colour in it.
  ASSERT_TRUE(window.Capture());
  SaveScreenshot(window, "alone.ppm");
  const ImageCheck image = Inspect(window, RockStone);
  EXPECT_GT(image.colours, 50u);
  EXPECT_GT(image.covered, 0.01) << "no rock in sight";

  Stop(skarn);
  EXPECT_EQ(Errors(Log(game)), "");
}

// Two players through the real server in a network namespace of the test's own.
void Scenario::PlayTogether() {
  if (!ServerTest::EnterFreshNetworkNamespace()) GTEST_SKIP() << "needs root for a network namespace";
  ServerTest::ServerProcess server;
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.waitRunning()) << server.output();
  for (const char* player : {"A", "B"}) {
    InstallGame(player, std::string("Title Player") + player + "\nResolution_Width 640\nResolution_Height 360");
    // The lobby in place of the main menu, so that the game connects as it opens.
    fs::copy_file(fs::path(player) / "Data/UI/Multiplayer.html", fs::path(player) / "Data/UI/MainMenu.html",
                  fs::copy_options::overwrite_existing);
  }
  AddProbe("A/Data/Script/Multi.lua", {"MainChar", "user1"});
  AddProbe("B/Data/Script/Multi.lua", {"MainChar", "user0"});

  const std::string connected = "[TCPCientSession::OnIoConnected] Successfully connected to the server!";
  SkarnProcess a("A/Exe");
  ASSERT_TRUE(WaitFor([&] { return LogHas("A", connected); }, std::chrono::seconds(90))) << Log("A");
  SkarnProcess b("B/Exe");
  ASSERT_TRUE(WaitFor([&] { return LogHas("B", connected); }, std::chrono::seconds(90))) << Log("B");

  GameWindowView windowA, windowB;
  auto setUp = [&](const char* player, GameWindowView& window, const char* title) {
    return WaitFor(
        [&] {
          if (LogHas(player, "[NetworkService::SetUpMultiplayerLevel]")) return true;
          if (window.Find(title)) window.Press(XK_a);
          return false;
        },
        std::chrono::seconds(60));
  };
  ASSERT_TRUE(setUp("A", windowA, "PlayerA")) << Log("A");
  ASSERT_TRUE(setUp("B", windowB, "PlayerB")) << Log("B");
  ASSERT_TRUE(WaitFor([&] { return LogHas("A", "[NetworkService] First state of user1"); }, std::chrono::seconds(30)))
      << Log("A");
  ASSERT_TRUE(WaitFor([&] { return LogHas("B", "[NetworkService] First state of user0"); }, std::chrono::seconds(30)))
      << Log("B");

  // Each player walks; the other game's copy of that character follows.
  auto walkAndWatch = [&](GameWindowView& walker, const fs::path& watcher, const std::string& avatar) {
    auto seen = [&] { return Track(watcher / "Exe/probe.txt", avatar); };
    ASSERT_TRUE(WaitFor([&] { return !seen().empty(); }, std::chrono::seconds(20))) << avatar;
    const Vec before = seen().back();
    HoldKey(walker, XK_w, std::chrono::milliseconds(800));
    EXPECT_TRUE(WaitFor([&] { return seen().back().z > before.z + 5.0f; }, std::chrono::seconds(20)))
        << watcher << " did not see " << avatar << " walk from z " << before.z;
  };
  ASSERT_TRUE(windowA.Find("PlayerA") && windowB.Find("PlayerB"));
  walkAndWatch(windowA, "B", "user0");
  walkAndWatch(windowB, "A", "user1");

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
  Stop(b);
  look(windowA, "playerA.ppm");
  Stop(a);
  EXPECT_EQ(Errors(Log("A")), "");
  EXPECT_EQ(Errors(Log("B")), "");
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitExit(10000), 0) << server.output();
}

TEST_F(Scenario, ALevelPlayedAloneAndByTwoPlayers) {
  {
    SCOPED_TRACE("designing");
    DesignALevel();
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
