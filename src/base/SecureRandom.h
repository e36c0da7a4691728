#pragma once
// Unpredictable bytes from the kernel and random (version 4) UUIDs built from them, for
// secrets such as the shell-integration nonce and for identities that must not collide.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace base {

// Fills `out` with bytes from getrandom(2), falling back to /dev/urandom. When neither works
// the process aborts: a predictable secret is worse than no secret.
void secureRandomBytes(std::span<std::byte> out);

struct Uuid {
    std::array<uint8_t, 16> bytes{};

    // A version 4 UUID: 122 random bits, the version and variant bits set.
    static Uuid random();

    // The canonical text: 36 lower-case characters, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
    std::string string() const;
    // The same 32 hex digits without the hyphens.
    std::string hex() const;

    auto operator<=>(const Uuid&) const = default;
};

struct UuidHash {
    size_t operator()(const Uuid& uuid) const noexcept;
};

} // namespace base
