#include "common/path_procedures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ordovane::common::PathRules;
using ordovane::common::posix_paths;
using ordovane::common::windows_paths;

struct PathCase {
    const char* rules_name;
    PathRules rules;
    std::string path;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const PathCase& c) { return os << c.rules_name << " '" << c.path << "'"; }

class FileNameFromPath : public testing::TestWithParam<PathCase> {};
TEST_P(FileNameFromPath, TakesTheTextAfterTheLastSeparator) {
    const auto& c = GetParam();
    EXPECT_EQ(ordovane::common::GetFileNameFromPath(c.path, c.rules), c.expected);
}
INSTANTIATE_TEST_SUITE_P(
    BothRuleSets, FileNameFromPath,
    testing::Values(PathCase{"windows", windows_paths, "D:\\Data\\a.mdb", "a.mdb"},
                    PathCase{"windows", windows_paths, "a.mdb", "a.mdb"},
                    PathCase{"windows", windows_paths, "D:\\Data\\", ""},
                    PathCase{"windows", windows_paths, "\\\\server\\share\\b.accdb", "b.accdb"},
                    PathCase{"windows", windows_paths, "/srv/a.mdb", "/srv/a.mdb"},
                    PathCase{"windows", windows_paths, "", ""},
                    PathCase{"posix", posix_paths, "/srv/data/a.mdb", "a.mdb"},
                    PathCase{"posix", posix_paths, "a.mdb", "a.mdb"},
                    PathCase{"posix", posix_paths, "/srv/data/", ""},
                    PathCase{"posix", posix_paths, "D:\\Data\\a.mdb", "D:\\Data\\a.mdb"}));

class FolderFromPath : public testing::TestWithParam<PathCase> {};
TEST_P(FolderFromPath, KeepsTheTextUpToTheLastSeparator) {
    const auto& c = GetParam();
    EXPECT_EQ(ordovane::common::GetFolderFromPath(c.path, c.rules), c.expected);
}
INSTANTIATE_TEST_SUITE_P(BothRuleSets, FolderFromPath,
                         testing::Values(PathCase{"windows", windows_paths, "D:\\Data\\a.mdb", "D:\\Data\\"},
                                         PathCase{"windows", windows_paths, "a.mdb", ""},
                                         PathCase{"windows", windows_paths, "C:\\", "C:\\"},
                                         PathCase{"posix", posix_paths, "/srv/data/a.mdb", "/srv/data/"},
                                         PathCase{"posix", posix_paths, "/a.mdb", "/"},
                                         PathCase{"posix", posix_paths, "a.mdb", ""}));

struct ExtensionCase {
    std::string path;
    std::string expected;
};
std::ostream& operator<<(std::ostream& os, const ExtensionCase& c) { return os << "'" << c.path << "'"; }

class Extension : public testing::TestWithParam<ExtensionCase> {};
TEST_P(Extension, IsTheTextAfterTheLastDotUnlessThatDotComesFirst) {
    EXPECT_EQ(ordovane::common::GetExtension(GetParam().path), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Examples, Extension,
                         testing::Values(ExtensionCase{"", ""}, ExtensionCase{"D:\\Data\\a.mdb", "mdb"},
                                         ExtensionCase{"Q1.2024.accdb", "accdb"},
                                         ExtensionCase{"README", "README"}, ExtensionCase{".profile", ".profile"},
                                         ExtensionCase{"a.", ""},
                                         // The dot is searched in the whole path, folders included.
                                         ExtensionCase{"/srv/x.db/backup", "db/backup"},
                                         ExtensionCase{"C:\\x.db\\backup", "db\\backup"}));

class Normalize : public testing::TestWithParam<PathCase> {};
TEST_P(Normalize, CollapsesDoubledSeparators) {
    const auto& c = GetParam();
    EXPECT_EQ(ordovane::common::NormalizeBackslashes(c.path, c.rules), c.expected);
}
INSTANTIATE_TEST_SUITE_P(
    BothRuleSets, Normalize,
    testing::Values(
        PathCase{"windows", windows_paths, "C:\\\\a.mdb", "C:\\a.mdb"},
        PathCase{"windows", windows_paths, "C:\\Data\\a.mdb", "C:\\Data\\a.mdb"},
        PathCase{"windows", windows_paths, "C:\\\\\\a.mdb", "C:\\\\a.mdb"},        // three become two
        PathCase{"windows", windows_paths, "C:\\\\\\\\a.mdb", "C:\\\\a.mdb"},  // four become two
        PathCase{"windows", windows_paths, "\\\\server\\share\\db\\a.mdb", "\\\\server\\share\\db\\a.mdb"},
        PathCase{"windows", windows_paths, "\\server\\share", "\\\\server\\share"},  // one leading becomes two
        PathCase{"windows", windows_paths, "\\\\\\\\\\server\\\\share", "\\\\server\\share"},
        PathCase{"windows", windows_paths, "\\", "\\\\"}, PathCase{"windows", windows_paths, "", ""},
        PathCase{"windows", windows_paths, "a//b", "a//b"},
        PathCase{"posix", posix_paths, "/srv//a.mdb", "/srv/a.mdb"},
        PathCase{"posix", posix_paths, "/srv///a.mdb", "/srv//a.mdb"},
        PathCase{"posix", posix_paths, "//a.mdb", "/a.mdb"},  // the root joined with a name
        PathCase{"posix", posix_paths, "////srv//a", "/srv/a"}, PathCase{"posix", posix_paths, "/", "/"},
        PathCase{"posix", posix_paths, "srv//a", "srv/a"}, PathCase{"posix", posix_paths, "a\\\\b", "a\\\\b"}));

}  // namespace
