/*
 * Writes task progress as a block redrawn in place on a terminal, or elsewhere as a plain line
 * when an app's step text changes. A lasting line erases the block first, and the next show draws
 * a new one below it.
 */
#include "poste/progress.h"

#include "app/transfer_text.h"
#include "base/text.h"

namespace morvane::poste {

void ProgressView::clear() {
    if (drawn_ > 0) {
        // With three lines drawn, this moves up three lines to the first column, so drawn_ must
        // match the lines printed since the last clear.
        std::fprintf(out_, "\x1b[%zuF\x1b[J", drawn_); // back to the first line, erase below
        drawn_ = 0;
    }
}

void ProgressView::show(const std::map<std::string, TaskMessage>& running) {
    if (quiet_) {
        return;
    }
    if (!terminal_) {
        for (const auto& [name, message] : running) {
            // An app not seen before starts with an empty text here, so an empty first step prints
            // nothing.
            if (last_[name] != message.text) {
                last_[name] = message.text;
                std::fprintf(out_, "%s\n", printable_text(name + " : " + message.text).c_str());
            }
        }
        std::fflush(out_);
        return;
    }
    clear();
    for (const auto& [name, message] : running) {
        std::string line = name + " : " + message.text;
        if (message.progress) {
            line += " " + transfer_text(*message.progress).caption;
        }
        std::fprintf(out_, "%s\n", printable_text(line).c_str());
        ++drawn_;
    }
    std::fflush(out_);
}

void ProgressView::outcome(bool went_well, const std::string& line) {
    if (!(quiet_ && went_well)) {
        say(line);
    }
}

void ProgressView::say(const std::string& line) {
    if (terminal_) {
        clear();
    }
    std::fprintf(out_, "%s\n", printable_text(line).c_str());
    std::fflush(out_);
}

} // namespace morvane::poste
