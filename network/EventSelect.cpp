#include "network/EventSelect.h"

namespace Zemtal {

EventSelect::EventSelect() = default;

EventSelect::~EventSelect() {
  // Derived handlers are gone by now; the owner must have ended the session first.
  end();
  if (m_thread.joinable()) m_thread.detach();
}

bool EventSelect::begin(SOCKET socket) {
  if (socket == 0 || m_socket != 0) return false;
  joinThread();  // a thread that ended itself earlier
  m_socket = socket;
  m_loopEnding = false;
  m_disconnectReported = false;
  m_socketEvent = WSACreateEvent();
  m_stopEvent = WSACreateEvent();
  m_startupEvent = WSACreateEvent();
  bool ok = m_socketEvent && m_stopEvent && m_startupEvent &&
            WSAEventSelect(socket, m_socketEvent, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) == 0;
  if (ok) {
    try {
      m_thread = std::thread([this] { eventLoop(); });
      m_threadId = m_thread.get_id();
    } catch (...) {
      ok = false;
    }
  }
  if (!ok) {
    end();
    return false;
  }
  WSAWaitForMultipleEvents(1, &m_startupEvent, false, WSA_INFINITE, false);
  return true;
}

bool EventSelect::end() {
  if (m_socket == 0) return false;
  if (m_stopEvent) WSASetEvent(m_stopEvent);
  if (std::this_thread::get_id() == m_threadId.load()) return true;  // joined by the next end or begin
  joinThread();
  return true;
}

void EventSelect::joinThread() {
  if (std::this_thread::get_id() == m_threadId.load()) return;
  std::lock_guard<std::mutex> joining(m_joinLock);
  if (m_thread.joinable()) m_thread.join();
  m_threadId = std::thread::id();
  if (m_socket == 0) return;
  WSAEventSelect(m_socket, nullptr, 0);
  for (WSAEVENT* event : {&m_socketEvent, &m_stopEvent, &m_startupEvent}) {
    if (*event) WSACloseEvent(*event);
    *event = nullptr;
  }
  m_socket = 0;
}

void EventSelect::reportDisconnected() {
  if (!m_disconnectReported.exchange(true)) OnIoDisconnected();
}

void EventSelect::eventLoop() {
  m_threadId = std::this_thread::get_id();
  const SOCKET socket = m_socket;
  WSAEVENT waits[2] = {m_stopEvent, m_socketEvent};
  WSASetEvent(m_startupEvent);
  for (;;) {
    if (WSAWaitForMultipleEvents(2, waits, false, WSA_INFINITE, false) != WSA_WAIT_EVENT_0 + 1) return;
    WSANETWORKEVENTS events;
    if (WSAEnumNetworkEvents(socket, m_socketEvent, &events) != 0) return;
    // Every event reported together is handled, connect before read before close,
    // so data that arrives with the close is still read.
    if (events.lNetworkEvents & FD_CONNECT) {
      if (events.iErrorCode[FD_CONNECT_BIT] != 0) return;
      OnIoConnected();
      if (m_loopEnding) return;
    }
    if (events.lNetworkEvents & FD_READ) {
      OnIoRead();
      if (m_loopEnding) return;
    }
    if (events.lNetworkEvents & FD_CLOSE) {
      reportDisconnected();
      return;
    }
  }
}

}  // namespace Zemtal
