#pragma once
// The order a file manager lists names in: letter case ignored, runs of digits compared by
// their value ("x2" < "X9" < "x10"), accents and other letters by the user's locale.

#include <memory>
#include <string_view>

namespace quarn {

class NaturalOrder {
public:
    NaturalOrder();
    ~NaturalOrder();
    NaturalOrder(const NaturalOrder&) = delete;
    NaturalOrder& operator=(const NaturalOrder&) = delete;

    // Negative, zero or positive; equal texts (say "Build" and "build") give zero.
    int compare(std::string_view a, std::string_view b) const;
    bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

private:
    struct Collator;
    std::unique_ptr<Collator> _collator; // null when ICU could not make one
};

} // namespace quarn
