#include "platform/qt/qt_message_box.h"

#include "platform/application_title.h"
#include "platform/qt/display_text.h"

#include <QApplication>
#include <QMessageBox>

namespace ordovane::platform {

MessageAnswer QtMessageBox::show(const QString& text, const std::optional<QString>& title, MessageButtons buttons,
                                 MessageIcon icon) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title.value_or(applicationTitle()));
    box.setText(textForDisplay(text));
    box.setTextFormat(Qt::PlainText);
    box.setIcon(icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    if (buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int answer = box.exec();
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

}  // namespace ordovane::platform
