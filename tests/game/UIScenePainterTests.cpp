/*
 * Checks how a web page and UI objects are painted over a viewport, first as quad arithmetic and
 * then in real windows whose pixels are read back. The window tests give the viewport a scene
 * callback that calls Paint with the current size, then run update passes until the expected
 * colours show. The page test must first have a web view with painted bytes. The callbacks refer
 * to locals of the test body, so TearDown clears them before destroying the window.
 */
#include "engine/render/Mesh.h"
#include "engine/render/Texture.h"
#include "game/UIMessages.h"
#include "engine/world/UIScene.h"
#include "game/UIScenePainter.h"
#include "tests/game/PlayTestSupport.h"

using namespace PlayTest;

namespace {

// Edges are fractions of the viewport, measured from its centre with up as positive. A 640 wide
// page at offset 320 in 1280 has its centre at 0.25 and half its width is 0.25, so it runs from 0
// to 0.5. Doubling the viewport's width halves the horizontal edges: 1280 / 2560 / 2 = 0.25.
TEST(UIScenePainterQuad, EdgesFollowThePageItsPlaceAndTheViewport) {
  struct Case {
    Vec2I page, offset, viewport;
    bool laid;
    float left, right, top, bottom;
  } cases[] = {
      // The whole view, and a quarter page in the upper right.
      {{1280, 720}, {0, 0}, {1280, 720}, true, -0.5f, 0.5f, 0.5f, -0.5f},
      {{640, 360}, {320, 180}, {1280, 720}, true, 0.0f, 0.5f, 0.5f, 0.0f},
      // The same page on a window twice as wide covers half of it.
      {{1280, 720}, {0, 0}, {2560, 720}, true, -0.25f, 0.25f, 0.5f, -0.5f},
      // A minimised window (and a degenerate one) has nothing to lay the page on.
      {{1280, 720}, {0, 0}, {0, 0}, false, 0, 0, 0, 0},
      {{1280, 720}, {0, 0}, {1, 1}, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    UIScenePainter::QuadEdges e;
    ASSERT_EQ(UIScenePainter::ComputeQuadEdges(c.page, c.offset, c.viewport, &e), c.laid) << c.viewport.x;
    // A refused viewport promises nothing about the edges, so they are not read.
    if (!c.laid) continue;
    EXPECT_FLOAT_EQ(e.left, c.left);
    EXPECT_FLOAT_EQ(e.right, c.right);
    EXPECT_FLOAT_EQ(e.top, c.top);
    EXPECT_FLOAT_EQ(e.bottom, c.bottom);
  }
}

class UIScenePainterTest : public PlayFixture {
 protected:
  void TearDown() override {
    // Both pointers are still null when a test stops before making its window.
    if (viewport) viewport->scene = nullptr;
    if (window) window->Destroy();
    PlayFixture::TearDown();
  }
  Dx11Test::SceneViewport* viewport = nullptr;
  RenderingFrame* window = nullptr;
};

// The page texture lands on the quad at the viewport's size, also after a resize.
TEST_F(UIScenePainterTest, ThePageCoversItsShareOfTheViewportAfterAResize) {
  TestSupport::WriteFile(data / "UI" / "Red.html",
                         "<html><body style='margin:0;background:#ff0000'></body></html>");
  PostMsg(OpenWebViewRequest::Create(64, 64, 0, 0, "../Data/UI/Red.html"));
  Deliver();
  UISceneService* ui = GetService<UISceneService>();
  ASSERT_NE(ui->GetWebView(), nullptr);
  // Pixels are blue, green, red, alpha in memory.
  ASSERT_TRUE(PumpUntil([&] {
    ui->OnUpdate();
    RefPtr<SourceTexture> page = ui->GetViewTexture();
    // Looks at the pixel in row 32, column 32: (32 * 64 + 32) * 4 = 8320, and the red byte is two
    // further on. The size check before it keeps the index in range.
    return page && page->bytes.size() == 64 * 64 * 4 && page->bytes[(32 * 64 + 32) * 4 + 2] == 255;
  }));

  UIScene scene(nullptr);
  UIScenePainter painter;
  viewport = new Dx11Test::SceneViewport;
  // A blue background makes the parts that the page leaves uncovered recognisable.
  viewport->backgroundColor[2] = 200;
  viewport->scene = [&](Dx11Test::SceneViewport& v) { painter.Paint(&scene, Vec2I(v.width, v.height)); };
  window = new RenderingFrame(nullptr, "ui", Vec2I(64, 64));
  window->SetClientSize(64, 64);
  window->RegisterMessageHandlers();
  GetService<RenderingCanvasService>()->AddCanvas(window);
  window->Show(true);
  // The window id stays 0 until the window exists, and the pixel reads below need it.
  PumpUntil([&] { return window->GetCanvas()->GetXWindow() != 0; });
  window->SetViewport(viewport);
  const unsigned long x = window->GetCanvas()->GetXWindow();

  auto red = [](const Dx11Test::Rgb& c) { return c.r > 200 && c.g < 40 && c.b < 40; };
  auto blue = [](const Dx11Test::Rgb& c) { return c.b > 160 && c.r < 40; };
  EXPECT_TRUE(PumpUntil([&] {
    manager->UpdateService();
    Dx11Test::WindowPixels pixels(x);
    return pixels.Ok() && pixels.Width() == 64 && red(pixels.At(2, 2)) && red(pixels.At(32, 32)) &&
           red(pixels.At(61, 61));
  }));
  ASSERT_NE(painter.GetQuad(), nullptr);

  // Twice as wide: the 64-pixel page keeps its pixels, centred.
  window->SetClientSize(128, 64);
  EXPECT_TRUE(PumpUntil([&] {
    manager->UpdateService();
    Dx11Test::WindowPixels pixels(x);
    // The page is centred and covers columns 32 to 95 of 128, so columns 40 and 88 are red while 8
    // and 120 show the background.
    return pixels.Ok() && pixels.Width() == 128 && blue(pixels.At(8, 32)) && red(pixels.At(40, 32)) &&
           red(pixels.At(88, 32)) && blue(pixels.At(120, 32));
  }));
  // Read once more outside the loop, so that a failure prints the colours that were found.
  Dx11Test::WindowPixels pixels(x);
  ASSERT_TRUE(pixels.Ok());
  const Dx11Test::Rgb left = pixels.At(8, 32), middle = pixels.At(64, 32);
  EXPECT_TRUE(blue(left)) << left.r << "," << left.g << "," << left.b;
  EXPECT_TRUE(red(middle)) << middle.r << "," << middle.g << "," << middle.b;
}

// A UI object at screen fraction (0.5, 0.5) is drawn at the camera's centre, also
// when the view paints twice before the object's next update.
TEST_F(UIScenePainterTest, AUIObjectAtTheScreensMiddleIsDrawnThereOnEveryPaint) {
  UIScene scene(nullptr);
  RefPtr<MeshObject> square(new MeshObject(Mesh::CreateQuad()));
  square->transform.scale = Vec3F(0.25f, 0.25f, 1.0f);
  square->transform.position = Vec3F(0.5f, 0.5f, 0.0f);
  // Builds the world matrix from the position. No further Update is called, so both paints start
  // from the same matrix.
  square->Update();
  scene.AddUIObject(RefPtr<SceneObject>(square.Get()));
  UIScenePainter painter;
  viewport = new Dx11Test::SceneViewport;
  viewport->backgroundColor[2] = 200;
  viewport->scene = [&](Dx11Test::SceneViewport& v) {
    // If painting left its shift to the camera's centre in the object's matrix, the second call
    // would add it again and move the square away from the middle.
    painter.Paint(&scene, Vec2I(v.width, v.height));
    painter.Paint(&scene, Vec2I(v.width, v.height));
  };
  window = new RenderingFrame(nullptr, "ui", Vec2I(64, 64));
  window->SetClientSize(64, 64);
  window->RegisterMessageHandlers();
  GetService<RenderingCanvasService>()->AddCanvas(window);
  window->Show(true);
  PumpUntil([&] { return window->GetCanvas()->GetXWindow() != 0; });
  window->SetViewport(viewport);
  const unsigned long x = window->GetCanvas()->GetXWindow();
  auto grey = [](const Dx11Test::Rgb& c) { return c.r > 120 && c.g > 120 && c.b > 120; };
  auto blue = [](const Dx11Test::Rgb& c) { return c.b > 160 && c.r < 40; };
  EXPECT_TRUE(PumpUntil([&] {
    manager->UpdateService();
    Dx11Test::WindowPixels pixels(x);
    return pixels.Ok() && viewport->frames >= 2 && grey(pixels.At(32, 32)) && blue(pixels.At(4, 60)) &&
           blue(pixels.At(4, 4));
  }));
  // Row 3 holds the translation. It must still be the screen fraction after painting.
  EXPECT_FLOAT_EQ(square->worldMatrix.m[3][0], 0.5f);
}

}  // namespace
