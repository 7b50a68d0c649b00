// The texture editor: its preview, its grid, Save and Quit, and what it does when the
// edited texture goes.

#include <functional>

#include <wx/menu.h>
#include <wx/propgrid/manager.h>
#include <wx/weakref.h>

#include "editor/assets/AssetEditors.h"
#include "editor/assets/TextureEditor.h"
#include "editor/assets/TextureRenderViewport.h"
#include "engine/asset/AssetManager.h"
#include "engine/render/RenderingCanvas.h"
#include "engine/render/Texture.h"
#include "engine/render/dx9/DX9Renderer.h"
#include "engine/scene/AssetMsg.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace EditorTest {
namespace {

// The colour expected around the picture. TexturePreviewTest sets this background itself, while
// the texture editor has to bring it on its own.
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// Each channel is compared by itself: a difference of 12 in all three still passes, 13 in one does
// not. The slack covers small rounding in drawing and reading back.
bool Near(const Rgb& a, const Rgb& b, int tolerance = 12) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string Name(const Rgb& c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Quarters red and green above, blue and white below, so a mirrored or flipped
// picture shows.
Rgb QuarterAt(int x, int y, int width, int height) {
  // y counts down from the top. The middle column and row belong to the right and bottom quarters:
  // at width 64, x = 32 is already right.
  const bool right = x >= width / 2, bottom = y >= height / 2;
  return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
}

// The same quarters as a 24-bit bitmap file, rows bottom up; width a multiple of 4.
std::string QuartersBitmap(int width, int height) {
  RenderTest::Bytes b;
  // Bitmap rows are padded to a multiple of 4 bytes. With the width a multiple of 4, three bytes
  // per pixel need no padding, so this is the exact size.
  const uint32_t pixels = uint32_t(width * height * 3);
  // The pixels start after a 14-byte file header and a 40-byte info header, hence 54. A 64 by 32
  // picture has 6144 pixel bytes and makes a file of 6198.
  b.U8('B').U8('M').U32(54 + pixels).U32(0).U32(54);
  b.U32(40).I32(width).I32(height).U16(1).U16(24).U32(0).U32(pixels).U32(2835).U32(2835).U32(0).U32(0);
  for (int y = height - 1; y >= 0; --y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = QuarterAt(x, y, width, height);
      // Bitmap pixels are stored blue first.
      b.U8(uint8_t(c.b)).U8(uint8_t(c.g)).U8(uint8_t(c.r));
    }
  return std::string(b.out.begin(), b.out.end());
}

// Where the texture's quarters and the grey around it lie in a window.
struct Picture {
  int left, top, right, bottom;  // the texture's pixel rectangle, right and bottom exclusive
};

// Repaints until the window shows the first and the last quarter where they belong:
// a picture read while it is still being presented would be cut short.
bool ShowsPicture(RenderingCanvas* canvas, const Picture& p, const std::function<void()>& pass) {
  return PumpUntil([&] {
    pass();
    canvas->GetViewport()->active = true;
    canvas->Refresh(false);
    // Lets the refresh be painted before the pixels are read from the window below.
    wxTheApp->Yield(true);
    WindowPixels pixels(canvas->GetXWindow());
    // Opposite corners are probed at the same depth: right and bottom are exclusive, so 5 less
    // matches 4 more at the other end. For {0, 100, 400, 300} these are the points (4, 104) and
    // (395, 295).
    return pixels.Ok() && Near(pixels.At(p.left + 4, p.top + 4), kRed) &&
           Near(pixels.At(p.right - 5, p.bottom - 5), kWhite);
  });
}

void ExpectPicture(const WindowPixels& pixels, const Picture& p) {
  ASSERT_TRUE(pixels.Ok());
  const int midX = (p.left + p.right) / 2, midY = (p.top + p.bottom) / 2;
  const int inset = 3;
  struct Probe {
    int x, y;
    Rgb colour;
  };
  // Four points just inside the corners pin the picture's edges and orientation, and the centres
  // of the red and white quarters show that the areas are filled. For {0, 100, 400, 300} those
  // centres are (100, 150) and (300, 250).
  std::vector<Probe> probes = {
      {p.left + inset, p.top + inset, kRed},          {p.right - 1 - inset, p.top + inset, kGreen},
      {p.left + inset, p.bottom - 1 - inset, kBlue},  {p.right - 1 - inset, p.bottom - 1 - inset, kWhite},
      {(p.left + midX) / 2, (p.top + midY) / 2, kRed}, {(midX + p.right) / 2, (midY + p.bottom) / 2, kWhite},
  };
  // Grey is probed only on sides where the window has room beside the picture. In a 400 by 400
  // window {0, 100, 400, 300} has none left or right, so only (200, 97) and (200, 302) are added,
  // each the third pixel outside.
  if (p.left >= inset) probes.push_back({p.left - inset, midY, kGrey});
  if (p.right + inset < pixels.Width()) probes.push_back({p.right + inset - 1, midY, kGrey});
  if (p.top >= inset) probes.push_back({midX, p.top - inset, kGrey});
  if (p.bottom + inset < pixels.Height()) probes.push_back({midX, p.bottom + inset - 1, kGrey});
  for (const Probe& probe : probes) {
    const Rgb seen = pixels.At(probe.x, probe.y);
    EXPECT_TRUE(Near(seen, probe.colour)) << "at " << probe.x << "," << probe.y << ": " << Name(seen)
                                          << " where " << Name(probe.colour) << " belongs";
  }
}

// A window of a chosen client size showing one texture through the viewport alone,
// on either back end. The textures are bitmap files, read alike by both.
class TexturePreviewTest : public EditorFixture, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // Chosen before the base set-up runs, so that the choice is in place for anything created
    // there.
    rendererCreator = GetParam() ? CreateDX11Renderer : CreateDX9Renderer;
    EditorFixture::SetUp();
  }
  void TearDown() override {
    // Destroy only marks the frame for deletion. The yield gives that a chance to happen before
    // the base fixture is taken down.
    if (host) host->Destroy();
    if (wxTheApp) wxTheApp->Yield(true);
    EditorFixture::TearDown();
  }

  static RefPtr<SourceTexture> Bitmap(int width, int height) {
    // The size is part of the name, so pictures of different sizes do not overwrite each other.
    // The width must be a multiple of 4 for QuartersBitmap.
    const std::string path = "../Data/Quarters" + std::to_string(width) + "x" + std::to_string(height) + ".bmp";
    TestSupport::WriteFile(path, QuartersBitmap(width, height));
    return RefPtr<SourceTexture>(SourceTexture::Create(path));
  }

  TextureRenderViewport* Show(const RefPtr<SourceTexture>& texture, const wxSize& client) {
    host = new wxFrame(nullptr, -1, "Preview");
    host->SetClientSize(client);
    canvas = new RenderingCanvas(host);
    auto* viewport = TextureRenderViewport::Create(RefPtr<Texture>(texture.Get()), canvas);
    canvas->SetViewport(viewport);
    canvas->RegisterMessageHandlers();
    // Sets all four bytes to 128 and then the last to 255, which gives the three colour channels
    // of kGrey. It is done before the frame is shown, so the first picture already has this
    // background.
    for (uint8_t& byte : viewport->backgroundColor) byte = 128;
    viewport->backgroundColor[3] = 255;
    viewport->active = true;
    host->Show(true);
    // The window and its size may arrive some time after Show. The tests probe fixed pixels, which
    // are right only at exactly the requested client size.
    EXPECT_TRUE(PumpUntil([&] { return canvas->GetXWindow() != 0 && canvas->GetClientSize() == client; }));
    return viewport;
  }

  bool Drawn(const Picture& picture) { return ShowsPicture(canvas, picture, [&] { Pass(); }); }

  wxFrame* host = nullptr;
  RenderingCanvas* canvas = nullptr;
};

TEST_P(TexturePreviewTest, AWideTextureFillsTheWidthOfASquareViewCentredAndUpright) {
  TextureRenderViewport* viewport = Show(Bitmap(512, 256), wxSize(400, 400));
  // The texture is twice as wide as high. At the full width of 400 it is 200 high, and centring
  // leaves (400 - 200) / 2 = 100 above and below.
  ASSERT_TRUE(Drawn({0, 100, 400, 300})) << "the preview never showed the texture";
  EXPECT_FLOAT_EQ(viewport->GetCamera()->params.orthoWidth, 1.0f);
  EXPECT_FLOAT_EQ(viewport->GetCamera()->params.orthoHeight, 1.0f);
  ExpectPicture(WindowPixels(canvas->GetXWindow()), {0, 100, 400, 300});
}

TEST_P(TexturePreviewTest, ATallTextureInAWideViewIsAsTallAsTheView) {
  Show(Bitmap(256, 512), wxSize(800, 400));
  // Here the height is the limit: 400 high makes the picture 200 wide, with (800 - 200) / 2 = 300
  // pixels to the left and right.
  ASSERT_TRUE(Drawn({300, 0, 500, 400})) << "the preview never showed the texture";
  ExpectPicture(WindowPixels(canvas->GetXWindow()), {300, 0, 500, 400});
}

INSTANTIATE_TEST_SUITE_P(BackEnds, TexturePreviewTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "DX11" : "DX9"; });

// The editor on a texture asset of a bitmap file in the fixture's package, opened
// as a double click in the asset list opens it.
class TextureEditorTest : public EditorFixture {
 protected:
  static constexpr const char* kPath = "../Data/Texture/Quarters.bmp";

  void SetUp() override {
    EditorFixture::SetUp();
    // A skipped or failed base set-up leaves nothing to open a frame on; the second check does the
    // same for OpenFrame.
    if (IsSkipped() || HasFatalFailure()) return;
    OpenFrame();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories("../Data/Texture");
    TestSupport::WriteFile(kPath, QuartersBitmap(64, 32));
    texture = AddTexture(package, "Quarters");
  }
  void TearDown() override {
    // The weak reference is null if the editor has already closed itself, so it is not deleted
    // twice. An editor still open is deleted at once, before the base fixture goes.
    if (editor) delete editor.get();
    EditorFixture::TearDown();
  }

  AssetTexture* AddTexture(AssetPackage* into, const std::string& name) {
    auto* asset = new AssetTexture;
    asset->name = name;
    // Each asset gets a source texture object of its own, though all read the same file, so a
    // change to one asset's surface type does not show in another's.
    asset->SetSourceTexture(RefPtr<SourceTexture>(SourceTexture::Create(kPath)));
    into->AddAsset(asset);
    return asset;
  }
  AssetPackage* Temporary() const { return assets->GetManager()->GetTemporaryPackage(); }
  // Looks the asset up by location on each call, so it finds whatever stands there now, even if a
  // save has put another object in place. Null when nothing is there or it is not a texture.
  AssetTexture* Edited() const {
    bool stale = false;
    return dynamic_cast<AssetTexture*>(assets->GetManager()->FindAsset(editedLocation, stale));
  }

  TextureEditor* Open(AssetTexture* asset) {
    editedLocation = asset->GetLocation();
    EXPECT_TRUE(OpenAssetEditor(asset, frame));
    // OpenAssetEditor does not hand out the window, so it is searched for among the top-level
    // windows. The last match wins, so only one texture editor should be open at a time.
    for (wxWindow* window : wxTopLevelWindows)
      if (auto* found = dynamic_cast<TextureEditor*>(window)) editor = found;
    EXPECT_TRUE(editor && editor->IsShown());
    return editor.get();
  }
  wxPGProperty* Row(const char* name) const { return editor->GetPage()->GetProperty(name); }
  wxString Text(const char* name) const { return Row(name)->GetValueAsString(); }
  void ExpectPreview() {
    RenderingCanvas* canvas = editor->GetRenderingCanvas();
    ASSERT_TRUE(PumpUntil([&] { return canvas->GetXWindow() != 0; }));
    const wxSize size = canvas->GetClientSize();
    // A 2:1 texture: as wide as the shorter side, half as tall, centred.
    const int side = std::min(size.x, size.y);
    // Worked through for a client area of 600 by 400: side is 400, so the picture is 400 by 200
    // and its rectangle is {100, 100, 500, 300}.
    const Picture picture{(size.x - side) / 2, (size.y - side / 2) / 2, (size.x + side) / 2, (size.y + side / 2) / 2};
    ASSERT_TRUE(ShowsPicture(canvas, picture, [&] { Pass(); })) << "the preview never showed the texture";
    ExpectPicture(WindowPixels(canvas->GetXWindow()), picture);
  }

  AssetTexture* texture = nullptr;
  AssetLocation editedLocation;
  // Turns null by itself when the window is deleted, which is how the tests notice that the editor
  // has closed.
  wxWeakRef<TextureEditor> editor;
};

TEST_F(TextureEditorTest, OpensOnAHiddenWorkingCopyAndShowsPathAndResolutionReadOnly) {
  Open(texture);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->GetTitle(), "Texture Editor");
  EXPECT_EQ(editor->GetEditedAssetLocation(), texture->GetLocation());
  ASSERT_EQ(Temporary()->groups[AssetType::Texture].size(), 1u);
  AssetTexture* copy = editor->GetClonedTextureAsset();
  EXPECT_EQ(Temporary()->groups[AssetType::Texture][0], copy);
  EXPECT_EQ(copy->name, "Temporary Asset");
  EXPECT_TRUE(copy->hidden);
  // The copy needs its own source texture, or editing its surface type would change the original
  // before Save.
  EXPECT_NE(copy->GetSourceTexture().Get(), texture->GetSourceTexture().Get());

  wxMenuBar* bar = editor->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetMenuLabel(0), "&System");
  EXPECT_EQ(bar->GetLabel(TextureEditor::kSaveAsset), "Save Asset");
  EXPECT_EQ(bar->GetLabel(TextureEditor::kQuit), "Quit");

  EXPECT_EQ(Text("Path"), kPath);
  // The bitmap's size is read when the renderer makes its device texture.
  EXPECT_EQ(Text("Resolution"), "64 x 32");
  EXPECT_TRUE(Row("Path")->HasFlag(wxPG_PROP_READONLY));
  EXPECT_TRUE(Row("Resolution")->HasFlag(wxPG_PROP_READONLY));
  EXPECT_EQ(Text("Surface Type"), "Rectangle");
  EXPECT_EQ(editor->GetPage()->GetProperty("Information")->GetChildCount(), 2u);
}

TEST_F(TextureEditorTest, ThePreviewShowsTheTexturesPixelsUpright) {
  Open(texture);
  ASSERT_TRUE(editor);
  ExpectPreview();
}

TEST_F(TextureEditorTest, CubeChangesOnlyTheCopyUntilSaveAndThenThePackageFileKeepsIt) {
  Open(texture);
  ASSERT_TRUE(editor);
  PostSpy spy({MessageType::AssetModified});
  // Choice 2 is "Cube". The texture starts at 1, shown as "Rectangle", so both the row and the
  // copy have to change.
  ASSERT_TRUE(editor->GetPropertyGridManager()->GetGrid()->ChangePropertyValue(Row("Surface Type"), 2));
  EXPECT_EQ(Text("Surface Type"), "Cube");
  EXPECT_EQ(editor->GetClonedTextureAsset()->GetSourceTexture()->surfaceType, 2u);
  EXPECT_EQ(texture->GetSourceTexture()->surfaceType, 1u);
  // The pass comes before the count, so a message sent too early by the edit itself would have
  // time to show.
  Pass();
  EXPECT_EQ(spy.Count(MessageType::AssetModified), 0);

  SendMenu(*editor, TextureEditor::kSaveAsset);
  Pass();
  ASSERT_EQ(spy.Count(MessageType::AssetModified), 1);
  EXPECT_EQ(spy.Of<AssetMsg>(MessageType::AssetModified)[0]->location, editedLocation);
  // Fetched again by location instead of using the old pointer, since the save may have replaced
  // the object.
  AssetTexture* saved = Edited();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->name, "Quarters");
  EXPECT_EQ(saved->GetSourceTexture()->surfaceType, 2u);
  EXPECT_EQ(saved->GetSourceTexture()->path, kPath);

  ASSERT_TRUE(package->Save("../Data/Package/Models.apg"));
  // Reading into a separate package proves that the surface type comes from the file and not from
  // objects still in memory.
  AssetPackage reread(3);
  ASSERT_TRUE(reread.Load("../Data/Package/Models.apg"));
  ASSERT_EQ(reread.groups[AssetType::Texture].size(), 1u);
  auto* loaded = static_cast<AssetTexture*>(reread.groups[AssetType::Texture][0]);
  EXPECT_EQ(loaded->name, "Quarters");
  EXPECT_EQ(loaded->GetSourceTexture()->surfaceType, 2u);
}

TEST_F(TextureEditorTest, QuitWithoutSavingKeepsTheTextureAndTakesTheCopyAway) {
  Open(texture);
  ASSERT_TRUE(editor);
  // Noted now, because the copy is gone once the editor has closed and its location is needed to
  // recognise the removal message.
  const AssetLocation copy = editor->GetClonedTextureAsset()->GetLocation();
  editor->GetPropertyGridManager()->GetGrid()->ChangePropertyValue(Row("Surface Type"), 2);
  PostSpy spy({MessageType::AssetRemoved, MessageType::AssetModified});
  SendMenu(*editor, TextureEditor::kQuit);
  ASSERT_TRUE(PassUntilGone(editor));
  Pass();
  EXPECT_EQ(spy.Count(MessageType::AssetModified), 0);
  // Exactly one removal, and the next line ties it to the copy: the edited texture itself must not
  // be removed by quitting.
  ASSERT_EQ(spy.Count(MessageType::AssetRemoved), 1);
  EXPECT_EQ(spy.Of<AssetMsg>(MessageType::AssetRemoved)[0]->location, copy);
  EXPECT_TRUE(Temporary()->groups[AssetType::Texture].empty());
  EXPECT_EQ(texture->GetSourceTexture()->surfaceType, 1u);
}

TEST_F(TextureEditorTest, RemovingTheEditedTextureOrItsPackageClosesTheEditor) {
  // The first round removes just the texture and leaves "Other" behind, which becomes the texture
  // to open in the second round, where the whole package goes.
  for (const bool wholePackage : {false, true}) {
    SCOPED_TRACE(wholePackage ? "package removed" : "texture removed");
    Open(texture);
    ASSERT_TRUE(editor);
    // Another texture's editor stays: only the edited one's going closes.
    AssetTexture* other = AddTexture(package, "Other");
    if (wholePackage) assets->GetManager()->RemovePackage(0);
    else package->RemoveAsset(editedLocation);
    ASSERT_TRUE(PassUntilGone(editor));
    Pass();
    // However the editor is closed, its working copy has to leave the temporary package too, or
    // copies would pile up there.
    EXPECT_TRUE(Temporary()->groups[AssetType::Texture].empty());
    // The package took its textures with it, so other must not be carried over.
    if (wholePackage) break;
    texture = other;
  }
}

TEST_F(TextureEditorTest, AnotherTexturesRemovalLeavesTheEditorOpen) {
  AssetTexture* other = AddTexture(package, "Other");
  Open(texture);
  ASSERT_TRUE(editor);
  package->RemoveAsset(other->GetLocation());
  // Two passes give the removal message time to arrive and the editor time to close, if it wrongly
  // took the message for its own.
  Pass();
  Pass();
  EXPECT_TRUE(editor);
  // The texture has moved into the removed one's slot; Save still finds it.
  editor->GetPropertyGridManager()->GetGrid()->ChangePropertyValue(Row("Surface Type"), 0);
  // The type chosen above is 0 and the texture started at 1, so the check below can pass only if
  // the save reached it.
  SendMenu(*editor, TextureEditor::kSaveAsset);
  Pass();
  ASSERT_NE(Edited(), nullptr);
  EXPECT_EQ(Edited()->GetSourceTexture()->surfaceType, 0u);
}

// Saved after the texture went but before the editor heard of it.
TEST_F(TextureEditorTest, ASaveThatCannotReachTheTextureIsReportedAndChangesNothing) {
  AssetTexture* doomed = AddTexture(package, "Doomed");
  Open(doomed);
  ASSERT_TRUE(editor);
  editor->GetPropertyGridManager()->GetGrid()->ChangePropertyValue(Row("Surface Type"), 2);
  package->RemoveAsset(doomed->GetLocation());
  // There is no pass between the removal and the save, since a pass could let the editor hear of
  // the removal and close first.
  PostSpy spy({MessageType::AssetModified});
  std::string told;
  // Set up before the command is sent, because the message box is modal and would otherwise wait
  // for an answer. Its text ends up in told.
  AnswerMessageBox(&told);
  SendMenu(*editor, TextureEditor::kSaveAsset);
  EXPECT_NE(told.find("could not be saved"), std::string::npos) << told;
  EXPECT_NE(RenderTest::LogText().find("[TextureEditor::OnSaveAsset]"), std::string::npos);
  ASSERT_TRUE(PassUntilGone(editor)) << "closes once it hears";
  EXPECT_EQ(spy.Count(MessageType::AssetModified), 0);
  // A save that wrote to whatever texture it could find would show up here as type 2.
  EXPECT_EQ(texture->GetSourceTexture()->surfaceType, 1u) << "the other texture is untouched";
}

TEST_F(TextureEditorTest, OnlyTexturesHaveAnEditorHere) {
  AssetAnimation* animation = new AssetAnimation;
  package->AddAsset(animation);
  // The animation is in a package like the textures above, so it is its type that gets it refused.
  // The next line shows that null is refused as well and does not crash.
  EXPECT_FALSE(OpenAssetEditor(animation, frame));
  EXPECT_FALSE(OpenAssetEditor(nullptr, frame));
}

}  // namespace
}  // namespace EditorTest
