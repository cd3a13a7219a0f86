#include "platform/qt/widget_mouse_pointer.h"

#include <QFile>
#include <QPixmap>

namespace ordovane::platform {

WidgetMousePointer::WidgetMousePointer(QWidget* widget) : widget_(widget) {}

int WidgetMousePointer::pointer() const { return value_; }

void WidgetMousePointer::setPointer(int value) {
    value_ = value;
    apply();
}

bool WidgetMousePointer::loadCustomPicture(const QString& file) {
    auto cursor = loadCursorFile(file);
    if (!cursor) return false;
    custom_ = std::move(cursor);
    apply();
    return true;
}

void WidgetMousePointer::apply() {
    if (!widget_) return;
    switch (value_) {
        case pointer::arrow: widget_->setCursor(Qt::ArrowCursor); break;
        case pointer::hourglass: widget_->setCursor(Qt::WaitCursor); break;
        case pointer::custom:
            if (custom_) widget_->setCursor(*custom_);
            else widget_->unsetCursor();
            break;
        default: widget_->unsetCursor(); break;
    }
}

std::optional<QCursor> loadCursorFile(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = in.readAll();
    QPixmap picture;
    if (!picture.loadFromData(bytes, "ICO") && !picture.loadFromData(bytes)) return std::nullopt;
    int hot_x = picture.width() / 2;
    int hot_y = picture.height() / 2;
    // A cursor file (type 2) keeps the hot spot of its first image in the directory entry.
    if (bytes.size() >= 22 && static_cast<unsigned char>(bytes[2]) == 2 && bytes[3] == 0) {
        const auto byte = [&](int i) { return static_cast<int>(static_cast<unsigned char>(bytes[i])); };
        hot_x = byte(10) | (byte(11) << 8);
        hot_y = byte(12) | (byte(13) << 8);
    }
    return QCursor(picture, hot_x, hot_y);
}

}  // namespace ordovane::platform
