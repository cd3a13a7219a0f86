#include "password_options.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ordovane::cli {

using ordovane::engine::Errc;
using ordovane::engine::make_error;
using ordovane::engine::Result;

namespace {

constexpr std::size_t kMaxPasswordFile = 64 * 1024;

Result<std::optional<std::string>> ask_on_terminal() {
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return make_error(Errc::io, "--ask-password needs a terminal, and none is available");
    termios old {};
    if (::tcgetattr(fd, &old) != 0) {
        ::close(fd);
        return make_error(Errc::io, "--ask-password needs a terminal, and none is available");
    }
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    static constexpr char kPrompt[] = "Password: ";
    [[maybe_unused]] auto w = ::write(fd, kPrompt, sizeof kPrompt - 1);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    std::string line;
    char c = 0;
    bool ok = true;
    while (true) {
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = !line.empty();
            break;
        }
        if (c == '\n') break;
        line.push_back(c);
    }
    ::tcsetattr(fd, TCSAFLUSH, &old);
    ::close(fd);
    if (!ok) return make_error(Errc::io, "no password was entered");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return std::optional<std::string>(std::move(line));
}

}  // namespace

std::string first_line(const std::string& text) {
    auto nl = text.find('\n');
    std::string line = nl == std::string::npos ? text : text.substr(0, nl);
    if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void PasswordOptions::add_to(CLI::App& sub) {
    auto* file = sub.add_option("--password-file", file_, "Read the database password from the first line of FILE")
                     ->type_name("FILE");
    auto* ask = sub.add_flag("--ask-password", ask_, "Ask for the database password on the terminal (no echo)");
    file->excludes(ask);
}

Result<std::optional<std::string>> PasswordOptions::obtain() const {
    if (ask_) return ask_on_terminal();
    if (file_.empty()) return std::optional<std::string>{};
    std::ifstream in(file_, std::ios::binary);
    if (!in) return make_error(Errc::io, "cannot read the password file " + file_);
    std::string text(kMaxPasswordFile, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return std::optional<std::string>(first_line(text));
}

}  // namespace ordovane::cli
