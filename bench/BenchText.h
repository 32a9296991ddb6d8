#pragma once

// Text for generated dump scripts: words picked at random, now and then
// followed by a backslash escape as the dump writer writes them inside a
// quoted value (apostrophe, backslash, line break, double quote, NUL).

#include <iterator>
#include <random>
#include <string>

namespace benchtext {

template <std::size_t N>
std::string EscapedText(std::mt19937& rng, const char* const (&words)[N], int count) {
    static const char* const kEscapes[] = {"\\'", "\\\\", "\\r\\n", "\\\"", "\\0"};
    std::string s;
    for (int i = 0; i < count; ++i) {
        if (i) s += ' ';
        s += words[rng() % N];
        const unsigned pick = rng() % 23;  // an escape after about one word in five
        if (pick < std::size(kEscapes)) s += kEscapes[pick];
    }
    return s;
}

}  // namespace benchtext
