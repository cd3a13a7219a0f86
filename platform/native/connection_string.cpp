#include "platform/native/connection_string.h"

namespace ordovane::platform::native {
namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

}  // namespace

std::optional<ConnectionString> ConnectionString::parse(const QString& text) {
    ConnectionString result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && (isBlank(text[i]) || text[i] == QLatin1Char(';'))) ++i;
        if (i >= n) break;
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0) return std::nullopt;
        const QString key = text.mid(i, eq - i).trimmed().toLower();
        if (key.isEmpty()) return std::nullopt;
        i = eq + 1;
        while (i < n && isBlank(text[i])) ++i;
        QString value;
        if (i < n && (text[i] == QLatin1Char('\'') || text[i] == QLatin1Char('"'))) {
            const QChar quote = text[i++];
            bool closed = false;
            while (i < n) {
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text[i++];
            }
            if (!closed) return std::nullopt;
            while (i < n && isBlank(text[i])) ++i;
            if (i < n && text[i] != QLatin1Char(';')) return std::nullopt;
        } else {
            const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
            const qsizetype end = semi < 0 ? n : semi;
            value = text.mid(i, end - i).trimmed();
            i = end;
        }
        result.values_[key] = value;
    }
    return result;
}

std::optional<QString> ConnectionString::value(const QString& key) const {
    auto it = values_.find(key.toLower());
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<QString> daoPassword(const QString& argument) {
    const QString marker = QStringLiteral(";pwd=");
    const qsizetype at = argument.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0) return std::nullopt;
    return argument.mid(at + marker.size());
}

}  // namespace ordovane::platform::native
