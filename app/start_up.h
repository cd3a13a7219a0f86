#pragma once
// What happens once per start, in this order, while the main window loads: the skin, the hand pointer,
// the rare home-page reminder, the first recording of the sample files, caption, icon and application
// title, the list columns, and the check for database access support. A failing step is reported and
// loading goes on with the next.

#include "app/error_report.h"
#include "platform/mouse_pointer.h"
#include "platform/services.h"

#include <functional>

namespace ordovane::app {

// What the start-up does to the main window.
class StartUpWindow {
public:
    virtual ~StartUpWindow() = default;
    // The skin's face colour on the window and its controls.
    virtual void applyFaceColours() = 0;
    virtual platform::MousePointer& windowPointer() = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual void setApplicationIcon() = 0;
    // Appends a column to the file list.
    virtual void addListColumn(const QString& caption) = 0;
    virtual void setListColumnWidth(int column, int twips) = 0;
};

// The application title for a product name: while longer than 40 characters and holding a space, the
// text from its last space on is cut.
QString appTitleFor(const QString& productName);
// Sets the application title from the product name.
void SetAppTitle();

class StartUpSequence {
public:
    // setUpSamples records the sample files; it runs while nothing is recorded yet.
    StartUpSequence(platform::Services services, ErrorReport& report, StartUpWindow& window,
                    std::function<void()> setUpSamples);

    // The main window's loading.
    void Form_Load();

private:
    platform::Services services_;
    ErrorReport& report_;
    StartUpWindow& window_;
    std::function<void()> setUpSamples_;
};

}  // namespace ordovane::app
