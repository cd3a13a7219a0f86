#pragma once
// Message texts keep their carriage returns; a Qt label needs line feeds to break lines.

#include <QString>

namespace ordovane::platform {

// CR LF and a lone CR become line feeds; the text is otherwise unchanged.
QString textForDisplay(const QString& text);

}  // namespace ordovane::platform
