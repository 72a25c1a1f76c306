/*
 * Turns the ends of a batch into one French sentence and a success flag. The ends are first sorted
 * into done, deferred and failed; the done count always opens the text, then deferrals and
 * failures are added only when there are some. Each failure carries its app's name and a shortened
 * cause.
 */
#include "app/window/batch_summary.h"

#include "base/system_errors.h"
#include "base/text.h"

namespace morvane {
namespace {

// "1 app installée", "7 apps mises à jour", "Aucune app installée".
std::string done_part(bool updates, std::size_t count) {
    // Zero takes the singular, as French does: 0 gives "Aucune app installée", 2 gives "2 apps
    // installées".
    const std::string done = updates ? (count > 1 ? "mises à jour" : "mise à jour")
                                     : (count > 1 ? "installées" : "installée");
    if (count == 0) {
        return "Aucune app " + done;
    }
    return std::to_string(count) + (count > 1 ? " apps " : " app ") + done;
}

// A failure in a few words: the cause it names, else its text cut short.
std::string short_cause(const std::string& text) {
    const std::string_view cause = french_cause_in(text);
    if (!cause.empty()) {
        return std::string(cause);
    }
    std::string_view shown = text;
    // Trailing stops and spaces go first, since the caller closes the parenthesis and adds its own
    // full stop.
    while (!shown.empty() && (shown.back() == '.' || shown.back() == ' ')) {
        shown.remove_suffix(1);
    }
    constexpr std::size_t longest = 60;
    const std::string_view kept = utf8_prefix(shown, longest);
    // The ellipsis appears only when the prefix really dropped something.
    return std::string(kept) + (kept.size() < shown.size() ? "…" : "");
}

} // namespace

BatchSummary batch_summary(bool updates, const std::vector<BatchEnd>& ends) {
    std::size_t done = 0, deferred = 0;
    std::vector<const BatchEnd*> failed;
    for (const BatchEnd& end : ends) {
        switch (end.kind) {
        case TaskMessage::Kind::Done:
            ++done;
            break;
        case TaskMessage::Kind::Deferred:
            ++deferred;
            break;
        case TaskMessage::Kind::Failed:
        // An end still marked Running counts as a failure, so it also clears `ok`.
        case TaskMessage::Kind::Running:
            failed.push_back(&end);
            break;
        }
    }
    // A deferral alone leaves `ok` true.
    BatchSummary summary{failed.empty(), done_part(updates, done)};
    if (deferred > 0) {
        summary.text +=
            ", " + std::to_string(deferred) + (deferred > 1 ? " différées" : " différée");
    }
    if (!failed.empty()) {
        summary.text +=
            ", " + std::to_string(failed.size()) + (failed.size() > 1 ? " échecs : " : " échec : ");
        for (std::size_t i = 0; i < failed.size(); ++i) {
            summary.text +=
                (i > 0 ? ", " : "") + failed[i]->name + " (" + short_cause(failed[i]->text) + ")";
        }
        summary.text += ".";
    } else if (deferred > 0) {
        // Two updates done and one deferred give "2 apps mises à jour, 1 différée."; with done
        // apps alone the text has no full stop.
        summary.text += ".";
    }
    return summary;
}

} // namespace morvane
