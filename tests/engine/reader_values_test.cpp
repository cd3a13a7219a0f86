// The general reader's value sums of a file gathered within the structure check's walk must be the ones the
// general reader finds reading the file on its own, and so must the tables' row digests: compaction compares
// the source's (from the walk) with the output's (read on their own).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "corpus_manifest.h"
#include "engine/compact/compact.h"
#include "engine/compact/reader_compare.h"
#include "engine/compact/verify.h"

namespace ordovane::engine::compact {
namespace {

namespace fs = std::filesystem;

// Calls `visit` for every corpus file that opens and whose structure check finds no damage (and whose
// digests could be made, when `with_digests`), with the check's walk (its value sums too when `with_values`),
// and expects most corpus files to be such.
void for_each_sound_corpus_file(
    bool with_values, bool with_digests,
    const std::function<void(const fs::path& file, const std::string& password, const CheckedDigests& judged)>& visit) {
    const fs::path corpus = ORDOVANE_CORPUS_DIR;
    const auto rows = testing::read_corpus_manifest(corpus);
    std::size_t compared = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const fs::path file = corpus / row.file;
        auto src = open_source(file, row.password);
        if (!src) continue;  // a file compaction refuses to open (an unknown encryption, a wrong password)
        auto judged = check_and_digest(**src, nullptr, with_values);
        if (!judged || judged->health.health() == Health::damage) continue;
        if (with_digests && !judged->digests) continue;
        visit(file, row.password, *judged);
        ++compared;
    }
    EXPECT_GE(2 * compared, rows.size()) << "most corpus files open and are sound: too few were compared";
}

TEST(ReaderValues, TheWalkFindsTheValuesTheGeneralReaderFindsInEveryCorpusFile) {
    const bool with_values = true, with_digests = false;
    for_each_sound_corpus_file(with_values, with_digests, [](const fs::path& file, const std::string& password,
                                                             const CheckedDigests& judged) {
        ASSERT_TRUE(judged.values.has_value()) << "the walk left out a table the general reader reads";
        auto read = summarize_with_reader(file, password, nullptr);
        const auto& walked = *judged.values;
        ASSERT_EQ(walked.ok(), read.ok()) << (walked.ok() ? read.error().message : walked.error().message);
        if (!read) {
            EXPECT_EQ(walked.error().code, read.error().code);
            return;
        }
        ASSERT_EQ(walked->size(), read->size());
        for (const auto& [name, sum] : *read) {
            const auto at = walked->find(name);
            ASSERT_NE(at, walked->end()) << name;
            EXPECT_EQ(at->second.rows, sum.rows) << name;
            EXPECT_EQ(at->second.sum, sum.sum) << name;
        }
    });
}

TEST(ReaderValues, TheGeneralReaderDigestsEveryTableAsTheWalkDoesInEveryCorpusFile) {
    const bool with_values = false, with_digests = true;
    for_each_sound_corpus_file(with_values, with_digests, [](const fs::path& file, const std::string& password,
                                                             const CheckedDigests& judged) {
        auto read = read_back_with_reader(file, password, nullptr);
        ASSERT_TRUE(read.ok()) << read.error().message;
        const auto& walked = *judged.digests;
        ASSERT_EQ(walked.size(), read->digests.size());
        for (std::size_t i = 0; i < walked.size(); ++i) {
            const TableDigest& a = walked[i];
            const TableDigest& b = read->digests[i];
            EXPECT_EQ(a.name, b.name);
            EXPECT_EQ(a.rows, b.rows) << a.name;
            EXPECT_EQ(a.hash, b.hash) << a.name;
            EXPECT_EQ(a.dropped, b.dropped) << a.name;
        }
    });
}

void expect_same_sums(const std::optional<Result<ReaderSummary>>& a, const std::optional<Result<ReaderSummary>>& b) {
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) return;
    ASSERT_EQ(a->ok(), b->ok());
    if (!a->ok()) {
        EXPECT_EQ(a->error().message, b->error().message);
        return;
    }
    ASSERT_EQ((*a)->size(), (*b)->size());
    for (const auto& [name, sum] : **a) {
        const auto at = (*b)->find(name);
        ASSERT_NE(at, (*b)->end()) << name;
        EXPECT_EQ(at->second.rows, sum.rows) << name;
        EXPECT_EQ(at->second.sum, sum.sum) << name;
    }
}

// The walk's scan of a table's rows shared out among threads, one page a part so that every table of more
// than one page is cut: the same judgement, digests and values as on one thread, for sound and damaged
// files alike.
TEST(ReaderValues, AWalkSharedOutFindsWhatOneThreadFindsInEveryCorpusFile) {
    const fs::path corpus = ORDOVANE_CORPUS_DIR;
    std::size_t compared = 0;
    for (const auto& row : testing::read_corpus_manifest(corpus)) {
        SCOPED_TRACE(row.file);
        auto src = open_source(corpus / row.file, row.password);
        if (!src) continue;
        auto alone = check_and_digest(**src, nullptr, true);
        auto shared = check_and_digest(**src, nullptr, true, RowScanSharing(4, 1));
        ASSERT_EQ(alone.ok(), shared.ok());
        if (!alone) {
            EXPECT_EQ(alone.error().message, shared.error().message);
            continue;
        }
        EXPECT_EQ(alone->health.damage, shared->health.damage);
        EXPECT_EQ(alone->health.notes, shared->health.notes);
        EXPECT_EQ(alone->health.liveness.role, shared->health.liveness.role);
        EXPECT_EQ(alone->health.liveness.live_by_type, shared->health.liveness.live_by_type);
        ASSERT_EQ(alone->digests.ok(), shared->digests.ok());
        if (alone->digests) {
            ASSERT_EQ(alone->digests->size(), shared->digests->size());
            for (std::size_t i = 0; i < alone->digests->size(); ++i) {
                const TableDigest& a = (*alone->digests)[i];
                const TableDigest& b = (*shared->digests)[i];
                EXPECT_EQ(a.name, b.name);
                EXPECT_EQ(a.rows, b.rows) << a.name;
                EXPECT_EQ(a.hash, b.hash) << a.name;
                EXPECT_EQ(a.dropped, b.dropped) << a.name;
                EXPECT_EQ(a.index_entries, b.index_entries) << a.name;
            }
        }
        expect_same_sums(alone->values, shared->values);
        ++compared;
    }
    EXPECT_GT(compared, 20u);
}

}  // namespace
}  // namespace ordovane::engine::compact
