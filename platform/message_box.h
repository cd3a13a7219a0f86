#pragma once
// Modal message boxes.

#include <QString>

#include <optional>

namespace ordovane::platform {

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { None, Exclamation };
enum class MessageAnswer { Ok, Yes, No };

class MessageBox {
public:
    virtual ~MessageBox() = default;
    // Shows text (CR LF and a lone CR break lines) and waits for a button. Without a title the box
    // carries the application title.
    virtual MessageAnswer show(const QString& text, const std::optional<QString>& title, MessageButtons buttons,
                               MessageIcon icon) = 0;
};

}  // namespace ordovane::platform
