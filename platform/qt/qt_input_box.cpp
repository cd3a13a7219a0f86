#include "platform/qt/qt_input_box.h"

#include "platform/application_title.h"
#include "platform/qt/display_text.h"

#include <QApplication>
#include <QInputDialog>

namespace ordovane::platform {

QString QtInputBox::ask(const QString& prompt, const std::optional<QString>& title, const QString& defaultAnswer,
                        bool masked) {
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title.value_or(applicationTitle()));
    dialog.setLabelText(textForDisplay(prompt));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setTextValue(defaultAnswer);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.textValue();
}

}  // namespace ordovane::platform
