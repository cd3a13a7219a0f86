#pragma once
// The mouse pointer of one window or control, in the application's pointer values.

#include <QString>

namespace ordovane::platform {

namespace pointer {
inline constexpr int normal = 0;      // the default pointer
inline constexpr int arrow = 1;
inline constexpr int hourglass = 11;  // on the main window: a run is in progress
inline constexpr int custom = 99;     // the window's own pointer picture
}  // namespace pointer

class MousePointer {
public:
    virtual ~MousePointer() = default;
    virtual int pointer() const = 0;
    virtual void setPointer(int value) = 0;
    // Loads the picture the custom pointer shows. False, and the picture unchanged, when the file cannot
    // be loaded.
    virtual bool loadCustomPicture(const QString& file) = 0;
};

}  // namespace ordovane::platform
