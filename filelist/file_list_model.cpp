#include "filelist/file_list_model.h"

namespace ordovane::filelist {

const QString FileListModel::password_mask = QString(8, QChar(0x2022));

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

void FileListModel::setColumnCaptions(const QString& first, const QString& second) {
    captions_[0] = first;
    captions_[1] = second;
    emit headerDataChanged(Qt::Horizontal, 0, 1);
}

void FileListModel::append(const QString& path) {
    const int row = count();
    beginInsertRows({}, row, row);
    entries_.push_back({path, QString()});
    endInsertRows();
}

void FileListModel::remove(int row) {
    if (row < 0 || row >= count()) return;
    beginRemoveRows({}, row, row);
    entries_.erase(entries_.begin() + row);
    endRemoveRows();
}

void FileListModel::clear() {
    beginResetModel();
    entries_.clear();
    endResetModel();
}

void FileListModel::setPassword(int row, const QString& password) {
    entries_.at(static_cast<std::size_t>(row)).password = password;
    emit dataChanged(index(row, PasswordColumn), index(row, PasswordColumn));
}

void FileListModel::exchange(int first, int second) {
    std::swap(entries_.at(static_cast<std::size_t>(first)), entries_.at(static_cast<std::size_t>(second)));
    emit dataChanged(index(std::min(first, second), 0), index(std::max(first, second), 1));
}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    const FileEntry& row = entry(index.row());
    if (role == PasswordRole) return row.password;
    if (role != Qt::DisplayRole) return {};
    if (index.column() == PathColumn) return row.path;
    return row.password.isEmpty() ? QString() : password_mask;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 1) return {};
    return captions_[section];
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace ordovane::filelist
