#pragma once
// What the compaction passes to the database engines: the OLE DB connection strings of the Jet 4.0 and
// ACE 12.0 providers and the DAO password argument.

#include <QString>

namespace ordovane::reduction {

enum class Provider { Jet4, Ace12 };

// A value as it stands in a connection string. Ordinary values stay as they are; a value holding ";" or a
// quote, or beginning or ending with a blank, is quoted by the OLE DB rules (in double quotes, else in
// single quotes, else in double quotes with each double quote doubled), so that it cannot change what
// the string says.
QString oleDbValue(const QString& value);

// "Provider=...;Data Source=<copy>;Jet OLEDB:Database Password = <password>": always ends with the
// password key, also when the password is empty.
QString sourceConnection(Provider provider, const QString& temporaryCopy, const QString& password);
// "Provider=...;Data Source=<work file>;Jet OLEDB:Engine Type=5;"
QString destConnection(Provider provider, const QString& workFile);
// ";pwd=" followed by the password.
QString daoPasswordArgument(const QString& password);

}  // namespace ordovane::reduction
