#pragma once
// The limits and local-media permissions of the Kitty graphics protocol, set per terminal by its
// options. The defaults accept only images sent inline, within sizes no screen needs to exceed.

#include <cstdint>
#include <optional>
#include <string>

namespace orvik {

// Where, besides the escape sequence itself, a program may tell the terminal to read an image.
// Each one lets a program make the terminal read local data, so none is on by default.
struct LocalMediaPolicy {
    uint8_t rawValue = 0;

    static constexpr uint8_t regularFiles = 1;
    static constexpr uint8_t temporaryFiles = 2;
    static constexpr uint8_t sharedMemory = 4;
    static constexpr uint8_t all = regularFiles | temporaryFiles | sharedMemory;

    constexpr bool contains(uint8_t bits) const { return (rawValue & bits) == bits; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool operator==(const LocalMediaPolicy&) const = default;
};

struct KittyGraphicsConfiguration {
    // Image bytes kept per screen before the least recently used images are evicted.
    uint32_t storageLimitBytesPerScreen = 10'000'000;
    LocalMediaPolicy localMediaPolicy;
    // Temporary-file transmissions are read only from inside this directory.
    std::optional<std::string> trustedTemporaryDirectory;
    int maximumImageDimension = 10'000;
    int64_t maximumImageBytes = 0x19000000; // 400 MiB
    int maximumPlacementCells = 4'096;

    bool operator==(const KittyGraphicsConfiguration&) const = default;
};

} // namespace orvik
