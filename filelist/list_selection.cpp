#include "filelist/list_selection.h"

namespace ordovane::filelist {

std::optional<int> selectedRow(const QItemSelectionModel& selection) {
    std::optional<int> first;
    for (const QModelIndex& index : selection.selectedIndexes())
        if (!first || index.row() < *first) first = index.row();
    return first;
}

void selectRow(QItemSelectionModel& selection, int row) {
    const QModelIndex index = selection.model()->index(row, 0);
    selection.setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace ordovane::filelist
