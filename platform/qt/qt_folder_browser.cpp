#include "platform/qt/qt_folder_browser.h"

#include <QDir>
#include <QFileDialog>

namespace ordovane::platform {

QString QtFolderBrowser::browse(QWidget* owner, const QString& prompt, const QString& startFolder) {
    const QString chosen = QFileDialog::getExistingDirectory(owner, prompt, startFolder, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return {};
    return QDir::cleanPath(chosen);
}

}  // namespace ordovane::platform
