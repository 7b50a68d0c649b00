#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/web/Web.h"

namespace WebTestSupport {

// GTK once per process, as the wx program would have done.
inline bool EnsureGtk() {
  static const bool ok = gtk_init_check(nullptr, nullptr) != FALSE;
  return ok;
}

// Pages live in <work>/Data and the program runs in <work>/Exe, so "../Data" names
// this test's own folder.
inline std::filesystem::path EnterExeFolder() {
  std::filesystem::path work = std::filesystem::current_path();
  std::filesystem::create_directories(work / "Data");
  std::filesystem::create_directories(work / "Exe");
  std::filesystem::current_path(work / "Exe");
  return work;
}

inline std::string FileUrl(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(std::filesystem::absolute(path).lexically_normal().c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

inline web::WebString WS(const std::string& text) { return web::WebString::CreateFromUTF8(text.data(), text.size()); }

// Runs the core's update until the condition holds; false after the time limit.
inline bool UpdateUntil(web::WebCore* core, const std::function<bool()>& done, int timeoutMs = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    core->Update();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Lets queued page work run for a while (for checks that something does not happen).
inline void UpdateFor(web::WebCore* core, int ms) {
  UpdateUntil(core, [] { return false; }, ms);
}

// Evaluates until the page answers with a string that satisfies the condition.
inline std::string EvalString(web::WebCore* core, web::WebView* view, const std::string& script,
                              const std::function<bool(const std::string&)>& accept, int timeoutMs = 5000) {
  std::string last;
  UpdateUntil(core, [&] {
    web::JSValue value = view->ExecuteJavascriptWithResult(WS(script), web::WebString());
    last = value.IsString() ? value.ToString().ToUTF8() : "";
    return accept(last);
  }, timeoutMs);
  return last;
}

}  // namespace WebTestSupport
