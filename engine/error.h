#pragma once
// Typed results for every fallible engine call. Nothing throws across the engine's layers.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace ordovane::engine {

enum class Errc {
    not_found,          // the source file does not exist
    io,                 // reading or writing failed at the operating-system level
    not_access,         // not an Access database at all
    damaged,            // an Access file whose structures are inconsistent or out of bounds
    unsupported,        // a valid file using something this engine does not handle (yet)
    refused,            // understood, but compaction would be unsafe (e.g. orphaned references)
    wrong_password,     // a password is required and the one given (possibly empty) is not it
    destination,        // the destination cannot be written, or is the source itself
    verify_failed,      // the output did not check out against the source
    cancelled,          // stopped on request
};

const char* errc_name(Errc e);

struct Error {
    Errc code;
    std::string message;  // for people; never contains a password
};

inline Error make_error(Errc code, std::string message) { return Error{code, std::move(message)}; }

// A value or an Error.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { assert(!ok()); return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// Result for calls that produce nothing but may fail.
struct Ok {};
using Status = Result<Ok>;
inline Status ok_status() { return Ok{}; }

}  // namespace ordovane::engine
