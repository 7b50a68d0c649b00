#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/core/Message.h"
#include "engine/core/Mutex.h"
#include "engine/core/Service.h"

namespace Tamrin {

// A subscriber's callback: true consumes the message.
using MessageCallback = bool (*)(void* object, Message* message);

struct MessageHandler {
  void* object = nullptr;
  MessageCallback callback = nullptr;  // null once removed during a delivery
};

// The post office: messages posted from any thread are delivered on the main thread
// during its update, first in first out, to the handlers of their type.
class PostalService : public Service {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::PostalService;

  PostalService();
  ~PostalService() override;

  bool OnInit() override;
  bool OnUpdate() override;

  void Post(const MessagePtr& message);
  void AddHandler(int32_t type, void* object, MessageCallback callback);
  // Binds a member function `bool T::Method(Message*)`.
  template <class T, bool (T::*Method)(Message*)>
  void AddHandler(int32_t type, T* object) {
    AddHandler(type, object,
               [](void* o, Message* m) { return (static_cast<T*>(o)->*Method)(m); });
  }
  void RemoveHandler(int32_t type, void* object);
  void Dispatch();

  // Drops every queued message without delivering it (shutdown).
  void ReleaseQueued();

  bool IsQuitRequested();
  size_t HandlerCount(int32_t type) const;

 private:
  static bool ValidType(int32_t type) { return type >= 0 && type < MessageType::kCount; }
  void CompactHandlers();

  bool m_quit = false;
  std::deque<MessagePtr> m_queue;
  std::vector<std::vector<MessageHandler>> m_handlers;
  Mutex m_mutex;
  int m_delivering = 0;
  bool m_needsCompaction = false;
};

// Posts through the running post office; without one the message is logged and dropped.
void PostMsg(const MessagePtr& message);

}  // namespace Tamrin
