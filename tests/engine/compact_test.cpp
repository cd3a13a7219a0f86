// Compaction on small corpus files: faults at every write leave the destination absent or as it was and
// the source untouched; wrong passwords, a stop request and the source as destination leave nothing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/compact/compact.h"
#include "engine/compact/output_file.h"
#include "engine/structure/data_page_builder.h"
#include "engine/structure/usage_map_builder.h"
#include "engine/compact/verify.h"
#include "engine/database.h"
#include "engine/structure/data_page.h"
#include "engine/structure/row.h"
#include "engine/table_scan.h"
#include "engine/page_source.h"
#include "engine/structure/header.h"
#include "engine/write/database_writer.h"
#include "engine/write/sample_databases.h"

namespace {

namespace fs = std::filesystem;
using namespace ordovane::engine;
using namespace ordovane::engine::compact;

fs::path corpus(const std::string& name) { return fs::path(ORDOVANE_CORPUS_DIR) / name; }

std::vector<char> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CompactTest : public testing::Test {
protected:
    void SetUp() override {
        // A parameterised test's name holds a '/', which would make a folder inside a folder.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = fs::temp_directory_path() / ("ordovane-compact-test-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        inject_write_failure_after(0);
        fs::remove_all(dir_);
    }
    // Compacts `source` given each number of threads in turn: every output is the first one's, byte for
    // byte. The outputs are left as out<threads><ext>.
    void expect_one_output_whatever_the_threads(const fs::path& source, std::initializer_list<unsigned> counts) {
        const std::string ext = source.extension().string();
        std::optional<std::vector<char>> first;
        for (unsigned threads : counts) {
            CompactOptions options;
            options.threads = threads;
            const fs::path out = dir_ / ("out" + std::to_string(threads) + ext);
            auto r = compact_database(source, out, options);
            ASSERT_TRUE(r) << threads << " threads: " << r.error().message;
            if (!first)
                first = bytes_of(out);
            else
                EXPECT_EQ(bytes_of(out), *first) << threads << " threads";
        }
    }
    // Files in the folder besides `keep`.
    std::vector<std::string> leftovers(const std::string& keep = "") const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != keep) out.push_back(e.path().filename().string());
        return out;
    }
    fs::path dir_;
};

// Room is set aside for an output as large as the source; what the output does not use is given back, so
// the disk holds no more for it than its size.
TEST_F(CompactTest, TheOutputTakesNoMoreOfTheDiskThanItsSize) {
    const fs::path src = corpus("bloated/numeric2003-churned.mdb");
    const fs::path out = dir_ / "out.mdb";
    auto report = compact_database(src, out, {});
    ASSERT_TRUE(report) << report.error().message;
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    ASSERT_LT(report->bytes_after * 4, fs::file_size(src)) << "the case needs an output much smaller than its source";
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, report->bytes_after + 64 * 1024)
        << "the output's size is " << report->bytes_after;
}

TEST_F(CompactTest, OutputReadsBackWithTheSameTablesAndIsNotLarger) {
    const fs::path src = corpus("mdb-reader/V2000/test.mdb");
    auto report = compact_database(src, dir_ / "out.mdb", {});
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_LE(fs::file_size(dir_ / "out.mdb"), fs::file_size(src));
    EXPECT_EQ(report->bytes_after, fs::file_size(dir_ / "out.mdb"));
    auto a = PageSource::open(src);
    auto b = PageSource::open(dir_ / "out.mdb");
    ASSERT_TRUE(a && b);
    auto da = digest_tables(**a);
    auto db = digest_tables(**b);
    ASSERT_TRUE(da && db);
    ASSERT_EQ(da->size(), db->size());
    for (std::size_t i = 0; i < da->size(); ++i) {
        EXPECT_EQ((*da)[i].rows, (*db)[i].rows) << (*da)[i].name;
        EXPECT_EQ((*da)[i].hash, (*db)[i].hash) << (*da)[i].name;
    }
    // Compacting the output again changes nothing.
    auto again = compact_database(dir_ / "out.mdb", dir_ / "again.mdb", {});
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(bytes_of(dir_ / "out.mdb"), bytes_of(dir_ / "again.mdb"));
}

// One thread or two (the source's and the output's passes beside the copy or after it on the caller's
// thread): the same bytes, and the caller hears once that only the wait for the disk is left; a run that
// fails before it does not say so.
// The verification refuses an output whose rows differ from the source's in a way its structure does not
// show: one character of a text value changed. The output as written passes; the changed one fails.
TEST_F(CompactTest, AnOutputWithOneTextCharacterChangedFailsTheVerification) {
    const fs::path src = corpus("mdb-reader/real/ASampleDatabase.accdb");
    const fs::path out = dir_ / "out.accdb";
    ASSERT_TRUE(compact_database(src, out, {}).ok());
    auto source = open_source(src, "");
    ASSERT_TRUE(source.ok());
    auto judged = check_and_digest(**source, nullptr, true);
    ASSERT_TRUE(judged.ok() && judged->digests.ok() && judged->values && judged->values->ok());
    auto verify = [&](const fs::path& output) {
        auto facts = [&]() -> Result<SourceFacts> { return SourceFacts{*judged->digests, **judged->values}; };
        return verify_output(
            facts, [&] { return check_output(**source, output, nullptr); },
            [&] { return read_back_with_reader(output, "", nullptr); });
    };
    ASSERT_TRUE(verify(out).ok()) << verify(out).error().message;

    // The file offset of the last byte of the first text value of two characters or more in a user table.
    std::uint64_t at = 0;
    {
        auto db = Database::open(out);
        ASSERT_TRUE(db.ok());
        const PageSource& pages = db->pages();
        for (const CatalogEntry* table : db->user_tables()) {
            auto def = db->table_def(*table);
            ASSERT_TRUE(def.ok());
            auto st = scan_table(pages, *def, [&](RowPointer where, Bytes bytes) -> Status {
                if (at != 0) return ok_status();
                auto row = crack_row(pages.format(), *def, bytes);
                if (!row) return row.error();
                for (const Column& c : def->columns) {
                    if (c.type() != ColumnType::text) continue;
                    auto field = row->field(c);
                    if (!field || !*field || (*field)->size() < 4) continue;
                    std::vector<std::uint8_t> page(pages.page_size());
                    if (auto read = pages.read(where.page, page); !read) return read;
                    auto dp = DataPage::parse(pages.format(), page, where.page);
                    if (!dp) return dp.error();
                    const std::size_t row_at = static_cast<std::size_t>(dp->row_bytes(where.row).data() - page.data());
                    at = std::uint64_t{where.page} * pages.page_size() + row_at + row->offset_of(**field) +
                         (*field)->size() - 1;
                    return ok_status();
                }
                return ok_status();
            });
            ASSERT_TRUE(st.ok()) << st.error().message;
            if (at != 0) break;
        }
    }
    ASSERT_NE(at, 0u) << "no text value to change";
    const fs::path changed = dir_ / "changed.accdb";
    fs::copy_file(out, changed);
    {
        std::fstream f(changed, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(static_cast<std::streamoff>(at));
        char c = 0;
        f.read(&c, 1);
        c = static_cast<char>(c ^ 0x01);
        f.seekp(static_cast<std::streamoff>(at));
        f.write(&c, 1);
    }
    auto refused = verify(changed);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, Errc::verify_failed);
    EXPECT_NE(refused.error().message.find("differ from the source"), std::string::npos) << refused.error().message;
}

TEST_F(CompactTest, OneThreadOrTwoWriteTheSameFileAndSignalTheWaitOnce) {
    const fs::path src = corpus("mdb-reader/real/ASampleDatabase.accdb");
    ASSERT_GE(fs::file_size(src), 256u * 1024) << "too small for passes beside the copy";
    for (unsigned threads : {1u, 2u}) {
        int waits = 0;
        CompactOptions options;
        options.threads = threads;
        options.waiting = [&] { ++waits; };
        auto r = compact_database(src, dir_ / ("out" + std::to_string(threads) + ".accdb"), options);
        ASSERT_TRUE(r) << threads << ": " << r.error().message;
        EXPECT_EQ(waits, 1) << threads;

        std::atomic<bool> stop{true};
        options.stop = &stop;
        waits = 0;
        auto stopped = compact_database(src, dir_ / "stopped.accdb", options);
        ASSERT_FALSE(stopped);
        EXPECT_EQ(waits, 0) << threads;
    }
    EXPECT_EQ(bytes_of(dir_ / "out1.accdb"), bytes_of(dir_ / "out2.accdb"));
    EXPECT_TRUE(leftovers().size() == 2);
}

// Given more threads than two, the scans of both files' rows and the general reader's pass over the output are
// shared out among them: the file written is the one a single thread writes, in both formats.
TEST_F(CompactTest, ManyThreadsWriteTheFileOneThreadWrites) {
    for (Version v : {Version::jet4, Version::ace12}) {
        const std::string ext = v == Version::jet4 ? ".mdb" : ".accdb";
        const fs::path source = dir_ / ("big" + ext);
        ASSERT_TRUE(write::write_bloated_database(source, v, 6).ok());
        expect_one_output_whatever_the_threads(source, {1u, 2u, 6u});
    }
}

// An encoded (Jet RC4) file read by several threads, each through a source of its own with the file's
// codec: the output, encoded again under its new page numbers, is the one a single thread writes.
TEST_F(CompactTest, AnEncodedFileSharedOutAmongThreadsIsWrittenAsOneThreadWritesIt) {
    const fs::path plain = dir_ / "plain.mdb";
    ASSERT_TRUE(write::write_bloated_database(plain, Version::jet4, 6).ok());
    const fs::path encoded = dir_ / "encoded.mdb";
    {
        auto src = PageSource::open(plain);
        ASSERT_TRUE(src.ok());
        const std::size_t ps = (*src)->page_size();
        const Layout& layout = *(*src)->format().layout;
        auto bytes = bytes_of(plain);
        MutableBytes all(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
        const std::array<std::uint8_t, 4> key{0x5A, 0x13, 0xC4, 0x7E};
        MutableBytes page0 = all.subspan(0, ps);
        apply_header_mask(layout, page0);
        std::copy(key.begin(), key.end(), page0.begin() + kEncodingKeyOffset);
        apply_header_mask(layout, page0);
        const JetRc4Codec codec(key);
        for (std::uint32_t p = 1; p < bytes.size() / ps; ++p) ASSERT_TRUE(codec.encode(p, all.subspan(p * ps, ps)));
        std::ofstream(encoded, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    auto opened = PageSource::open(encoded);
    ASSERT_TRUE(opened.ok());
    ASSERT_EQ((*opened)->header().encryption, EncryptionKind::jet_rc4);
    expect_one_output_whatever_the_threads(encoded, {1u, 6u});
    auto out = PageSource::open(dir_ / "out6.mdb");
    ASSERT_TRUE(out.ok());
    EXPECT_EQ((*out)->header().encryption, EncryptionKind::jet_rc4);
}

// Rows whose long values fill the budget of a run prepared ahead long before its pages end: the copy takes
// the rest of the run's rows itself, from the one after the last prepared, and writes what one thread writes.
TEST_F(CompactTest, RowsReadAheadPastTheirBudgetAreCopiedOnceAndInOrder) {
    const fs::path source = dir_ / "blobs.mdb";
    {
        auto w = write::DatabaseWriter::create(source, Version::jet4, 46000);
        ASSERT_TRUE(w.ok()) << w.error().message;
        // Rows with 700 KB of OLE data each, one on each data page: a run of 8 pages holds about 5 MB.
        write::TableSpec spec{"Blobs", {{"N", ColumnType::int32}}, {{"ByN", {"N"}}}};
        for (const char* name : {"A", "B", "C", "D"}) spec.columns.push_back({name, ColumnType::text});
        spec.columns.push_back({"Data", ColumnType::ole});
        auto t = (*w)->create_table(spec);
        ASSERT_TRUE(t.ok()) << t.error().message;
        for (std::int64_t i = 0; i < 20; ++i) {
            std::vector<Value> values{Value{i}};
            for (int k = 0; k < 4; ++k) values.emplace_back(std::string(255, static_cast<char>('a' + (i + k) % 26)));
            values.emplace_back(Binary{std::vector<std::uint8_t>(700 * 1024, static_cast<std::uint8_t>(i))});
            auto row = (*w)->insert(*t, values);
            ASSERT_TRUE(row.ok()) << row.error().message;
            if (i % 7 == 3) {
                ASSERT_TRUE((*w)->remove(*t, *row).ok());
            }
        }
        ASSERT_TRUE((*w)->finish().ok());
    }
    expect_one_output_whatever_the_threads(source, {1u, 6u});
}

// Pages written in any order, late ones just below the last, far ahead, far behind, twice, and one write
// larger than the gathering window: the file holds what was written last at each place.
TEST_F(CompactTest, TheOutputFileHoldsEveryWriteWhateverTheOrder) {
    constexpr std::size_t kPage = 4096;
    std::vector<std::uint32_t> order;
    for (std::uint32_t p = 2; p < 400; p += 24) {
        for (std::uint32_t k = 1; k < 24; ++k) order.push_back(p + k);
        order.push_back(p);  // begun first, finished last
    }
    for (std::uint32_t p : {1000u, 7u, 999u, 0u, 1u, 30u, 1001u}) order.push_back(p);
    // Nothing expected (the small window), and a large file expected (room set aside, the large window).
    for (std::uint64_t expected_size : {std::uint64_t{0}, std::uint64_t{64} << 20}) {
        std::vector<std::uint8_t> expected(1002 * kPage, 0);
        auto out = OutputFile::create(dir_ / "out.mdb", corpus("mdb-reader/V2000/empty.mdb"));
        ASSERT_TRUE(out) << out.error().message;
        if (expected_size) out->expect_size(expected_size);
        std::uint8_t stamp = 0;
        for (std::uint32_t p : order) {
            std::vector<std::uint8_t> page(kPage, ++stamp);
            page[0] = static_cast<std::uint8_t>(p);
            std::copy(page.begin(), page.end(), expected.begin() + static_cast<std::ptrdiff_t>(p * kPage));
            ASSERT_TRUE(out->write_at(std::uint64_t{p} * kPage, page));
        }
        std::vector<std::uint8_t> big(300 * kPage, 0xAB);  // pages 500 to 799 in one write, larger than either window
        std::copy(big.begin(), big.end(), expected.begin() + 500 * kPage);
        ASSERT_TRUE(out->write_at(500 * kPage, big));
        ASSERT_TRUE(out->finish());
        ASSERT_TRUE(out->commit());
        const auto written = bytes_of(dir_ / "out.mdb");
        ASSERT_EQ(written.size(), expected.size()) << expected_size;
        EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            << expected_size;
        fs::remove(dir_ / "out.mdb");
    }
}

struct FaultCase {
    const char* file;
    const char* password;
};

class CompactFaults : public CompactTest, public testing::WithParamInterface<FaultCase> {};

// Every write of the output, and the final rename, fails once in turn.
TEST_P(CompactFaults, AFailedWriteLeavesNoOutputAndTheSourceUntouched) {
    const fs::path src = corpus(GetParam().file);
    const auto original = bytes_of(src);
    CompactOptions options;
    options.password = GetParam().password;
    auto clean = compact_database(src, dir_ / "count.db", options);
    ASSERT_TRUE(clean) << clean.error().message;
    const int writes = static_cast<int>(clean->pages_after) + 2;  // every page, page 0, the rename
    fs::remove(dir_ / "count.db");
    for (int n = 1; n <= writes; ++n) {
        inject_write_failure_after(n);
        auto r = compact_database(src, dir_ / "out.db", options);
        inject_write_failure_after(0);
        if (r) {
            // The injected failure lay beyond the last write: the output must be complete.
            EXPECT_TRUE(fs::exists(dir_ / "out.db"));
            fs::remove(dir_ / "out.db");
            continue;
        }
        EXPECT_EQ(r.error().code, Errc::io) << n;
        EXPECT_TRUE(leftovers().empty()) << "write " << n << " left " << leftovers().front();
    }
    EXPECT_EQ(bytes_of(src), original);
}

INSTANTIATE_TEST_SUITE_P(SmallFiles, CompactFaults,
                         testing::Values(FaultCase{"mdb-reader/V2000/empty.mdb", ""},
                                         FaultCase{"jackcess-encrypt/db97-enc.mdb", ""},
                                         FaultCase{"mdb-reader/password/V2000_with-password.mdb", "password"}));

// Runs compaction in a child process and kills it after `delay` (never, when negative); returns the
// child's run time.
std::chrono::microseconds compact_in_child(const fs::path& src, const fs::path& dst, std::chrono::microseconds delay) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        auto r = compact_database(src, dst, {});
        ::_exit(r ? 0 : 1);
    }
    if (child < 0) return std::chrono::microseconds{-1};
    int status = 0;
    const auto deadline = start + delay;
    while (delay.count() >= 0 && ::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds{100});
    }
    ::waitpid(child, &status, 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

// A compaction killed at any moment of its run leaves the destination as it was (absent, or an older
// file) or complete, nothing else in its folder, and the source untouched.
TEST_F(CompactTest, AKilledCompactionLeavesTheDestinationAsItWasOrCompleteAndNothingElse) {
    const fs::path src = corpus("bloated/test2010-churned.accdb");
    const auto original = bytes_of(src);
    const fs::path reference = dir_ / "reference.accdb";
    const auto whole = compact_in_child(src, reference, std::chrono::microseconds{-1});
    ASSERT_TRUE(fs::exists(reference)) << "the uninterrupted run failed";
    const auto complete = bytes_of(reference);
    fs::remove(reference);
    const std::vector<char> previous{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'};
    // Kill points spread evenly over the whole run, then a few well past its end: a run may be many times
    // slower than the measured one on a shared machine, and a run that ends sooner is not waited for.
    constexpr int kPoints = 60;
    constexpr int kSpread = 55;
    int killed_complete = 0;
    for (int i = 0; i < kPoints; ++i) {
        const fs::path dst = dir_ / "out.accdb";
        const bool had_previous = i % 2 == 1;  // half the runs replace an older file, half create one
        if (had_previous) std::ofstream(dst) << "previous";
        compact_in_child(src, dst, i < kSpread ? whole * (i + 1) / kSpread : whole * 20);
        if (fs::exists(dst)) {
            const auto now = bytes_of(dst);
            EXPECT_TRUE(now == complete || (had_previous && now == previous)) << "killed at point " << i;
            killed_complete += now == complete;
        } else {
            EXPECT_FALSE(had_previous) << "the older file vanished at point " << i;
        }
        // The one moment a kill may leave something: replacing an older file, the finished output is linked
        // under a hidden name just before that name is renamed over the older one. Then the hidden file is
        // the complete output and the older file is still in place.
        auto left = leftovers("out.accdb");
        if (had_previous && left.size() == 1 && left[0].starts_with(".out.accdb.part-") &&
            bytes_of(dir_ / left[0]) == complete && bytes_of(dst) == previous) {
            fs::remove(dir_ / left[0]);
            left.clear();
        }
        EXPECT_EQ(left, std::vector<std::string>{}) << "killed at point " << i;
        fs::remove(dst);
    }
    EXPECT_GT(killed_complete, 0) << "no run got to the end: the points do not cover the whole run";
    EXPECT_LT(killed_complete, kPoints) << "every run finished: the points do not cover the run";
    EXPECT_EQ(bytes_of(src), original);
}

TEST_F(CompactTest, AWrongOrMissingPasswordGivesWrongPasswordAndNoOutput) {
    const fs::path src = corpus("mdb-reader/password/V2000_with-password.mdb");
    for (const char* password : {"", "Password", "passw0rd-Xy7", "PASSWORD "}) {
        CompactOptions options;
        options.password = password;
        auto r = compact_database(src, dir_ / "out.mdb", options);
        ASSERT_FALSE(r) << password;
        EXPECT_EQ(r.error().code, Errc::wrong_password);
        EXPECT_EQ(r.error().message.find(password[0] ? password : "\x01"), std::string::npos);
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(CompactTest, ThePasswordOfAnUnprotectedFileIsIgnored) {
    CompactOptions options;
    options.password = "anything";
    auto r = compact_database(corpus("mdb-reader/V2000/empty.mdb"), dir_ / "out.mdb", options);
    EXPECT_TRUE(r) << r.error().message;
}

TEST_F(CompactTest, TheSourceItselfIsRefusedAsDestinationUnderAnyName) {
    const fs::path copy = dir_ / "copy.mdb";
    fs::copy_file(corpus("mdb-reader/V2000/empty.mdb"), copy);
    const auto original = bytes_of(copy);
    fs::create_hard_link(copy, dir_ / "link.mdb");
    for (const fs::path& dst : {copy, dir_ / "." / "copy.mdb", dir_ / "link.mdb"}) {
        auto r = compact_database(copy, dst, {});
        ASSERT_FALSE(r) << dst;
        EXPECT_EQ(r.error().code, Errc::destination);
    }
    EXPECT_EQ(bytes_of(copy), original);
}

TEST_F(CompactTest, AStopRequestEndsWithCancelledAndNoOutput) {
    std::atomic<bool> stop{true};
    CompactOptions options;
    options.stop = &stop;
    auto r = compact_database(corpus("mdb-reader/V2000/test.mdb"), dir_ / "out.mdb", options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, Errc::cancelled);
    EXPECT_TRUE(leftovers().empty());
}

// A file large enough for the source's passes to run beside the copy: a stop raised at any point of the
// copy ends the compaction, the passes waiting for the output included, and leaves nothing behind.
TEST_F(CompactTest, AStopDuringTheCopyOfALargeFileEndsPromptlyWithNoOutput) {
    for (Version v : {Version::jet4, Version::ace12}) {
        const fs::path source = dir_ / (v == Version::jet4 ? "big.mdb" : "big.accdb");
        ASSERT_TRUE(write::write_bloated_database(source, v, 4).ok());
        for (auto [at, threads] : {std::pair{0.0, 2u}, {0.2, 2u}, {0.4, 2u}, {0.0, 6u}, {0.4, 6u}}) {
            // `at`: written pages against the source's, half of them here
            std::atomic<bool> stop{false};
            CompactOptions options;
            options.threads = threads;
            options.stop = &stop;
            options.progress = [&](double done) {
                if (done >= at) stop = true;
            };
            const auto started = std::chrono::steady_clock::now();
            auto r = compact_database(source, dir_ / ("out" + source.extension().string()), options);
            ASSERT_FALSE(r) << at;
            EXPECT_EQ(r.error().code, Errc::cancelled) << at << ": " << r.error().message;
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << at;
            EXPECT_FALSE(fs::exists(dir_ / ("out" + source.extension().string()))) << at;
        }
        fs::remove(source);
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CompactTest, BadInputsGiveClearErrorsAndNoOutput) {
    { std::ofstream(dir_ / "text.mdb") << std::string(8192, 'x'); }
    struct Case {
        fs::path source;
        Errc code;
    };
    for (const Case& c : {Case{dir_ / "missing.mdb", Errc::not_found}, Case{dir_ / "text.mdb", Errc::not_access},
                          Case{dir_, Errc::not_access}}) {
        auto r = compact_database(c.source, dir_ / "out.mdb", {});
        ASSERT_FALSE(r) << c.source;
        EXPECT_EQ(r.error().code, c.code) << c.source << ": " << r.error().message;
        EXPECT_FALSE(fs::exists(dir_ / "out.mdb"));
    }
    auto r = compact_database(corpus("mdb-reader/V2000/empty.mdb"), dir_ / "no-such-folder" / "out.mdb", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, Errc::destination);
}

TEST(DataPageBuilder, PacksRowsFromTheEndWithTheGapRule) {
    DataPageBuilder b(jet4_layout(), 77);
    const std::vector<std::uint8_t> row(100, 0xAB);
    std::size_t added = 0;
    while (b.fits(row.size())) {
        EXPECT_EQ(b.add(row), added);
        ++added;
    }
    EXPECT_EQ(added, (4096 - 14) / 102);
    auto page = b.take();
    EXPECT_EQ(page[0], 0x01);
    EXPECT_EQ(le32(page, 4), 77u);
    EXPECT_EQ(le16(page, 12), added);
    EXPECT_EQ(le16(page, 14), 4096 - 100);  // row 0 ends at the page end
    const std::size_t lowest = 4096 - 100 * added;
    EXPECT_EQ(le16(page, 2), lowest - (14 + 2 * added));
    EXPECT_TRUE(b.empty());
}

TEST(DataPageBuilder, HoldsAtMost255Rows) {
    DataPageBuilder b(jet4_layout(), 1);
    const std::vector<std::uint8_t> row(4, 1);
    while (b.fits(row.size())) b.add(row);
    EXPECT_EQ(b.rows(), 255u);
}

TEST(UsageMaps, InlineAndReferenceEncodings) {
    const auto inline_row = encode_inline_map(8, 64, {8, 9, 20, 519});
    ASSERT_EQ(inline_row.size(), 69u);
    EXPECT_EQ(inline_row[0], 0);
    EXPECT_EQ(le32(inline_row, 1), 8u);
    EXPECT_EQ(inline_row[5], 0x03);
    EXPECT_EQ(inline_row[5 + 1], 0x10);
    EXPECT_EQ(inline_row[5 + 63], 0x80);
    const std::uint32_t span = jet4_layout().reference_map_span();
    const auto bitmaps = encode_reference_bitmaps(jet4_layout(), {3, span + 1});
    ASSERT_EQ(bitmaps.bitmaps.size(), 2u);
    EXPECT_EQ(bitmaps.bitmaps[1].first, 1u);
    EXPECT_EQ(bitmaps.bitmaps[0].second[0], 0x05);
    EXPECT_EQ(bitmaps.bitmaps[0].second[4], 0x08);
    EXPECT_EQ(bitmaps.bitmaps[1].second[4], 0x02);
    const auto ref = encode_reference_map(17, {{0, 40}, {1, 41}});
    EXPECT_EQ(ref.size(), 69u);
    EXPECT_EQ(ref[0], 1);
    EXPECT_EQ(le32(ref, 1), 40u);
    EXPECT_EQ(le32(ref, 5), 41u);
}

}  // namespace
