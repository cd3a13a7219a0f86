#include "platform/qt/posix_file_system.h"

#include "common/files/file_procedures.h"
#include "platform/failure.h"
#include "platform/fake/fake_simple_services.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ordovane::platform;

struct PosixFileSystemTest : testing::Test {
    QTemporaryDir dir;
    PosixFileSystem fs;

    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    void write(const QString& name, const QByteArray& bytes = "data", mode_t mode = 0644) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path(name)).constData(), mode), 0);
    }
};

struct AttributeCase {
    const char* name;
    mode_t mode;
    std::uint32_t expected;
};

class Attributes : public PosixFileSystemTest, public testing::WithParamInterface<AttributeCase> {};

TEST_P(Attributes, FollowTheModeBitsAndTheName) {
    write(QString::fromLatin1(GetParam().name), "x", GetParam().mode);
    EXPECT_EQ(fs.attributes(path(QString::fromLatin1(GetParam().name))), GetParam().expected);
}

// Read-only only when no write bit at all is set: root can write anything, so access checks would lie.
INSTANTIATE_TEST_SUITE_P(Files, Attributes,
                         testing::Values(AttributeCase{"plain.mdb", 0644, 32}, AttributeCase{"locked.mdb", 0444, 33},
                                         AttributeCase{"groupwrite.mdb", 0464, 32}, AttributeCase{".dot", 0644, 34},
                                         AttributeCase{".dotlocked", 0444, 35}));

TEST_F(PosixFileSystemTest, FoldersAndLinksToFolders) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral(".hid")));
    ASSERT_EQ(::symlink(QFile::encodeName(path("sub")).constData(), QFile::encodeName(path("link")).constData()), 0);
    EXPECT_EQ(fs.attributes(path("sub")), 16u);
    EXPECT_EQ(fs.attributes(path("sub/")), 16u);
    EXPECT_EQ(fs.attributes(path(".hid")), 18u);
    EXPECT_EQ(fs.attributes(path("link")), 16u + 1024u);
    EXPECT_EQ(fs.attributes(path("missing")), std::nullopt);
    EXPECT_FALSE(fs.isRegularFile(path("sub")));
}

TEST_F(PosixFileSystemTest, AFifoIsNoExistingFileAndIsNeverOpened) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0644), 0);
    FakeEventPump events;
    ordovane::common::FileProcedures files(fs, events);
    EXPECT_FALSE(files.IsExistingFile(path("pipe")));  // would block here if it were opened
    EXPECT_TRUE(files.PathExists(path("pipe")));
    write("a.mdb");
    EXPECT_TRUE(files.IsExistingFile(path("a.mdb")));
    EXPECT_FALSE(files.IsExistingFile(dir.path()));
    EXPECT_FALSE(files.IsExistingFile(path("none.mdb")));
}

// Bytes that differ from one place to the next, so that a piece copied to the wrong place shows.
QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
    return bytes;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

// A kept copy and a scratch one differ only in whether the disk is waited for: each replaces the
// destination whole, or fails and leaves nothing.
class Copies : public PosixFileSystemTest, public testing::WithParamInterface<CopyKind> {};

TEST_P(Copies, ReplaceTheDestinationWhole) {
    // Empty, one byte, and more than the reading copy's buffer, ending inside a piece.
    for (const qsizetype size : {qsizetype{0}, qsizetype{1}, qsizetype{(3 << 20) + 17}}) {
        SCOPED_TRACE(size);
        write("src.mdb", patterned(size));
        write("dst.mdb", "old contents");
        EXPECT_TRUE(fs.copyFile(path("src.mdb"), path("dst.mdb"), GetParam()));
        EXPECT_EQ(contents(path("dst.mdb")), patterned(size));
        EXPECT_EQ(contents(path("src.mdb")), patterned(size));
    }
    EXPECT_TRUE(fs.copyFile(path("src.mdb"), path("new.mdb"), GetParam()));
    EXPECT_EQ(contents(path("new.mdb")), patterned((3 << 20) + 17));
    EXPECT_FALSE(fs.copyFile(path("none.mdb"), path("x.mdb"), GetParam()));
    EXPECT_FALSE(fs.copyFile(path("src.mdb"), path("nofolder/x.mdb"), GetParam()));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    EXPECT_FALSE(fs.copyFile(path("src.mdb"), path("sub"), GetParam()));  // a folder is not replaced
    // Nothing left over beside the copies.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"dst.mdb", "new.mdb", "src.mdb"}));
    EXPECT_TRUE(QDir(path("sub")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothKinds, Copies, testing::Values(CopyKind::kept, CopyKind::scratch),
                         [](const auto& info) { return info.param == CopyKind::kept ? "Kept" : "Scratch"; });

// From a file on another file system (the machine's shared memory, where it has one), which the kernel may
// refuse to copy across: the copy then reads and writes the bytes itself.
TEST_F(PosixFileSystemTest, CopyFromAnotherFileSystem) {
    if (!QDir(QStringLiteral("/dev/shm")).exists()) GTEST_SKIP() << "no /dev/shm on this machine";
    QTemporaryDir other(QStringLiteral("/dev/shm/ordovane-copy-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    const QString from = other.path() + QStringLiteral("/src.mdb");
    {
        QFile file(from);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(patterned((2 << 20) + 5)), (2 << 20) + 5);
    }
    for (const CopyKind kind : {CopyKind::kept, CopyKind::scratch}) {
        write("dst.mdb", "old contents");
        EXPECT_TRUE(fs.copyFile(from, path("dst.mdb"), kind));
        EXPECT_EQ(contents(path("dst.mdb")), patterned((2 << 20) + 5));
    }
}

TEST_F(PosixFileSystemTest, ListingGivesNamesInOrderAndNumbersItsFailures) {
    write("b.mdb");
    write("A.mdb");
    write("c.mdb");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d")));
    const auto entries = fs.listFolder(dir.path());
    QStringList names;
    for (const auto& e : entries) names << e.name;
    EXPECT_EQ(names, (QStringList{"A.mdb", "b.mdb", "c.mdb", "d"}));
    EXPECT_EQ(entries.back().attributes, 16u);
    try {
        fs.listFolder(path("missing"));
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), failure_number::path_not_found);
    }
}

TEST_F(PosixFileSystemTest, DeleteRemovesAReadOnlyFileToo) {
    write("ro.mdb", "x", 0444);
    FakeEventPump events;
    ordovane::common::FileProcedures files(fs, events);
    files.DeleteFileSafe(path("ro.mdb"));
    EXPECT_FALSE(QFile::exists(path("ro.mdb")));
    EXPECT_EQ(events.calls, 1);
    files.DeleteFileSafe(path("ro.mdb"));  // already gone: swallowed
}

TEST_F(PosixFileSystemTest, RootAndIdentity) {
    EXPECT_TRUE(fs.isRootFolder(QStringLiteral("/")));
    EXPECT_FALSE(fs.isRootFolder(dir.path()));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    ASSERT_EQ(::symlink(QFile::encodeName(path("sub")).constData(), QFile::encodeName(path("link")).constData()), 0);
    EXPECT_EQ(fs.folderIdentity(path("sub")), fs.folderIdentity(path("link")));
    EXPECT_NE(fs.folderIdentity(path("sub")), fs.folderIdentity(dir.path()));
}

}  // namespace
