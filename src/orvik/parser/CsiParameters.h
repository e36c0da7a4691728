#pragma once
// Numeric parameters of a CSI or DCS sequence. Sub-parameters (ECMA-48 colon form, as in
// SGR 38:2:r:g:b) take ordinary slots; a bit mask records which separators were colons.

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvik {

inline constexpr size_t kMaximumCsiParameters = 24;
inline constexpr int32_t kMaximumCsiParameterValue = 65535;

struct CsiParameterStorage {
    std::array<int32_t, kMaximumCsiParameters> values{};
    // Bit i set: parameter i + 1 followed parameter i after a colon (it is a sub-parameter).
    uint64_t colonMask = 0;
    // At least 1: a sequence without parameters has one parameter 0.
    uint8_t count = 1;

    void clear() noexcept {
        values[0] = 0;
        colonMask = 0;
        count = 1;
    }
};

// Read-only view handed to handlers; valid until the handler returns. An omitted parameter
// reads as 0; no value exceeds 65535.
class CsiParameters {
public:
    constexpr CsiParameters() noexcept = default;
    explicit constexpr CsiParameters(const CsiParameterStorage& storage) noexcept
        : _values(storage.values.data()), _count(storage.count), _colonMask(storage.colonMask) {}
    constexpr CsiParameters(const int32_t* values, size_t count, uint64_t colonMask) noexcept
        : _values(values), _count(count), _colonMask(colonMask) {}

    constexpr size_t size() const noexcept { return _count; }
    constexpr bool empty() const noexcept { return _count == 0; }
    constexpr int32_t operator[](size_t i) const noexcept { return _values[i]; }
    constexpr const int32_t* begin() const noexcept { return _values; }
    constexpr const int32_t* end() const noexcept { return _values + _count; }

    constexpr uint64_t colonMask() const noexcept { return _colonMask; }
    // True when parameter i was joined to parameter i - 1 by a colon.
    constexpr bool isSubParameter(size_t i) const noexcept {
        return i > 0 && i <= 64 && ((_colonMask >> (i - 1)) & 1) != 0;
    }

private:
    const int32_t* _values = nullptr;
    size_t _count = 0;
    uint64_t _colonMask = 0;
};

} // namespace orvik
