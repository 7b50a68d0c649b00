#pragma once

#include <memory>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include "engine/core/ServiceManager.h"

class wxTimer;

namespace Tamrin {

class UIGameLink;

// The engine's application: start-up builds the service manager and every
// service, each idle event drives the update gate, clean-up shuts down in order.
class AppBase : public wxApp {
 public:
  AppBase();
  ~AppBase() override;

  bool OnInit() override;
  bool ProcessIdle() override;
  void CleanUp() override;

 protected:
  // The object factories, in start-up order.
  virtual void RegisterFactories();
  // Constructs the services in start-up order and hands each to the manager.
  virtual void AddServices(ServiceManager& manager, bool editor);
  virtual wxFrame* CreateMainWindow(bool editor);

 private:
  std::unique_ptr<ServiceManager> m_pServiceManager;
  // wxWidgets owns top-level windows; the weak reference turns null when it
  // destroys this one.
  wxWeakRef<wxFrame> m_pMainWindow;
  // Installed in the UI service; outlives every service.
  std::unique_ptr<UIGameLink> m_pGameLink;
  bool m_consoleOpened = false;
  bool m_updating = false;
  // Wakes the idle step when the next pass is due.
  std::unique_ptr<wxTimer> m_pPassTimer;
};

// Process-wide start-up flags, read once from "Config.ini".
struct StartupFlags {
  static bool editor;
  static bool graphDebug;
  static bool writeMiniDumps;
};

}  // namespace Tamrin
