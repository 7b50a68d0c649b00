#include <gtest/gtest.h>

#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace Tamrin;
using namespace RenderTest;

TEST(Renderer, CurrentPointerFollowsTheRendererLifetime) {
  EXPECT_EQ(Renderer::GetCurrent(), nullptr);
  {
    RefPtr<FakeRenderer> renderer(new FakeRenderer);
    EXPECT_EQ(Renderer::GetCurrent(), renderer.Get());
  }
  EXPECT_EQ(Renderer::GetCurrent(), nullptr);
}
