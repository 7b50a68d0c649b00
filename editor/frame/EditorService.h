#pragma once

#include "engine/core/Service.h"

namespace Tamrin {

class Message;

// The editor's service: gives the editor an empty level to start on and keeps the
// main window's title equal to the current level's name.
class EditorService : public Service {
 public:
  static constexpr ServiceId::Enum kId = ServiceId::EditorService;

  EditorService() : Service(kId, 0) {}

  bool OnInit() override;
  void OnRemove() override;

 private:
  // Never consumes the message: the other handlers of 16 run too.
  bool OnCurrentLevelChanged(Message* message);
};

}  // namespace Tamrin
