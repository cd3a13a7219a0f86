#pragma once
#include "platform/input_box.h"

namespace ordovane::platform {

class QtInputBox : public InputBox {
public:
    QString ask(const QString& prompt, const std::optional<QString>& title, const QString& defaultAnswer,
                bool masked) override;
};

}  // namespace ordovane::platform
