/*
 * Puts the Direct3D 9 renderer through the life of its device in one 64 x 64 window: creation,
 * presents, back-buffer growth, resets, loss, shutdown and clears, with a text draw at the end.
 * The fixture opens the frame and runs one pass, so a test body starts with a live device. Tests
 * that draw through the viewport set it active, call Render and read the back buffer as B, G, R, A
 * bytes. Tests that watch resets register a probe as renderer data, whose two counters tell
 * whether the hooks before and after a reset ran.
 */
#include "tests/engine/render/dx9/Dx9TestSupport.h"

namespace {

using namespace Dx9Test;

class Device : public Dx9Fixture {
 protected:
  // A skip raised in the base set-up only returns from that function, so it is asked for again
  // before a frame is opened. The background is given as red 200, green 40, blue 90 and is read
  // back as {90, 40, 200, 255}; three different values make swapped channels show.
  void SetUp() override {
    Dx9Fixture::SetUp();
    if (IsSkipped()) return;
    viewport = new SceneViewport;
    viewport->backgroundColor[0] = 200;
    viewport->backgroundColor[1] = 40;
    viewport->backgroundColor[2] = 90;
    OpenFrame(viewport);
    Pass();
    ASSERT_NE(Dx9(), nullptr);
    ASSERT_TRUE(Dx9()->IsDeviceCreated());
  }
  // A second viewport drawing into the same window.
  std::unique_ptr<Viewport> Extra(int width, int height) {
    auto extra = std::make_unique<Viewport>();
    extra->window = viewport->window;
    extra->width = width;
    extra->height = height;
    return extra;
  }
  SceneViewport* viewport = nullptr;
};

TEST_F(Device, TheFirstPassMakesTheDeviceAndTheNextActivatesAndDrawsTheViewport) {
  EXPECT_EQ(Dx9()->GetName(), "DX9");
  EXPECT_EQ(Dx9()->GetPresentParameters().BackBufferWidth, 64u);
  EXPECT_EQ(Dx9()->GetPresentParameters().BackBufferHeight, 64u);
  RefPtr<Texture> back = Dx9()->GetDefaultRenderTargetGroup()->GetRenderTarget(0);
  EXPECT_EQ(back->width, 64u);
  // Set-up ran a single pass, which made the device. The service has to be updated further until
  // the viewport counts a frame, and only then are its active flag and its pixels worth checking.
  ASSERT_TRUE(PumpUntil([&] {
    manager->UpdateService();
    return viewport->frames > 0;
  }));
  EXPECT_TRUE(viewport->active);
  EXPECT_TRUE(Near(BackBufferPixel(Dx9(), 10, 10), {90, 40, 200, 255}));
}

TEST_F(Device, OneViewportRenderPresentsTwice) {
  viewport->active = true;
  // The counter is static and the fixture's own passes may have raised it, so it is zeroed right
  // before the one Render being measured.
  CountingDX9Renderer::presents = 0;
  viewport->Render();
  EXPECT_EQ(CountingDX9Renderer::presents, 2);
}

TEST_F(Device, TheBackBufferGrowsToTheLargestViewportAndNeverShrinks) {
  RefPtr<ResetProbe> probe(new ResetProbe);
  Dx9()->AddRendererData(probe);
  auto wide = Extra(100, 30);
  auto tall = Extra(80, 90);
  // Width and height are maximised separately over the list: 64, 100 and 80 give 100, while 64, 30
  // and 90 give 90. No single viewport is 100 x 90.
  EXPECT_TRUE(Dx9()->RecreateDevice({viewport, wide.get(), tall.get()}, false));
  EXPECT_EQ(Dx9()->GetPresentParameters().BackBufferWidth, 100u);
  EXPECT_EQ(Dx9()->GetPresentParameters().BackBufferHeight, 90u);
  EXPECT_EQ(probe->before, 1);
  EXPECT_EQ(probe->after, 1);
  RefPtr<Texture> back = Dx9()->GetDefaultRenderTargetGroup()->GetRenderTarget(0);
  EXPECT_EQ(back->width, 100u);
  EXPECT_EQ(back->height, 90u);
  // Smaller viewports of the same window change nothing; force resets anyway.
  EXPECT_TRUE(Dx9()->RecreateDevice({viewport}, false));
  EXPECT_EQ(probe->before, 1);
  EXPECT_EQ(Dx9()->GetPresentParameters().BackBufferWidth, 100u);
  EXPECT_TRUE(Dx9()->RecreateDevice({viewport}, true));
  EXPECT_EQ(probe->before, 2);
  EXPECT_EQ(probe->after, 2);
  EXPECT_EQ(Dx9()->GetPresentParameters().BackBufferWidth, 100u);
  // An empty list succeeds without a reset even under force, so the probe stays at 2.
  EXPECT_TRUE(Dx9()->RecreateDevice({}, true));
  EXPECT_EQ(probe->before, 2);
  Dx9()->RemoveRendererData(probe.Get());
}

TEST_F(Device, AnotherFirstWindowResetsTheDeviceForIt) {
  RefPtr<ResetProbe> probe(new ResetProbe);
  Dx9()->AddRendererData(probe);
  auto other = Extra(32, 32);
  // The address of a local int serves as a second window handle; it only has to differ from the
  // real one.
  int dummy = 0;
  other->window = &dummy;
  // Force is off and both viewports fit the 64 x 64 buffer, so the changed window of the first
  // entry is what causes this reset. The device window follows that first entry, and the width
  // stays 64 although its viewport is 32 wide.
  EXPECT_TRUE(Dx9()->RecreateDevice({other.get(), viewport}, false));
  EXPECT_EQ(probe->before, 1);
  EXPECT_EQ(Dx9()->GetPresentParameters().hDeviceWindow, other->window);
  EXPECT_EQ(Dx9()->GetPresentParameters().BackBufferWidth, 64u);
  Dx9()->RemoveRendererData(probe.Get());
}

TEST_F(Device, EachViewportPresentsOnlyItsOwnTopLeftPart) {
  // This widens the back buffer to 128 and leaves columns 64 to 127 outside the viewport that is
  // drawn below.
  auto wide = Extra(128, 16);
  ASSERT_TRUE(Dx9()->RecreateDevice({viewport, wide.get()}, false));
  ASSERT_EQ(Dx9()->GetPresentParameters().BackBufferWidth, 128u);
  viewport->active = true;
  viewport->Render();
  // Only the 64 x 64 corner was drawn; outside it the back buffer was never cleared.
  EXPECT_TRUE(Near(BackBufferPixel(Dx9(), 63, 63), {90, 40, 200, 255}));
  EXPECT_FALSE(Near(BackBufferPixel(Dx9(), 100, 10), {90, 40, 200, 255}));
}

TEST_F(Device, ALostDeviceIsResetAtTheNextPresentWhenItAllowsIt) {
  RefPtr<ResetProbe> probe(new ResetProbe);
  Dx9()->AddRendererData(probe);
  // With false the device stays lost and cannot be reset yet; with true, further down, it may be.
  // Present returns true both times, so the probe is what tells the two cases apart.
  d3d9::LoseDevice(Dx9()->GetDevice(), false);
  EXPECT_TRUE(Dx9()->Present(viewport));
  EXPECT_EQ(probe->before, 0) << "a device that stays lost is left alone";
  d3d9::LoseDevice(Dx9()->GetDevice(), true);
  EXPECT_TRUE(Dx9()->Present(viewport));
  EXPECT_EQ(probe->before, 1);
  EXPECT_EQ(probe->after, 1);
  EXPECT_EQ(Dx9()->GetDevice()->TestCooperativeLevel(), S_OK);
  // The default group works again after the reset.
  viewport->active = true;
  viewport->Render();
  EXPECT_TRUE(Near(BackBufferPixel(Dx9(), 5, 5), {90, 40, 200, 255}));
  Dx9()->RemoveRendererData(probe.Get());
}

TEST_F(Device, AResetBlockedByAHeldSurfaceFailsAndTheNextOneRecovers) {
  // Direct3D 9 refuses a Reset while a reference to the back buffer is held. The pointer from
  // GetBackBuffer is such a reference, so the forced reset fails until it is released.
  IDirect3DSurface9* held = nullptr;
  ASSERT_EQ(Dx9()->GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &held), S_OK);
  RenderTest::StartLog();
  EXPECT_FALSE(Dx9()->RecreateDevice({viewport}, true));
  EXPECT_NE(RenderTest::LogText().find("[DX9Renderer::RecreateDevice] Reset Failed"), std::string::npos);
  held->Release();
  EXPECT_TRUE(Dx9()->RecreateDevice({viewport}, true));
  viewport->active = true;
  viewport->Render();
  EXPECT_TRUE(Near(BackBufferPixel(Dx9(), 5, 5), {90, 40, 200, 255}));
}

TEST_F(Device, ShutdownLetsGoOfTheDeviceAndEveryDeviceResource) {
  // These two checks make sure there is something to let go of; otherwise the empty results after
  // Shutdown would prove nothing.
  ASSERT_FALSE(Dx9()->GetRendererDataList().empty());
  ASSERT_NE(Dx9()->GetDefaultRenderTargetGroup().Get(), nullptr);
  EXPECT_TRUE(Dx9()->Shutdown());
  EXPECT_FALSE(Dx9()->IsDeviceCreated());
  EXPECT_EQ(Dx9()->GetDirect3D(), nullptr);
  EXPECT_TRUE(Dx9()->GetRendererDataList().empty());
  EXPECT_EQ(Dx9()->GetDefaultRenderTargetGroup().Get(), nullptr);
  // Nothing is drawn or presented any more, and nothing breaks.
  EXPECT_FALSE(Dx9()->Present(viewport));
  EXPECT_FALSE(Dx9()->Clear(Renderer::kClearColor, 0, 1.0f, 0));
  EXPECT_TRUE(Dx9()->Shutdown());
}

TEST_F(Device, ClearWithFlagsSevenClearsTargetDepthAndStencil) {
  ASSERT_TRUE(Dx9()->SetRenderTargetGroup(Dx9()->GetDefaultRenderTargetGroup()));
  ASSERT_TRUE(Dx9()->SetViewportSize(Vec2I(64, 64)));
  // Flag value 7 asks for target, depth and stencil in one call. The colour word is 0xAARRGGBB, so
  // 0xFF102030 comes back in memory order as 30, 20, 10, FF.
  EXPECT_TRUE(Dx9()->Clear(7, 0xFF102030u, 1.0f, 0));
  EXPECT_TRUE(Near(BackBufferPixel(Dx9(), 30, 30), {0x30, 0x20, 0x10, 0xFF}));
  // Without a depth-stencil surface a depth clear fails and says so.
  RefPtr<RenderTargetGroup> bare(new RenderTargetGroup(0));
  // The group borrows the default colour target but brings no depth surface, so the depth clear
  // below has nothing to work on.
  bare->renderTargets.push_back(Dx9()->GetDefaultRenderTargetGroup()->GetRenderTarget(0));
  ASSERT_TRUE(Dx9()->SetRenderTargetGroup(bare));
  RenderTest::StartLog();
  EXPECT_FALSE(Dx9()->Clear(Renderer::kClearDepth, 0, 1.0f, 0));
  EXPECT_NE(RenderTest::LogText().find("DX9Renderer::Clear Failed"), std::string::npos);
}

}  // namespace

#include "engine/render/Font.h"
#include "engine/render/TextObject.h"

namespace {

using namespace Dx9Test;

TEST_F(Device, TheDefaultFontKnowsItsSizeAndATextLineIsDrawn) {
  ASSERT_NE(render->GetFontManager(), nullptr);
  Font* font = render->GetFontManager()->FindFont("Default");
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->texture.Get(), nullptr);
  EXPECT_GT(font->texture->width, 0u);
  EXPECT_GT(font->texture->height, 0u);
  TextObject text;
  text.font = font;
  text.SetText("10");
  // On black, only the ink of the glyphs can pass the brightness threshold of the count below.
  viewport->backgroundColor[0] = viewport->backgroundColor[1] = viewport->backgroundColor[2] = 0;
  // The lambda refers to the local text object, so the scene is emptied again right after Render,
  // before that object goes away.
  viewport->scene = [&](SceneViewport& v) { text.Draw(Vec2I(2, 32), Vec2I(v.width, v.height)); };
  viewport->active = true;
  viewport->Render();
  viewport->scene = nullptr;
  // Ink of "10" lies between x 2 and 43 and y 15 and 49; none above it.
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(Dx9()->GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
  std::vector<uint8_t> px;
  ASSERT_TRUE(gl::Device::Get()->Read(static_cast<d3d9::SurfaceImpl*>(back)->Target(), 0, 0, px));
  back->Release();
  // Counts the pixels of a half-open rectangle whose first three channels are all above 160. The
  // row stride of 64 is the back-buffer width, at four bytes a pixel.
  auto count = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = &px[(size_t(y) * 64 + size_t(x)) * 4];
        n += p[0] > 160 && p[1] > 160 && p[2] > 160;
      }
    return n;
  };
  // The split at x 22 gives each digit its own box, so a line that drew just one of them fails.
  // Rows 0 to 12 must hold no ink at all.
  EXPECT_GT(count(2, 15, 22, 50), 20);
  EXPECT_GT(count(23, 15, 44, 50), 20);
  EXPECT_EQ(count(0, 0, 64, 13), 0);
}

}  // namespace
