#pragma once
// The name of a temporary copy: "qarvin", eight digits from 1 to 9, ".", the source file's extension.

#include "platform/random_source.h"

#include <QString>

namespace ordovane::reduction {

// The extension the temporary copy keeps: the text after the last "." of the file's name (folders are not
// searched, so a dot in a folder name cannot put a separator into the temporary name); the whole name
// when it holds no dot. Letter case is kept.
QString temporaryExtension(const QString& path);

// One digit from 1 to 9 from a uniform draw in [0, 1).
QChar drawDigit(platform::RandomSource& random);

// "qarvin" followed by eight drawn digits.
QString drawTemporaryBaseName(platform::RandomSource& random);

}  // namespace ordovane::reduction
