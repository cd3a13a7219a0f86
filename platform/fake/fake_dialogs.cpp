#include "platform/fake/fake_dialogs.h"

namespace ordovane::platform {

namespace {
template <typename T>
T take(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}
}  // namespace

MessageAnswer FakeMessageBox::show(const QString& text, const std::optional<QString>& title, MessageButtons buttons,
                                   MessageIcon icon) {
    shown.push_back({text, title, buttons, icon});
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return take(answers, MessageAnswer::No);
}

QString FakeInputBox::ask(const QString& prompt, const std::optional<QString>& title, const QString& defaultAnswer,
                          bool masked) {
    asked.push_back({prompt, title, defaultAnswer, masked});
    return take(answers, QString());
}

QString FakeFileOpenDialog::choose(QWidget*, const FileOpenRequest& request) {
    requests.push_back(request);
    return take(results, QString());
}

QString FakeFolderBrowser::browse(QWidget*, const QString& prompt, const QString& startFolder) {
    requests.push_back({prompt, startFolder});
    return take(results, QString());
}

}  // namespace ordovane::platform
