#pragma once
// The file list: the database files a reduction run will process, in processing order, each with the
// password that opens it (empty text: none). The same path may stand twice. The list shows a password as
// a fixed run of bullets; the real text stays with the row.

#include <QAbstractTableModel>
#include <QString>

#include <vector>

namespace ordovane::filelist {

struct FileEntry {
    QString path;
    QString password;
    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { PathColumn = 0, PasswordColumn = 1 };
    // The real password text of a row, for those who need it rather than the bullets.
    static constexpr int PasswordRole = Qt::UserRole + 1;
    static const QString password_mask;

    explicit FileListModel(QObject* parent = nullptr);

    // Column captions, set when the window loads (the list shows no headers before).
    void setColumnCaptions(const QString& first, const QString& second);

    int count() const { return static_cast<int>(entries_.size()); }
    const std::vector<FileEntry>& entries() const { return entries_; }
    const FileEntry& entry(int row) const { return entries_.at(static_cast<std::size_t>(row)); }

    // Appends a row with the path and an empty password.
    void append(const QString& path);
    void remove(int row);
    void clear();
    void setPassword(int row, const QString& password);
    // Exchanges two rows, password and all.
    void exchange(int first, int second);

    // While locked (during a run) the window refuses every change to the list: row moves, drops, removal,
    // clearing, the adding buttons and passwords. The run sets it.
    bool isLocked() const { return locked_; }
    void setLocked(bool locked) { locked_ = locked; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<FileEntry> entries_;
    QString captions_[2];
    bool locked_ = false;
};

}  // namespace ordovane::filelist
