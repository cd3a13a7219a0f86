#include "error.h"

namespace ordovane::engine {

const char* errc_name(Errc e) {
    switch (e) {
    case Errc::not_found: return "not found";
    case Errc::io: return "i/o error";
    case Errc::not_access: return "not an Access database";
    case Errc::damaged: return "damaged";
    case Errc::unsupported: return "unsupported";
    case Errc::refused: return "refused";
    case Errc::wrong_password: return "wrong password";
    case Errc::destination: return "destination";
    case Errc::verify_failed: return "verification failed";
    case Errc::cancelled: return "cancelled";
    }
    return "error";
}

}  // namespace ordovane::engine
