#pragma once
// Modal input boxes asking for one line of text.

#include <QString>

#include <optional>

namespace ordovane::platform {

class InputBox {
public:
    virtual ~InputBox() = default;
    // The text entered, exactly as typed; empty text when the user cancels. Without a title the box
    // carries the application title. A masked box hides what is typed.
    virtual QString ask(const QString& prompt, const std::optional<QString>& title, const QString& defaultAnswer,
                        bool masked) = 0;
};

}  // namespace ordovane::platform
