#include "platform/qt/qt_file_open_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace ordovane::platform {

QStringList qtNameFilters(const std::vector<FileFilter>& filters) {
    QStringList out;
    for (const auto& filter : filters) {
        QString patterns = filter.pattern;
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << filter.label + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out;
}

QString selectionBuffer(const QStringList& chosenPaths) {
    if (chosenPaths.isEmpty()) return {};
    if (chosenPaths.size() == 1) return chosenPaths.front();
    QString buffer = QFileInfo(chosenPaths.front()).absolutePath();
    for (const auto& path : chosenPaths) buffer += QChar(u'\0') + QFileInfo(path).fileName();
    return buffer;
}

QString QtFileOpenDialog::choose(QWidget* owner, const FileOpenRequest& request) {
    QFileDialog dialog(owner, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(qtNameFilters(request.filters));
    if (dialog.exec() != QDialog::Accepted) return {};
    return selectionBuffer(dialog.selectedFiles());
}

}  // namespace ordovane::platform
