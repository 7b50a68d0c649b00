#pragma once

#include <string>
#include <vector>

#include "engine/core/Service.h"

class wxWindow;

namespace Tamrin {

// Repaints every registered window once per update pass: the one place drawing is
// triggered.
class RenderingCanvasService : public Service {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::RenderingCanvasService;

  RenderingCanvasService() : Service(kId, 0) {}

  bool OnUpdate() override;

  void AddCanvas(wxWindow* window);
  void RemoveCanvas(wxWindow* window);
  wxWindow* FindCanvas(const std::string& name) const;
  const std::vector<wxWindow*>& GetCanvases() const { return m_canvases; }

 private:
  std::vector<wxWindow*> m_canvases;
};

}  // namespace Tamrin
