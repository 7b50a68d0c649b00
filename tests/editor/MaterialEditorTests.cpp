/*
 * Checks the material editor from opening to closing: its parameter and shader rows, its live
 * preview, saving and quitting. An edit passes from a grid row to a working copy in the Temporary
 * package and reaches the edited asset when it is saved. Tests read values from either side to
 * tell the two apart, and read window pixels to see what the preview draws. Rebuilding the rows
 * after a shader change, closing and drawing all happen later in the event loop, so tests pump
 * events until the result shows. Tests that compile effects show the window first, because the
 * preview creates the device.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include <wx/propgrid/advprops.h>
#include <wx/propgrid/manager.h>
#include <wx/weakref.h>

#include "editor/properties/PropGridVariant.h"
#include "editor/assets/AssetListCtrl.h"
#include "editor/assets/AssetManagerWindow.h"
#include "editor/assets/MaterialEditor.h"
#include "editor/properties/AssetProperty.h"
#include "editor/views/ToolRenderingCanvas.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/render/ShaderCode.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace EditorTest {
namespace {

namespace fs = std::filesystem;
using Binding = MaterialParam::Binding;

// Components left out of value become zero: {0.5f} gives 0.5, 0, 0, 0.
MaterialParam Param(const std::string& name, uint32_t binding, std::array<float, 4> value = {}) {
  MaterialParam param;
  param.name = name;
  param.binding = binding;
  param.value = value;
  return param;
}

// Returns the first match in group 0, so with duplicate names the later ones have to be read by
// index. A missing name records a failure and returns zeros, and the test goes on.
std::array<float, 4> ValueOf(const Material& material, const std::string& name) {
  for (const MaterialParam& param : material.params.groups[0])
    if (param.name == name) return param.value;
  ADD_FAILURE() << "no parameter " << name;
  return {};
}

// Holds one editor at a time and adds an effect with a colour parameter, so tests can switch
// between it and Default.fx.
class MaterialEditorTest : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Comes after the base SetUp(), since it needs the data folder and the current renderer.
    WriteTintEffect();
  }

  void TearDown() override {
    // Null when the test has already closed the editor. Destroy() postpones the deletion, so the
    // event loop gets a turn before the base fixture takes down what the editor uses.
    if (editor) {
      editor->Destroy();
      if (wxTheApp) wxTheApp->Yield(true);
    }
    EditorFixture::TearDown();
  }

  // The shipped effect with its diffuse colour taken from a colour parameter "Tint",
  // loaded as the renderer loads every effect of its folder at start-up.
  void WriteTintEffect() {
    const fs::path folder = TestSupport::WorkDir().parent_path() / "Data/Shader/DX11";
    std::string source = TestSupport::ReadFile(folder / "Default.fx");
    // Fails when the text to replace isn't in Default.fx, so a change to that file is noticed
    // here. The ASSERT leaves the lambda alone, not the function around it.
    auto replace = [&](const std::string& from, const std::string& to) {
      const size_t at = source.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      source.replace(at, from.size(), to);
    };
    // The Color semantic is what makes the parameter a colour and gives it a colour row; a plain
    // float vector gets a vector row.
    replace("float4 Diffuse = float4(1, 1, 1, 1);", "float3 Tint : Color = {1, 1, 1};");
    // Tint has three components, so the alpha that Diffuse used to supply is now written out as
    // 1.0.
    replace("vec4 colour = Diffuse * vColor;", "vec4 colour = vec4(Tint, 1.0) * vColor;");
    TestSupport::WriteFile(folder / "Tint.fx", source);
    ASSERT_NE(Renderer::GetCurrent()->GetShaderCodeManager().CreateShaderCode("Tint.fx"), nullptr);
  }

  // The parameters are taken as given and needn't match the shader, nor does the shader have to
  // exist. Several tests rely on that.
  AssetMaterial* AddMaterial(const std::string& name, const std::string& shader, std::vector<MaterialParam> params,
                             uint32_t flags = 0) {
    AssetMaterial* asset = AssetMaterial::CreateNew(name);
    Material* material = asset->GetMaterial();
    material->shaderCodePath = shader;
    material->flags = flags;
    for (const MaterialParam& param : params) material->params.groups[0].push_back(param);
    package->AddAsset(asset);
    return asset;
  }

  void Open(AssetMaterial* asset) {
    editor = MaterialEditor::Create(asset, nullptr);
    ASSERT_NE(editor.get(), nullptr);
  }

  // For tests that need pixels or a compile. It returns once the canvas has a native window and
  // has drawn.
  void OpenShown(AssetMaterial* asset) {
    Open(asset);
    // A fatal failure in Open() returns here as usual, and editor would be null below.
    ASSERT_FALSE(HasFatalFailure());
    editor->Show(true);
    ASSERT_TRUE(PumpUntil([&] { return Canvas()->GetXWindow() != 0; }));
    ASSERT_TRUE(DrawPreview());
  }

  ToolRenderingCanvas* Canvas() const { return editor->GetRenderingCanvas(); }

  // One more frame of the preview, as a repaint request brings it.
  bool DrawPreview() {
    ToolViewport* viewport = Canvas()->GetToolViewport();
    const uint32_t before = viewport->drawCount;
    return PumpUntil([&] {
      Pass();
      Canvas()->Refresh(false);
      // Waits for the second draw after the call. With drawCount at 4 it returns at 6, so at least
      // one of the frames was begun after the call.
      return viewport->drawCount > before + 1;
    });
  }

  // Draws preview frames until its middle, where the sphere faces the camera, shows
  // what is asked or the deadline passes. A frame reaches the window's pixels some time
  // after it was drawn, later still on a slow machine.
  testing::AssertionResult MiddleShows(const std::function<bool(const Rgb&)>& shows) {
    // No real pixel has -1, so a failure message with these values means the window could never be
    // read.
    Rgb middle{-1, -1, -1};
    const bool shown = PumpUntil([&] {
      Pass();
      Canvas()->Refresh(false);
      WindowPixels pixels(Canvas()->GetXWindow());
      // Reading the window can fail for a while; the next turn tries again instead of failing the
      // test.
      if (!pixels.Ok()) return false;
      middle = pixels.At(pixels.Width() / 2, pixels.Height() / 2);
      return shows(middle);
    });
    // Returns a result with a message rather than a bool, so a failed EXPECT_TRUE prints the last
    // colour seen.
    if (shown) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the preview's middle stayed " << middle.r << "," << middle.g << ","
                                       << middle.b;
  }

  // Runs, before it returns, what the editor had queued for later.
  void RunQueued() {
    // The flag is shared, not a local, because the queued lambda may still run after a wait that
    // timed out has left this function.
    auto ran = std::make_shared<bool>(false);
    // Queued calls run in order, so once this one has run, those the editor queued earlier have
    // run too.
    editor->CallAfter([ran] { *ran = true; });
    ASSERT_TRUE(PumpUntil([&] { return *ran; }));
  }

  // Looked up by name at every use, because a rebuild replaces the rows and an old pointer would
  // be of no use. Null when there is no such row, which some tests check for.
  wxPGProperty* Row(const char* name) const { return editor->GetParameterGrid().page->GetPropertyByName(name); }
  wxPGProperty* InfoRow(const char* name) const {
    return editor->GetPreprocessorGrid().page->GetPropertyByName(name);
  }

  // As the grid reports a value the user committed.
  void Edit(wxPGProperty* row, const wxVariant& value, const AssetEditorGrid& grid) {
    ASSERT_NE(row, nullptr);
    grid.grid->ChangePropertyValue(row, value);
    // Lets the event loop handle what the change set off before the test looks at the result.
    wxTheApp->Yield(true);
  }
  void EditParameter(const char* name, const wxVariant& value) { Edit(Row(name), value, editor->GetParameterGrid()); }
  void EditInfo(const char* name, const wxVariant& value) { Edit(InfoRow(name), value, editor->GetPreprocessorGrid()); }

  // Channels must lie between 0 and 255; the casts would wrap anything else.
  static wxVariant Colour(int r, int g, int b) {
    wxVariant value;
    value << wxColour(uint8_t(r), uint8_t(g), uint8_t(b));
    return value;
  }
  static wxColour ColourOf(wxPGProperty* row) {
    wxColour colour;
    // With a variant on the right, this operator reads out of the variant into the colour.
    colour << row->GetValue();
    return colour;
  }

  // The material being edited, not the one in the package.
  Material* Working() const { return editor->GetWorkingCopy()->GetMaterial(); }
  // Counts over all asset kinds, so a copy of whatever kind that the editor leaves behind shows
  // up.
  size_t TemporaryAssets() const {
    size_t count = 0;
    for (const auto& group : assets->GetManager()->GetTemporaryPackage()->groups) count += group.size();
    return count;
  }

  // Turns null when the window is destroyed, which is how tests see that the editor has closed.
  wxWeakRef<MaterialEditor> editor;
};

TEST_F(MaterialEditorTest, DoubleClickOpensTheEditorAndSaveReachesThePackageFile) {
  AddMaterial("Stone", "Default.fx", {Param("Diffuse", Binding::Float4, {0.2f, 0.4f, 0.6f, 1.0f})});
  OpenFrame();
  ASSERT_FALSE(HasFatalFailure());
  AssetListView& list = *frame->GetAssetManagerWindow()->GetAssetListView();
  ASSERT_EQ(list.GetItemCount(), 1);
  // The handmade click carries no row, so the item is selected beforehand.
  list.SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  wxMouseEvent click(wxEVT_LEFT_DCLICK);
  click.SetEventObject(&list);
  list.GetEventHandler()->ProcessEvent(click);
  // The list view opens the editor itself and hands nothing back, so it is looked for among the
  // top-level windows.
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* opened = dynamic_cast<MaterialEditor*>(window)) editor = opened;
  ASSERT_NE(editor.get(), nullptr);
  EXPECT_TRUE(editor->IsShown());
  EXPECT_EQ(editor->GetTitle(), "Material Editor");
  EXPECT_EQ(editor->GetWorkingCopy()->name, "Temporary Asset");
  EXPECT_TRUE(editor->GetWorkingCopy()->hidden);

  wxVariant diffuse;
  diffuse << Vec4F(0.9f, 0.1f, 0.2f, 0.5f);
  EditParameter("Diffuse", diffuse);
  // Edits stay on the working copy until Save.
  EXPECT_EQ(ValueOf(*static_cast<AssetMaterial*>(package->groups[AssetType::Material][0])->GetMaterial(), "Diffuse"),
            (std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f}));
  // Made after the edit, so the count below belongs to the save.
  PostSpy spy({MessageType::AssetModified});
  SendMenu(*editor, MaterialEditor::kSaveAssetId);
  Pass();
  EXPECT_EQ(spy.Count(MessageType::AssetModified), 1);

  ASSERT_TRUE(package->Save(package->path));
  // A second package object reads the file, so the values compared below come from disk and not
  // from the memory of the first.
  AssetPackage reread(5);
  ASSERT_TRUE(reread.Load(package->path));
  ASSERT_EQ(reread.groups[AssetType::Material].size(), 1u);
  const auto* saved = static_cast<AssetMaterial*>(reread.groups[AssetType::Material][0]);
  EXPECT_EQ(saved->name, "Stone");
  EXPECT_EQ(ValueOf(*saved->GetMaterial(), "Diffuse"), (std::array<float, 4>{0.9f, 0.1f, 0.2f, 0.5f}));
}

TEST_F(MaterialEditorTest, PreviewShowsTheColourAsItIsEdited) {
  OpenShown(AddMaterial("Paint", "Tint.fx", {Param("Tint", Binding::Color, {1.0f, 1.0f, 1.0f, 0.0f})}));
  ASSERT_FALSE(HasFatalFailure());
  // Shading darkens the white sphere, so the test asks for some brightness and for red and green
  // within 12 of each other instead of 255.
  EXPECT_TRUE(MiddleShows([](const Rgb& c) { return c.g > 60 && std::abs(c.r - c.g) <= 12; }))
      << "the sphere is not white in the middle of the preview";

  EditParameter("Tint", Colour(255, 0, 0));
  // Red stays bright while the other two fall below 12, which a merely darker white wouldn't do.
  EXPECT_TRUE(MiddleShows([](const Rgb& c) { return c.r > 60 && c.g < 12 && c.b < 12; }));
  // The colour row sets three channels; the fourth component stays as the parameter had it.
  EXPECT_EQ(ValueOf(*Working(), "Tint"), (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(MaterialEditorTest, ColourRowsClampTheirDisplayOnly) {
  struct Case {
    float value;
    int shown;
  };
  // Values are cut off, not rounded: 0.5 * 255 = 127.5 shows as 127 and 0.25 * 255 = 63.75 as 63.
  // Anything above 1 shows as 255; negative values and NaN show as 0.
  const Case cases[] = {{1.0f, 255}, {1.5f, 255}, {0.5f, 127}, {0.25f, 63}, {0.0f, 0}, {-0.25f, 0},
                        {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_EQ(MaterialEditor::ChannelByte(c.value), c.shown) << c.value;

  AssetMaterial* hdr = AddMaterial("Glow", "Tint.fx", {Param("Tint", Binding::Color, {1.5f, 0.25f, 0.5f, 0.0f})});
  Open(hdr);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(ColourOf(Row("Tint")), wxColour(255, 63, 127));

  // Just green differs from what the row showed. Red and blue keep their stored 1.5 and 0.5;
  // writing all three back would turn them into 1.0 and 127/255, about 0.498. Green becomes
  // 200/255, about 0.784.
  EditParameter("Tint", Colour(255, 200, 127));
  EXPECT_EQ(ValueOf(*Working(), "Tint"), (std::array<float, 4>{1.5f, 200.0f / 255.0f, 0.5f, 0.0f}));
  ASSERT_TRUE(editor->SaveAsset());
  EXPECT_EQ(ValueOf(*static_cast<AssetMaterial*>(package->groups[AssetType::Material][0])->GetMaterial(), "Tint"),
            (std::array<float, 4>{1.5f, 200.0f / 255.0f, 0.5f, 0.0f}));
}

TEST_F(MaterialEditorTest, EveryParameterKindGetsItsRowAndEditsReachTheParameters) {
  auto* texture = new AssetTexture;
  texture->name = "Bricks";
  package->AddAsset(texture);
  // Taken after the texture has joined the package, because the location tells where in the
  // package it is.
  const AssetLocation brick = texture->GetLocation();
  MaterialParam map = Param("NormalMap", Binding::NormalTexture);
  map.textureLocation = brick;
  // The order matters, as later checks go by index: the second Gloss is 8, the second Offset is 9
  // and Detail is 6.
  Open(AddMaterial("Mixed", "Default.fx",
                   {Param("Gloss", Binding::Float1, {0.5f}), Param("Offset", Binding::Float2, {1, 2}),
                    Param("Axis", Binding::Float3, {1, 2, 3}), Param("Diffuse", Binding::Float4, {1, 2, 3, 4}),
                    Param("Tint", Binding::Color, {1, 0, 0}), map, Param("Detail", Binding::Texture),
                    Param("Skew", Binding::Matrix), Param("Gloss", Binding::Float1, {0.75f}),
                    Param("Offset", Binding::Float4, {5, 6, 7, 8})}));
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_NE(dynamic_cast<wxFloatProperty*>(Row("Gloss")), nullptr);
  EXPECT_DOUBLE_EQ(Row("Gloss")->GetValue().GetDouble(), 0.5);
  EXPECT_NE(dynamic_cast<Vec2FProperty*>(Row("Offset")), nullptr);
  EXPECT_NE(dynamic_cast<Vec3FProperty*>(Row("Axis")), nullptr);
  EXPECT_NE(dynamic_cast<Vec4FProperty*>(Row("Diffuse")), nullptr);
  EXPECT_NE(dynamic_cast<wxColourProperty*>(Row("Tint")), nullptr);
  auto* normalMap = dynamic_cast<AssetProperty*>(Row("NormalMap"));
  ASSERT_NE(normalMap, nullptr);
  // The row shows the name of the asset at the parameter's location. Detail was given no location
  // and so reads "Invalid Asset".
  EXPECT_EQ(normalMap->GetValueAsString(), "Bricks");
  EXPECT_EQ(normalMap->kind, uint32_t(AssetType::Texture));
  EXPECT_EQ(dynamic_cast<AssetProperty*>(Row("Detail"))->GetValueAsString(), "Invalid Asset");
  // Matrix parameters have no row to edit them with.
  EXPECT_EQ(Row("Skew"), nullptr);

  // Both parameters named Gloss follow their one row.
  EditParameter("Gloss", wxVariant(0.25));
  EXPECT_EQ(Working()->params.groups[0][0].value[0], 0.25f);
  EXPECT_EQ(Working()->params.groups[0][8].value[0], 0.25f);
  wxVariant axis;
  axis << Vec3F(-1, 0, 9);
  EditParameter("Axis", axis);
  // The row has three components, and the fourth stays zero.
  EXPECT_EQ(ValueOf(*Working(), "Axis"), (std::array<float, 4>{-1, 0, 9, 0}));
  wxVariant offset;
  offset << Vec2F(7, 8);
  EditParameter("Offset", offset);
  EXPECT_EQ(ValueOf(*Working(), "Offset"), (std::array<float, 4>{7, 8, 0, 0}));
  // The row is the first Offset's; the second, of another kind, cannot take its value.
  EXPECT_EQ(Working()->params.groups[0][9].value, (std::array<float, 4>{5, 6, 7, 8}));

  // A texture row hands its chosen location to the parameter.
  auto* detail = dynamic_cast<AssetProperty*>(Row("Detail"));
  // The row keeps the chosen asset's location in this field and shows just its name as its value,
  // so the test sets both, as a choice by the user would.
  detail->location = brick;
  Edit(detail, wxVariant("Bricks"), editor->GetParameterGrid());
  EXPECT_EQ(Working()->params.groups[0][6].textureLocation, brick);
}

TEST_F(MaterialEditorTest, ShaderChoiceListsTheLoadedEffectsAndRebuildsTheParameters) {
  // Effects compile once the preview has made the device.
  OpenShown(AddMaterial("Lost", "Gone.fx", {Param("Diffuse", Binding::Float4, {0.1f, 0.2f, 0.3f, 1.0f})}));
  ASSERT_FALSE(HasFatalFailure());
  wxPGProperty* shader = InfoRow("ShaderPath");
  ASSERT_NE(shader, nullptr);
  // Gone.fx isn't among the loaded effects, so the row falls back to entry 0.
  EXPECT_EQ(shader->GetValueAsString(), "__INVALID__");
  const wxPGChoices& choices = shader->GetChoices();
  // The invalid entry plus the two effects checked below. Other effects in the folder may add
  // more.
  ASSERT_GE(choices.GetCount(), 3u);
  EXPECT_EQ(choices.GetLabel(0), "__INVALID__");
  EXPECT_NE(choices.Index("Default.fx"), wxNOT_FOUND);
  EXPECT_NE(choices.Index("Tint.fx"), wxNOT_FOUND);

  // Choosing the invalid entry must not touch the path or the parameters. RunQueued() makes sure
  // that a rebuild, had one been queued, would have happened before the checks.
  EditInfo("ShaderPath", wxVariant(0L));
  RunQueued();
  EXPECT_EQ(Working()->shaderCodePath, "Gone.fx");
  ASSERT_NE(Row("Diffuse"), nullptr);

  // The grid wants an entry's value rather than its position, so the label is turned into an index
  // and the index into the value.
  EditInfo("ShaderPath", wxVariant(long(choices.GetValue(unsigned(choices.Index("Tint.fx"))))));
  // The rows are rebuilt later, not within the edit, so the test waits for the new one to appear.
  ASSERT_TRUE(PumpUntil([&] { return Row("Tint") != nullptr; }));
  EXPECT_EQ(Working()->shaderCodePath, "Tint.fx");
  EXPECT_EQ(Row("Diffuse"), nullptr);
  EXPECT_NE(dynamic_cast<wxColourProperty*>(Row("Tint")), nullptr);
  // Tint.fx declares its default as 1, 1, 1, which the row shows as 255 in every channel.
  EXPECT_EQ(ColourOf(Row("Tint")), wxColour(255, 255, 255)) << "a colour new to the material starts at its default";
  // The row is looked up again because the rebuild may have replaced the one held in shader.
  EXPECT_EQ(InfoRow("ShaderPath")->GetValueAsString(), "Tint.fx");
}

TEST_F(MaterialEditorTest, ChangingTheShaderRedrawsThePreviewWithIt) {
  OpenShown(AddMaterial("Swap", "Default.fx", {Param("Diffuse", Binding::Float4, {0.0f, 0.0f, 1.0f, 1.0f})}));
  ASSERT_FALSE(HasFatalFailure());
  // Diffuse is pure blue here and Tint is set to green below, so the colour tells which effect
  // drew the sphere.
  EXPECT_TRUE(MiddleShows([](const Rgb& c) { return c.b > 60 && c.r < 12; }));
  const wxPGChoices& choices = InfoRow("ShaderPath")->GetChoices();
  EditInfo("ShaderPath", wxVariant(long(choices.GetValue(unsigned(choices.Index("Tint.fx"))))));
  ASSERT_TRUE(PumpUntil([&] { return Row("Tint") != nullptr; }));
  EditParameter("Tint", Colour(0, 255, 0));
  // Little blue may be left: were the old effect still in use, the blue of Diffuse would show.
  EXPECT_TRUE(MiddleShows([](const Rgb& c) { return c.g > 60 && c.b < 12; }));
}

TEST_F(MaterialEditorTest, SwitchesRecompileAndKeepTheValuesOfSurvivingParameters) {
  // Shown, because switching a flag recompiles the effect and that needs the device.
  OpenShown(AddMaterial("Lamp", "Default.fx", {Param("Diffuse", Binding::Float4, {0.1f, 0.2f, 0.3f, 1.0f})}));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(InfoRow("LIGHT_ENABLE")->GetValue().GetBool());
  EditInfo("LIGHT_ENABLE", wxVariant(true));
  EXPECT_EQ(Working()->flags, uint32_t(Material::kLightEnable));
  EXPECT_EQ(ValueOf(*Working(), "Diffuse"), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}));
  MaterialParam fromEffect;
  // ViewportSize comes from the effect and wasn't in the material as it was made. Finding it
  // proves that the table was rebuilt and Diffuse carried over, not that nothing happened.
  EXPECT_TRUE(Working()->params.FindByName("ViewportSize", &fromEffect)) << "the table was not rebuilt";
  ASSERT_NE(Row("Diffuse"), nullptr);
  EXPECT_EQ(Vec4FRefFromVariant(Row("Diffuse")->GetValue()).y, 0.2f);

  // The mode is a number stored in the flags from kBlendingModeShift upwards, so choice 1 adds 1
  // << kBlendingModeShift next to the single-bit switches.
  EditInfo("BLENDING_MODE", wxVariant(1L));
  EditInfo("ALPHA_BLENDING", wxVariant(true));
  EXPECT_EQ(Working()->flags, Material::kLightEnable | Material::kAlphaBlending | (1u << Material::kBlendingModeShift));
  EXPECT_EQ(ValueOf(*Working(), "Diffuse"), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}));
}

TEST_F(MaterialEditorTest, AFailedRecompileKeepsTheParameters) {
  // No effect named Gone.fx is loaded, so the recompile can't succeed. The old parameters and
  // their rows have to stay rather than be emptied.
  Open(AddMaterial("Broken", "Gone.fx", {Param("Gloss", Binding::Float1, {0.5f}), Param("Tint", Binding::Color)}));
  ASSERT_FALSE(HasFatalFailure());
  EditInfo("LIGHT_ENABLE", wxVariant(true));
  ASSERT_EQ(Working()->params.groups[0].size(), 2u);
  EXPECT_EQ(ValueOf(*Working(), "Gloss")[0], 0.5f);
  EXPECT_NE(Row("Gloss"), nullptr);
  EXPECT_NE(Row("Tint"), nullptr);
}

TEST_F(MaterialEditorTest, RemovingTheEditedMaterialClosesTheEditorAndItsCopies) {
  AssetMaterial* other = AddMaterial("Other", "Default.fx", {});
  AssetMaterial* edited = AddMaterial("Edited", "Default.fx", {});
  Open(edited);
  ASSERT_FALSE(HasFatalFailure());
  // Both belong to the open editor, and both must be gone once it has closed.
  EXPECT_EQ(TemporaryAssets(), 2u);

  package->RemoveAsset(other->GetLocation());
  // Passes twice, so a close that was wrongly started has time to take effect before the editor is
  // checked.
  Pass();
  Pass();
  EXPECT_NE(editor.get(), nullptr);

  package->RemoveAsset(package->groups[AssetType::Material][0]->GetLocation());
  // The close follows from the removal message and the destruction comes later still, so the test
  // keeps passing until the weak reference is null.
  EXPECT_TRUE(PumpUntil([&] {
    Pass();
    return editor.get() == nullptr;
  }));
  EXPECT_EQ(TemporaryAssets(), 0u);
}

TEST_F(MaterialEditorTest, QuitClosesWithoutSaving) {
  AssetMaterial* edited = AddMaterial("Kept", "Default.fx", {Param("Gloss", Binding::Float1, {0.5f})});
  Open(edited);
  ASSERT_FALSE(HasFatalFailure());
  // Differs from the stored 0.5, so a save on quitting would show in the asset below.
  EditParameter("Gloss", wxVariant(2.0));
  SendMenu(*editor, MaterialEditor::kQuitId);
  EXPECT_TRUE(PumpUntil([&] { return editor.get() == nullptr; }));
  EXPECT_EQ(ValueOf(*edited->GetMaterial(), "Gloss")[0], 0.5f);
  EXPECT_EQ(TemporaryAssets(), 0u);
}

TEST_F(MaterialEditorTest, SaveAfterTheMaterialIsGoneTellsTheUser) {
  Open(AddMaterial("Brief", "Default.fx", {}));
  ASSERT_FALSE(HasFatalFailure());
  package->RemoveAsset(editor->GetEditedAssetLocation());
  std::string told;
  // Has to be in place before the command is sent, because the message box waits for an answer. No
  // Pass() runs after the removal, so the editor hasn't yet been closed by it and can still try to
  // save.
  AnswerMessageBox(&told);
  SendMenu(*editor, MaterialEditor::kSaveAssetId);
  EXPECT_NE(told.find("not saved"), std::string::npos) << told;
  EXPECT_NE(RenderTest::LogText().find("[AssetManager::CopyAsset] Src["), std::string::npos);
  // The failed save must not bring the material back into the package.
  EXPECT_TRUE(package->groups[AssetType::Material].empty());
}

}  // namespace
}  // namespace EditorTest
