/*
 * Turns encoded text into bytes, six characters at a time: each group is packed into a word, its
 * bits are moved through BitPermutation, and the bytes are appended lowest first. Text encoded
 * with other tables does not decode.
 */
#include "app/jobs/encrypt_unit.h"

namespace encrypt_unit {

const QByteArray DecodeAlphabet("NS5gxXIZkHvyjmpArtlue47M6Vi-bKBzFYWdawJOfPh8cnGU2LCQ0s_R9DqEo13T");

const std::array<std::uint8_t, 32> BitPermutation = {9, 15, 12, 26, 10, 2,  20, 7,  8,  22, 21,
                                                     3, 14, 31, 6,  30, 25, 17, 19, 16, 24, 13,
                                                     0, 4,  23, 1,  5,  18, 11, 29, 27, 28};

}  // namespace encrypt_unit

void DecodeString(const QByteArray& encoded, QByteArray& output) {
    using namespace encrypt_unit;
    output.clear();
    // Rounds up: 7 characters give 12 / 6 = 2 groups, and the characters the last one lacks leave
    // zero bits.
    const std::uint8_t groups = static_cast<std::uint8_t>((encoded.size() + 5) / 6);
    for (int g = 0; g < groups; ++g) {
        std::uint32_t v = 0;
        for (int i = 0; i < 6; ++i) {
            const qsizetype at = 6 * g + i;
            if (at >= encoded.size()) break;
            const qsizetype found = DecodeAlphabet.indexOf(encoded[at]);
            std::uint32_t value = found < 0 ? 255u : static_cast<std::uint32_t>(found);
            // The sixth character starts at bit 30, so two bits of it fit.
            if (i == 5) value &= 3u;
            v |= value << (6 * i);
        }
        std::uint32_t w = 0;
        for (int k = 0; k < 32; ++k)
            if (v & (1u << k)) w |= 1u << BitPermutation[k];
        for (int b = 0; b < 4; ++b) {
            const char byte = static_cast<char>(w & 0xFFu);
            w >>= 8;
            // Ends this group alone; later groups still append.
            if (byte == 0) break;
            output.append(byte);
        }
    }
}
