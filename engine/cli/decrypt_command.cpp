// `decrypt [--password-file FILE | --ask-password] --output OUT IN`: writes a plain copy of an encrypted
// database (Office-encrypted ACE, or Jet-encoded), with the same contents, as Access does when its owner removes
// the encryption. The copy appears at OUT complete or not at all; IN is only read. A Jet database password is
// not encryption: the copy keeps it.

#include <sys/stat.h>

#include "engine/cli/command_registry.h"
#include "engine/cli/password_options.h"
#include "engine/compact/output_file.h"
#include "engine/crypto/codec_factory.h"
#include "engine/crypto/decrypted_copy.h"
#include "engine/crypto/secret_bytes.h"
#include "engine/page_source.h"

namespace ordovane::cli {
namespace {

using namespace ordovane::engine;

class DecryptCommand final : public Command {
public:
    void configure(CLI::App& sub) override {
        sub.add_option("IN", file_, "Encrypted database file")->required();
        sub.add_option("--output,-o", output_, "Where to write the plain copy")->required()->type_name("OUT");
        password_.add_to(sub);
    }

    int run() override {
        auto source = PageSource::open(file_);
        if (!source) return report_failure(file_, source.error().message);
        if (auto s = unlock(**source); !s) return report_failure(file_, s.error());

        auto out = compact::OutputFile::create(output_, file_);
        if (!out) return report_failure(output_, out.error().message);
        // The copy holds what the encryption protected: readable by its owner only, whatever the umask.
        if (::chmod(out->temporary_path().c_str(), S_IRUSR | S_IWUSR) != 0) {
            return report_failure(output_, "cannot restrict the access rights of the copy");
        }
        const std::uint64_t page_size = (*source)->page_size();
        auto written = crypto::write_decrypted_pages(**source, [&](std::uint32_t n, Bytes page) {
            return out->write_at(n * page_size, page);
        });
        if (!written) return report_failure(file_, written.error().message);
        if (auto s = out->finish(); !s) return report_failure(output_, s.error().message);
        if (auto s = out->commit(); !s) return report_failure(output_, s.error().message);
        return kExitOk;
    }

private:
    // Installs the decrypting codec of an Office-encrypted file. A Jet-encoded file decodes without a password,
    // but one protected by a database password is opened, as everywhere, only with that password.
    Status unlock(PageSource& source) const {
        const EncryptionKind kind = source.header().encryption;
        if (kind == EncryptionKind::none) return make_error(Errc::refused, "the file is not encrypted");
        if (!is_office(kind) && !source.header().password_protected) return ok_status();
        auto password = password_.obtain();
        if (!password) return password.error();
        if (!is_office(kind)) {
            auto status = check_password(source.header(), password->value_or(""), password->has_value());
            if (*password) crypto::wipe_bytes((*password)->data(), (*password)->size());
            return status;
        }
        if (!*password) {
            return make_error(Errc::wrong_password,
                              "the file is encrypted; give its password with --password-file or --ask-password");
        }
        auto status = crypto::unlock_office_encryption(source, **password);
        crypto::wipe_bytes((*password)->data(), (*password)->size());
        return status;
    }

    std::string file_;
    std::string output_;
    PasswordOptions password_;
};

const CommandRegistration kRegistration{"decrypt", "Write a plain copy of an encrypted database",
                                        [] { return std::make_unique<DecryptCommand>(); }};

}  // namespace
}  // namespace ordovane::cli
