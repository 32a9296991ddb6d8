#pragma once

#include <QChar>

// The ASCII-only character rules the system relies on wherever a rule says
// "letters" or "case" without regard to language: the letters are A-Z and
// a-z, the digits 0-9, and a case change touches those letters alone; every
// other character (Turkish letters, other letters beyond ASCII) is neither
// and keeps its case. The text forms are LowerCase, UpperCase and SameText
// (platform/rtl/Conversions.h). Pure; any thread may call them.

namespace rtl {

constexpr bool IsAsciiUpper(char16_t c) noexcept {
    return c >= u'A' && c <= u'Z';
}
constexpr bool IsAsciiLower(char16_t c) noexcept {
    return c >= u'a' && c <= u'z';
}
constexpr bool IsAsciiLetter(char16_t c) noexcept {
    return IsAsciiUpper(c) || IsAsciiLower(c);
}
constexpr bool IsAsciiDigit(char16_t c) noexcept {
    return c >= u'0' && c <= u'9';
}
constexpr bool IsAsciiAlnum(char16_t c) noexcept {
    return IsAsciiLetter(c) || IsAsciiDigit(c);
}

// `c` with a-z changed to A-Z (AsciiUpper) or A-Z to a-z (AsciiLower).
constexpr char16_t AsciiUpper(char16_t c) noexcept {
    return IsAsciiLower(c) ? char16_t(c - (u'a' - u'A')) : c;
}
constexpr char16_t AsciiLower(char16_t c) noexcept {
    return IsAsciiUpper(c) ? char16_t(c + (u'a' - u'A')) : c;
}

// The value of a hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
constexpr int AsciiHexValue(char16_t c) noexcept {
    if (IsAsciiDigit(c)) return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The same rules for QChar and for the bytes of 8-bit text (a byte above
// 0x7F is never a letter or a digit).
constexpr bool IsAsciiUpper(QChar c) noexcept {
    return IsAsciiUpper(c.unicode());
}
constexpr bool IsAsciiLower(QChar c) noexcept {
    return IsAsciiLower(c.unicode());
}
constexpr bool IsAsciiLetter(QChar c) noexcept {
    return IsAsciiLetter(c.unicode());
}
constexpr bool IsAsciiDigit(QChar c) noexcept {
    return IsAsciiDigit(c.unicode());
}
constexpr bool IsAsciiAlnum(QChar c) noexcept {
    return IsAsciiAlnum(c.unicode());
}
constexpr int AsciiHexValue(QChar c) noexcept {
    return AsciiHexValue(c.unicode());
}
constexpr bool IsAsciiUpper(char c) noexcept {
    return IsAsciiUpper(static_cast<char16_t>(static_cast<unsigned char>(c)));
}
constexpr bool IsAsciiDigit(char c) noexcept {
    return IsAsciiDigit(static_cast<char16_t>(static_cast<unsigned char>(c)));
}
constexpr bool IsAsciiAlnum(char c) noexcept {
    return IsAsciiAlnum(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

}  // namespace rtl
