#pragma once
// A file list with its selection, the fakes and an error report, for the tests of the list's rules.

#include "app/error_report.h"
#include "filelist/file_list_model.h"
#include "filelist/list_selection.h"
#include "platform/fake/fake_services.h"

#include <QItemSelectionModel>
#include <QStringList>

#include <gtest/gtest.h>

namespace ordovane::filelist {

struct ListFixture : testing::Test {
    platform::FakeServices fakes;
    app::ErrorReport report{fakes.messageBox};
    FileListModel list;
    QItemSelectionModel selection{&list};

    void fill(const QStringList& paths) {
        for (const auto& p : paths) list.append(p);
    }
    QStringList paths() const {
        QStringList out;
        for (const auto& e : list.entries()) out << e.path;
        return out;
    }
    QStringList passwords() const {
        QStringList out;
        for (const auto& e : list.entries()) out << e.password;
        return out;
    }
    std::optional<int> selected() const { return selectedRow(selection); }
};

}  // namespace ordovane::filelist
