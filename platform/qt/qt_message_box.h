#pragma once
#include "platform/message_box.h"

namespace ordovane::platform {

class QtMessageBox : public MessageBox {
public:
    MessageAnswer show(const QString& text, const std::optional<QString>& title, MessageButtons buttons,
                       MessageIcon icon) override;
};

}  // namespace ordovane::platform
