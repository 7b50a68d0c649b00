#include "engine/core/PostalService.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/ServiceManager.h"

namespace Tamrin {

PostalService::PostalService() : Service(ServiceId::PostalService, 0) {}

PostalService::~PostalService() { ReleaseQueued(); }

bool PostalService::OnInit() {
  m_handlers.assign(MessageType::kCount, {});
  return true;
}

bool PostalService::OnUpdate() {
  Dispatch();
  MutexHolder hold(m_mutex);
  return !m_quit;
}

void PostalService::Post(const MessagePtr& message) {
  if (!message) return;
  const int32_t type = message->GetType();
  if (!ValidType(type)) {
    Log::Error("[PostalService::Post] message type %d is outside 0..%d; dropped", type,
               MessageType::kCount - 1);
    return;
  }
  MutexHolder hold(m_mutex);
  if (type == MessageType::ExitRequest) m_quit = true;
  m_queue.push_back(message);
}

void PostalService::AddHandler(int32_t type, void* object, MessageCallback callback) {
  if (!ValidType(type) || !callback) {
    Log::Error("[PostalService::AddHandler] message type %d is outside 0..%d", type,
               MessageType::kCount - 1);
    return;
  }
  if (m_handlers.empty()) m_handlers.assign(MessageType::kCount, {});
  m_handlers[size_t(type)].push_back(MessageHandler{object, callback});
}

void PostalService::RemoveHandler(int32_t type, void* object) {
  if (!ValidType(type) || m_handlers.empty()) return;
  auto& list = m_handlers[size_t(type)];
  auto it = std::find_if(list.begin(), list.end(), [object](const MessageHandler& h) {
    return h.callback && h.object == object;
  });
  if (it == list.end()) return;
  if (m_delivering > 0) {
    // Keep positions stable for the walk in progress; compacted when it ends.
    it->callback = nullptr;
    m_needsCompaction = true;
  } else {
    list.erase(it);
  }
}

void PostalService::Dispatch() {
  std::deque<MessagePtr> local;
  {
    MutexHolder hold(m_mutex);
    local.swap(m_queue);
  }
  if (m_handlers.empty()) return;
  ++m_delivering;
  for (const MessagePtr& message : local) {
    auto& list = m_handlers[size_t(message->GetType())];
    // Handlers added during this delivery wait for the next message; entries are
    // read by index because the list may grow under us.
    const size_t count = list.size();
    for (size_t i = 0; i < count && i < list.size(); ++i) {
      MessageHandler handler = list[i];
      if (handler.callback && handler.callback(handler.object, message.Get())) break;
    }
  }
  --m_delivering;
  if (m_delivering == 0 && m_needsCompaction) CompactHandlers();
}

void PostalService::CompactHandlers() {
  for (auto& list : m_handlers)
    std::erase_if(list, [](const MessageHandler& h) { return h.callback == nullptr; });
  m_needsCompaction = false;
}

void PostalService::ReleaseQueued() {
  // A released message may post again from its destructor; keep going until quiet.
  for (;;) {
    std::deque<MessagePtr> local;
    {
      MutexHolder hold(m_mutex);
      if (m_queue.empty()) return;
      local.swap(m_queue);
    }
  }
}

bool PostalService::IsQuitRequested() {
  MutexHolder hold(m_mutex);
  return m_quit;
}

size_t PostalService::HandlerCount(int32_t type) const {
  if (!ValidType(type) || m_handlers.empty()) return 0;
  const auto& list = m_handlers[size_t(type)];
  return size_t(std::count_if(list.begin(), list.end(),
                              [](const MessageHandler& h) { return h.callback != nullptr; }));
}

void PostMsg(const MessagePtr& message) {
  if (!message) return;
  if (PostalService* postal = GetService<PostalService>()) {
    postal->Post(message);
    return;
  }
  Log::Error("[PostMsg] no post office; message of type %d dropped", message->GetType());
}

}  // namespace Tamrin
