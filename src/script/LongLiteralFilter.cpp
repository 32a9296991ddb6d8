/*
 * Streams a script from source_ to its reader while swapping long literals for words of the value
 * store. readData hands out the bytes of out_ below holdFrom_ and, once they are gone, has
 * ReadSource fetch a block for Filter. Filter copies lines under the threshold and sends longer
 * ones through Lex, whose state lives in members because a block may end inside any token.
 * Possible literals wait, strings in out_ behind holdFrom_ and hexadecimal runs in pending_, then
 * move to value_ when long enough. They leave as a word through EmitWord or as their own text
 * through GiveBackString or GiveBackHex.
 */
#include "script/LongLiteralFilter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr qint64 kReadBlock = 64 * 1024;
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// A literal whose letters change case more often than this is written back
// rather than kept (its exact text would cost more than it saves).
constexpr std::size_t kMaxCaseRuns = 64;

// Gives -1 for a byte that is no digit, which is how HexDigits finds the end of a run.
int HexValue(unsigned char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes a quoted run stops at: either quote and the backslash.
constexpr std::array<bool, 256> kStringStops = [] {
    std::array<bool, 256> stops{};
    for (const char c : {'\'', '"', '\\'}) stops[static_cast<unsigned char>(c)] = true;
    return stops;
}();

// The bytes that end a plain run of code: quotes, comment starts, the "0"
// and the "X" a literal may start with, and a line's end.
constexpr std::array<bool, 256> kCodeStops = [] {
    std::array<bool, 256> stops{};
    // Each byte the Code state switches on must be listed here, or it would pass unseen inside a
    // plain run. The slash has no case of its own there but must still stop the run, so that
    // slashUsed_ is worked out for it.
    for (const char c : {'\'', '"', '`', '#', '-', '/', '*', '0', 'X', 'x', '\n'})
        stops[static_cast<unsigned char>(c)] = true;
    return stops;
}();

}  // namespace

TLongLiteralFilter::TLongLiteralFilter(QIODevice& source, TLongValues& values, qint64 threshold)
    : source_(source), values_(values), threshold_(std::max<qint64>(threshold, 2)) {
    open(QIODevice::ReadOnly);
}

TLongLiteralFilter::~TLongLiteralFilter() = default;

qint64 TLongLiteralFilter::size() const {
    return source_.size();
}

qint64 TLongLiteralFilter::writeData(const char*, qint64) {
    return -1;
}

qint64 TLongLiteralFilter::readData(char* data, qint64 maxSize) {
    qint64 given = 0;
    while (given < maxSize) {
        // Bytes from holdFrom_ on may still be cut out of out_ again, so the reader must not get
        // them yet.
        const std::size_t deliverable = holdFrom_ == kNoHold ? out_.size() : holdFrom_;
        if (outPos_ < deliverable) {
            const auto n =
                std::min<qint64>(maxSize - given, static_cast<qint64>(deliverable - outPos_));
            std::memcpy(data + given, out_.data() + outPos_, static_cast<std::size_t>(n));
            outPos_ += static_cast<std::size_t>(n);
            given += n;
            continue;
        }
        if (outPos_ > 0) {
            // The last bytes taken stay known, for the word before a quote.
            tail_.append(out_, 0, outPos_);
            if (tail_.size() > kTail) tail_.erase(0, tail_.size() - kTail);
            out_.erase(0, outPos_);
            // The hold is an index into out_ and moves with the bytes erased before it. It cannot
            // fall below zero, as nothing past it was handed out.
            if (holdFrom_ != kNoHold) holdFrom_ -= outPos_;
            outPos_ = 0;
        }
        // A short read rather than reading on: what is held may grow long
        // before any of it can go (a long line, a long literal).
        if (sourceEnded_ || given > 0) break;
        // Reached only with outPos_ at 0 and nothing given in this call. So the code below may cut
        // out_ at will, and an error never hides bytes already copied to the caller.
        if (!ReadSource()) return -1;
    }
    return given;
}

bool TLongLiteralFilter::ReadSource() {
    in_.resize(kReadBlock);
    qint64 n = 0;
    for (;;) {
        n = source_.read(in_.data(), kReadBlock);
        if (n < 0) {
            setErrorString(source_.errorString());
            return false;
        }
        // A sequential source may give 0 bytes with more still to come, so it is waited on without
        // a time limit; only a failed wait, or 0 bytes from a random-access source, counts as the
        // end.
        if (n > 0 || !source_.isSequential() || !source_.waitForReadyRead(-1)) break;
    }
    if (n == 0) {
        // The script ends: what is open ends with it, as it was written.
        sourceEnded_ = true;
        switch (state_) {
            case TState::Hex:
                EndHex(-1);
                break;
            case TState::QuotedHex:
                EndQuotedHex(-1);
                break;
            // The "0" or the letter was kept out of out_ until its next byte was known; none
            // comes, so it goes out alone.
            case TState::Zero:
            case TState::XLetter:
                out_ += pending_;
                pending_.clear();
                break;
            // The closing quote was waiting for a possible second one. The end of the script
            // settles it, and a kept string still becomes a word.
            case TState::QuoteClosed:
                EndString();
                break;
            case TState::SingleQuote:
                // An unclosed string that was being kept has left out_ and must be written back.
                // One that is merely held is still in out_, and dropping the hold below releases
                // it.
                if (keepingString_) GiveBackString();
                break;
            default:
                break;
        }
        state_ = TState::Code;
        holdFrom_ = kNoHold;
        return true;
    }
    if (!started_) {
        started_ = true;
        passThrough_ = n >= 2 && static_cast<unsigned char>(in_[0]) == 0xFF &&
                       static_cast<unsigned char>(in_[1]) == 0xFE;
    }
    if (passThrough_)
        out_.append(in_.data(), static_cast<std::size_t>(n));
    else
        Filter(in_.data(), in_.data() + n);
    return true;
}

bool TLongLiteralFilter::AfterWordOrIntroducer() const {
    // The bytes before the quote about to open, the last first: out_, then
    // the tail of what the reader has taken.
    const auto back = [this](std::size_t i) -> int {
        // Position 1 is the last byte of out_. With 3 bytes in out_, position 4 is the last byte
        // of tail_, so a word the reader has already taken is still seen.
        if (i <= out_.size()) return static_cast<unsigned char>(out_[out_.size() - i]);
        i -= out_.size();
        if (i <= tail_.size()) return static_cast<unsigned char>(tail_[tail_.size() - i]);
        return -1;
    };
    std::size_t i = 1;
    int b = back(i);
    if (b >= 0 && TLongValues::IsWordByte(static_cast<unsigned char>(b))) return true;  // name'…'
    while (b == ' ' || b == '\t' || b == '\r' || b == '\n') b = back(++i);
    if (b < 0 || !TLongValues::IsWordByte(static_cast<unsigned char>(b))) return false;
    // _binary, _utf8mb4 …, or N, X, B: the string after it is no plain
    // string literal.
    int first = b;
    std::size_t length = 0;
    while (b >= 0 && TLongValues::IsWordByte(static_cast<unsigned char>(b))) {
        first = b;
        ++length;
        b = back(++i);
    }
    // For "_binary '" the walk ends with first at "_", and for "N '" with a length of 1, so both
    // are introducers. For "SELECT '" it ends at "S" with a length of 6, so that string may be
    // kept.
    return first == '_' || (length == 1 && std::strchr("NnXxBb", first) != nullptr);
}

void TLongLiteralFilter::Filter(const char* p, const char* const end) {
    while (p < end) {
        if (lexing_) {
            p = Lex(p, end);
            continue;
        }
        // Lines pass whole, the last one held until it ends; only a line that
        // grows long is read for its literals, from its start, until a line
        // ends outside them again.
        const std::size_t lineStart = holdFrom_ == kNoHold ? out_.size() : holdFrom_;
        const auto held = static_cast<qint64>(out_.size() - lineStart);
        const auto n = static_cast<std::size_t>(end - p);
        // Even without a line break in it, the block cannot bring a line to the threshold, so it
        // is copied whole and only its last break matters. With "ab\ncd" added to an empty out_,
        // the hold is 5 - 2 = 3, the start of "cd".
        if (held + static_cast<qint64>(n) < threshold_) {
            out_.append(p, n);
            const void* lastBreak = memrchr(p, '\n', n);
            holdFrom_ = lastBreak ? out_.size() - static_cast<std::size_t>(
                                                      end - static_cast<const char*>(lastBreak) - 1)
                                  : lineStart;
            return;
        }
        const auto* lineBreak = static_cast<const char*>(std::memchr(p, '\n', n));
        const char* lineEnd = lineBreak ? lineBreak + 1 : end;
        // The block might hold a long line, so it is taken one line at a time, and the short ones
        // are still copied unread.
        if (held + (lineEnd - p) < threshold_) {
            out_.append(p, static_cast<std::size_t>(lineEnd - p));
            holdFrom_ = lineBreak ? kNoHold : lineStart;
            p = lineEnd;
            continue;
        }
        // The held start of the line is taken out of out_ and read again as code, since Lex writes
        // its own output there. A copy is needed because Lex appends to the string these bytes
        // came from.
        const std::string start = out_.substr(lineStart);
        out_.resize(lineStart);
        holdFrom_ = kNoHold;
        lexing_ = true;
        state_ = TState::Code;
        escaped_ = dashes_ = slashUsed_ = starSeen_ = false;
        prev_ = '\n';
        // The returned position can be ignored: the held part has no line break, so Lex reads all
        // of it and stays on. The loop then feeds it the rest of the line from p.
        Lex(start.data(), start.data() + start.size());
    }
}

bool TLongLiteralFilter::ScanQuoted(const char*& p, const char* const end, char quote) {
    while (p < end) {
        // The flag outlives the call, so a backslash as the last byte of one block still escapes
        // the first byte of the next.
        if (escaped_) {
            escaped_ = false;
            ++p;
            continue;
        }
        while (p < end && !kStringStops[static_cast<unsigned char>(*p)]) ++p;
        if (p == end) break;
        const char b = *p++;
        if (b == '\\')
            escaped_ = true;
        else if (b == quote)
            return true;
    }
    return false;
}

const char* TLongLiteralFilter::Lex(const char* p, const char* const end) {
    while (p < end) {
        if (!lexing_) return p;
        switch (state_) {
            case TState::SingleQuote: {
                const char* run = p;
                const bool closed = ScanQuoted(p, end, '\'');
                // The closing quote is left out of the count, because whether it ends the string
                // is known only from the next byte. For "ab'" that passes 2 bytes of 3.
                StringBytes(run, static_cast<std::size_t>(p - run) - (closed ? 1 : 0));
                if (closed) state_ = TState::QuoteClosed;
                break;
            }
            case TState::QuoteClosed:
                if (*p == '\'') {
                    // A doubled quote: the string goes on.
                    StringBytes("''", 2);
                    ++p;
                    state_ = TState::SingleQuote;
                } else {
                    // The byte at p is not consumed; the next turn reads it as code.
                    EndString();
                }
                break;
            case TState::DoubleQuote: {
                const char* run = p;
                // A doubled quote needs no state of its own here: the first closes, the second
                // opens again from Code, and the text passes unchanged. Backquoted names work the
                // same way.
                if (ScanQuoted(p, end, '"')) {
                    state_ = TState::Code;
                    prev_ = '"';
                }
                out_.append(run, static_cast<std::size_t>(p - run));
                break;
            }
            case TState::BackQuote: {
                const char* close = static_cast<const char*>(
                    std::memchr(p, '`', static_cast<std::size_t>(end - p)));
                const char* stop = close ? close + 1 : end;
                out_.append(p, static_cast<std::size_t>(stop - p));
                p = stop;
                if (close) {
                    state_ = TState::Code;
                    prev_ = '`';
                }
                break;
            }
            case TState::LineComment: {
                const char* line = static_cast<const char*>(
                    std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
                const char* stop = line ? line + 1 : end;
                out_.append(p, static_cast<std::size_t>(stop - p));
                p = stop;
                if (line) {
                    state_ = TState::Code;
                    prev_ = '\n';
                    lexing_ = false;  // a line ends in code
                }
                break;
            }
            case TState::BlockComment: {
                const char* run = p;
                while (p < end) {
                    const char b = *p++;
                    if (starSeen_ && b == '/') {
                        state_ = TState::Code;
                        // A blank stands for the whole comment, so a literal may follow it
                        // directly, and its final slash cannot open another comment with a star
                        // behind it.
                        prev_ = ' ';
                        break;
                    }
                    starSeen_ = b == '*';
                }
                out_.append(run, static_cast<std::size_t>(p - run));
                break;
            }
            case TState::CommentOpened:
                // "/*!" and "/*M!" hold code the server runs.
                if (*p == '!') {
                    state_ = TState::Code;
                    out_ += *p++;
                    prev_ = '!';
                } else if (*p == 'M') {
                    state_ = TState::CommentOpenedM;
                    out_ += *p++;
                } else {
                    state_ = TState::BlockComment;
                    starSeen_ = false;
                }
                break;
            case TState::CommentOpenedM:
                if (*p == '!') {
                    state_ = TState::Code;
                    out_ += *p++;
                    prev_ = '!';
                } else {
                    state_ = TState::BlockComment;
                    starSeen_ = false;
                }
                break;
            case TState::Zero:
                // Only a lowercase x makes a literal. For "0X" the zero goes out and prev_ becomes
                // "0", which also keeps the X from starting one.
                if (*p == 'x') {
                    state_ = TState::Hex;
                    pending_ += *p++;
                    digits_ = 0;
                } else {
                    out_ += pending_;
                    pending_.clear();
                    prev_ = '0';
                    state_ = TState::Code;
                }
                break;
            case TState::Hex:
                p = HexDigits(p, end);
                // With p at the end of the block the run may go on in the next one, so it is
                // closed only once a byte after it is seen, or by ReadSource at the script's end.
                if (p < end) EndHex(static_cast<unsigned char>(*p));
                break;
            case TState::XLetter:
                if (*p == '\'') {
                    state_ = TState::QuotedHex;
                    pending_ += *p++;
                    digits_ = 0;
                } else {
                    out_ += pending_;
                    prev_ = static_cast<unsigned char>(pending_[0]);
                    pending_.clear();
                    state_ = TState::Code;
                }
                break;
            case TState::QuotedHex:
                p = HexDigits(p, end);
                if (p < end && EndQuotedHex(static_cast<unsigned char>(*p))) ++p;
                break;
            case TState::Code: {
                if (dashes_) {
                    // "--" and a blank or a control character start a comment.
                    dashes_ = false;
                    const auto b = static_cast<unsigned char>(*p);
                    // A line break right after "--" is left to the code below, which ends the
                    // line. In "5--3" the next byte is a digit, so both dashes stay code.
                    if (b <= ' ' && b != '\n') {
                        state_ = TState::LineComment;
                        break;
                    }
                }
                const char* run = p;
                while (p < end && !kCodeStops[static_cast<unsigned char>(*p)]) ++p;
                if (p > run) {
                    out_.append(run, static_cast<std::size_t>(p - run));
                    prev_ = static_cast<unsigned char>(p[-1]);
                }
                if (p == end) break;
                const auto b = static_cast<unsigned char>(*p++);
                // A case that breaks has its byte written after the switch. One that continues
                // skips that, because OpenString has written the quote itself or pending_ now
                // holds the byte.
                switch (b) {
                    case '\'':
                        OpenString();
                        continue;
                    case '"':
                        state_ = TState::DoubleQuote;
                        escaped_ = false;
                        break;
                    case '`':
                        state_ = TState::BackQuote;
                        break;
                    case '#':
                        state_ = TState::LineComment;
                        break;
                    case '-':
                        // Tested against the byte before, so in "---" the last dash sets the flag
                        // again and a blank after it still starts a comment.
                        dashes_ = prev_ == '-';
                        break;
                    case '*':
                        if (prev_ == '/' && !slashUsed_) state_ = TState::CommentOpened;
                        break;
                    case '\n':
                        lexing_ = false;  // a line ends in code
                        break;
                    case '0':
                        // In "10x41", "t.0x41" or "@0x41" the zero belongs to a number or a name,
                        // so no literal may start there.
                        if (!TLongValues::IsWordByte(prev_) && prev_ != '.' && prev_ != '@') {
                            state_ = TState::Zero;
                            pending_.assign(1, '0');
                            continue;
                        }
                        break;
                    case 'X':
                    case 'x':
                        if (!TLongValues::IsWordByte(prev_) && prev_ != '.' && prev_ != '@') {
                            state_ = TState::XLetter;
                            pending_.assign(1, static_cast<char>(b));
                            continue;
                        }
                        break;
                    default:
                        break;
                }
                // The "/" of "*/" (an executable comment's end) opens nothing.
                slashUsed_ = b == '/' && prev_ == '*';
                out_ += static_cast<char>(b);
                prev_ = b;
                break;
            }
        }
    }
    return end;
}

// --- Strings ---------------------------------------------------------------------------------

void TLongLiteralFilter::OpenString() {
    state_ = TState::SingleQuote;
    escaped_ = false;
    stringMayKeep_ = !AfterWordOrIntroducer();
    out_ += '\'';
    // The hold starts at the quote itself, so the quote can be removed with the string. A string
    // that may not be kept gets no hold and passes as it comes.
    if (stringMayKeep_) holdFrom_ = out_.size() - 1;
}

void TLongLiteralFilter::StringBytes(const char* p, std::size_t n) {
    if (keepingString_) {
        AppendToValue(p, n);
        if (OverLimit()) GiveBackString();
        return;
    }
    out_.append(p, n);
    // The opening quote is not counted: with a threshold of 4, "'abcd" is 5 bytes held and starts
    // keeping. Strings after an introducer and strings given back have no hold, so they never get
    // here.
    if (holdFrom_ != kNoHold && static_cast<qint64>(out_.size() - holdFrom_ - 1) >= threshold_)
        StartKeepingString();
}

void TLongLiteralFilter::StartKeepingString() {
    value_ = TLongValues::TValue();
    value_.kind = TLongValues::TValue::TKind::Text;
    AppendToValue(out_.data() + holdFrom_ + 1, out_.size() - holdFrom_ - 1);
    // The opening quote goes too, as the word will replace it; GiveBackString has to write it
    // again. With the hold dropped, the text before the string can be read at once.
    out_.resize(holdFrom_);
    holdFrom_ = kNoHold;
    keepingString_ = true;
}

void TLongLiteralFilter::GiveBackString() {
    out_ += '\'';
    for (const std::string& piece : value_.pieces) out_ += piece;
    value_ = TLongValues::TValue();
    keepingString_ = false;
}

void TLongLiteralFilter::EndString() {
    state_ = TState::Code;
    // Frees a string that ended too short to keep; it is still in out_ and lacks only its closing
    // quote.
    holdFrom_ = kNoHold;
    if (keepingString_) {
        keepingString_ = false;
        // The two quotes are not in value_ but leave the script with it.
        literalLength_ = value_.size + 2;
        EmitWord();
        return;
    }
    out_ += '\'';
    prev_ = '\'';
}

void TLongLiteralFilter::AppendToValue(const char* p, std::size_t n) {
    value_.size += static_cast<qint64>(n);
    while (n > 0) {
        // Every piece but the last is full, so a value of any size grows without moving what it
        // already holds. If the last piece has room for 6 bytes and 10 come, 6 fill it and 4 start
        // the next.
        if (value_.pieces.empty() || value_.pieces.back().size() >= kPieceBytes) {
            value_.pieces.emplace_back();
            value_.pieces.back().reserve(kPieceBytes);
        }
        std::string& piece = value_.pieces.back();
        const std::size_t take = std::min(n, kPieceBytes - piece.size());
        piece.append(p, take);
        p += take;
        n -= take;
    }
}

void TLongLiteralFilter::EmitWord() {
    const QByteArray word = values_.Add(std::move(value_));
    // The value was moved from, so it is set afresh before the next literal uses it.
    value_ = TLongValues::TValue();
    // literalLength_ must be set by the caller before, as value_ alone does not tell how many
    // script bytes it spans.
    removed_ += literalLength_ - word.size();
    out_.append(word.constData(), static_cast<std::size_t>(word.size()));
    // The word is a word: nothing after it starts a literal.
    prev_ = 'x';
}

// --- Hexadecimal runs ------------------------------------------------------------------------

const char* TLongLiteralFilter::HexDigits(const char* p, const char* const end) {
    while (p < end) {
        const auto b = static_cast<unsigned char>(*p);
        if (HexValue(b) < 0) break;
        ++p;
        ++digits_;
        if (passingHex_) {
            out_ += static_cast<char>(b);
        } else if (keepingHex_) {
            KeepDigit(static_cast<char>(b));
        } else {
            pending_ += static_cast<char>(b);
            // From here on pending_ is empty, and later digits take one of the branches above.
            if (digits_ >= threshold_) StartKeepingHex();
        }
    }
    return p;
}

void TLongLiteralFilter::StartKeepingHex() {
    keepingHex_ = true;
    value_ = TLongValues::TValue();
    // The second byte tells the two forms apart: "X'" has a quote there, "0x" does not. The letter
    // is kept so that its case can be given back.
    if (pending_[1] == '\'') value_.quotedPrefix = pending_[0];
    letterSeen_ = false;
    half_ = -1;
    keptDigits_ = 0;
    // Skips the two bytes of the prefix, which both forms have.
    const std::string digits = pending_.substr(2);
    pending_.clear();
    pending_.shrink_to_fit();
    for (const char c : digits) {
        // KeepDigit may give the run back in the middle of this loop; the digits left over then go
        // straight to out_.
        if (passingHex_)
            out_ += c;
        else
            KeepDigit(c);
    }
}

void TLongLiteralFilter::KeepDigit(char c) {
    const auto b = static_cast<unsigned char>(c);
    const int v = HexValue(b);
    if (v >= 10) {
        // Capitals sort before small letters, so this one comparison tells the case. Digits 0 to 9
        // have none and never start a run.
        const bool upper = b <= 'F';
        if (!letterSeen_) {
            letterSeen_ = true;
            value_.caseRuns.front().upper = upper;
        } else if (upper != value_.caseRuns.back().upper) {
            if (value_.caseRuns.size() >= kMaxCaseRuns) {
                PassRestOfHex(c);
                return;
            }
            // A run begins at the index of its first letter. In "12abCD" the "a" sets the first
            // run to lower case, and the "C" adds a run at 4.
            value_.caseRuns.push_back({keptDigits_, upper});
        }
    }
    ++keptDigits_;
    if (half_ < 0) {
        half_ = v;
        return;
    }
    // "4" waits in half_ until "1" comes, and the two make the byte 0x41.
    const char byte = static_cast<char>((half_ << 4) | v);
    half_ = -1;
    AppendToValue(&byte, 1);
    // Asked once a piece, not once a digit.
    if (value_.size % static_cast<qint64>(kPieceBytes) == 0 && OverLimit()) PassRestOfHex(0);
}

void TLongLiteralFilter::PassRestOfHex(char c) {
    // Written back as it was; the rest of the run passes as it comes.
    GiveBackHex();
    if (c != 0) out_ += c;
    passingHex_ = true;
}

void TLongLiteralFilter::GiveBackHex() {
    // The pairs read so far, then a lone high half if one waits; the
    // closing quote of X'…' is still to come.
    std::string text = TLongValues::LiteralText(value_).toStdString();
    if (value_.quotedPrefix != 0) text.pop_back();
    if (half_ >= 0) {
        // A waiting half that is a letter was the last to set or match the last run, so that run
        // has its case; for 0 to 9 both tables agree.
        const bool upper = value_.caseRuns.back().upper;
        text += (upper ? "0123456789ABCDEF" : "0123456789abcdef")[half_];
    }
    out_ += text;
    value_ = TLongValues::TValue();
    keepingHex_ = false;
    half_ = -1;
}

void TLongLiteralFilter::EndHex(int next) {
    state_ = TState::Code;
    if (passingHex_ || !keepingHex_) {
        // Writes out a run that stayed short. For one that was given back pending_ is empty, as
        // its digits have already passed.
        out_ += pending_;
        pending_.clear();
        passingHex_ = false;
        prev_ = 'x';
        return;
    }
    if (next >= 0 && TLongValues::IsWordByte(static_cast<unsigned char>(next))) {
        // Letters or digits go on: a name, not a literal.
        GiveBackHex();
        prev_ = '0';
        return;
    }
    // For 0xABC the value holds AB with C waiting. The shift turns AB into 0A and carries B, and
    // the last byte becomes BC, so the value is 0A BC. oddDigits records that the leading zero is
    // not in the script.
    if (half_ >= 0) {
        // An odd count of digits: the server reads a zero before the first,
        // so every half moves one place on.
        int carry = 0;
        for (std::string& piece : value_.pieces) {
            for (char& c : piece) {
                const auto byte = static_cast<unsigned char>(c);
                c = static_cast<char>((carry << 4) | (byte >> 4));
                carry = byte & 0xF;
            }
        }
        const char last = static_cast<char>((carry << 4) | half_);
        AppendToValue(&last, 1);
        value_.oddDigits = true;
        half_ = -1;
    }
    keepingHex_ = false;
    literalLength_ = 2 + digits_;
    EmitWord();
}

bool TLongLiteralFilter::EndQuotedHex(int next) {
    state_ = TState::Code;
    const bool closed = next == '\'';
    // The odd count is given up here but not in EndHex, since X'ABC' is no literal while 0xABC is
    // one.
    if (passingHex_ || !keepingHex_ || !closed || half_ >= 0) {
        // Short, given back, or no literal the server takes (a byte that is
        // no digit, an odd count of digits, the script's end): its text as
        // it was, and what follows an opened quote is a string's.
        if (keepingHex_) GiveBackHex();
        out_ += pending_;
        pending_.clear();
        passingHex_ = false;
        if (closed) {
            out_ += '\'';
            prev_ = '\'';
        } else if (next >= 0) {
            // The quote after the X is already written, so the bytes that follow are read up to
            // its closing quote, and "may not keep" makes them pass directly.
            state_ = TState::SingleQuote;
            escaped_ = false;
            stringMayKeep_ = false;
        }
        return closed;
    }
    keepingHex_ = false;
    // The letter and two quotes come on top of the digits: X'4142' is 3 + 4 = 7 bytes.
    literalLength_ = 3 + digits_;
    EmitWord();
    return true;
}
