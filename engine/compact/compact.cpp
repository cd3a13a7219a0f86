#include "engine/compact/compact.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/check.h"
#include "engine/compact/background_task.h"
#include "engine/compact/claimed_work.h"
#include "engine/compact/compactor.h"
#include "engine/compact/output_file.h"
#include "engine/compact/verify.h"
#include "engine/crypto/office_codec.h"
#include "engine/page_source.h"

namespace ordovane::engine::compact {

Result<std::unique_ptr<PageSource>> open_source(const std::filesystem::path& source, const std::string& password,
                                                PageSource::PartialPage partial) {
    auto src = PageSource::open(source, partial);
    if (!src) return src.error();
    const Header& header = (*src)->header();
    if (header.encryption == EncryptionKind::office_unknown)
        return make_error(Errc::unsupported, "the file uses an Office encryption this version does not know");
    if (is_office(header.encryption)) {
        // Pages are decrypted with the password and the output's pages encrypted again under their new
        // numbers with the same keys; page 0 (with the encryption header) is kept as it is.
        if (password.empty())
            return make_error(Errc::wrong_password, std::string("the database is encrypted (") +
                                                        encryption_name(header.encryption) + "); a password is needed");
        auto codec = crypto::open_office_codec((*src)->unmasked_header_page(), (*src)->page_size(), password);
        if (!codec) return codec.error();
        (*src)->set_codec(std::move(*codec));
    }
    if (auto st = check_password(header, password, !password.empty()); !st) return st.error();
    return src;
}

unsigned threads_worth(const std::filesystem::path& source, unsigned threads) {
    std::error_code size_error;
    const std::uint64_t file_bytes = std::filesystem::file_size(source, size_error);
    if (size_error) return threads;
    constexpr std::uint64_t kMiB = 1024 * 1024;
    if (file_bytes < 8 * kMiB) return std::min(threads, 2u);
    if (file_bytes < 256 * kMiB) return std::min(threads, 4u);
    return threads;
}

Result<CompactReport> compact_database(const std::filesystem::path& source, const std::filesystem::path& destination,
                                       const CompactOptions& options) {
    auto src = open_source(source, options.password);
    if (!src) return src.error();
    auto out = OutputFile::create(destination, source);
    if (!out) return out.error();
    out->expect_size((*src)->file_size());  // the output is seldom larger than the source
    // The source's health is judged, and what the output will be checked against is read from the source
    // (the digests and the general reader's values in the same walk as the judgement), on one kept thread
    // while this one writes the output; then the output's check and the general reader's read of it are
    // shared by the two threads, each taken by the first to come to it. Given two threads, never more than
    // two at work: on two cores a third would share a core with one of them (the scheduler spreads threads
    // by count, whatever their nice values). Nothing is committed before the judgement says the source is sound.
    // A small file has all these passes on this thread, the source's through the copy's own page source,
    // when their results are awaited, and so has any file when the caller gives it one thread.
    const bool beside = worth_threads((*src)->file_size(), options.threads);
    // Given more than two threads, the scans of the source's and the output's rows are shared out among
    // them (check_file), and so is the general reader's pass over the output: the copy keeps one thread.
    const unsigned walk_threads = beside && options.threads > 2 ? options.threads - 1 : 1;
    std::promise<bool> output_written;  // true once the output is complete and may be read
    auto output_ready = output_written.get_future();
    // The output's two passes once it is written: its structure check, done by whichever thread comes to
    // it first (this one, after the copy, unless the other is free before), and the general reader's read of
    // it, shared out in parts between the two, so that a thread free early does more of it while the other
    // is still busy.
    ClaimedWork<Result<CheckedDigests>> output_check(
        [&](const std::atomic<bool>* stop) { return check_output(**src, out->temporary_path(), stop, walk_threads); });
    ReadBackJob output_read(out->temporary_path(), options.password, true);
    struct SourceSide {
        Result<CheckedDigests> judged;
        std::optional<Result<ReaderSummary>> values;  // read only for a source judged sound
    };
    BackgroundTask<SourceSide> source_side(
        [&](const std::atomic<bool>* stop) {
            SourceSide side{beside ? check_and_digest_source(**src, stop, true, walk_threads)
                                   : check_and_digest(**src, stop, true),
                            std::nullopt};
            if (!side.judged || side.judged->health.health() == Health::damage) return side;
            // The general reader's values come from the judgement's walk, unless it left a table out.
            side.values = side.judged->values ? std::move(*side.judged->values)
                                              : summarize_with_reader(source, options.password, stop);
            if (!beside || !*side.values) return side;
            while (output_ready.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
                if (stop->load()) return side;
            if (output_ready.get()) {
                output_check.run_unless_taken(stop);
                output_read.work(stop);
            }
            return side;
        },
        beside, true);
    Compactor compactor(**src, *out, options);
    auto report = compactor.run();
    if (options.stop && options.stop->load()) return make_error(Errc::cancelled, "the compaction was stopped");
    // The source's judgement, awaited once: a damaged source is refused for its first damage, whatever the
    // copy or the output's verification met first.
    std::optional<SourceSide> side;
    auto judge_source = [&]() -> Status {
        if (!side) side.emplace(source_side.get(options.stop));
        if (!side->judged) return side->judged.error();
        const CheckReport& health = side->judged->health;
        if (health.health() == Health::damage)
            return make_error(Errc::damaged, health.damage.front() + "; the file needs repair before it can be compacted");
        return ok_status();
    };
    if (!report) {
        output_written.set_value(false);
        if (auto st = judge_source(); !st) return st.error();
        return report.error();
    }
    if (auto st = out->finish(); !st) {
        output_written.set_value(false);
        if (auto judged_st = judge_source(); !judged_st) return judged_st.error();
        return st.error();
    }
    output_written.set_value(true);  // the source's thread may start on the output while its flush starts
    out->start_writeback();
    // More readers of the output's parts, when there are threads beyond the two above. Each is waited for
    // before the pass it reads for goes.
    std::vector<std::unique_ptr<BackgroundTask<bool>>> more_readers;
    for (unsigned t = 2; beside && t < options.threads; ++t)
        more_readers.push_back(std::make_unique<BackgroundTask<bool>>([&](const std::atomic<bool>* stop) {
            output_read.work(stop);
            return true;
        }));
    // The disk takes the output in while it is verified; it is put in place only after both. The wait for the
    // disk takes no core, so it has a thread of its own even when the caller gave the file one.
    BackgroundTask<Status> synced([&](const std::atomic<bool>*) { return out->sync(); });
    // The output's passes start as soon as the copy ends; the source's side, which may still be running
    // beside them, is awaited only when the two are compared.
    if (beside) {
        output_check.run_unless_taken(options.stop);
        output_read.work(options.stop);
    }
    auto source_facts = [&]() -> Result<SourceFacts> {
        if (auto st = judge_source(); !st) return st.error();
        auto& digests = side->judged->digests;
        if (!digests) return digests.error();
        // The rows left out are exactly those the source's digest left out, found by a scan of its own.
        std::uint64_t digest_dropped = 0;
        for (const TableDigest& d : *digests) digest_dropped += d.dropped;
        if (digest_dropped != report->dropped_permission_rows)
            return make_error(Errc::verify_failed, "compaction left out " +
                                                       std::to_string(report->dropped_permission_rows) +
                                                       " permission rows of dropped tables, the source's digest " +
                                                       std::to_string(digest_dropped));
        auto& values = *side->values;
        if (!values) return values.error();
        return SourceFacts{std::move(*digests), std::move(*values)};
    };
    if (auto st = verify_output(
            source_facts, [&] { return output_check.take(options.stop); }, [&] { return output_read.take(options.stop); });
        !st)
        return st.error();
    if (options.waiting) options.waiting();
    if (auto st = synced.get(options.stop); !st) return st.error();
    if (auto st = out->commit(options.sync_folder); !st) return st.error();
    if (options.progress) options.progress(1.0);
    return *report;
}

}  // namespace ordovane::engine::compact

