#include "filelist/password_assigner.h"

#include "app/locations.h"
#include "filelist/list_selection.h"
#include "platform/failure.h"

namespace ordovane::filelist {

PasswordAssigner::PasswordAssigner(platform::InputBox& inputBox, app::ErrorReport& report, FileListModel& list,
                                   QItemSelectionModel& selection)
    : inputBox_(inputBox), report_(report), list_(list), selection_(selection) {}

void PasswordAssigner::assignToSelected() {
    app::Guard guard(report_, app::location::form1_password);
    int row = -1;
    QString answer;
    guard.step(100, [&] {
        const auto selected = selectedRow(selection_);
        if (!selected) throw platform::Failure(91, QStringLiteral("Object variable or With block variable not set"));
        row = *selected;
        const QString prompt = QStringLiteral("Enter password to use to open ") + list_.entry(row).path +
                               QLatin1Char(':');
        answer = inputBox_.ask(prompt, std::nullopt, QString(), true);
    });
    if (answer.isEmpty()) return;  // 102
    guard.step(104, [&] { list_.setPassword(row, answer); });
}

}  // namespace ordovane::filelist
