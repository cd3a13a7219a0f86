#pragma once
// A failure raised by a platform operation or by the application's own procedures. Guarded procedures
// catch it and report its description; a few callers look at its number first.

#include <QString>

#include <stdexcept>

namespace ordovane::platform {

namespace failure_number {
inline constexpr int permission_denied = 70;
inline constexpr int path_not_found = 76;
inline constexpr int file_not_found = 53;
inline constexpr int too_many_files_selected = 20476;  // the chosen names overflow the dialog's buffer
}  // namespace failure_number

class Failure : public std::runtime_error {
public:
    Failure(int number, const QString& description)
        : std::runtime_error(description.toStdString()), number_(number), description_(description) {}
    int number() const { return number_; }
    const QString& description() const { return description_; }

private:
    int number_;
    QString description_;
};

}  // namespace ordovane::platform
