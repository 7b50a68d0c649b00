// The texture editor: its preview, its grid, Save and Quit, and what it does when the
// edited texture goes.

#include <wx/propgrid/manager.h>

#include "editor/assets/TextureRenderViewport.h"
#include "engine/render/RenderingCanvas.h"
#include "engine/render/Texture.h"
#include "engine/scene/AssetMsg.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace EditorTest {
namespace {

constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

bool Near(const Rgb& a, const Rgb& b, int tolerance = 12) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string Name(const Rgb& c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Quarters red and green above, blue and white below, so a mirrored or flipped
// picture shows.
RefPtr<SourceTexture> Quarters(int width, int height) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2, bottom = y >= height / 2;
      const Rgb c = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
      bytes.insert(bytes.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255});
    }
  return RefPtr<SourceTexture>(SourceTexture::CreateFromColorBuffer(Vec2I(width, height), std::move(bytes), 0));
}

// Where the texture's quarters and the grey around it lie in a window.
struct Picture {
  int left, top, right, bottom;  // the texture's pixel rectangle, right and bottom exclusive
};

void ExpectPicture(const WindowPixels& pixels, const Picture& p) {
  ASSERT_TRUE(pixels.Ok());
  const int midX = (p.left + p.right) / 2, midY = (p.top + p.bottom) / 2;
  const int inset = 3;
  struct Probe {
    int x, y;
    Rgb colour;
  };
  std::vector<Probe> probes = {
      {p.left + inset, p.top + inset, kRed},          {p.right - 1 - inset, p.top + inset, kGreen},
      {p.left + inset, p.bottom - 1 - inset, kBlue},  {p.right - 1 - inset, p.bottom - 1 - inset, kWhite},
      {(p.left + midX) / 2, (p.top + midY) / 2, kRed}, {(midX + p.right) / 2, (midY + p.bottom) / 2, kWhite},
  };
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

// A window of a chosen client size showing one texture through the viewport alone.
class TexturePreviewTest : public EditorFixture {
 protected:
  void TearDown() override {
    if (host) host->Destroy();
    wxTheApp->Yield(true);
    EditorFixture::TearDown();
  }

  TextureRenderViewport* Show(const RefPtr<SourceTexture>& texture, const wxSize& client) {
    host = new wxFrame(nullptr, -1, "Preview");
    host->SetClientSize(client);
    canvas = new RenderingCanvas(host);
    auto* viewport = TextureRenderViewport::Create(RefPtr<Texture>(texture.Get()), canvas);
    canvas->SetViewport(viewport);
    canvas->RegisterMessageHandlers();
    for (uint8_t& byte : viewport->backgroundColor) byte = 128;
    viewport->backgroundColor[3] = 255;
    viewport->active = true;
    host->Show(true);
    EXPECT_TRUE(PumpUntil([&] { return canvas->GetXWindow() != 0 && canvas->GetClientSize() == client; }));
    return viewport;
  }

  // The window's picture once the texture's top left quarter shows at the probe.
  bool DrawnAt(int x, int y) {
    return PumpUntil([&] {
      Pass();
      canvas->GetViewport()->active = true;
      canvas->Refresh(false);
      wxTheApp->Yield(true);
      WindowPixels pixels(canvas->GetXWindow());
      return pixels.Ok() && Near(pixels.At(x, y), kRed);
    });
  }

  wxFrame* host = nullptr;
  RenderingCanvas* canvas = nullptr;
};

TEST_F(TexturePreviewTest, AWideTextureFillsTheWidthOfASquareViewCentredAndUpright) {
  TextureRenderViewport* viewport = Show(Quarters(512, 256), wxSize(400, 400));
  ASSERT_TRUE(DrawnAt(10, 110));
  EXPECT_FLOAT_EQ(viewport->GetCamera()->params.orthoWidth, 1.0f);
  EXPECT_FLOAT_EQ(viewport->GetCamera()->params.orthoHeight, 1.0f);
  ExpectPicture(WindowPixels(canvas->GetXWindow()), {0, 100, 400, 300});
}

TEST_F(TexturePreviewTest, ATallTextureInAWideViewIsAsTallAsTheView) {
  Show(Quarters(256, 512), wxSize(800, 400));
  ASSERT_TRUE(DrawnAt(310, 10));
  ExpectPicture(WindowPixels(canvas->GetXWindow()), {300, 0, 500, 400});
}

}  // namespace
}  // namespace EditorTest
