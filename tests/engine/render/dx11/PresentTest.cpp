/*
 * Draws through the DirectX 11 renderer into X windows and reads the pixels back, then checks how
 * resizing, replacing and destroying canvases affects swap chains and the list of viewports.
 * Start-up takes two update passes: the first creates the device and swap chain, the second
 * delivers message 19, and the viewport stays inactive until then. Drawing tests hang a callback
 * on a viewport and repeat passes until the window shows the expected pixels, since a drawn frame
 * can reach the screen later. The canvas tests build their own wx frames and step the passes by
 * hand to see which one does what.
 */
#include <wx/frame.h>

#include "engine/render/Font.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderObject.h"
#include "engine/render/RenderingCanvas.h"
#include "engine/render/TextObject.h"
#include "engine/render/dx11/ResourceDX11.h"
#include "tests/engine/render/dx11/Dx11TestSupport.h"

namespace {

using namespace Dx11Test;

// Orthographic: x and y in -2..2 fill the view, z in -2..2 lands inside depth 0..1.
Mat4F ViewVolume() {
  Mat4F m = Mat4F::Identity();
  m.m[0][0] = m.m[1][1] = 0.5f;
  // Depth becomes z * 0.25 + 0.5, so -2 gives 0, 0 gives 0.5 and 2 gives 1. The offset sits in row
  // 3 because points are multiplied as row vectors.
  m.m[2][2] = 0.25f;
  m.m[3][2] = 0.5f;
  return m;
}

class Present : public Dx11Fixture {
 protected:
  // Runs passes until the viewport has drawn this many frames and they reached the screen.
  bool DrawFrames(SceneViewport* viewport, int frames) {
    // The count is the viewport's running total, not frames since this call, so a caller that
    // wants new frames has to ask for more than were already drawn.
    return PumpUntil([&] {
      manager->UpdateService();
      return viewport->frames >= frames;
    });
  }
  unsigned long Window() const { return frame->GetCanvas()->GetXWindow(); }
};

TEST_F(Present, AFrameShowsItsViewportClearedToTheBackgroundColour) {
  auto* viewport = new ClearViewport;
  viewport->backgroundColor[0] = 200;
  viewport->backgroundColor[1] = 40;
  viewport->backgroundColor[2] = 90;
  viewport->backgroundColor[3] = 255;
  OpenFrame(viewport);
  // The registration asks for a device; it comes in the next pass, message 19 in the one after.
  EXPECT_TRUE(render->IsRecreateRequested());
  EXPECT_FALSE(viewport->active);
  Pass();
  EXPECT_TRUE(render->GetRenderer()->IsDeviceCreated());
  ASSERT_NE(viewport->GetSwapChain(), nullptr);
  Pass();
  EXPECT_TRUE(viewport->active);

  const Rgb expected{200, 40, 90};
  bool shown = PumpUntil([&] {
    manager->UpdateService();
    WindowPixels pixels(Window());
    // The samples near two opposite corners prove that the clear fills the whole window and not
    // just its middle.
    return pixels.Ok() && Near(pixels.At(32, 32), expected) && Near(pixels.At(1, 1), expected) &&
           Near(pixels.At(62, 62), expected);
  });
  // The captures made while waiting are gone by now; this new one supplies the colour for the
  // failure text.
  WindowPixels pixels(Window());
  ASSERT_TRUE(pixels.Ok());
  EXPECT_TRUE(shown) << "centre " << pixels.At(32, 32).r << "," << pixels.At(32, 32).g << "," << pixels.At(32, 32).b;
}

TEST_F(Present, ASphereWithoutAMaterialIsDrawnWithTheDefaultEffect) {
  auto* viewport = new SceneViewport;
  viewport->backgroundColor[2] = 120;
  TestMeshObject sphere(Mesh::CreateSphere(true, false, 16));
  bool drawn = false;
  viewport->scene = [&](SceneViewport&) {
    Renderer* renderer = Renderer::GetCurrent();
    renderer->view = Mat4F::Identity();
    renderer->projection = ViewVolume();
    drawn = renderer->Draw(&sphere, MaterialGlobalEnvironment());
  };
  OpenFrame(viewport);
  ASSERT_TRUE(DrawFrames(viewport, 2));
  EXPECT_TRUE(drawn);
  // The object came without a material, so finding the default one in its instance shows that
  // drawing filled it in.
  EXPECT_EQ(sphere.instance.GetMaterial(), Dx11()->GetDefaultMaterial());

  // The unit sphere covers the middle half of the view, lit grey; the corners stay blue.
  const Rgb background{0, 0, 120};
  // The blue background fails on red and green, which are 0 there; grey passes because all three
  // channels are high and red and green nearly agree.
  auto lit = [](const Rgb& c) { return c.r > 120 && c.g > 120 && c.b > 120 && std::abs(c.r - c.g) < 8; };
  bool shown = PumpUntil([&] {
    manager->UpdateService();
    WindowPixels pixels(Window());
    // A radius of 1 becomes 0.5 in the view, 16 pixels of a 64 pixel window. The samples 12 pixels
    // from the centre are therefore inside the sphere, and the one at x 8, 24 pixels away, is
    // outside.
    return pixels.Ok() && lit(pixels.At(32, 32)) && lit(pixels.At(32, 20)) && lit(pixels.At(20, 32)) &&
           Near(pixels.At(3, 3), background) && Near(pixels.At(60, 60), background) &&
           Near(pixels.At(8, 32), background);
  });
  WindowPixels pixels(Window());
  ASSERT_TRUE(pixels.Ok());
  const Rgb c = pixels.At(32, 32);
  EXPECT_TRUE(shown) << "centre " << c.r << "," << c.g << "," << c.b;
}

TEST_F(Present, ATextLineWithTheDefaultFontAppearsWhereItIsPlaced) {
  auto* viewport = new SceneViewport;
  TextObject text;
  viewport->scene = [&](SceneViewport& v) {
    // The font is looked up on the first drawn frame, when the render service has its font
    // manager, and kept for later frames.
    if (!text.font) {
      ASSERT_NE(render->GetFontManager(), nullptr);
      text.font = render->GetFontManager()->FindFont("Default");
      text.SetText("10");
    }
    // The y given is the middle of the line: 35 rows around 32 are rows 15 to 49.
    text.Draw(Vec2I(2, 32), Vec2I(v.width, v.height));
  };
  OpenFrame(viewport, 96, 64);
  ASSERT_TRUE(DrawFrames(viewport, 2));
  // An ASSERT inside the callback leaves only the callback, so the font is checked again here
  // before it is dereferenced.
  ASSERT_NE(text.font, nullptr);
  ASSERT_NE(text.font->texture.Get(), nullptr);

  // "1" is 20 pixels wide and 35 high, "0" follows one pixel on: ink between x 2 and
  // 43 and y 15 and 49, none to the right of it or above it.
  auto count = [](const WindowPixels& p, int x0, int y0, int x1, int y1) {
    // The upper bounds are exclusive, and a pixel counts as ink only when all three channels are
    // bright.
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        Rgb c = p.At(x, y);
        n += c.r > 160 && c.g > 160 && c.b > 160;
      }
    return n;
  };
  // These live outside the callback so that the checks after the wait see the counts of the last
  // readable capture.
  int inside = 0, right = 0, above = 0, first = 0, second = 0;
  PumpUntil([&] {
    manager->UpdateService();
    WindowPixels pixels(Window());
    if (!pixels.Ok()) return false;
    inside = count(pixels, 2, 15, 44, 50);
    // Columns 2 to 21 hold the "1", column 22 is the gap and columns 23 to 43 hold the "0". The
    // empty areas start two pixels clear of the ink, at column 46 and above row 13.
    first = count(pixels, 2, 15, 22, 50);
    second = count(pixels, 23, 15, 44, 50);
    right = count(pixels, 46, 0, 96, 64);
    above = count(pixels, 0, 0, 96, 13);
    // Until the first frame reaches the window, X shows its plain background.
    return inside > 60 && first > 20 && second > 20 && right == 0 && above == 0;
  });
  EXPECT_GT(first, 20);
  EXPECT_GT(second, 20);
  EXPECT_EQ(right, 0);
  EXPECT_EQ(above, 0);
}

TEST_F(Present, ATriangleFanIsDrawnWhole) {
  // Four corners of the whole view as a fan: drawn as a list it would fill one half.
  RefPtr<Mesh> fan(new Mesh);
  fan->primitiveType = PrimitiveType::TriangleFan;
  fan->vertexData.AddElement(VertexUsage::POSITION, VertexFormat::Float3);
  // Through ViewVolume the corners at -2 and 2 land on -1 and 1, the edges of the view.
  const float corners[4][3] = {{-2, -2, 0}, {-2, 2, 0}, {2, 2, 0}, {2, -2, 0}};
  std::vector<uint8_t> bytes(sizeof(corners));
  std::memcpy(bytes.data(), corners, sizeof(corners));
  fan->vertexData.SetData(bytes);
  fan->indices16 = {0, 1, 2, 3};
  TestMeshObject object(fan);

  auto* viewport = new SceneViewport;
  viewport->scene = [&](SceneViewport&) {
    Renderer::GetCurrent()->view = Mat4F::Identity();
    Renderer::GetCurrent()->projection = ViewVolume();
    Renderer::GetCurrent()->Draw(&object, MaterialGlobalEnvironment());
  };
  OpenFrame(viewport);
  ASSERT_TRUE(DrawFrames(viewport, 2));
  auto* data = dynamic_cast<MeshRendererDataDX11*>(fan->GetRendererData());
  ASSERT_NE(data, nullptr);
  // Direct3D 11 has no fan topology, so the four corners must have become the triangles 0 1 2 and
  // 0 2 3, six indices, drawn as a triangle list, which is topology 4.
  EXPECT_EQ(data->indexCount, 6u);
  EXPECT_EQ(data->topology, 4u);

  auto filled = [](const Rgb& c) { return c.r > 40 && c.g > 40 && c.b > 40; };
  bool whole = PumpUntil([&] {
    manager->UpdateService();
    WindowPixels pixels(Window());
    // The top left sample lies only in the first triangle and the bottom right one only in the
    // second; the other two lie on their shared diagonal.
    return pixels.Ok() && filled(pixels.At(8, 56)) && filled(pixels.At(56, 8)) && filled(pixels.At(8, 8)) &&
           filled(pixels.At(56, 56));
  });
  EXPECT_TRUE(whole);
}

TEST_F(Present, ANewViewportDrawsNothingBeforeTheDeviceMessageArrives) {
  auto* viewport = new SceneViewport;
  OpenFrame(viewport);
  Pass();
  ASSERT_NE(viewport->GetSwapChain(), nullptr);
  // The swap chain exists but message 19 has not come, so even a forced paint must not reach the
  // scene.
  ASSERT_TRUE(RenderTest::PaintOnce(*frame->GetCanvas()));
  EXPECT_EQ(viewport->frames, 0);
  Pass();
  EXPECT_TRUE(DrawFrames(viewport, 1));
}

TEST_F(Present, ResizingTheFrameRecreatesAtOnceAndKeepsDrawing) {
  auto* viewport = new SceneViewport;
  OpenFrame(viewport);
  ASSERT_TRUE(DrawFrames(viewport, 1));
  frame->SetClientSize(48, 40);
  // Only window events are pumped here, which is what makes the checks below prove that the frame
  // did the work itself.
  ASSERT_TRUE(PumpUntil([&] { return viewport->width == 48 && viewport->height == 40; }));
  // No update pass ran: the frame re-created the swap chain itself.
  auto* chain = dynamic_cast<SwapChainDX11*>(viewport->GetSwapChain());
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->GetDesc().BufferDesc.Width, 48u);
  EXPECT_EQ(chain->GetDesc().BufferDesc.Height, 40u);
  EXPECT_TRUE(viewport->active);
  EXPECT_FALSE(render->IsRecreateRequested());

  // Full screen with the flag cleared: the size is taken, the chain is left alone.
  frame->immediateRecreate = false;
  viewport->fullScreen = true;
  frame->SetClientSize(56, 44);
  ASSERT_TRUE(PumpUntil([&] { return viewport->width == 56; }));
  EXPECT_EQ(chain->GetDesc().BufferDesc.Width, 48u);
  viewport->fullScreen = false;
}

// A canvas in a plain frame, as the editor's views are.
class CanvasResize : public Dx11Fixture {
 protected:
  // The pointer given to AddHandler comes back as the counter, which lets a static function count
  // into a local of the test.
  static bool CountRecreated(void* counter, Message*) {
    ++*static_cast<int*>(counter);
    return false;
  }
};

TEST_F(CanvasResize, ResizingPostsARequestRecreatesOnceAndReactivatesOnTheNextPass) {
  auto* parent = new wxFrame(nullptr, wxID_ANY, "canvas");
  parent->SetClientSize(80, 80);
  auto* canvas = new RenderingCanvas(parent);
  canvas->SetSize(0, 0, 64, 48);
  canvas->RegisterMessageHandlers();
  parent->Show(true);
  // The swap chain draws into the canvas's X window, so that has to exist before the viewport is
  // handed over.
  PumpUntil([&] { return canvas->GetXWindow() != 0; });
  int recreated = 0;
  auto* post = GetService<PostalService>();
  post->AddHandler(MessageType::DeviceRecreated, &recreated, &CanvasResize::CountRecreated);

  auto* viewport = new ClearViewport;
  viewport->SetSize(Vec2I(64, 48));
  canvas->SetViewport(viewport);
  Pass();
  Pass();
  EXPECT_EQ(recreated, 1);
  EXPECT_TRUE(viewport->active);

  canvas->SetSize(0, 0, 40, 30);
  PumpUntil([&] { return viewport->width == 40; });
  EXPECT_EQ(viewport->height, 30);
  EXPECT_FALSE(viewport->active);
  // The post office hands message 18 to the render service, which re-creates in the
  // same pass; message 19 arrives one pass later.
  Pass();
  EXPECT_FALSE(viewport->active);
  auto* chain = dynamic_cast<SwapChainDX11*>(viewport->GetSwapChain());
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->GetDesc().BufferDesc.Width, 40u);
  EXPECT_EQ(chain->GetDesc().BufferDesc.Height, 30u);
  RefPtr<Texture> back = chain->GetRenderTargetGroup()->GetRenderTarget(0);
  ASSERT_NE(back.Get(), nullptr);
  Pass();
  EXPECT_TRUE(viewport->active);
  // One for the first creation and one for the resize; a higher count would mean the resize was
  // handled more than once.
  EXPECT_EQ(recreated, 2);

  // The handler points at a local of this test, so it must go before that local does.
  post->RemoveHandler(MessageType::DeviceRecreated, &recreated);
  canvas->Destroy();
  parent->Destroy();
  // wx puts off deleting a top-level window until events are processed; the yield lets that happen
  // before the list is checked.
  wxTheApp->Yield(true);
  EXPECT_TRUE(render->GetViewports().empty());
}

TEST_F(CanvasResize, DestroyingOneOfFourViewsRecreatesForTheOthers) {
  auto* parent = new wxFrame(nullptr, wxID_ANY, "views");
  parent->SetClientSize(128, 128);
  std::vector<RenderingCanvas*> canvases;
  for (int i = 0; i < 4; ++i) {
    canvases.push_back(new RenderingCanvas(parent));
    // Two by two: canvas 1 sits at 64,0 and canvas 2 at 0,64.
    canvases.back()->SetSize((i % 2) * 64, (i / 2) * 64, 64, 64);
    canvases.back()->RegisterMessageHandlers();
  }
  parent->Show(true);
  PumpUntil([&] { return canvases[3]->GetXWindow() != 0; });
  for (RenderingCanvas* canvas : canvases) canvas->SetViewport(new ClearViewport);
  Pass();
  Pass();
  for (RenderingCanvas* canvas : canvases) EXPECT_TRUE(canvas->GetViewport()->active);
  EXPECT_FALSE(render->IsRecreateRequested());

  // Kept only to compare addresses. It must not be dereferenced once its canvas is destroyed.
  Viewport* gone = canvases[1]->GetViewport();
  canvases[1]->Destroy();
  wxTheApp->Yield(true);
  EXPECT_TRUE(render->IsRecreateRequested());
  ASSERT_EQ(render->GetViewports().size(), 3u);
  EXPECT_EQ(std::find(render->GetViewports().begin(), render->GetViewports().end(), gone),
            render->GetViewports().end());
  Pass();
  EXPECT_FALSE(render->IsRecreateRequested());
  parent->Destroy();
  wxTheApp->Yield(true);
}

TEST_F(CanvasResize, HandingTheSameViewportAgainRegistersItOnce) {
  auto* parent = new wxFrame(nullptr, wxID_ANY, "canvas");
  auto* canvas = new RenderingCanvas(parent);
  auto* viewport = new ClearViewport;
  canvas->SetViewport(viewport);
  // A second entry for the same viewport would make the list two long.
  canvas->SetViewport(viewport);
  EXPECT_EQ(render->GetViewports().size(), 1u);
  EXPECT_EQ(canvas->GetViewport(), viewport);

  // A different one replaces it in the list.
  auto* other = new ClearViewport;
  canvas->SetViewport(other);
  ASSERT_EQ(render->GetViewports().size(), 1u);
  EXPECT_EQ(render->GetViewports().front(), other);
  parent->Destroy();
  wxTheApp->Yield(true);
  EXPECT_TRUE(render->GetViewports().empty());
}

TEST_F(CanvasResize, FindCanvasMatchesTheWindowName) {
  auto* canvases = GetService<RenderingCanvasService>();
  EXPECT_EQ(canvases->FindCanvas("PlayRenderingCanvas"), nullptr);
  auto* parent = new wxFrame(nullptr, wxID_ANY, "canvas");
  auto* canvas = new RenderingCanvas(parent);
  canvas->SetName("PlayRenderingCanvas");
  canvases->AddCanvas(canvas);
  EXPECT_EQ(canvases->FindCanvas("PlayRenderingCanvas"), canvas);
  // An unknown name gives null even though another canvas is in the list.
  EXPECT_EQ(canvases->FindCanvas("ToolRenderingCanvas"), nullptr);
  parent->Destroy();
  wxTheApp->Yield(true);
  // A destroyed canvas leaves the list with it.
  EXPECT_EQ(canvases->FindCanvas("PlayRenderingCanvas"), nullptr);
}

}  // namespace
