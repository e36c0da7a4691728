#include "orvik/protocols/ProgressReport.h"

namespace orvik {
namespace {

// A decimal integer with an optional sign, clamped to 0-100; nothing for anything else.
std::optional<uint8_t> parsePercentage(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value > 100 ? value : value * 10 + unsigned(c - '0'); // saturates above 100
    }
    if (negative) {
        return uint8_t(0);
    }
    return uint8_t(value > 100 ? 100 : value);
}

} // namespace

std::optional<ProgressReport> parseProgressReport(std::string_view payload) {
    if (!payload.starts_with("4;")) {
        return std::nullopt;
    }
    std::string_view rest = payload.substr(2);
    const size_t semicolon = rest.find(';');
    const std::string_view stateText = rest.substr(0, semicolon);
    if (stateText.size() != 1 || stateText[0] < '0' || stateText[0] > '4') {
        return std::nullopt;
    }
    const auto state = ProgressReportState(stateText[0] - '0');
    std::string_view progressText;
    if (semicolon != std::string_view::npos) {
        progressText = rest.substr(semicolon + 1);
        progressText = progressText.substr(0, progressText.find(';'));
    }
    // A plain value rather than an optional filled in steps: GCC 12 took the latter for a
    // read of an uninitialised byte.
    int progress = -1;
    if (!progressText.empty()) {
        const auto parsed = parsePercentage(progressText);
        if (!parsed) {
            return std::nullopt;
        }
        progress = *parsed;
    } else if (state == ProgressReportState::set) {
        progress = 0;
    }
    ProgressReport report;
    report.state = state;
    if (progress >= 0 && state != ProgressReportState::remove) {
        report.progress = uint8_t(progress);
    }
    return report;
}

} // namespace orvik
