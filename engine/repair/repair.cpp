#include "engine/repair/repair.h"

#include <map>

#include "engine/check.h"
#include "engine/compact/compact.h"
#include "engine/compact/compactor.h"
#include "engine/compact/output_file.h"
#include "engine/compact/reader_compare.h"
#include "engine/compact/verify.h"
#include "engine/salvage/page_census.h"

namespace ordovane::engine::repair {
namespace {

// The repaired file holds what the salvage kept, no more and no less, and passes the health check.
Status verify_repaired(const std::filesystem::path& output, const RepairLog& log, const RepairOptions& options) {
    auto out = compact::open_source(output, options.password);
    if (!out) return make_error(Errc::verify_failed, "the repaired file does not open: " + out.error().message);
    auto judged = compact::check_and_digest(**out, options.stop);
    if (!judged) return make_error(Errc::verify_failed, "the repaired file cannot be checked: " + judged.error().message);
    if (judged->health.health() == Health::damage)
        return make_error(Errc::verify_failed, "the repaired file does not pass the check: " + judged->health.damage.front());
    std::map<std::string, std::uint64_t> kept;
    for (const TableRepair& t : log.tables) kept[t.name] = t.rows_kept;
    const auto& digests = judged->digests;
    if (!digests) return make_error(Errc::verify_failed, "the repaired file does not read back: " + digests.error().message);
    for (const compact::TableDigest& d : *digests) {
        auto k = kept.find(d.name);
        if (k == kept.end() || k->second != d.rows)
            return make_error(Errc::verify_failed, "table " + d.name + " of the repaired file does not hold the rows kept");
    }
    auto values = compact::summarize_with_reader(output, options.password, options.stop);
    if (!values) return make_error(Errc::verify_failed, "the repaired file does not read back: " + values.error().message);
    for (const auto& [name, sum] : *values) {
        auto k = kept.find(name);
        if (k == kept.end() || k->second != sum.rows)
            return make_error(Errc::verify_failed, "table " + name + " of the repaired file reads with other rows than were kept");
    }
    return ok_status();
}

Result<RepairReport> salvage(const std::filesystem::path& source, const std::filesystem::path& destination,
                             const RepairOptions& options, std::vector<std::string> source_damage) {
    auto src = compact::open_source(source, options.password, PageSource::PartialPage::ignore);
    if (!src) return src.error();
    RepairReport report;
    report.source_damage = std::move(source_damage);
    auto census = PageCensus::take(**src, options.stop);
    if (!census) return census.error();
    if (!census->global_map_read()) report.log.findings.push_back("the global map does not read: it is written anew");
    auto out = compact::OutputFile::create(destination, source);
    if (!out) return out.error();
    compact::CompactOptions copy_options;
    copy_options.password = options.password;
    copy_options.stop = options.stop;
    if (options.progress) copy_options.progress = [&](double f) { options.progress(0.9 * f); };
    compact::Salvage salvage{*census, report.log};
    compact::Compactor compactor(**src, *out, copy_options, &salvage);
    auto copied = compactor.run();
    if (!copied) return copied.error();
    if (auto st = out->finish(); !st) return st.error();
    out->start_writeback();
    if (auto st = verify_repaired(out->temporary_path(), report.log, options); !st) return st.error();
    if (auto st = out->commit(); !st) return st.error();
    report.bytes_before = copied->bytes_before;
    report.bytes_after = copied->bytes_after;
    if (options.progress) options.progress(1.0);
    return report;
}

}  // namespace

Result<RepairReport> repair_database(const std::filesystem::path& source, const std::filesystem::path& destination,
                                     const RepairOptions& options) {
    auto src = compact::open_source(source, options.password, PageSource::PartialPage::ignore);
    if (!src) return src.error();
    std::vector<std::string> damage;
    if (const std::uint64_t tail = (*src)->file_size() % (*src)->page_size(); tail != 0)
        damage.push_back("the file ends inside a page: its last " + std::to_string(tail) + " bytes are not read");
    auto health = check_file(**src, options.stop);
    if (!health) {
        if (health.error().code == Errc::cancelled || health.error().code == Errc::wrong_password) return health.error();
        damage.push_back(health.error().message);
    } else {
        damage.insert(damage.end(), health->damage.begin(), health->damage.end());
    }
    src->reset();
    if (damage.empty() && !options.salvage_always) {
        compact::CompactOptions copy_options;
        copy_options.password = options.password;
        copy_options.progress = options.progress;
        copy_options.stop = options.stop;
        auto compacted = compact::compact_database(source, destination, copy_options);
        if (compacted) {
            RepairReport report;
            report.bytes_before = compacted->bytes_before;
            report.bytes_after = compacted->bytes_after;
            return report;
        }
        // A file compaction refuses without finding damage (say, a leftover it will not carry) is salvaged.
        const Errc code = compacted.error().code;
        if (code != Errc::refused && code != Errc::damaged && code != Errc::unsupported && code != Errc::verify_failed)
            return compacted.error();
        damage.push_back(compacted.error().message);
    }
    return salvage(source, destination, options, std::move(damage));
}

}  // namespace ordovane::engine::repair
