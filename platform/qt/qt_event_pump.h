#pragma once
#include "platform/event_pump.h"

namespace ordovane::platform {

class QtEventPump : public EventPump {
public:
    void processPendingEvents() override;
};

}  // namespace ordovane::platform
