#pragma once
// Scripted dialogs for tests: each records what it was asked and answers from a queue.

#include "platform/file_open_dialog.h"
#include "platform/folder_browser.h"
#include "platform/input_box.h"
#include "platform/message_box.h"

#include <deque>
#include <vector>

namespace ordovane::platform {

struct ShownMessage {
    QString text;
    std::optional<QString> title;
    MessageButtons buttons;
    MessageIcon icon;
};

class FakeMessageBox : public MessageBox {
public:
    // Answers Yes/No boxes from the queue; No when it is empty. OK boxes always answer Ok.
    std::deque<MessageAnswer> answers;
    std::vector<ShownMessage> shown;

    MessageAnswer show(const QString& text, const std::optional<QString>& title, MessageButtons buttons,
                       MessageIcon icon) override;
};

struct AskedInput {
    QString prompt;
    std::optional<QString> title;
    QString defaultAnswer;
    bool masked;
};

class FakeInputBox : public InputBox {
public:
    // Answers from the queue; empty text (cancel) when it is empty.
    std::deque<QString> answers;
    std::vector<AskedInput> asked;

    QString ask(const QString& prompt, const std::optional<QString>& title, const QString& defaultAnswer,
                bool masked) override;
};

class FakeFileOpenDialog : public FileOpenDialog {
public:
    std::deque<QString> results;  // buffers to hand back; empty text (cancel) when the queue is empty
    std::vector<FileOpenRequest> requests;

    QString choose(QWidget* owner, const FileOpenRequest& request) override;
};

struct BrowseRequest {
    QString prompt;
    QString startFolder;
};

class FakeFolderBrowser : public FolderBrowser {
public:
    std::deque<QString> results;  // empty text (cancel) when the queue is empty
    std::vector<BrowseRequest> requests;

    QString browse(QWidget* owner, const QString& prompt, const QString& startFolder) override;
};

}  // namespace ordovane::platform
