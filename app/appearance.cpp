#include "app/appearance.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QRadioButton>
#include <QWidget>

namespace ordovane::app {

QString skinFilePath(platform::Environment& environment) {
    return environment.applicationFolder() + QStringLiteral("/x/o.cjs");
}

bool skinFileFound(platform::FileSystem& fileSystem, platform::Environment& environment) {
    using namespace platform::file_attribute;
    const QString path = skinFilePath(environment);
    const auto attributes = fileSystem.attributes(path);
    if (!attributes || (*attributes & (hidden | system | directory)) != 0) return false;
    return fileSystem.isRegularFile(path);
}

QColor faceColour() { return QApplication::palette().color(QPalette::Button); }

namespace {
void paintBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}
}  // namespace

void SetFaceColors(QWidget* window) {
    const QColor colour = faceColour();
    paintBackground(window, colour);
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (qobject_cast<QRadioButton*>(child) || qobject_cast<QCheckBox*>(child) || qobject_cast<QGroupBox*>(child) ||
            qobject_cast<QLabel*>(child))
            paintBackground(child, colour);
    }
}

QFont windowFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

QFont buttonFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(11.25);
    font.setBold(true);
    return font;
}

}  // namespace ordovane::app
