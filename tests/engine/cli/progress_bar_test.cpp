// The progress bar draws on a terminal only, only after its quiet period, and wipes its line at the end.

#include "engine/cli/progress_bar.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace ordovane::cli {
namespace {

using namespace std::chrono_literals;

// Runs a ProgressBar with the process's stderr redirected to a pseudo-terminal or a pipe, then
// checks the bytes that arrived. A test picks the kind of stderr and passes its body to
// capture_stderr, which swaps the descriptor, runs the body, restores stderr and returns the text.
// Descriptor 2 belongs to the whole process, so nothing else may write to it during a capture. The
// bar has to be created and destroyed inside the body, as run_bar does, or its closing wipe would
// miss the captured text.
enum class Stderr { terminal, pipe };

// Runs `body` with stderr on a fresh pseudo-terminal `columns` wide (or a pipe) and returns what it wrote.
std::string capture_stderr(Stderr kind, const std::function<void()>& body, unsigned short columns = 80) {
    int reader = -1, writer = -1;
    if (kind == Stderr::terminal) {
        reader = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(reader, 0);
        EXPECT_EQ(::grantpt(reader), 0);
        EXPECT_EQ(::unlockpt(reader), 0);
        writer = ::open(::ptsname(reader), O_RDWR | O_NOCTTY);
        winsize ws{};
        ws.ws_col = columns;
        ws.ws_row = 24;
        EXPECT_EQ(::ioctl(writer, TIOCSWINSZ, &ws), 0);
    } else {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        reader = fds[0];
        writer = fds[1];
    }
    // Text buffered before the swap has to leave through the old stderr, or it would turn up in
    // the capture.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(writer, STDERR_FILENO);
    // Nothing reads the other end while the body runs, so its output has to fit in the kernel's
    // buffer.
    body();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(writer);
    ::fcntl(reader, F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[4096];
    // The reader is non-blocking by now, so the loop ends with 0 or -1 once the buffered bytes are
    // gone.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(reader);
    return text;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

void run_bar(const std::string& label, bool enabled, std::chrono::milliseconds quiet_period) {
    ProgressBar bar(label, enabled, quiet_period);
    for (double f : {0.0, 0.25, 0.251, 0.5, 1.0}) bar.update(f);
}

TEST(ProgressBar, DrawsEachPercentageOnceOnATerminalAndWipesItsLine) {
    const std::string text = capture_stderr(Stderr::terminal, [] { run_bar("nwind.mdb", true, 0ms); });
    EXPECT_EQ(count(text, "nwind.mdb ["), 4u) << text;  // 0, 25, 50, 100: 25.1% is still 25
    EXPECT_EQ(count(text, " 25%"), 1u) << text;
    EXPECT_NE(text.find("[" + std::string(26, '#') + "] 100%"), std::string::npos) << text;  // 80 columns: a third
    EXPECT_TRUE(text.ends_with("\r\033[K")) << text;
}

TEST(ProgressBar, StaysSilent) {
    struct Case {
        const char* name;
        Stderr where;
        bool enabled;
        std::chrono::milliseconds quiet_period;
    };
    // Each case fails one condition for drawing and meets the other two.
    for (const Case& c : {Case{"on a pipe", Stderr::pipe, true, 0ms}, Case{"when disabled", Stderr::terminal, false, 0ms},
                          Case{"within its quiet period", Stderr::terminal, true, 1h}}) {
        const std::string text = capture_stderr(c.where, [&] { run_bar("nwind.mdb", c.enabled, c.quiet_period); });
        EXPECT_EQ(text, "") << c.name;
    }
}

TEST(ProgressBar, ShortensALongLabelToTheTerminalWithoutSplittingACharacter) {
    std::string label = "x";
    // After the leading x, the two-byte characters start at odd offsets 1, 3, 5 and so on. The
    // finished label is 47 characters in 87 bytes, too wide for 40 columns.
    for (int i = 0; i < 40; ++i) label += "\xC3\xA9";  // é, two bytes each
    label += ".accdb";
    const std::string text = capture_stderr(Stderr::terminal, [&] { run_bar(label, true, 0ms); }, 40);
    const std::string last = text.substr(text.rfind("\r...", text.size() - 5));
    // Skips the leading \r and stops before the erase sequence: with that at index 40, the 39
    // bytes from index 1 are kept.
    const std::string line = last.substr(1, last.find("\033[K") - 1);
    EXPECT_TRUE(line.starts_with("...")) << line;
    EXPECT_NE(static_cast<unsigned char>(line[3]) & 0xC0, 0x80) << "label cut inside a character: " << line;
    std::size_t columns = 0;  // characters, not bytes
    for (unsigned char ch : line) columns += (ch & 0xC0) != 0x80;
    EXPECT_LE(columns, 39u) << line;
    EXPECT_TRUE(line.ends_with("] 100%")) << line;
}

}  // namespace
}  // namespace ordovane::cli
