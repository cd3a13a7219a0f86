#pragma once
// Writes Windows icon (.ico) and cursor (.cur) files: one directory entry per picture, each picture a
// 32-bit bottom-up bitmap with its transparency mask, which every reader of the format understands.

#include <QImage>
#include <QString>

#include <vector>

namespace ordovane::app {

struct IconPicture {
    QImage image;     // square, at most 256 pixels
    int hotSpotX = 0;  // cursors only
    int hotSpotY = 0;
};

enum class IconFileKind { Icon = 1, Cursor = 2 };

bool writeIconFile(const QString& path, IconFileKind kind, const std::vector<IconPicture>& pictures);

}  // namespace ordovane::app
