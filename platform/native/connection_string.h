#pragma once
// OLE DB connection strings as the reduction run builds them for the Jet and ACE providers:
// "Provider=...;Data Source=...;Jet OLEDB:Database Password = ...".

#include <QString>

#include <map>
#include <optional>

namespace ordovane::platform::native {

// Key/value pairs separated by ";". Keys compare without regard to case; blanks around "=" and ";" are
// ignored. A value may be quoted with '...' or "..." (a doubled quote inside stands for one) and is then
// taken verbatim, blanks included. A later key replaces an earlier one.
class ConnectionString {
public:
    // std::nullopt when the text cannot be parsed (a pair without "=", an unterminated quote, text
    // after a closing quote).
    static std::optional<ConnectionString> parse(const QString& text);

    std::optional<QString> value(const QString& key) const;

private:
    std::map<QString, QString> values_;  // keys lower-cased
};

// The password given after ";pwd=" in a DAO argument (everything after it, verbatim), or std::nullopt
// when the argument holds no ";pwd=" (the key compares without regard to case).
std::optional<QString> daoPassword(const QString& argument);

}  // namespace ordovane::platform::native
