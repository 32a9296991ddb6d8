#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>

// The decoder of the stored account password. Six characters of the encoded
// text carry one 32-bit word (five characters of 6 bits and one of 2 bits);
// the word's bits are moved by a fixed permutation and its bytes, lowest
// first, are the password's characters up to the first zero byte of the
// group. The encoder lives in tools/ only.
namespace encrypt_unit {

// The 64 characters of the encoded form; a character's value is its index.
extern const QByteArray DecodeAlphabet;

// BitPermutation[k] is the bit of the decoded word that receives bit k of
// the word read from the text.
extern const std::array<std::uint8_t, 32> BitPermutation;

}  // namespace encrypt_unit

// Decodes `encoded` into `output` (cleared first). Characters outside the
// alphabet count as 255; nothing is reported. Inputs longer than 1525
// characters wrap the 8-bit group count.
void DecodeString(const QByteArray& encoded, QByteArray& output);
