#include "reduction/connection_strings.h"

namespace ordovane::reduction {

namespace {

QString providerName(Provider provider) {
    return provider == Provider::Jet4 ? QStringLiteral("Microsoft.Jet.OLEDB.4.0") : QStringLiteral("Microsoft.ACE.OLEDB.12.0");
}

bool needsQuotes(const QString& value) {
    if (value.isEmpty()) return false;
    if (value.front().isSpace() || value.back().isSpace()) return true;
    return value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\''));
}

}  // namespace

QString oleDbValue(const QString& value) {
    if (!needsQuotes(value)) return value;
    const QChar dq = QLatin1Char('"');
    const QChar sq = QLatin1Char('\'');
    if (!value.contains(dq)) return dq + value + dq;
    if (!value.contains(sq)) return sq + value + sq;
    QString doubled = value;
    doubled.replace(dq, QStringLiteral("\"\""));
    return dq + doubled + dq;
}

QString sourceConnection(Provider provider, const QString& temporaryCopy, const QString& password) {
    return QStringLiteral("Provider=") + providerName(provider) + QStringLiteral(";Data Source=") +
           oleDbValue(temporaryCopy) + QStringLiteral(";Jet OLEDB:Database Password = ") + oleDbValue(password);
}

QString destConnection(Provider provider, const QString& workFile) {
    return QStringLiteral("Provider=") + providerName(provider) + QStringLiteral(";Data Source=") + oleDbValue(workFile) +
           QStringLiteral(";Jet OLEDB:Engine Type=5;");
}

QString daoPasswordArgument(const QString& password) { return QStringLiteral(";pwd=") + password; }

}  // namespace ordovane::reduction
