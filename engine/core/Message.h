#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/RefCounted.h"

namespace Tamrin {

struct MessageType {
  enum Enum : int32_t {
    ImportAssetRequest = 1,
    AssetAdded = 2,
    AssetRemoved = 3,
    AssetModified = 4,
    ClearEntitySelection = 5,
    SelectEntityRequest = 6,
    DeselectEntityRequest = 7,
    EntitySelected = 8,
    EntityDeselected = 9,
    DeleteSelectedEntities = 10,
    EntityAdded = 11,
    EntityRemoved = 12,
    DeleteEntityRequest = 13,
    EntityTransformChanged = 14,
    CurrentLevelChanged = 16,
    LevelRemoved = 17,
    RecreateDeviceRequest = 18,
    DeviceRecreated = 19,
    LoadAssetPackageNotify = 20,
    LoadAssetPackageRequest = 21,
    AssetPackageRemoved = 22,
    AssetPackageChanged = 23,
    SceneUpdateNotify = 24,
    OpenWebViewRequest = 25,
    UpdateURLRequest = 26,
    CallJSFunctionRequest = 27,
    PauseResumeMenuMusic = 28,
    SetPlayViewportCameraEntity = 29,
    TriggerNotify = 30,
    AnimationNotify = 31,
    InputDeviceDown = 32,
    InputDeviceUp = 33,
    MouseMove = 34,
    LoadLevelRequest = 35,
    LevelNotify = 36,
    ConnectionRequest = 38,
    ClearNetworkData = 39,
    LoadMultiplayerLevelRequest = 40,
    QuitLevelRequest = 41,
    ExitRequest = 42,
  };
  static constexpr int32_t kCount = 2000;
};

class Message : public RefCounted {
 public:
  explicit Message(int32_t type) : m_type(type) {}
  ~Message() override = default;
  int32_t GetType() const { return m_type; }

 private:
  int32_t m_type;
};

using MessagePtr = RefPtr<Message>;

class SimpleMsg : public Message {
 public:
  using Message::Message;
  static RefPtr<SimpleMsg> Create(int32_t type) { return RefPtr<SimpleMsg>(new SimpleMsg(type)); }
};

template <class T>
class SimpleMsg1 : public Message {
 public:
  SimpleMsg1(int32_t type, T value) : Message(type), m_value(std::move(value)) {}
  static RefPtr<SimpleMsg1> Create(int32_t type, T value) {
    return RefPtr<SimpleMsg1>(new SimpleMsg1(type, std::move(value)));
  }
  const T& GetValue() const { return m_value; }

 private:
  T m_value;
};

template <class A, class B, class C>
class SimpleMsg3 : public Message {
 public:
  SimpleMsg3(int32_t type, A a, B b, C c)
      : Message(type), m_a(std::move(a)), m_b(std::move(b)), m_c(std::move(c)) {}
  static RefPtr<SimpleMsg3> Create(int32_t type, A a, B b, C c) {
    return RefPtr<SimpleMsg3>(new SimpleMsg3(type, std::move(a), std::move(b), std::move(c)));
  }
  const A& GetValue1() const { return m_a; }
  const B& GetValue2() const { return m_b; }
  const C& GetValue3() const { return m_c; }

 private:
  A m_a;
  B m_b;
  C m_c;
};

// Carries a uniquely owned object that dies with the message.
template <class UPtr>
class SimpleMsg_UPTR : public Message {
 public:
  SimpleMsg_UPTR(int32_t type, UPtr value) : Message(type), m_value(std::move(value)) {}
  static RefPtr<SimpleMsg_UPTR> Create(int32_t type, UPtr value) {
    return RefPtr<SimpleMsg_UPTR>(new SimpleMsg_UPTR(type, std::move(value)));
  }
  const UPtr& GetValue() const { return m_value; }

 private:
  UPtr m_value;
};

}  // namespace Tamrin
