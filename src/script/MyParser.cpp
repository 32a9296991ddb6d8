#include "script/MyParser.h"

#include "platform/rtl/Ascii.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Characters a quoted-text scan must look at: the three quotes, the
// backslash and the line breaks.
constexpr auto kStopChar = [] {
    struct Table {
        bool v[128] = {};
        constexpr bool operator[](char16_t c) const { return v[c]; }
    } t;
    for (char16_t c : {u'\'', u'"', u'`', u'\\', u'\r', u'\n'}) t.v[c] = true;
    return t;
}();

// The first character in [q, e) that a quoted-text scan must stop at: the
// quote, a backslash or a line break; `e` when there is none.
inline const char16_t* FindQuoteStop(const char16_t* q, const char16_t* e, char16_t quote) {
#if defined(__SSE2__)
    // Sixteen characters at a time, narrowed to bytes with signed
    // saturation: a character above 255 becomes 255 or 0, neither of which
    // is one of the four (all below 128).
    const __m128i quotes8 = _mm_set1_epi8(static_cast<char>(quote));
    const __m128i backslashes8 = _mm_set1_epi8('\\');
    const __m128i crs8 = _mm_set1_epi8('\r');
    const __m128i lfs8 = _mm_set1_epi8('\n');
    while (e - q >= 16) {
        const __m128i v =
            _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8)));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quotes8), _mm_cmpeq_epi8(v, backslashes8)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, crs8), _mm_cmpeq_epi8(v, lfs8)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0) return q + std::countr_zero(mask);
        q += 16;
    }
    const __m128i quotes = _mm_set1_epi16(static_cast<short>(quote));
    const __m128i backslashes = _mm_set1_epi16(u'\\');
    const __m128i crs = _mm_set1_epi16(u'\r');
    const __m128i lfs = _mm_set1_epi16(u'\n');
    while (e - q >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, quotes), _mm_cmpeq_epi16(v, backslashes)),
                         _mm_or_si128(_mm_cmpeq_epi16(v, crs), _mm_cmpeq_epi16(v, lfs)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0) return q + std::countr_zero(mask) / 2;
        q += 8;
    }
#endif
    for (; q < e; ++q) {
        const char16_t c = *q;
        if (c < 128 && kStopChar[c] && (c == quote || c == u'\\' || c == u'\r' || c == u'\n')) {
            break;
        }
    }
    return q;
}

}  // namespace

TMyParser::TMyParser(const QString& text) : TSQLParser(text) {
    SetDefaults();
}

TMyParser::TMyParser(QIODevice* stream, TTextEncoding encoding, qint64 size)
    : TSQLParser(stream, encoding, size) {
    SetDefaults();
}

void TMyParser::SetDefaults() {
    TSQLParser::SetDefaults();
    KeywordLexems = &MySQLKeywordLexems();
    ToBegin();
}

bool TMyParser::IsWordChar(char16_t c) const {
    return c != u'#' && TSQLParser::IsWordChar(c);
}

bool TMyParser::IsStringQuoteChar(char16_t c) const {
    return c == u'\'' || c == u'"';
}

bool TMyParser::IsIdentQuoteChar(char16_t c) const {
    return c == u'`';
}

bool TMyParser::MayStartLineComment(char16_t c) const {
    return c == u'#' || c == u'-';
}

bool TMyParser::StartsLineComment(int pos) {
    const char16_t c = CharAt(pos);
    if (c == u'#') return true;
    if (c != u'-' || CharAt(pos + 1) != u'-') return false;
    // Beyond the end CharAt gives 0, a control character like the server's
    // own end-of-text check.
    return LooseDashComment || CharAt(pos + 2) <= u' ';
}

int TMyParser::ExecutableCommentOpener(int pos) {
    int length = 2;
    if (CharAt(pos + 2) == u'M') ++length;
    if (CharAt(pos + length) != u'!' || pos + length > textLength_) return 0;
    ++length;
    int digits = 0;
    while (digits < 6 && rtl::IsAsciiDigit(CharAt(pos + length + digits)) &&
           pos + length + digits <= textLength_) {
        ++digits;
    }
    return digits >= 5 ? length + digits : length;
}

void TMyParser::SkipQuotedText(char16_t quote) {
    if (!Escapes(quote)) {
        SkipToQuote(quote);
        return;
    }
    // The hot loop of a dump restore: row values are mostly quoted text, so
    // the scan runs over whole blocks and stops only at the few characters
    // that matter here.
    for (;;) {
        int avail = 0;
        const char16_t* p = SpanAt(pos_, avail);
        if (!p) return;
        const char16_t* e = p + avail;
        const char16_t* q = FindQuoteStop(p, e, quote);
        // Escapes within the block are stepped over without leaving it.
        while (q + 1 < e && *q == u'\\' && q[1] != u'\r' && q[1] != u'\n') {
            q = FindQuoteStop(q + 2, e, quote);
        }
        pos_ += static_cast<int>(q - p);
        if (q == e) continue;
        const char16_t c = *q;
        if (c == quote) return;
        if (c == u'\\') {
            // The escaped character is skipped unseen, but a line break after
            // a backslash still counts as a line.
            const char16_t next = CharAt(pos_ + 1);
            if (pos_ + 1 > textLength_) {
                pos_ = textLength_ + 1;
                return;
            }
            pos_ += (next == u'\r' || next == u'\n') ? 1 : 2;
            continue;
        }
        StepLineBreak();
    }
}

const char16_t* TMyParser::ScanQuotedInBlock(const char16_t* p, const char16_t* e, char16_t quote,
                                             int& lines, const char16_t*& lineStart) const {
    // The rules of SkipQuotedText; a character whose meaning depends on the
    // next block (a backslash or CR at the end) leaves the end unknown.
    const bool escapes = Escapes(quote);
    for (;;) {
        p = FindQuoteStop(p, e, quote);
        if (p == e) return nullptr;
        const char16_t c = *p;
        if (c == quote) return p;
        if (c == u'\\' && !escapes) {
            ++p;
            continue;
        }
        if (p + 1 >= e) return nullptr;
        if (c == u'\\') {
            p += (p[1] == u'\r' || p[1] == u'\n') ? 1 : 2;
            continue;
        }
        p += (c == u'\r' && p[1] == u'\n') ? 2 : 1;
        ++lines;
        lineStart = p;
    }
}

void TMyParser::ReadAsTheSplitter() {
    OmitBlank = false;
    OmitComment = false;
    Uppered = false;
    QuotedString = true;
    AdvancedStringParsing = true;
    ExecutableCommentsAsCode = true;
}
