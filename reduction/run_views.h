#pragma once
// The two windows as the run sees them: the main window it reads the list from and shows progress in,
// and the results window it fills.

#include "platform/mouse_pointer.h"
#include "reduction/run_record.h"

#include <QString>

#include <memory>
#include <vector>

namespace ordovane::reduction {

struct RunEntry {
    QString path;
    QString password;
};

class RunMainWindow {
public:
    virtual ~RunMainWindow() = default;
    virtual int entryCount() = 0;
    virtual std::vector<RunEntry> entries() = 0;
    virtual platform::MousePointer& pointer() = 0;
    virtual void setProgressValue(int value) = 0;
    virtual void setProgressText(const QString& text) = 0;
    // While locked nothing may change the list: starting, adding, passwords, clearing, removing, moving
    // and dropping rows are refused.
    virtual void setListLocked(bool locked) = 0;
    virtual void hideWindow() = 0;
};

class RunResults {
public:
    virtual ~RunResults() = default;
    // Removes every row; the first call loads the window (hidden).
    virtual void clearRows() = 0;
    // The run's record replaces the previous one; the window owns its temporary copies from now on.
    virtual void setRecord(std::shared_ptr<RunRecord> record) = 0;
    // Appends a row with the file name as its text; returns its index.
    virtual int addRow(const QString& fileName) = 0;
    // Column 1 "Size Before", 2 "Size After".
    virtual void setRowText(int row, int column, const QString& text) = 0;
    // Shows the window, not modal.
    virtual void showResults() = 0;
};

}  // namespace ordovane::reduction
