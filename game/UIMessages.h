/*
 * Carries requests concerning a web page shown in the game from whoever posts them to whoever
 * handles that page. Each class passes its own MessageType to the base, by which a receiver can
 * tell them apart, and holds its data by value. The static Create functions return the new message
 * already in a RefPtr; there are no setters, so the contents stay as they were created.
 */
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Message.h"

namespace Tamrin {

// Opens the page view (25): size, where the page's centre sits relative to the
// screen centre (y upwards), and the page.
class OpenWebViewRequest : public Message {
 public:
  // The position is the centre of the page, not a corner: x -50 and y 100 put that centre 50 to
  // the left of the screen's centre and 100 above it.
  OpenWebViewRequest(int32_t width, int32_t height, int32_t x, int32_t y, std::string url)
      : Message(MessageType::OpenWebViewRequest), m_width(width), m_height(height), m_x(x), m_y(y),
        m_url(std::move(url)) {}
  static RefPtr<OpenWebViewRequest> Create(int32_t width, int32_t height, int32_t x, int32_t y,
                                           const std::string& url) {
    return RefPtr<OpenWebViewRequest>(new OpenWebViewRequest(width, height, x, y, url));
  }

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  int32_t GetX() const { return m_x; }
  int32_t GetY() const { return m_y; }
  // Refers to text inside the message, so copy it if it must outlive the message.
  const std::string& GetURL() const { return m_url; }

 private:
  int32_t m_width;
  int32_t m_height;
  int32_t m_x;
  int32_t m_y;
  std::string m_url;
  uint32_t m_reserved = 0;  // always 0, never read
};

// Loads another page into the open view (26).
class UpdateURLRequest : public Message {
 public:
  explicit UpdateURLRequest(std::string url) : Message(MessageType::UpdateURLRequest), m_url(std::move(url)) {}
  static RefPtr<UpdateURLRequest> Create(const std::string& url) {
    return RefPtr<UpdateURLRequest>(new UpdateURLRequest(url));
  }
  const std::string& GetURL() const { return m_url; }

 private:
  std::string m_url;
};

// Hands data to the page (27): a level handle and text for "SetData", or a network
// notice for "SetNetworkData".
class CallJSFunctionRequest : public Message {
 public:
  // Leaves the network flag false and the network fields at their defaults, so a receiver should
  // look at IsNetwork before choosing which fields to read.
  static RefPtr<CallJSFunctionRequest> Create(int32_t levelHandle, const std::string& text) {
    auto* message = new CallJSFunctionRequest;
    message->m_levelHandle = levelHandle;
    message->m_text = text;
    return RefPtr<CallJSFunctionRequest>(message);
  }
  // The level handle stays 0 and the plain text empty in this form.
  static RefPtr<CallJSFunctionRequest> CreateNetworkNotice(const std::string& networkText, int32_t code) {
    auto* message = new CallJSFunctionRequest;
    message->m_network = true;
    message->m_networkText = networkText;
    message->m_networkCode = code;
    return RefPtr<CallJSFunctionRequest>(message);
  }

  int32_t GetLevelHandle() const { return m_levelHandle; }
  std::string GetText() const { return m_text; }
  bool IsNetwork() const { return m_network; }
  std::string GetNetworkText() const { return m_networkText; }
  int32_t GetNetworkCode() const { return m_networkCode; }

 private:
  // Private, so that a message can only be made through one of the two functions above, which set
  // the fields belonging to its form.
  CallJSFunctionRequest() : Message(MessageType::CallJSFunctionRequest) {}

  int32_t m_levelHandle = 0;
  std::string m_text;
  bool m_network = false;
  std::string m_networkText;
  int32_t m_networkCode = 0;
};

// Pauses (true) or resumes the page's music (28).
class PauseResumeMenuMusic : public Message {
 public:
  explicit PauseResumeMenuMusic(bool pause) : Message(MessageType::PauseResumeMenuMusic), m_pause(pause) {}
  static RefPtr<PauseResumeMenuMusic> Create(bool pause) {
    return RefPtr<PauseResumeMenuMusic>(new PauseResumeMenuMusic(pause));
  }
  bool GetPause() const { return m_pause; }

 private:
  bool m_pause;
};

}  // namespace Tamrin
