#pragma once
// Lets pending window events run in the middle of a long operation, so the windows repaint.

namespace ordovane::platform {

class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void processPendingEvents() = 0;
};

}  // namespace ordovane::platform
