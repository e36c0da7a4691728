// Derivation of the 256-colour palette from the installed 16 colours.
#include "orvik/cells/Color.h"

#include <algorithm>
#include <cmath>

namespace orvik {

namespace {

// CIELAB: l is lightness, 0 for black and 100 for the reference white; a = b = 0 for any neutral
// grey.
struct Lab {
    double l = 0;
    double a = 0;
    double b = 0;
};

// Reference white in XYZ; toLab divides by it and fromLab multiplies it back.
constexpr double kWhiteX = 0.95047;
constexpr double kWhiteY = 1.0;
constexpr double kWhiteZ = 1.08883;
constexpr double kEpsilon = 216.0 / 24389.0; // (6/29)^3
constexpr double kKappa = 24389.0 / 27.0;

double srgbToLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double c) {
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// Cube root above kEpsilon, a straight line below it so near-black values keep a finite slope; t =
// 0 gives 16/116, which toLab turns into l = 0.
double labF(double t) {
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

// Inverse of labF, choosing the branch by the cubed value: f = 16/116 gives (16 - 16) / kKappa =
// 0.
double labFInverse(double f) {
    double cube = f * f * f;
    return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

// The components are rounded to 8 bits first, so palettes given in 8-bit values (the usual
// case) convert exactly as they were written.
Lab toLab(const Color& color) {
    double r = srgbToLinear(std::round(color.red / 257.0) / 255.0);
    double g = srgbToLinear(std::round(color.green / 257.0) / 255.0);
    double b = srgbToLinear(std::round(color.blue / 257.0) / 255.0);
    // Linear sRGB to XYZ; for white (1, 1, 1) the rows sum to 0.95047, 1.0 and 1.08883, the
    // reference white itself, so white lands at Lab (100, 0, 0).
    double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    double fx = labF(x / kWhiteX);
    double fy = labF(y / kWhiteY);
    double fz = labF(z / kWhiteZ);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Lab blends can leave the sRGB range and give linear values below 0 or above 1; clamping first
// keeps pow from seeing a negative base.
int toEightBit(double linear) {
    double c = linearToSrgb(std::clamp(linear, 0.0, 1.0));
    return int(std::lround(std::clamp(c * 255.0, 0.0, 255.0)));
}

Color fromLab(const Lab& lab) {
    double fy = (lab.l + 16.0) / 116.0;
    double fx = fy + lab.a / 500.0;
    double fz = fy - lab.b / 200.0;
    double x = labFInverse(fx) * kWhiteX;
    double y = labFInverse(fy) * kWhiteY;
    double z = labFInverse(fz) * kWhiteZ;
    double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    double g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    double b = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
    // Rounded to 8 bits and widened by 257, so every derived component is a multiple of 257.
    return Color::fromEightBit(toEightBit(r), toEightBit(g), toEightBit(b));
}

Lab mix(const Lab& from, const Lab& to, double t) {
    return {from.l + (to.l - from.l) * t, from.a + (to.a - from.a) * t,
            from.b + (to.b - from.b) * t};
}

void fillXterm(std::array<Color, 256>& palette) {
    constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                // Index 16 + 36r + 6g + b: r = 5, g = b = 0 gives entry 196, pure red (255, 0, 0).
                palette[size_t(16 + 36 * r + 6 * g + b)] =
                    Color::fromEightBit(kLevels[r], kLevels[g], kLevels[b]);
            }
        }
    }
    for (int k = 0; k < 24; ++k) {
        int v = 8 + 10 * k;
        palette[size_t(232 + k)] = Color::fromEightBit(v, v, v);
    }
}

// Corner n of the cube is installed colour n (bit 0 red, bit 1 green, bit 2 blue), with the
// black and white corners replaced by the theme's background and foreground, so the cube
// blends with the theme instead of jumping to pure black and white.
void fillLab(std::array<Color, 256>& palette, std::span<const Color> installed, bool keepDarkFirst,
             Color foreground, Color background) {
    // Reads installed[0..7]; makeAnsi256Palette only calls this with at least eight entries.
    std::array<Lab, 8> corner;
    for (size_t i = 0; i < 8; ++i) {
        corner[i] = toLab(installed[i]);
    }
    corner[0] = toLab(background);
    corner[7] = toLab(foreground);
    // Set only for base16Lab: when the foreground is darker than the background, the corners swap
    // so corner 0, entry 16, is the darker one.
    if (keepDarkFirst && corner[7].l < corner[0].l) {
        std::swap(corner[0], corner[7]);
    }
    // Trilinear blend: i moves toward the red-bit corners, j toward green, k toward blue, in
    // xterm's index order; i = 5, j = k = 0 is corner 1 exactly, at entry 196.
    for (int i = 0; i < 6; ++i) {
        double ti = i / 5.0;
        Lab c01 = mix(corner[0], corner[1], ti);
        Lab c23 = mix(corner[2], corner[3], ti);
        Lab c45 = mix(corner[4], corner[5], ti);
        Lab c67 = mix(corner[6], corner[7], ti);
        for (int j = 0; j < 6; ++j) {
            double tj = j / 5.0;
            Lab near = mix(c01, c23, tj);
            Lab far = mix(c45, c67, tj);
            for (int k = 0; k < 6; ++k) {
                palette[size_t(16 + 36 * i + 6 * j + k)] = fromLab(mix(near, far, k / 5.0));
            }
        }
    }
    // n / 25 for n = 1-24 gives 24 steps strictly between the two corners, which already fill
    // entries 16 and 231.
    for (int n = 1; n <= 24; ++n) {
        palette[size_t(231 + n)] = fromLab(mix(corner[0], corner[7], n / 25.0));
    }
}

} // namespace

std::array<Color, 256> Color::makeAnsi256Palette(std::span<const Color> installed,
                                                 Ansi256PaletteStrategy strategy,
                                                 Color defaultForeground, Color defaultBackground) {
    std::array<Color, 256> palette;
    const auto& fallback = terminalAppColors();
    for (size_t i = 0; i < 16; ++i) {
        // Entries past installed.size() come from terminalAppColors.
        palette[i] = i < installed.size() ? installed[i] : fallback[i];
    }
    // Fewer than eight installed colours would leave fillLab without its corners, so the xterm
    // cube is used whatever the strategy.
    if (strategy == Ansi256PaletteStrategy::xterm || installed.size() < 8) {
        fillXterm(palette);
    } else {
        fillLab(palette, installed, strategy == Ansi256PaletteStrategy::base16Lab,
                defaultForeground, defaultBackground);
    }
    return palette;
}

} // namespace orvik
