/*
 * Registers a creator for each scene-object kind that can be built by number, which is how
 * SceneNode::Load turns a stored kind into an empty object to fill.
 */
#include "engine/scene/Light.h"
#include "engine/scene/MeshObject.h"
#include "engine/scene/ObjectFactory.h"
#include "engine/scene/SceneObject.h"

namespace Tamrin {

namespace {

template <class T>
SceneObject* MakeObject() {
  return new T;
}

}  // namespace

// Must run before a tree with children is loaded, because a kind without a creator makes
// CreateSceneObject throw.
void RegisterSceneObjectFactory() {
  RegisterSceneObjectCreator(SceneObject::Type::SceneObject, &MakeObject<SceneObject>);
  RegisterSceneObjectCreator(SceneObject::Type::SceneNode, &MakeObject<SceneNode>);
  RegisterSceneObjectCreator(SceneObject::Type::TopSceneNode, &MakeObject<TopSceneNode>);
  RegisterSceneObjectCreator(SceneObject::Type::MeshObject, &MakeObject<MeshObject>);
  RegisterSceneObjectCreator(SceneObject::Type::SpotLight, &MakeObject<SpotLight>);
  RegisterSceneObjectCreator(SceneObject::Type::PointLight, &MakeObject<PointLight>);
  RegisterSceneObjectCreator(SceneObject::Type::DirectionalLight, &MakeObject<DirectionalLight>);
  RegisterSceneObjectCreator(SceneObject::Type::AmbientLight, &MakeObject<AmbientLight>);
}

}  // namespace Tamrin
