#pragma once
// The one form in which an unexpected failure is shown: where it happened and at which step, so that a
// screenshot tells support exactly which procedure failed.
//
// A guarded procedure creates a Guard with its location name and runs its statements as numbered steps.
// Whatever a step throws (also from an unguarded callee) is reported under the guard's location and that
// step's number, and the procedure goes on with its next step:
//
//     Guard guard(report, location::form1_clear_list);
//     guard.step(100, [&] { list.clear(); });

#include "platform/message_box.h"

#include <QString>

#include <exception>

namespace ordovane::app {

// The report's text: description, CR LF, "in <location> at line <step>", CR CR, the support request.
QString errorReportText(const QString& description, const QString& location, int step);

class ErrorReport {
public:
    explicit ErrorReport(platform::MessageBox& messageBox) : messageBox_(messageBox) {}
    // Shows the report ("Application Error", OK, exclamation) and returns when it is closed.
    void report(const QString& location, int step, const QString& description);

private:
    platform::MessageBox& messageBox_;
};

// The failure's description: a platform Failure's own text, else what() as UTF-8.
QString describeFailure(const std::exception& failure);

class Guard {
public:
    Guard(ErrorReport& report, QString location) : report_(report), location_(std::move(location)) {}

    // Runs one numbered step. A failure escaping it is reported and false returned; the caller goes on.
    template <typename Body>
    bool step(int number, Body&& body) {
        current_ = number;
        try {
            body();
            return true;
        } catch (const std::exception& failure) {
            report_.report(location_, current_, describeFailure(failure));
        } catch (...) {
            report_.report(location_, current_, QString());
        }
        return false;
    }

    int currentStep() const { return current_; }
    const QString& location() const { return location_; }

private:
    ErrorReport& report_;
    QString location_;
    int current_ = 0;
};

}  // namespace ordovane::app
