#pragma once
// What a host exchanges with the engine for the Kitty clipboard protocol (OSC 5522): where to
// read or write, what it can do, the permission it is asked for, and the results it reports.
// Plain values; the protocol state machine that uses them lives with the protocol.

#include <cstdint>
#include <string>
#include <vector>

namespace orvik {

enum class KittyClipboardLocation : uint8_t {
    standard, // the clipboard
    primary,  // the primary selection
};

// Option set the host reports.
struct KittyClipboardCapabilities {
    uint8_t rawValue = 0;

    static constexpr uint8_t standardRead = 1;
    static constexpr uint8_t standardWrite = 2;
    static constexpr uint8_t primaryRead = 4;
    static constexpr uint8_t primaryWrite = 8;
    static constexpr uint8_t standard = standardRead | standardWrite;
    static constexpr uint8_t all = standard | primaryRead | primaryWrite;

    constexpr bool contains(uint8_t bits) const { return (rawValue & bits) == bits; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool operator==(const KittyClipboardCapabilities&) const = default;
};

// What the user lets programs do with the clipboard through this protocol without asking;
// closed by default.
struct KittyClipboardPolicy {
    uint8_t rawValue = 0;

    static constexpr uint8_t read = 1;
    static constexpr uint8_t write = 2;
    static constexpr uint8_t all = read | write;

    constexpr bool contains(uint8_t bits) const { return (rawValue & bits) == bits; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool operator==(const KittyClipboardPolicy&) const = default;
};

enum class KittyClipboardPermissionDirection : uint8_t { read, write };

struct KittyClipboardPermissionRequest {
    KittyClipboardPermissionDirection direction = KittyClipboardPermissionDirection::read;
    KittyClipboardLocation location = KittyClipboardLocation::standard;
    std::string name; // the program's own description of itself: show it as untrusted text
    std::vector<std::string> mimeTypes;
    bool canRememberPassword = false;
};

struct KittyClipboardPermissionResult {
    enum class Kind : uint8_t { allow, deny };
    Kind kind = Kind::deny;
    bool rememberPassword = false; // with allow only

    static KittyClipboardPermissionResult allow(bool rememberPassword) {
        return {Kind::allow, rememberPassword};
    }
    static KittyClipboardPermissionResult deny() { return {}; }
};

struct KittyClipboardReadResult {
    enum class Kind : uint8_t { data, unavailable, denied, busy };
    Kind kind = Kind::unavailable;
    std::string data; // with Kind::data only

    static KittyClipboardReadResult withData(std::string bytes) {
        return {Kind::data, std::move(bytes)};
    }
};

enum class KittyClipboardWriteResult : uint8_t {
    success,
    denied,
    unsupported,
    busy,
    invalidData,
    ioError,
    tooLarge,
};

struct KittyClipboardRepresentation {
    std::string mimeType;
    std::string data;
};

struct KittyClipboardAlias {
    std::string name;   // an alias MIME type
    std::string target; // the MIME type of a representation
};

struct KittyClipboardWriteContent {
    std::vector<KittyClipboardRepresentation> representations; // in arrival order
    std::vector<KittyClipboardAlias> aliases;
};

} // namespace orvik
