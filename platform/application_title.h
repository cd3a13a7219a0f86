#pragma once
// The application title: the caption of message and input boxes shown without a title of their own.
// Set once at start-up.

#include <QString>

namespace ordovane::platform {

QString applicationTitle();
void setApplicationTitle(const QString& title);

}  // namespace ordovane::platform
