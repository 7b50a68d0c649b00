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

void RegisterSceneObjectFactory() {
  RegisterSceneObjectCreator(SceneObject::Type::SceneObject, &MakeObject<SceneObject>);
  RegisterSceneObjectCreator(SceneObject::Type::SceneNode, &MakeObject<SceneNode>);
  RegisterSceneObjectCreator(SceneObject::Type::TopSceneNode, &MakeObject<TopSceneNode>);
  RegisterSceneObjectCreator(SceneObject::Type::MeshObject, &MakeObject<MeshObject>);
}

}  // namespace Tamrin
