#pragma once
// The limits of Sixel and inline (OSC 1337 File) images, set per terminal by its options: how
// large an image may be decoded, and how much of the screen it may cover.

#include <cstdint>

namespace orvik {

struct InlineImageConfiguration {
    int maximumPixelDimension = 10'000;
    int64_t maximumDecodedBytes = 0x4000000; // 64 MiB
    int maximumDisplayDimension = 4'096;
    int maximumDisplayRows = 512;
    int maximumExplicitColumns = 200;
    // An image larger than the display limits is scaled down rather than refused.
    bool downsampleOversizedImages = true;

    bool operator==(const InlineImageConfiguration&) const = default;
};

} // namespace orvik
