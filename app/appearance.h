#pragma once
// The shared look of the windows. The vendor's skin component is not part of this product: when the skin
// file "x/o.cjs" is installed beside the application, the main window takes the button-face colour (as it
// would under the skin); without the file it keeps its white background.

#include "platform/environment.h"
#include "platform/file_system.h"

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace ordovane::app {

// The skin file's path below the application folder.
QString skinFilePath(platform::Environment& environment);
// Whether a plain search for normal files finds the skin file: hidden, system and folder entries are not
// found.
bool skinFileFound(platform::FileSystem& fileSystem, platform::Environment& environment);

// The system's button-face colour.
QColor faceColour();
// The window's background and that of its option buttons, check boxes, frames and labels take the face
// colour; other controls keep their own.
void SetFaceColors(QWidget* window);

// Arial 9 pt bold (windows and lists) and 11.25 pt bold (push buttons).
QFont windowFont();
QFont buttonFont();

}  // namespace ordovane::app
