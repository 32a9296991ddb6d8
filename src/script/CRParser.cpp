/*
 * Splits text from a string or a device into tokens, one per GetNext call, giving each a numeric
 * code and a view of its characters. Positions are 1-based within a window of loaded blocks, and
 * offset_ counts the characters already dropped before it. Scanners advance pos_ through SpanAt,
 * which loads blocks on demand; the window moves forward as a token starts, so positions hold
 * while that token is read. Hooks decide character classes, comments and quotes, and TSQLParser
 * replaces some of them for SQL. Options are set before reading, and a lexeme view must be copied
 * if it is to outlive later reads.
 */
#include "script/CRParser.h"

#include <QIODevice>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/rtl/Ascii.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/ScopeGuard.h"

namespace {

// Extra room in a block buffer beyond the read size: a carried UTF-8 tail.
constexpr int kBlockSlack = 8;

// One below the largest int: the place just past the window's end is an
// int too, however long the stream says it is.
inline int ClampToWindow(qint64 n) {
    // A negative length becomes 0, which makes an empty window.
    return n >= INT_MAX ? INT_MAX - 1 : static_cast<int>(std::max<qint64>(n, 0));
}

// Length of the UTF-8 sequence a lead byte starts, 0 for a non-lead byte.
inline int Utf8SequenceLength(unsigned char b) {
    // Only the leading bits count: 0xE2 & 0xF0 is 0xE0, so 0xE2 announces 3 bytes. A continuation
    // byte such as 0x82 passes none of the tests and gives 0.
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    if ((b & 0xFC) == 0xF8) return 5;
    if ((b & 0xFE) == 0xFC) return 6;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TParser::TParser(const QString& text) : text_(text) {
    // The length must be known before SetDefaults, whose ToBegin makes it the size of the single
    // block.
    textLength_ = ClampToWindow(text_.size());
    SetDefaults();
}

// Reads from the device's present position. A negative size means everything from there to the
// end; otherwise size is a count of bytes, not of characters.
TParser::TParser(QIODevice* stream, TTextEncoding encoding, qint64 size)
    : FStream(stream), FEncoding(encoding) {
    startStreamPosition_ = stream->pos();
    FStreamSize = size < 0 ? std::max<qint64>(stream->size() - startStreamPosition_, 0) : size;
    bytesLeft_ = FStreamSize;
    // Exact for UTF-16 (7 bytes give 3 characters) and for single-byte text. For UTF-8 it is an
    // upper bound, one character per byte, which ReadNextBlock lowers as it decodes.
    streamLength_ = encoding == TTextEncoding::Utf16LE ? FStreamSize / 2 : FStreamSize;
    textLength_ = ClampToWindow(streamLength_);
    // ReadNextBlock fills this with up to readSize_ bytes, the carried tail included, so readSize_
    // must already have its value here.
    FTmpBuffer = std::make_unique<char[]>(readSize_ + kBlockSlack);
    SetDefaults();
}

TParser::~TParser() = default;

void TParser::SetDefaults() {
    SymbolLexems = &GenericSymbolLexems();
    KeywordLexems = &GenericKeywordLexems();
    CommentBegin = QStringLiteral("/*");
    CommentEnd = QStringLiteral("*/");
    DecSeparator = rtl::FormatSettings().DecimalSeparator;
    OmitBlank = true;
    Uppered = true;
    QuotedString = false;
    OmitComment = false;
    OmitInlineComment = false;
    OmitKeywords = false;
    AdvancedStringParsing = false;
    // The class tables are left to the first GetNext, because the hooks of a derived class cannot
    // be reached while the base constructor runs.
    classesReady_ = false;
    ToBegin();
}

// Resets the window, the positions and the last token, but no option. The device is not moved and
// bytesLeft_ is kept, so a stream parser goes on with what has not been read yet.
void TParser::ToBegin() {
    pos_ = 1;
    oldPos_ = 1;
    oldOldPos_ = 1;
    FCurrLine = 0;
    FPrevLine = 0;
    FCurrBegLine = 1;
    FPrevBegLine = 1;
    FBlockOffset = 1;
    offset_ = 0;
    if (FStream) {
        // The next read fetches a block; earlier blocks belong to the old window.
        while (!FStoredBlocks.empty()) {
            RecycleBlockBuffer(std::move(FStoredBlocks.front().data));
            FStoredBlocks.pop_front();
        }
        for (auto& block : retiredBlocks_) RecycleBlockBuffer(std::move(block));
        retiredBlocks_.clear();
        // A size of 0 sends the next SpanAt to ReadNextBlock, which then reuses currentBuffer_
        // instead of storing it as a block.
        FBlockSize = 0;
        textLength_ = ClampToWindow(streamLength_);
    } else {
        FCurrentBlock = reinterpret_cast<const char16_t*>(text_.utf16());
        FBlockSize = textLength_;
    }
    token_ = tcBlank;
    FLexemPos = 1;
    FLexemLength = 0;
    lexemData_ = u"";
    lexemViewLength_ = 0;
    inExecutable_ = false;
    prevInExecutable_ = false;
}

// Turns the parser into one over a string, whatever it read before, and keeps its options. FStream
// must be cleared and text_ assigned before ToBegin, which picks the source by FStream and takes a
// pointer into text_.
void TParser::SetText(const QString& text) {
    FStream = nullptr;
    FStoredBlocks.clear();
    retiredBlocks_.clear();
    freeBlocks_.clear();
    currentBuffer_.reset();
    FTmpBuffer.reset();
    tmpCarry_ = 0;
    text_ = text;
    textLength_ = ClampToWindow(text_.size());
    ToBegin();
}

// ---------------------------------------------------------------------------
// Character classes

bool TParser::IsSymbolChar(char16_t c) const {
    // Both quote characters (34 and 39) are in these ranges, and must be: GetNext rejects a
    // character that is neither word, digit nor symbol before it looks at the quote classes.
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 94) || c == 96 ||
           (c >= 123 && c <= 127);
}

bool TParser::IsWordChar(char16_t c) const {
    // Everything from 128 up counts as a letter, so both halves of a surrogate pair stay in one
    // identifier.
    return rtl::IsAsciiLetter(c) || c == u'_' || c >= 128;
}

bool TParser::IsDigitChar(char16_t c) const {
    return rtl::IsAsciiDigit(c);
}

bool TParser::IsStringQuoteChar(char16_t c) const {
    return c == u'\'' || c == u'"';
}

bool TParser::IsIdentQuoteChar(char16_t /*c*/) const {
    return false;
}

bool TParser::StartsLineComment(int pos) {
    return CharAt(pos) == u'/' && CharAt(pos + 1) == u'/';
}

// Must be true for every character at which StartsLineComment can succeed, since GetNext calls
// that one only for characters of this class.
bool TParser::MayStartLineComment(char16_t c) const {
    return c == u'/';
}

// Returns the length of the opener at the position, or 0 when an ordinary comment starts there.
// GetNext moves pos_ on by this length.
int TParser::ExecutableCommentOpener(int /*pos*/) {
    return 0;
}

void TParser::BuildCharClasses() {
    // The hooks are asked once per lexer; code units of 128 and above are
    // classified together, by the answer for 128.
    auto classify = [this](char16_t c) {
        uint8_t k = 0;
        if (IsSymbolChar(c)) k |= kSymbol;
        if (IsWordChar(c)) k |= kWord;
        if (IsDigitChar(c)) k |= kDigit;
        if (IsStringQuoteChar(c)) k |= kStringQuote;
        if (IsIdentQuoteChar(c)) k |= kIdentQuote;
        // Digits and '$' continue a word without starting one by this bit: "a$1" is a single
        // identifier, while in TParser "$1" is a symbol and a number.
        if ((k & (kWord | kDigit)) || c == u'$') k |= kWordContinue;
        if (MayStartLineComment(c)) k |= kLineCommentStart;
        return k;
    };
    for (char16_t c = 0; c < 128; ++c) charClass_[c] = classify(c);
    highClass_ = classify(128);
    classesReady_ = true;
}

// Copies what GetNext needs from the symbol table, so that single ASCII symbols take no lookup.
// INT_MIN marks a character that is not a key. The remembered table and version let the readers
// notice a change and call this again.
void TParser::CacheSymbols() {
    symbolTable_ = SymbolLexems;
    symbolVersion_ = SymbolLexems ? SymbolLexems->Version() : 0;
    symbolMaxLength_ = SymbolLexems ? SymbolLexems->MaxLength() : 0;
    for (char16_t c = 0; c < 128; ++c) {
        int value = 0;
        if (!SymbolLexems || !SymbolLexems->FindLexem(QStringView(&c, 1), value)) value = INT_MIN;
        symbolCode_[c] = value;
    }
}

// ---------------------------------------------------------------------------
// Text source

char16_t TParser::CharAtSlow(int pos) {
    // Past the end this gives u'\0', which the text may also contain. Callers therefore compare
    // the position with textLength_ as well, and do so after the call, because loading a block can
    // lower textLength_.
    int avail = 0;
    const char16_t* p = SpanAt(pos, avail);
    return p ? *p : u'\0';
}

const char16_t* TParser::SpanAtSlow(int pos, int& avail) {
    // Finds the characters at pos, loading blocks until it is covered. On success avail is the
    // count up to the end of that one block, so callers loop to cross into the next; on nullptr
    // avail is not set.
    if (pos > textLength_ || pos < 1) return nullptr;
    int i = pos - FBlockOffset;
    if (i >= FBlockSize) {
        if (!FStream) return nullptr;
        while (i >= FBlockSize) {
            if (bytesLeft_ <= 0 && tmpCarry_ == 0) {
                NoteStreamEnd();
                return nullptr;
            }
            ReadNextBlock();
            i = pos - FBlockOffset;
        }
        // Decoding may have shown the text to be shorter than assumed, so the limit is tested
        // again.
        if (pos > textLength_) return nullptr;
    }
    if (i >= 0) {
        avail = FBlockSize - i;
        return FCurrentBlock + i;
    }
    // The position lies in an earlier block kept for the current token. With stored sizes 100 and
    // 50, position 120 skips the first block (start becomes 101) and is found at index 19 of the
    // second, with 31 characters available.
    int start = 1;
    for (const TBlock& block : FStoredBlocks) {
        if (pos < start + block.size) {
            avail = start + block.size - pos;
            return block.data.get() + (pos - start);
        }
        start += block.size;
    }
    return nullptr;
}

std::unique_ptr<char16_t[]> TParser::TakeBlockBuffer() {
    if (!freeBlocks_.empty()) {
        auto buffer = std::move(freeBlocks_.back());
        freeBlocks_.pop_back();
        return buffer;
    }
    return std::make_unique<char16_t[]>(readSize_ + kBlockSlack);
}

void TParser::RecycleBlockBuffer(std::unique_ptr<char16_t[]> buffer) {
    // Two spare buffers cover the usual case (a token across one boundary)
    // without holding on to the memory of a rare long token.
    if (buffer && freeBlocks_.size() < 2) freeBlocks_.push_back(std::move(buffer));
}

// Repeats short reads until count bytes are there, so a smaller result means that the stream has
// ended. ReadNextBlock relies on this when it sets bytesLeft_ to 0.
qint64 TParser::ReadBytes(char* into, qint64 count) {
    qint64 done = 0;
    while (done < count) {
        const qint64 n = FStream->read(into + done, count - done);
        if (n < 0) {
            throw Exception(QStringLiteral("Stream read error: %1").arg(FStream->errorString()));
        }
        if (n == 0) {
            // A sequential device may just have nothing yet; a file or buffer
            // returning nothing has ended.
            if (!FStream->isSequential() || !FStream->waitForReadyRead(-1)) break;
            continue;
        }
        done += n;
    }
    return done;
}

void TParser::NoteStreamEnd() {
    // The stream gave fewer bytes than its size promised (or the UTF-8 count
    // is now final): the characters held so far are all there is.
    bytesLeft_ = 0;
    // Characters dropped, plus those in stored blocks, plus the current block: offset_ 1000,
    // FBlockOffset 501 and FBlockSize 200 make 1700. The length is only ever lowered to this, and
    // the window's length is then 700.
    const qint64 loaded = offset_ + (FBlockOffset - 1) + FBlockSize;
    if (loaded < streamLength_) {
        streamLength_ = loaded;
        textLength_ = ClampToWindow(streamLength_ - offset_);
    }
}

void TParser::ReadNextBlock() {
    // The token being read spans every block from its start on.
    const int tokenStart = readingExecutable_ ? executableStart_ : oldPos_;
    // Characters held from the token's start to the end of what is loaded: with FBlockOffset 1,
    // FBlockSize 65536 and a start at 60001 it is 5536.
    const qint64 spanned = static_cast<qint64>(FBlockOffset) + FBlockSize - tokenStart;
    // Tested only when a further block is needed, so a token lying within one block is not
    // measured. Throwing comes before any change to the blocks. A limit of 0 or less switches the
    // test off.
    if (MaxTokenLength > 0 && spanned > MaxTokenLength)
        throw EStatementTooLarge(spanned, TokenLimitReported);
    if (FBlockSize > 0) {
        // Moving the buffer's owner leaves the characters where they are, so pointers into the
        // block stay valid.
        FStoredBlocks.push_back({std::move(currentBuffer_), FBlockSize});
        FBlockOffset += FBlockSize;
        FBlockSize = 0;
    }
    if (!currentBuffer_) currentBuffer_ = TakeBlockBuffer();
    char16_t* block = currentBuffer_.get();
    FCurrentBlock = block;

    // The carried bytes stand at the front of the buffer and use up part of the read size.
    const qint64 want = std::min<qint64>(bytesLeft_, readSize_ - tmpCarry_);
    char* buffer = FTmpBuffer.get();
    int chars = 0;
    if (FEncoding == TTextEncoding::Utf16LE) {
        // For this encoding readSize_ has to be even, or a code unit would be cut between two
        // blocks.
        const qint64 n = ReadBytes(buffer, want);
        bytesLeft_ = n < want ? 0 : bytesLeft_ - n;
        chars = static_cast<int>(n / 2);  // an odd last byte is dropped
        qFromLittleEndian<char16_t>(buffer, chars, block);
    } else {
        const qint64 n = ReadBytes(buffer + tmpCarry_, want);
        bytesLeft_ = n < want ? 0 : bytesLeft_ - n;
        int total = tmpCarry_ + static_cast<int>(n);
        tmpCarry_ = 0;
        if (FEncoding == TTextEncoding::Ansi) {
            const auto* src = reinterpret_cast<const unsigned char*>(buffer);
            // Each byte becomes the code unit of the same value; no code page is applied.
            for (int i = 0; i < total; ++i) block[i] = src[i];
            chars = total;
        } else {
            // A character split by the block boundary waits for the next
            // block, so it is decoded once and whole. At the end of the
            // stream an incomplete tail is decoded as it is.
            int decode = total;
            if (bytesLeft_ > 0) {
                const auto* b = reinterpret_cast<const unsigned char*>(buffer);
                // Steps back over continuation bytes, at most a sequence's length, to the last
                // lead byte. If 100 bytes end in E2 82, k stops at 98; E2 needs 3 bytes and 2 are
                // there, so 98 are decoded and 2 carried. Had the block ended in E2 82 AC, all of
                // it would be decoded.
                int k = total - 1;
                while (k >= 0 && total - k <= 6 && (b[k] & 0xC0) == 0x80) --k;
                if (k >= 0 && total - k <= 6) {
                    const int need = Utf8SequenceLength(b[k]);
                    if (need > 0 && total - k < need) decode = k;
                }
            }
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QChar* end = decoder.appendToBuffer(reinterpret_cast<QChar*>(block),
                                                QByteArrayView(buffer, decode));
            chars = static_cast<int>(end - reinterpret_cast<QChar*>(block));
            tmpCarry_ = total - decode;
            if (tmpCarry_ > 0) std::memmove(buffer, buffer + decode, tmpCarry_);
            total = decode;
        }
        // Multi-byte characters make the text shorter than its byte count: E2 82 AC is one
        // character, so the assumed length drops by 2.
        if (chars != total) {
            // Both lengths count characters from now on.
            streamLength_ -= total - chars;
            textLength_ = ClampToWindow(streamLength_ - offset_);
        }
    }
    FBlockSize = chars;
    if (bytesLeft_ <= 0 && tmpCarry_ == 0) NoteStreamEnd();
}

// Drops the blocks lying wholly before the current token and shifts the window to match. Their
// buffers are only retired here and recycled at the next call, so a view of the token before stays
// readable for one more read.
void TParser::ReleaseStoredBlocks() {
    if (!retiredBlocks_.empty()) {
        for (auto& block : retiredBlocks_) RecycleBlockBuffer(std::move(block));
        retiredBlocks_.clear();
    }
    int released = 0;
    // With a stored block of 1000 characters, a token starting at 1005 releases it (1001 <= 1005)
    // and then starts at 5; one starting at 1000 still needs it.
    while (!FStoredBlocks.empty() && 1 + released + FStoredBlocks.front().size <= oldPos_) {
        released += FStoredBlocks.front().size;
        retiredBlocks_.push_back(std::move(FStoredBlocks.front().data));
        FStoredBlocks.pop_front();
    }
    if (released == 0) return;
    // Every window position moves by the same amount. The line starts may fall to 0 or below when
    // the line began in a dropped block, and their distance from pos_ stays right. oldOldPos_ is
    // left alone because it already includes offset_.
    pos_ -= released;
    oldPos_ -= released;
    FBlockOffset -= released;
    FCurrBegLine -= released;
    FPrevBegLine -= released;
    offset_ += released;
    textLength_ = ClampToWindow(streamLength_ - offset_);
}

void TParser::CopyText(int start, int length, std::u16string& out) {
    // Joins the pieces of a stretch that crosses blocks. The result is shorter than length when
    // the text ends first.
    out.clear();
    int pos = start;
    int left = length;
    while (left > 0) {
        int avail = 0;
        const char16_t* p = SpanAt(pos, avail);
        if (!p) break;
        const int n = std::min(avail, left);
        out.append(p, n);
        pos += n;
        left -= n;
    }
}

bool TParser::MatchAt(int pos, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int p = pos + static_cast<int>(i);
        // The limit is tested on both sides of CharAt: reading may load a block and lower
        // textLength_, and a u'\0' from beyond the end must not match one in the text.
        if (p > textLength_ || CharAt(p) != text[i].unicode() || p > textLength_) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Scanning

void TParser::StepLineBreak() {
    // Expects pos_ to be on a line break. CR LF counts as one line, and so does a lone CR or LF;
    // looking for the LF may load the next block.
    const char16_t c = CharAt(pos_);
    ++pos_;
    if (c == u'\r' && CharAt(pos_) == u'\n') ++pos_;
    ++FCurrLine;
    FCurrBegLine = pos_;
}

void TParser::SkipBlanks() {
    for (;;) {
        int avail = 0;
        const char16_t* p = SpanAt(pos_, avail);
        if (!p) return;
        const char16_t* q = p;
        const char16_t* e = p + avail;
        while (q < e) {
            const char16_t c = *q;
            if (c == u' ' || c == u'\t') {
                // A CR is handled here only if the following character is in the same block;
                // otherwise the loop stops on it and StepLineBreak decides below.
                ++q;
            } else if (c == u'\n' || (c == u'\r' && q + 1 < e)) {
                q += (c == u'\r' && q[1] == u'\n') ? 2 : 1;
                ++FCurrLine;
                // pos_ has not moved yet, so the line's start is reckoned from it plus the
                // distance covered in this span.
                FCurrBegLine = pos_ + static_cast<int>(q - p);
            } else {
                break;
            }
        }
        pos_ += static_cast<int>(q - p);
        if (q == e) continue;
        if (*q != u'\r') return;
        StepLineBreak();  // a CR at the end of a block: its LF may be in the next
    }
}

// Moves pos_ over characters having any bit of mask, from block to block, and stops at the first
// without one or at the end of the text.
void TParser::ScanWhile(uint8_t mask) {
    for (;;) {
        int avail = 0;
        const char16_t* p = SpanAt(pos_, avail);
        if (!p) return;
        const char16_t* q = p;
        const char16_t* e = p + avail;
        while (q < e && (ClassOf(*q) & mask)) ++q;
        pos_ += static_cast<int>(q - p);
        if (q < e) return;
    }
}

// Leaves pos_ on the line break, so the blanks read next count the line.
void TParser::SkipLineComment() {
    for (;;) {
        int avail = 0;
        const char16_t* p = SpanAt(pos_, avail);
        if (!p) return;
        const char16_t* q = p;
        const char16_t* e = p + avail;
        while (q < e && *q != u'\r' && *q != u'\n') ++q;
        pos_ += static_cast<int>(q - p);
        if (q < e) return;
    }
}

// Leaves pos_ after the closing mark. An unclosed comment, or an empty CommentEnd, runs to the end
// of the text without an error.
void TParser::SkipBlockComment() {
    // The end is looked for after the opener, as the server and the client
    // look for it: "/*/" opens a comment and does not close it.
    pos_ += static_cast<int>(CommentBegin.size());
    const qsizetype endLength = CommentEnd.size();
    const char16_t endFirst = endLength > 0 ? CommentEnd[0].unicode() : u'\0';
    for (;;) {
        const char16_t c = CharAt(pos_);
        if (pos_ > textLength_) return;
        if (c == u'\r' || c == u'\n') {
            StepLineBreak();
        } else if (endLength > 0 && c == endFirst && MatchAt(pos_, CommentEnd)) {
            pos_ += static_cast<int>(endLength);
            return;
        } else {
            ++pos_;
        }
    }
}

void TParser::SkipExecutableComment() {
    // Its content is read token by token up to the "*/" that stands outside
    // quotes and comments; the positions of the comment's own start are kept.
    const int oldPos = oldPos_;
    const qint64 oldOldPos = oldOldPos_;
    const qint64 prevLine = FPrevLine;
    const int prevBegLine = FPrevBegLine;
    const bool omitBlank = OmitBlank;
    const bool omitKeywords = OmitKeywords;
    // The inner tokens are thrown away, so blanks need not be returned nor keywords looked up.
    OmitBlank = true;
    OmitKeywords = true;
    readingExecutable_ = true;
    // ReadNextBlock measures the token from here while the flag is set, so the length limit
    // applies to the comment as a whole and not to each token in it.
    executableStart_ = oldPos;
    inExecutable_ = true;
    // A guard, because the inner GetNext may throw on an oversized token or an unknown symbol, and
    // the caller's options must come back then too.
    const rtl::TScopeGuard restored([this, omitBlank, omitKeywords] {
        readingExecutable_ = false;
        OmitBlank = omitBlank;
        OmitKeywords = omitKeywords;
    });
    while (inExecutable_ && GetNext() != tcEnd) {
    }
    inExecutable_ = false;
    // Each inner GetNext overwrote these. The saved positions still fit, because StartRawToken
    // releases no block while readingExecutable_ is set; Back can then return to the comment's
    // start.
    oldPos_ = oldPos;
    oldOldPos_ = oldOldPos;
    FPrevLine = prevLine;
    FPrevBegLine = prevBegLine;
    prevInExecutable_ = false;
}

// Stops on the quote without taking it, or past the end of the text if there is none, and counts
// the lines in between.
void TParser::SkipToQuote(char16_t quote) {
    for (;;) {
        int avail = 0;
        const char16_t* p = SpanAt(pos_, avail);
        if (!p) return;
        const char16_t* q = p;
        const char16_t* e = p + avail;
        while (q < e && *q != quote && *q != u'\r' && *q != u'\n') ++q;
        pos_ += static_cast<int>(q - p);
        if (q == e) continue;
        if (*q == quote) return;
        StepLineBreak();
    }
}

// Used when AdvancedStringParsing is on. A replacement must also stop on the closing quote, since
// GetNext steps over it and takes the content's end from pos_.
void TParser::SkipQuotedText(char16_t quote) {
    SkipToQuote(quote);
}

void TParser::RaiseUnknownSymbol(char16_t c) {
    // At least four hexadecimal digits: code unit 1 is reported as $0001.
    const QString code = QStringLiteral("%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
    throw EParserError(QStringLiteral("Parser: The unknown symbol $") + code.toUpper() +
                       QStringLiteral("  '") + QChar(c) + QLatin1Char('\''));
}

void TParser::SetLexemSlow(int start, int length) {
    if (length <= 0) {
        lexemData_ = u"";
        lexemViewLength_ = 0;
        return;
    }
    // A view into the block that holds the whole lexeme; a copy only for a
    // lexeme across a block boundary.
    int avail = 0;
    const char16_t* p = SpanAt(start, avail);
    if (p && avail >= length) {
        lexemData_ = p;
    } else {
        // The copy goes into the one shared lexemBuffer_, so the next copied lexeme overwrites it.
        // Its length is taken from the copy, which stops at the end of the text.
        CopyText(start, length, lexemBuffer_);
        lexemData_ = lexemBuffer_.data();
        length = static_cast<int>(lexemBuffer_.size());
    }
    lexemViewLength_ = length;
}

inline void TParser::StartRawToken() {
    // Stored with offset_ added, as a position in the whole text, and taken before the release
    // below changes offset_. oldPos_ must be set before that release too, because it decides which
    // blocks may go.
    oldOldPos_ = oldPos_ + offset_;
    oldPos_ = pos_;
    FPrevLine = FCurrLine;
    FPrevBegLine = FCurrBegLine;
    prevInExecutable_ = inExecutable_;
    // While an executable comment is read as one token, its start must stay
    // in memory.
    if ((!FStoredBlocks.empty() || !retiredBlocks_.empty()) && !readingExecutable_) {
        ReleaseStoredBlocks();
    }
}

// Reads one token and returns its code. Omitted blanks and comments are passed within the same
// call, so oldPos_ stands before them and Back reads them again. Comments are tried before words
// and symbols, whose characters they share, and keywords are looked up last.
int TParser::GetNext() {
    if (!classesReady_) BuildCharClasses();
    StartRawToken();
    FLexemPos = pos_;
    FLexemLength = 0;

    int code = tcEnd;
    bool quotedIdent = false;
    for (;;) {
        char16_t c = CharAt(pos_);
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            const int blankStart = pos_;
            SkipBlanks();
            if (!OmitBlank) {
                SetLexem(blankStart, pos_ - blankStart);
                return token_ = tcBlank;
            }
            c = CharAt(pos_);
        }
        if (pos_ > textLength_) {
            SetLexem(pos_, 0);
            return token_ = tcEnd;
        }
        const int start = pos_;

        // Comments. A line comment ends before its line break. A delimiter
        // standing where one begins is read first.
        const bool lineComment = (ClassOf(c) & kLineCommentStart) && StartsLineComment(pos_);
        const bool blockComment = !CommentBegin.isEmpty() && c == CommentBegin[0].unicode() &&
                                  MatchAt(pos_, CommentBegin);
        if ((lineComment || blockComment || (inExecutable_ && c == u'*')) && DelimiterAt(pos_)) {
            pos_ += static_cast<int>(DelimiterBeforeComments.size());
            SetLexem(start, pos_ - start);
            return token_ = tcSymbol;
        }
        if (lineComment) {
            SkipLineComment();
            if (OmitInlineComment || OmitComment) continue;
            SetLexem(start, pos_ - start);
            return token_ = tcComment;
        }
        if (inExecutable_ && c == u'*' && CharAt(pos_ + 1) == u'/' && pos_ + 1 <= textLength_ &&
            !DelimiterAt(pos_ + 1)) {
            // The end of an executable comment read as code.
            pos_ += 2;
            inExecutable_ = false;
            // When SkipExecutableComment is reading, the end must be returned even if comments are
            // omitted; going on would swallow the token after the comment.
            if (OmitComment && !readingExecutable_) continue;
            SetLexem(start, 2);
            return token_ = tcComment;
        }
        if (blockComment) {
            const int opener = ExecutableCommentOpener(pos_);
            if (opener > 0 && (ExecutableCommentsAsCode || inExecutable_)) {
                // Within one, another opener is read like the code around it:
                // the first "*/" ends them both, as the server reads them.
                if (!inExecutable_) executableMark_ = CharAt(pos_ + 2);
                pos_ += opener;
                inExecutable_ = true;
                if (OmitComment) continue;
                SetLexem(start, opener);
                return token_ = tcComment;
            }
            if (opener > 0) {
                pos_ += opener;
                // pos_ is already past the opener, so the skipper starts with the comment's
                // content, and the lexeme below covers the whole comment from start.
                SkipExecutableComment();
            } else {
                SkipBlockComment();
            }
            if (OmitComment) continue;
            SetLexem(start, pos_ - start);
            return token_ = tcComment;
        }

        const uint8_t cls = ClassOf(c);
        // Tested first because a character can be in several classes: in TSQLParser '#' and '$'
        // are symbols too, yet they start an identifier.
        if (cls & kWord) {
            ++pos_;
            ScanWhile(kWordContinue);
            code = tcIdent;
            SetLexem(start, pos_ - start);
        } else if (cls & kDigit) {
            ScanWhile(kDigit);
            // The separator belongs to the number only when a digit follows: "1.5" is one token,
            // while "1." is a number and then a symbol. There is no exponent, so "1e5" is the
            // number 1 and the identifier e5.
            if (CharAt(pos_) == DecSeparator.unicode() && pos_ <= textLength_ &&
                (ClassOf(CharAt(pos_ + 1)) & kDigit) && pos_ + 1 <= textLength_) {
                ++pos_;
                ScanWhile(kDigit);
            }
            code = tcNumber;
            SetLexem(start, pos_ - start);
        } else if (!(cls & kSymbol)) {
            RaiseUnknownSymbol(c);
        } else if (cls & (kStringQuote | kIdentQuote)) {
            const bool isString = (cls & kStringQuote) != 0;
            ++pos_;
            if (AdvancedStringParsing) {
                SkipQuotedText(c);
            } else {
                // Stops at the first quote, so without AdvancedStringParsing a doubled quote
                // splits the text: 'it''s' comes as two strings, it and s.
                SkipToQuote(c);
            }
            const int contentEnd = pos_;
            // An unclosed quote is no error: the token takes the rest of the text and there is
            // nothing to step over.
            if (pos_ <= textLength_) ++pos_;  // the closing quote
            if (!isString || QuotedString) {
                SetLexem(start, pos_ - start);
            } else {
                // For 'abc' starting at 10, contentEnd is 14, and the lexeme starts at 11 with
                // length 3. Quoted identifiers keep their quotes whatever QuotedString says.
                SetLexem(start + 1, contentEnd - start - 1);
            }
            code = isString ? tcString : tcIdent;
            quotedIdent = !isString;
        } else {
            // The longest run of symbol characters that is a key of the table.
            code = tcSymbol;
            int length = 1;
            // The table may be replaced or extended between two tokens, so the cached copy is
            // compared before each use.
            if (SymbolLexems != symbolTable_ ||
                (SymbolLexems && SymbolLexems->Version() != symbolVersion_)) {
                CacheSymbols();
            }
            const int maxLength = symbolMaxLength_;
            if (maxLength == 1 && c < 128) {
                if (symbolCode_[c] != INT_MIN) code = symbolCode_[c];
            } else if (maxLength == 1) {
                int value = 0;
                if (SymbolLexems->FindLexem(QStringView(&c, 1), value)) code = value;
            } else if (maxLength > 1) {
                std::u16string run;
                while (static_cast<int>(run.size()) < maxLength) {
                    const int p = pos_ + static_cast<int>(run.size());
                    const char16_t s = CharAt(p);
                    if (p > textLength_ || !(ClassOf(s) & kSymbol)) break;
                    run.push_back(s);
                }
                // Shortens the run until it is a key. With the keys "<" and "<=" and a longest key
                // of 3, "<=-1" gives the run "<=-", which fails, and then "<=". If nothing
                // matches, one character is taken as tcSymbol.
                for (int n = static_cast<int>(run.size()); n >= 1; --n) {
                    int value = 0;
                    if (SymbolLexems->FindLexem(QStringView(run.data(), n), value)) {
                        code = value;
                        length = n;
                        break;
                    }
                }
            }
            pos_ += length;
            SetLexem(start, length);
        }
        break;
    }

    if (code == tcIdent && !quotedIdent && !OmitKeywords && KeywordLexems) {
        int value = 0;
        if (KeywordLexems->FindLexem(Lexem(), value)) {
            code = value;
            if (Uppered) {
                // A lexeme still viewed in the source is copied first, because the source text
                // must not change. Only keywords are raised, and only their ASCII letters; other
                // identifiers keep their case.
                if (lexemData_ != lexemBuffer_.data()) {
                    lexemBuffer_.assign(lexemData_, lexemViewLength_);
                    lexemData_ = lexemBuffer_.data();
                }
                for (char16_t& ch : lexemBuffer_) ch = rtl::AsciiUpper(ch);
            }
        }
    }
    return token_ = code;
}

const char16_t* TParser::ScanQuotedInBlock(const char16_t* /*p*/, const char16_t* /*e*/,
                                           char16_t /*quote*/, int& /*lines*/,
                                           const char16_t*& /*lineStart*/) const {
    // This version finds no closing quote, so ReadInertRun stops before every string. An override
    // returns the closing quote, or nullptr if it is not before e, and reports the line breaks
    // passed and the start of the last line.
    return nullptr;
}

// Takes many plain tokens in one pass over the current block, loading and releasing nothing, and
// returns their text. Positions, lines and lexeme are left as for the run's last token. An empty
// result means nothing was consumed, and the caller goes on with GetNext.
QStringView TParser::ReadInertRun(QStringView* lastSignificant) {
    if (lastSignificant) *lastSignificant = QStringView();
    // The run is returned as source text, so it is refused under options that would drop or alter
    // tokens. Comments must begin with '/', a character the symbol branch below does not accept,
    // so the run stops before one.
    if (OmitBlank || Uppered || !QuotedString || !AdvancedStringParsing || OmitComment ||
        OmitInlineComment || CommentBegin.isEmpty() || CommentBegin[0] != u'/') {
        return {};
    }
    if (!classesReady_) BuildCharClasses();
    if (SymbolLexems != symbolTable_ ||
        (SymbolLexems && SymbolLexems->Version() != symbolVersion_)) {
        CacheSymbols();
    }
    // With keys of one character, each accepted symbol is sure to be a whole token.
    if (symbolMaxLength_ != 1) return {};
    const int first = pos_ - FBlockOffset;
    // Index just past the last usable character: the end of the block, or the end of the text if
    // that comes first.
    const int end = std::min(FBlockSize, textLength_ + 1 - FBlockOffset);
    if (first < 0 || first >= end) return {};
    const char16_t* const block = FCurrentBlock;
    const char16_t* const e = block + end;
    const auto windowPos = [this, block](const char16_t* q) {
        return FBlockOffset + static_cast<int>(q - block);
    };
    const char16_t decimal = DecSeparator.unicode();

    const char16_t* p = block + first;
    qint64 line = FCurrLine;
    int lineBegin = FCurrBegLine;
    // The last token read and the one before it.
    const char16_t* lastStart = nullptr;
    const char16_t* lastEnd = nullptr;
    const char16_t* beforeLast = nullptr;
    qint64 lastLine = 0;
    int lastLineBegin = 0;
    int lastCode = tcEnd;
    while (p < e) {
        const char16_t* const t = p;
        const qint64 tokenLine = line;
        const int tokenLineBegin = lineBegin;
        const char16_t c = *p;
        const uint8_t cls = ClassOf(c);
        // Stays true only if the token surely ends inside this block. One that might go on is
        // given back, and GetNext reads it across the boundary.
        bool whole = true;
        int code = tcEnd;
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            for (;;) {
                if (p == e) {
                    whole = false;  // the run of blanks may go on in the next block
                    break;
                }
                const char16_t b = *p;
                if (b == u' ' || b == u'\t') {
                    ++p;
                } else if (b == u'\n' || b == u'\r') {
                    if (b == u'\r' && p + 1 >= e) {
                        whole = false;  // its LF may be in the next block
                        break;
                    }
                    p += (b == u'\r' && p[1] == u'\n') ? 2 : 1;
                    ++line;
                    lineBegin = windowPos(p);
                } else {
                    break;
                }
            }
            code = tcBlank;
        } else if (cls & kDigit) {
            while (p < e && (ClassOf(*p) & kDigit)) ++p;
            // If the block ends in "12.", a digit may follow in the next block, so the number is
            // left to GetNext.
            if (p + 1 < e && *p == decimal && (ClassOf(p[1]) & kDigit)) {
                p += 2;
                while (p < e && (ClassOf(*p) & kDigit)) ++p;
            }
            // The digits, and a separator with its digit, may go on in the
            // next block.
            whole = p + 1 < e;
            code = tcNumber;
        } else if (cls & kStringQuote) {
            int lines = 0;
            const char16_t* lastLineStart = nullptr;
            const char16_t* close = ScanQuotedInBlock(p + 1, e, c, lines, lastLineStart);
            whole = close != nullptr;
            if (whole) {
                p = close + 1;
                line += lines;
                if (lastLineStart) lineBegin = windowPos(lastLineStart);
            }
            code = tcString;
        } else if ((cls & kWord) && !(cls & kLineCommentStart)) {
            ++p;
            while (p < e && (ClassOf(*p) & kWordContinue)) ++p;
            // A word touching the end of the block may continue in the next.
            whole = p < e;
            if (whole && p - t == 9 &&
                QStringView(t, 9).compare(QLatin1String("DELIMITER"), Qt::CaseInsensitive) == 0) {
                whole = false;  // a DELIMITER command: the splitter must see it
            }
            code = tcIdent;
        } else if (c == u'(' || c == u')' || c == u',' || c == u'.' || c == u'+' ||
                   (c == u'-' && p + 1 < e && p[1] != u'-')) {
            // A '-' was accepted only with a different character seen after it, since "--" may
            // open a comment. Characters not listed, such as ';', '*' and '/', end the run.
            ++p;
            code = symbolCode_[c] != INT_MIN ? symbolCode_[c] : tcSymbol;
        } else {
            break;
        }
        if (!whole) {
            // Undoes the unfinished token, including the lines it counted, so the run ends with
            // the token before.
            p = t;
            line = tokenLine;
            lineBegin = tokenLineBegin;
            break;
        }
        if (code != tcBlank && lastSignificant) *lastSignificant = QStringView(t, p - t);
        beforeLast = lastStart;
        lastStart = t;
        lastEnd = p;
        lastLine = tokenLine;
        lastLineBegin = tokenLineBegin;
        lastCode = code;
    }
    if (!lastStart) return {};

    // As after GetNext of the last token.
    oldOldPos_ = (beforeLast ? windowPos(beforeLast) : oldPos_) + offset_;
    // For a run of one token the position before it came from oldPos_ itself, so that had to be
    // read before this assignment.
    oldPos_ = windowPos(lastStart);
    FPrevLine = lastLine;
    FPrevBegLine = lastLineBegin;
    pos_ = windowPos(lastEnd);
    FCurrLine = line;
    FCurrBegLine = lineBegin;
    FLexemPos = oldPos_;
    FLexemLength = static_cast<int>(lastEnd - lastStart);
    lexemData_ = lastStart;
    lexemViewLength_ = FLexemLength;
    // Only the last token's code is kept, so the keyword lookup is spared for the others. No
    // upper-casing is needed, as Uppered is off here.
    if (lastCode == tcIdent && !OmitKeywords && KeywordLexems) {
        int value = 0;
        if (KeywordLexems->FindLexem(Lexem(), value)) lastCode = value;
    }
    token_ = lastCode;
    return QStringView(block + first, lastEnd - (block + first));
}

int TParser::GetNext(QString& lexem) {
    const int code = GetNext();
    // An owned copy, which later reads do not affect.
    lexem = Lexem().toString();
    return code;
}

// Takes everything up to the line break as one token, whatever it contains, and leaves the break
// itself for the next read. Back undoes it like any other token.
QStringView TParser::ReadRestOfLine() {
    StartRawToken();
    const int start = pos_;
    SkipLineComment();  // the same scan: up to the line break
    SetLexem(start, pos_ - start);
    token_ = tcComment;
    return Lexem();
}

// Takes one UTF-16 code unit of any class, so a character that GetNext would reject raises no
// error here. At the end of the text the lexeme is empty and pos_ stays.
QStringView TParser::ReadChar() {
    StartRawToken();
    const int start = pos_;
    if (pos_ <= textLength_) ++pos_;
    SetLexem(start, pos_ - start);
    token_ = tcSymbol;
    return Lexem();
}

// Goes back one token only: oldPos_ does not change, so a second call has no further effect. The
// start is still in memory because blocks are released only up to oldPos_. token_ and the lexeme
// keep their values.
void TParser::Back() {
    pos_ = oldPos_;
    inExecutable_ = prevInExecutable_;
    FCurrLine = FPrevLine;
    FCurrBegLine = FPrevBegLine;
}

// Gives back the tail of the last token, to be read next: a token of 9 cut to 4 leaves pos_ at
// oldPos_ + 4. The length counts from oldPos_, so omitted blanks before the token are part of it.
// A length that would not shorten it is ignored.
void TParser::CutToken(int length) {
    if (length < 0 || length >= pos_ - oldPos_) return;
    pos_ = oldPos_ + length;
    FLexemLength = std::min(FLexemLength, length);
    lexemViewLength_ = std::min(lexemViewLength_, length);
}

int TParser::ToLexem(int code, bool skipSubQueries) {
    int depth = 0;
    for (;;) {
        const int c = GetNext();
        if (c == tcEnd) return c;
        // Compared before the depth changes, so a search for the right parenthesis passes matched
        // pairs and stops at the first unmatched one. In "(a, b), c" a search for the comma that
        // skips subqueries finds the second.
        if (c == code && (!skipSubQueries || depth == 0)) return c;
        if (skipSubQueries) {
            if (c == lxLeftParenthesis) ++depth;
            if (c == lxRightParenthesis) --depth;
        }
    }
}

int TParser::ToLexem(std::span<const int> codes, bool isNestedQuery) {
    int depth = 0;
    for (;;) {
        const int c = GetNext();
        if (c == tcEnd) return c;
        if (depth == 0 && std::find(codes.begin(), codes.end(), c) != codes.end()) return c;
        if (c == lxLeftParenthesis) {
            ++depth;
        } else if (c == lxRightParenthesis) {
            --depth;
            // Depth falls below 0 at the parenthesis closing the query the caller started in, so
            // the search ends there and returns its code.
            if (isNestedQuery && depth < 0) return c;
        }
    }
}

QString TParser::GetSymbolByCode(int code) const {
    if (!SymbolLexems) return {};
    const int i = SymbolLexems->IndexOfValue(code);
    return i < 0 ? QString() : SymbolLexems->Strings(i);
}

// ---------------------------------------------------------------------------
// TSQLParser

TSQLParser::TSQLParser(const QString& text) : TParser(text) {
    // The base constructor ran TParser::SetDefaults, not this class's version, so the SQL settings
    // have to be applied here.
    SetDefaults();
}

TSQLParser::TSQLParser(QIODevice* stream, TTextEncoding encoding, qint64 size)
    : TParser(stream, encoding, size) {
    SetDefaults();
}

void TSQLParser::SetDefaults() {
    // Must come first, as it sets every option; the lines below then replace the generic tables
    // and the separator.
    TParser::SetDefaults();
    SymbolLexems = &SQLSymbolLexems();
    KeywordLexems = &SQLKeywordLexems();
    // Independent of the user's locale: with a decimal comma, the SQL list "1,5" would be read as
    // one number.
    DecSeparator = u'.';
    ToBegin();
}

bool TSQLParser::IsWordChar(char16_t c) const {
    return TParser::IsWordChar(c) || c == u'#' || c == u'$';
}

bool TSQLParser::IsStringQuoteChar(char16_t c) const {
    // The double quote is left out here because it marks identifiers in this class.
    return c == u'\'';
}

bool TSQLParser::IsIdentQuoteChar(char16_t c) const {
    // Such a name comes back as tcIdent with its quotes and is not looked up as a keyword, so
    // "select" in double quotes stays a name.
    return c == u'"';
}

bool TSQLParser::MayStartLineComment(char16_t c) const {
    // Replaces '/' of the base class, in step with StartsLineComment below; "//" is no comment
    // here.
    return c == u'-';
}

bool TSQLParser::StartsLineComment(int pos) {
    // No blank is required after the dashes, so in "a--1" the comment starts right after a.
    return CharAt(pos) == u'-' && CharAt(pos + 1) == u'-';
}
