// The Qt message and input boxes, answered from a timer; a watchdog closes whatever is left open so a
// missed answer cannot hang the suite.

#include "platform/application_title.h"
#include "platform/qt/qt_input_box.h"
#include "platform/qt/qt_message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace ordovane::platform;

class QtDialogsTest : public QObject {
    Q_OBJECT

    // Runs answer on the dialog once it is shown.
    static void whenShown(std::function<void(QWidget*)> answer) {
        QTimer::singleShot(50, [answer] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog) answer(dialog);
        });
        QTimer::singleShot(5000, [] {
            if (QWidget* left = QApplication::activeModalWidget()) left->close();
        });
    }

private slots:
    void initTestCase() { setApplicationTitle(QStringLiteral("Ordovane")); }

    void messageBoxShowsLineBreaksTitleAndIcon() {
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        whenShown([&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box) {
                widget->close();
                return;
            }
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        QtMessageBox boxes;
        const auto answer = boxes.show(QStringLiteral("one\r\ntwo\r\rthree"), QStringLiteral("Application Error"),
                                       MessageButtons::Ok, MessageIcon::Exclamation);
        QCOMPARE(answer, MessageAnswer::Ok);
        QCOMPARE(text, QStringLiteral("one\ntwo\n\nthree"));
        QCOMPARE(title, QStringLiteral("Application Error"));
        QCOMPARE(icon, QMessageBox::Warning);
    }

    void yesNoBoxCarriesTheApplicationTitle() {
        QString title;
        QMessageBox::Icon icon = QMessageBox::Warning;
        whenShown([&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box) {
                widget->close();
                return;
            }
            title = box->windowTitle();
            icon = box->icon();
            box->button(QMessageBox::No)->click();
        });
        QtMessageBox boxes;
        QCOMPARE(boxes.show(QStringLiteral("Open?"), std::nullopt, MessageButtons::YesNo, MessageIcon::None),
                 MessageAnswer::No);
        QCOMPARE(title, QStringLiteral("Ordovane"));
        QCOMPARE(icon, QMessageBox::NoIcon);
    }

    void maskedInputKeepsTheTextExactly() {
        QLineEdit::EchoMode mode = QLineEdit::Normal;
        QString label;
        whenShown([&](QWidget* widget) {
            auto* dialog = qobject_cast<QInputDialog*>(widget);
            if (!dialog) {
                widget->close();
                return;
            }
            mode = dialog->textEchoMode();
            label = dialog->labelText();
            dialog->setTextValue(QStringLiteral("  secret  "));
            dialog->accept();
        });
        QtInputBox inputs;
        QCOMPARE(inputs.ask(QStringLiteral("Enter password to use to open /a.mdb:"), std::nullopt, QString(), true),
                 QStringLiteral("  secret  "));
        QCOMPARE(mode, QLineEdit::Password);
        QCOMPARE(label, QStringLiteral("Enter password to use to open /a.mdb:"));
    }

    void cancelledInputGivesEmptyText() {
        QString offered;
        whenShown([&](QWidget* widget) {
            auto* dialog = qobject_cast<QInputDialog*>(widget);
            if (!dialog) {
                widget->close();
                return;
            }
            offered = dialog->textValue();
            dialog->reject();
        });
        QtInputBox inputs;
        QCOMPARE(inputs.ask(QStringLiteral("Extension:\r\r(*)"), std::nullopt, QStringLiteral("mdb"), false), QString());
        QCOMPARE(offered, QStringLiteral("mdb"));
    }
};

QTEST_MAIN(QtDialogsTest)
#include "qt_dialogs_qtest.moc"
