#include "engine/cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace ordovane::cli {
namespace {

int terminal_width() {
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

}  // namespace

ProgressBar::ProgressBar(std::string label, bool enabled, std::chrono::milliseconds quiet_period)
    : label_(std::move(label)), enabled_(enabled && ::isatty(STDERR_FILENO) == 1),
      show_from_(std::chrono::steady_clock::now() + quiet_period) {}

ProgressBar::~ProgressBar() { clear(); }

void ProgressBar::clear() {
    if (shown_ < 0) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = -1;
}

void ProgressBar::update(double fraction) {
    if (!enabled_) return;
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
    if (percent == shown_) return;
    if (shown_ < 0 && std::chrono::steady_clock::now() < show_from_) return;
    shown_ = percent;

    // Label, a space, the bar in brackets, a space, "100%"; the label gives way first on a narrow terminal.
    const int width = terminal_width() - 1;  // never the last column: some terminals wrap there
    const int bar = std::clamp(width / 3, 10, 40);
    const int label_room = std::max(0, width - bar - 8);
    std::string label = label_;
    if (static_cast<int>(label.size()) > label_room) {
        if (label_room > 3) {
            std::size_t cut = label.size() - static_cast<std::size_t>(label_room - 3);
            while (cut < label.size() && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) ++cut;  // UTF-8
            label = "..." + label.substr(cut);
        } else {
            label.clear();
        }
    }
    const int filled = bar * percent / 100;
    std::string line = "\r" + label + (label.empty() ? "" : " ") + "[";
    line += std::string(static_cast<std::size_t>(filled), '#') + std::string(static_cast<std::size_t>(bar - filled), '.');
    line += "] ";
    char tail[8];
    std::snprintf(tail, sizeof tail, "%3d%%", percent);
    line += tail;
    line += "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace ordovane::cli
