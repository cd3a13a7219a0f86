// `create-sample DIR`: writes the application's sample databases into DIR (created if missing).
// With --size-mb N it writes instead one database of about N MiB, half of it dead, for measurements.

#include <iostream>

#include "engine/cli/command_registry.h"
#include "engine/write/sample_databases.h"

namespace ordovane::cli {
namespace {

class CreateSampleCommand final : public Command {
public:
    void configure(CLI::App& sub) override {
        sub.add_option("DIR", dir_, "Folder for the sample databases")->required();
        sub.add_option("--size-mb", size_mb_, "Write one bloated database of about this many MiB instead");
        sub.add_option("--format", format_, "Format of the bloated database: jet4 or ace12")
            ->check(CLI::IsMember({"jet4", "ace12"}));
    }

    int run() override {
        std::error_code ec;
        std::filesystem::create_directories(dir_, ec);
        if (ec) return report_failure(dir_, ec.message());
        if (size_mb_ > 0) {
            const auto version = format_ == "ace12" ? engine::Version::ace12 : engine::Version::jet4;
            const auto file = std::filesystem::path(dir_) /
                              ("Scale" + std::to_string(size_mb_) + (format_ == "ace12" ? ".accdb" : ".mdb"));
            auto s = engine::write::write_bloated_database(file, version, size_mb_);
            if (!s) return report_failure(file.string(), s.error().message);
            std::cout << file.string() << "\n";
            return kExitOk;
        }
        auto written = engine::write::write_sample_databases(dir_);
        if (!written) return report_failure(dir_, written.error().message);
        for (const auto& f : *written) std::cout << f.string() << "\n";
        return kExitOk;
    }

private:
    std::string dir_;
    std::uint64_t size_mb_ = 0;
    std::string format_ = "jet4";
};

const CommandRegistration kRegistration{"create-sample", "Write the sample databases into a folder",
                                        [] { return std::make_unique<CreateSampleCommand>(); }};

}  // namespace
}  // namespace ordovane::cli
