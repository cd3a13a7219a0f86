#pragma once
// The product's fixed values, kept in this one place.

#include <QString>

namespace ordovane::app::config {

inline const QString product_name = QStringLiteral("Ordovane");
inline const QString support_email = QStringLiteral("support@ordovane.example");
inline const QString home_page = QStringLiteral("https://www.ordovane.example/");
inline const QString contact_page = QStringLiteral("https://www.ordovane.example/contact/");

// Where the settings live: application and section of the settings store.
inline const QString settings_application = QStringLiteral("Calderwyn");
inline const QString settings_section = QStringLiteral("Ordovane");

// The key that scrambles the recorded list of sample files.
inline const QString scramble_key = QStringLiteral("vardelun");

}  // namespace ordovane::app::config
