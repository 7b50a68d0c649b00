// The level settings dialogs, opened by the frame's commands and answered as a user would.

#include <wx/propgrid/manager.h>

#include "editor/properties/PropGridVariant.h"
#include "editor/dialogs/LevelSettingsDialogs.h"
#include "engine/world/SettingsComponents.h"
#include "tests/editor/EditorTestSupport.h"

namespace EditorTest {
namespace {

// The cast gives null when the level has no component of that kind, or one of another class. The
// cases below dereference the result at once, so the level under test must hold each component
// they name.
template <class Component>
Component* ComponentOf(Level* level, LevelComponent::Type::Enum kind) {
  return dynamic_cast<Component*>(level->GetComponent(kind));
}

// One dialog: the command that opens it, the user's edits, and what the level holds.
struct DialogCase {
  // Also becomes the end of the generated test's name, so it must be unique in the table and made
  // of letters, digits or underscores.
  const char* name;
  int command;
  std::function<void(LevelSettingsDialog&)> edit;
  // Has to be false for the level as it opens and true after the edits: the close box test relies
  // on the first, the Apply test on the second. Choose edit values that differ from the starting
  // ones.
  std::function<bool(Level*)> edited;  // the level shows the edits
  bool repaints;                       // applying posts the scene-changed message
};

// ASSERT_NE leaves only this helper, so a missing row is reported and the case goes on with its
// next edit. ChangePropertyValue runs the grid's validation and change events, as an edit in the
// row would.
void Change(LevelSettingsDialog& dialog, const char* row, const wxVariant& value) {
  ASSERT_NE(dialog.GetGrid()->GetProperty(row), nullptr) << row;
  dialog.GetGrid()->ChangePropertyValue(row, value);
}

wxVariant Vec3(const Vec3F& v) {
  wxVariant variant;
  variant << v;
  return variant;
}

const DialogCase kCases[] = {
    {"LevelSetting", EditorFrame::kLevelSetting,
     [](LevelSettingsDialog& d) {
       // Three of the four dialogs share this title, so the rows edited afterwards are what tells
       // them apart.
       EXPECT_EQ(d.GetTitle(), "Level Setting");
       Change(d, "Script Name", wxVariant("Castle"));
     },
     [](Level* l) { return ComponentOf<LevelSetting>(l, LevelComponent::Type::LevelSetting)->scriptName == "Castle"; },
     false},
    {"Lighting", EditorFrame::kConfigLighting,
     [](LevelSettingsDialog& d) {
       EXPECT_EQ(d.GetTitle(), "Level Setting");
       // One row with the children X, Y and Z.
       EXPECT_EQ(d.GetGrid()->GetProperty("AmbientLight Color")->GetChildCount(), 3u);
       Change(d, "AmbientLight Color", Vec3(Vec3F(0.25f, 0.5f, 0.75f)));
       Change(d, "AmbientLight Dimmer", wxVariant(0.8));
     },
     [](Level* l) {
       auto* c = ComponentOf<LightingConfig>(l, LevelComponent::Type::LightingConfig);
       // The colour parts are exact in binary and can be compared with ==. 0.8 is not, and it goes
       // from double to float, hence the tolerance.
       return c->color.x == 0.25f && c->color.y == 0.5f && c->color.z == 0.75f && std::abs(c->dimmer - 0.8f) < 1e-6f;
     },
     true},
    {"SkyBox", EditorFrame::kSkyBoxConfig,
     [](LevelSettingsDialog& d) {
       EXPECT_EQ(d.GetTitle(), "Level Setting");
       Change(d, "Translation", Vec3(Vec3F(1, 2, 3)));
     },
     [](Level* l) {
       const Vec3F& t = ComponentOf<SkyBox>(l, LevelComponent::Type::SkyBox)->translation;
       return t.x == 1 && t.y == 2 && t.z == 3;
     },
     true},
    {"Ocean", EditorFrame::kConfigOcean,
     [](LevelSettingsDialog& d) {
       EXPECT_EQ(d.GetTitle(), "Ocean Config");
       Change(d, "Enable", wxVariant(true));
       Change(d, "WaveHeight", wxVariant(5.5));
     },
     [](Level* l) {
       auto* o = ComponentOf<OceanComp>(l, LevelComponent::Type::OceanComp);
       return o->Enable && o->WaveHeight == 5.5f;
     },
     true},
};

class SettingsDialogs : public EditorFixture, public testing::WithParamInterface<DialogCase> {};

// Runs the command; the script edits the open dialog and then ends it its own way.
void RunDialog(const DialogCase& c, std::function<void(LevelSettingsDialog&)> end,
               const std::function<void(int)>& command) {
  bool ran = false;
  // Queued before the command runs, because a modal dialog holds the command up until it ends.
  ScheduleInModalLoop([&] {
    auto* dialog = FindModal<LevelSettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    ran = true;
    c.edit(*dialog);
    end(*dialog);
  });
  command(c.command);
  // Also fails when the open dialog is of another class: the lambda then returns before it sets
  // the flag.
  EXPECT_TRUE(ran) << "no dialog opened";
}

TEST_P(SettingsDialogs, ApplyWritesTheComponentAndTheViewsRepaint) {
  OpenFrame();
  const DialogCase& c = GetParam();
  const uint32_t drawn = ViewportOf(RenderingWindow::kBottomRight)->drawCount;
  PostSpy spy({MessageType::SceneUpdateNotify});
  // "Apply" is 34 in the lighting dialog and 31 in the others.
  const int apply =
      c.command == EditorFrame::kConfigLighting ? int(LightingConfigDlg::kApplyId) : int(LevelSettingDlg::kApplyId);
  RunDialog(c, [apply](LevelSettingsDialog& d) { Click(d, apply); }, [&](int id) { Command(id); });
  // Read before the pass: the values must be in the component as soon as the command returns.
  EXPECT_TRUE(c.edited(Current()));
  // Gives late messages a chance to appear, so the zero expected for LevelSetting is not merely
  // read too early.
  Pass();
  EXPECT_EQ(spy.Count(MessageType::SceneUpdateNotify), c.repaints ? 1 : 0);
  if (c.repaints) {
    EXPECT_TRUE(PumpUntil([&] {
      Pass();
      return ViewportOf(RenderingWindow::kBottomRight)->drawCount > drawn;
    }));
  }
}

TEST_P(SettingsDialogs, TheCloseBoxChangesNothing) {
  OpenFrame();
  const DialogCase& c = GetParam();
  PostSpy spy({MessageType::SceneUpdateNotify});
  RunDialog(c, [](LevelSettingsDialog& d) { d.Close(); }, [&](int id) { Command(id); });
  EXPECT_FALSE(c.edited(Current()));
  Pass();
  EXPECT_EQ(spy.Count(MessageType::SceneUpdateNotify), 0);
}

INSTANTIATE_TEST_SUITE_P(Each, SettingsDialogs, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace EditorTest
