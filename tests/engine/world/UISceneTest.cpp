/*
 * Checks that a UI scene fills the gap of a removed object with its last one and posts a notice
 * for each add and remove call.
 */
#include "engine/world/UIScene.h"
#include "tests/engine/world/WorldTestSupport.h"

namespace WorldTest {
namespace {

class UISceneTest : public WorldFixture {};

TEST_F(UISceneTest, RemovingAnObjectMovesTheLastIntoItsPlaceAndAnnouncesTheChange) {
  Level level(MakeGuid(3), "ui");
  UIScene scene(&level);
  RefPtr<SceneObject> a(new SceneNode), b(new SceneNode), c(new SceneNode);
  // Clears earlier messages, so that only the calls below are counted.
  postal->Dispatch();
  int notices = 0;
  postal->AddHandler(MessageType::SceneUpdateNotify, &notices, [](void* n, Message*) {
    ++*static_cast<int*>(n);
    return false;
  });
  scene.AddUIObject(a);
  scene.AddUIObject(b);
  scene.AddUIObject(c);
  // The list [a, b, c] becomes [c, b], so removal does not keep the order.
  scene.RemoveUIObject(a.Get());
  scene.RemoveUIObject(a.Get());  // no longer there: nothing moves
  ASSERT_EQ(scene.GetUIObjects().size(), 2u);
  EXPECT_EQ(scene.GetUIObjects()[0].Get(), c.Get());
  EXPECT_EQ(scene.GetUIObjects()[1].Get(), b.Get());
  postal->Dispatch();
  // Three adds and two removes; the remove that finds nothing still announces.
  EXPECT_EQ(notices, 5);
  postal->RemoveHandler(MessageType::SceneUpdateNotify, &notices);
}

}  // namespace
}  // namespace WorldTest
