#pragma once
#include "platform/mouse_pointer.h"

#include <QCursor>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace ordovane::platform {

// The pointer of one widget: 0 the default, 1 the arrow, 11 the busy pointer, 99 the custom picture
// (the default pointer while no picture is loaded).
class WidgetMousePointer : public MousePointer {
public:
    explicit WidgetMousePointer(QWidget* widget);
    int pointer() const override;
    void setPointer(int value) override;
    bool loadCustomPicture(const QString& file) override;

private:
    void apply();
    QPointer<QWidget> widget_;
    int value_ = pointer::normal;
    std::optional<QCursor> custom_;
};

// Loads a .cur or .ico file as a cursor, with the hot spot the file gives (for a .cur) or its centre.
std::optional<QCursor> loadCursorFile(const QString& file);

}  // namespace ordovane::platform
