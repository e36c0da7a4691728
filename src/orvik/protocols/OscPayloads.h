#pragma once
// Readers of the payloads of the simpler OSC commands: text decoding, the clipboard (OSC 52),
// notifications (OSC 9 and OSC 777) and the capabilities query (OSC 1337). Pure functions over
// the payload bytes; the terminal acts on what they return.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvik {

// The payload as text: taken as it is when it is ASCII or valid UTF-8; nothing otherwise.
std::optional<std::string_view> oscPayloadText(std::string_view payload) noexcept;

// OSC 52: "<selection>;?" asks for the clipboard, "<selection>;<base64>" sets it.
struct ClipboardQuery {
    bool operator==(const ClipboardQuery&) const = default;
};
struct ClipboardRequest {
    std::string selection; // "c" when the program gave none
    // The decoded bytes to copy (possibly empty), or a query.
    std::variant<ClipboardQuery, std::string> action;

    bool operator==(const ClipboardRequest&) const = default;
};
// Nothing when there is no ';' or the data is not Base64.
std::optional<ClipboardRequest> parseClipboardRequest(std::string_view payload);
// The OSC body answering a query: "52;" + selection + ";" + Base64 of the data.
std::string clipboardReplyBody(std::string_view selection, std::string_view data);

struct Notification {
    std::string title;
    std::string body;

    bool operator==(const Notification&) const = default;
};

// OSC 777: "notify;<title>;<body>", the body may itself hold ';'.
std::optional<Notification> parseNotification777(std::string_view text);

// OSC 9 that is not a progress report: a notification with an empty title, nothing for an
// empty text, or an unknown numbered command ("<digits>" or "<digits>;...") to be logged.
struct UnknownOsc9Command {
    std::string_view digits; // borrows the text

    bool operator==(const UnknownOsc9Command&) const = default;
};
using Osc9Message = std::variant<std::monostate, Notification, UnknownOsc9Command>;
Osc9Message classifyOsc9(std::string_view text);

// OSC 1337 "Capabilities": the OSC body "1337;Capabilities=<report>", or nothing when the
// payload asks something else or the report is absent or holds more than letters and digits.
std::optional<std::string> capabilitiesReplyBody(std::string_view payload,
                                                 const std::optional<std::string>& featureReport);

} // namespace orvik
