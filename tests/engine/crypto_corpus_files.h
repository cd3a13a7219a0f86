#pragma once
// The Office-encrypted databases of the corpus, shared by the crypto tests.

#include <cstdlib>
#include <filesystem>

#include "engine/structure/header.h"

namespace ordovane::engine::crypto {

struct EncryptedFile {
    const char* path;  // relative to the corpus folder
    const char* password;
    EncryptionKind kind;
    const char* description;
};

// The kinds are what the files' headers say. (The corpus list calls office-agile-4.2 "agile"; its header is
// version 4.2 RC4 CryptoAPI with a 128-bit key.)
inline const EncryptedFile kFiles[] = {
    {"jackcess-encrypt/db2007-oldenc.accdb", "Test123", EncryptionKind::office_rc4_cryptoapi,
     "Office RC4 CryptoAPI encryption, 40-bit key"},
    {"mdb-reader/encryption/office-agile-4.2.accdb", "password", EncryptionKind::office_rc4_cryptoapi,
     "Office RC4 CryptoAPI encryption, 128-bit key"},
    {"jackcess-encrypt/db-nonstandard.accdb", "password", EncryptionKind::office_nonstandard,
     "Office non-standard encryption, AES-256"},
    {"jackcess-encrypt/db2007-enc.accdb", "Test123", EncryptionKind::office_agile,
     "Office Agile encryption, AES-128 with SHA-1"},
    {"jackcess-encrypt/db2013-enc.accdb", "1234", EncryptionKind::office_agile,
     "Office Agile encryption, AES-256 with SHA-512"},
    {"mdb-reader/encryption/office-agile-4.4.accdb", "password", EncryptionKind::office_agile,
     "Office Agile encryption, AES-256 with SHA-512"},
};

inline std::filesystem::path corpus_path(const char* relative) {
    const char* env = std::getenv("ORDOVANE_CORPUS_DIR");
    return std::filesystem::path(env != nullptr ? env : ORDOVANE_CORPUS_DIR) / relative;
}

}  // namespace ordovane::engine::crypto
