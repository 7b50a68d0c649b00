/*
 * Checks the renderer base class through FakeRenderer, so no graphics device is needed. Device
 * data sits in a list of counted references, and a holder adds one more, so the tests read list
 * contents and reference counts together to see who still keeps an object. A holder is never
 * handed a renderer, yet its data appears in the live renderer's list, so a renderer has to exist
 * before Set for that to work. The last test runs Init on real files in the test's working folder.
 */
#include <gtest/gtest.h>

#include "engine/render/Renderer.h"
#include "engine/render/ShaderCode.h"
#include "engine/render/Texture.h"
#include "tests/engine/render/RenderTestSupport.h"

using namespace Tamrin;
using namespace RenderTest;

namespace {

std::vector<RendererData*> Listed(const Renderer& renderer) {
  std::vector<RendererData*> out;
  for (const auto& data : renderer.GetRendererDataList()) out.push_back(data.Get());
  return out;
}

}  // namespace

TEST(Renderer, CurrentPointerFollowsTheRendererLifetime) {
  // The pointer is shared by the whole process, so this also needs earlier tests to have released
  // their renderers.
  EXPECT_EQ(Renderer::GetCurrent(), nullptr);
  {
    RefPtr<FakeRenderer> renderer(new FakeRenderer);
    EXPECT_EQ(Renderer::GetCurrent(), renderer.Get());
  }
  EXPECT_EQ(Renderer::GetCurrent(), nullptr);
}

TEST(Renderer, RemovingTheFirstOfThreeMovesTheLastIntoItsPlace) {
  RefPtr<FakeRenderer> renderer(new FakeRenderer);
  RefPtr<RendererData> a(new FakeRendererData), b(new FakeRendererData), c(new FakeRendererData);
  renderer->AddRendererData(a);
  renderer->AddRendererData(b);
  renderer->AddRendererData(c);
  renderer->RemoveRendererData(a.Get());
  // The list [a, b, c] became [c, b]: removal does not keep the order, so callers cannot rely on
  // it.
  EXPECT_EQ(Listed(*renderer), (std::vector<RendererData*>{c.Get(), b.Get()}));
  EXPECT_EQ(a->GetRefCount(), 1u);
  renderer->RemoveRendererData(a.Get());  // not listed: nothing
  EXPECT_EQ(Listed(*renderer).size(), 2u);
  renderer->RemoveRendererData(b.Get());
  // Here the removed item is itself the last one, so there is nothing to move into its place.
  EXPECT_EQ(Listed(*renderer), (std::vector<RendererData*>{c.Get()}));
}

TEST(Renderer, HolderListsItsDataAndUnlistsItWhenReplacedOrDestroyed) {
  RefPtr<FakeRenderer> renderer(new FakeRenderer);
  RefPtr<RendererData> first(new FakeRendererData), second(new FakeRendererData);
  {
    RendererDataHolder holder;
    holder.Set(first);
    EXPECT_EQ(Listed(*renderer), (std::vector<RendererData*>{first.Get()}));
    EXPECT_EQ(first->GetRefCount(), 3u);  // test, holder, list
    holder.Set(second);
    EXPECT_EQ(Listed(*renderer), (std::vector<RendererData*>{second.Get()}));
    // The count drops from 3 to 1 because the holder and the list both let go, leaving the test's
    // own reference.
    EXPECT_EQ(first->GetRefCount(), 1u);
    holder.Set(second);  // the same data again stays listed once
    EXPECT_EQ(Listed(*renderer), (std::vector<RendererData*>{second.Get()}));
    EXPECT_EQ(holder.Get(), second.Get());
  }
  EXPECT_TRUE(Listed(*renderer).empty());
  EXPECT_EQ(second->GetRefCount(), 1u);
}

TEST(Renderer, HolderDestroyedWithoutARendererOnlyReleasesItsReference) {
  RefPtr<RendererData> data(new FakeRendererData);
  // Allocated by hand so that it can outlive the renderer of the inner block.
  auto* holder = new RendererDataHolder;
  {
    RefPtr<FakeRenderer> renderer(new FakeRenderer);
    holder->Set(data);
    EXPECT_EQ(data->GetRefCount(), 3u);
  }  // the renderer's list goes with it
  EXPECT_EQ(data->GetRefCount(), 2u);
  // No renderer is current now, so the destructor has no list to take the data from.
  delete holder;
  EXPECT_EQ(data->GetRefCount(), 1u);
}

TEST(Renderer, BaseBehaviours) {
  RefPtr<FakeRenderer> renderer(new FakeRenderer);
  Renderer& base = *renderer;
  EXPECT_TRUE(base.Renderer::RecreateDevice({}, true));
  EXPECT_FALSE(base.IsDeviceCreated());
  EXPECT_TRUE(base.Clear(Renderer::kClearColor | Renderer::kClearDepth, 0xff000000u, 1.0f, 0));
  EXPECT_TRUE(base.ClearRenderTarget(0, 1));
  EXPECT_FALSE(base.Renderer::InitCompiledMaterial(nullptr));
  EXPECT_FALSE(base.CreateTextureRendererData(nullptr));
  // The qualified call skips the fake's override, which would answer 4, and reaches the base
  // default.
  EXPECT_EQ(base.Renderer::GetShaderVersion(), 0);

  EXPECT_TRUE(base.SetViewportSize(Vec2I(640, 480)));
  EXPECT_EQ(base.viewportWidth, 640);
  EXPECT_EQ(base.viewportHeight, 480);

  RefPtr<RenderTargetGroup> group(new RenderTargetGroup(257));
  EXPECT_FALSE(base.GetCurrentRenderTargetGroup());
  EXPECT_TRUE(base.SetRenderTargetGroup(group));
  EXPECT_EQ(base.GetCurrentRenderTargetGroup(), group);
  // The last folder comes from GetName, which the fake answers with "DX11".
  EXPECT_EQ(base.GetShaderFolder(), "../Data/Shader/DX11/");
}

TEST(Renderer, ShutdownEmptiesTheDeviceResourceList) {
  RefPtr<FakeRenderer> renderer(new FakeRenderer);
  RefPtr<RendererData> data(new FakeRendererData);
  renderer->AddRendererData(data);
  EXPECT_TRUE(renderer->Shutdown());
  EXPECT_TRUE(renderer->GetRendererDataList().empty());
  EXPECT_EQ(data->GetRefCount(), 1u);
}

TEST(Renderer, InitLoadsEveryEffectSourceOfItsFolder) {
  EnterExeFolder();
  // B.fx is written before A.fx, yet A.fx is expected first below, so the result does not follow
  // the order of creation.
  TestSupport::WriteFile("../Data/Shader/DX11/B.fx", "bbb");
  TestSupport::WriteFile("../Data/Shader/DX11/A.fx", "a");
  TestSupport::WriteFile("../Data/Shader/DX11/Notes.txt", "x");
  TestSupport::WriteFile("../Data/Shader/DX9/C.fx", "c");
  RefPtr<FakeRenderer> renderer(new FakeRenderer);
  EXPECT_TRUE(renderer->Init());
  const auto& codes = renderer->GetShaderCodeManager().GetShaderCodes();
  // Notes.txt is left out by its extension and C.fx by its folder.
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0]->name, "A.fx");
  EXPECT_EQ(codes[0]->path, "../Data/Shader/DX11/A.fx");
  EXPECT_EQ(std::string(codes[1]->source.begin(), codes[1]->source.end()), "bbb");
}
