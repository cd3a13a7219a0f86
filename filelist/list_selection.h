#pragma once
// The list's selected row: at most one is used.

#include <QItemSelectionModel>

#include <optional>

namespace ordovane::filelist {

// The first selected row, if any.
std::optional<int> selectedRow(const QItemSelectionModel& selection);
// Makes the row the only selected (and current) row.
void selectRow(QItemSelectionModel& selection, int row);

}  // namespace ordovane::filelist
