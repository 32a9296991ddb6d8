// arkavo-encode-password: reads a password on standard input (a trailing line
// break is not part of it) and prints the encoded form that arkavo.conf holds
// as EncodedPassword. It runs the decoder's steps backwards: bytes in groups
// of four, lowest first and zero-filled; the inverse bit permutation; five
// 6-bit slices and one 2-bit slice, each written as its alphabet character.
// Passwords of up to 40 bytes are padded to the 60 characters of the stored
// form with groups that decode to nothing.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "app/jobs/encrypt_unit.h"

namespace {

std::string encode(const std::string& password) {
    using namespace encrypt_unit;
    std::string out;
    for (std::size_t at = 0; at < password.size(); at += 4) {
        std::uint32_t w = 0;
        for (std::size_t b = 0; b < 4 && at + b < password.size(); ++b)
            w |= static_cast<std::uint32_t>(static_cast<unsigned char>(password[at + b]))
                 << (8 * b);
        std::uint32_t v = 0;
        for (int k = 0; k < 32; ++k)
            if (w & (1u << BitPermutation[k])) v |= 1u << k;
        for (int i = 0; i < 6; ++i) out += DecodeAlphabet[static_cast<int>((v >> (6 * i)) & 63u)];
    }
    while (out.size() < 60) out += DecodeAlphabet[0];
    return out;
}

}  // namespace

int main() {
    std::string password((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
    if (!password.empty() && password.back() == '\n') password.pop_back();
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        std::fputs("arkavo-encode-password: the password is empty\n", stderr);
        return 2;
    }
    if (password.find('\0') != std::string::npos) {
        std::fputs("arkavo-encode-password: a password cannot hold a zero byte\n", stderr);
        return 2;
    }
    std::cout << encode(password) << '\n';
    return 0;
}
