/*
 * Streams SQL text from another device and replaces long 0x literals with short words, handing
 * their decoded bytes to a value store. A read drains out_ and, when that is empty, pulls a block
 * from the source through Filter, a byte-wise state machine whose state survives block ends, so a
 * token may be split anywhere. Strings, quoted names and comments pass unchanged. A literal waits
 * in pending_ until it reaches the threshold, then its digits are packed into value_; EndHex
 * decides whether it becomes a stored value or goes back as text.
 */
#include "script/LongHexFilter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr qint64 kReadBlock = 64 * 1024;
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// A literal whose letters change case more often than this is written back
// rather than kept (its exact text would cost more than it saves).
constexpr std::size_t kMaxCaseRuns = 64;

// Bytes from 0x80 up count as word bytes, so the parts of a multi-byte UTF-8 character never look
// like a boundary.
bool IsWordByte(unsigned char b) noexcept {
    return b >= 0x80 || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
           (b >= '0' && b <= '9') || b == '_' || b == '$';
}

int HexValue(unsigned char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes that end a plain run of code: quotes, comment starts, and the
// "0" a literal may start with.
constexpr std::array<bool, 256> kCodeStops = [] {
    std::array<bool, 256> stops{};
    for (const char c : {'\'', '"', '`', '#', '-', '/', '*', '0'})
        stops[static_cast<unsigned char>(c)] = true;
    return stops;
}();

}  // namespace

// The threshold is at least 2, so a diverted literal has at least one whole byte. Only the filter
// is opened here: the source must already be readable and must outlive it.
TLongHexFilter::TLongHexFilter(QIODevice& source, TLongValues& values, qint64 threshold)
    : source_(source), values_(values), threshold_(std::max<qint64>(threshold, 2)) {
    open(QIODevice::ReadOnly);
}

TLongHexFilter::~TLongHexFilter() = default;

// Counts the source's bytes, before any literal is replaced, so it can differ from the number of
// bytes read through the filter.
qint64 TLongHexFilter::size() const {
    return source_.size();
}

qint64 TLongHexFilter::writeData(const char*, qint64) {
    return -1;
}

// Keeps going until the request is filled or the source ends. A block may yield no output at all
// when it holds only digits of a diverted literal, and returning 0 then would look like the end.
qint64 TLongHexFilter::readData(char* data, qint64 maxSize) {
    qint64 given = 0;
    while (given < maxSize) {
        if (outPos_ < out_.size()) {
            const auto n =
                std::min<qint64>(maxSize - given, static_cast<qint64>(out_.size() - outPos_));
            std::memcpy(data + given, out_.data() + outPos_, static_cast<std::size_t>(n));
            outPos_ += static_cast<std::size_t>(n);
            given += n;
            continue;
        }
        out_.clear();
        outPos_ = 0;
        if (sourceEnded_) break;
        // Bytes already copied are reported before a failure; -1 is returned only when this call
        // has delivered nothing.
        if (!ReadSource()) return given > 0 ? given : -1;
    }
    return given;
}

bool TLongHexFilter::ReadSource() {
    in_.resize(kReadBlock);
    qint64 n = 0;
    for (;;) {
        n = source_.read(in_.data(), kReadBlock);
        if (n < 0) {
            setErrorString(source_.errorString());
            return false;
        }
        // A sequential source may return 0 merely because no data has arrived, so it is waited on
        // without a time limit; a failed wait counts as the end.
        if (n > 0 || !source_.isSequential() || !source_.waitForReadyRead(-1)) break;
    }
    if (n == 0) {
        sourceEnded_ = true;
        // The end of input closes an open literal, and -1 says that no byte follows. A lone "0"
        // still held back must be written too, or the last character would be lost.
        if (state_ == TState::Hex) EndHex(-1);
        if (state_ == TState::Zero) {
            out_ += pending_;
            pending_.clear();
            state_ = TState::Code;
        }
        return true;
    }
    if (!started_) {
        started_ = true;
        // A UTF-16LE byte order mark switches filtering off for the whole input, because the state
        // machine looks at single bytes. This is decided once, on the first block.
        passThrough_ = n >= 2 && static_cast<unsigned char>(in_[0]) == 0xFF &&
                       static_cast<unsigned char>(in_[1]) == 0xFE;
    }
    if (passThrough_)
        out_.append(in_.data(), static_cast<std::size_t>(n));
    else
        Filter(in_.data(), in_.data() + n);
    return true;
}

// Each state consumes what it can and leaves the rest to the next turn of the loop. Some turns
// only change the state and leave the byte unread for the new state to judge.
void TLongHexFilter::Filter(const char* p, const char* const end) {
    // Remembers the latest code bytes, so that a two-byte token or a word boundary is recognised
    // even across a block end.
    const auto code = [this](unsigned char b) {
        prev2_ = prev_;
        prev_ = b;
    };
    while (p < end) {
        switch (state_) {
            case TState::SingleQuote:
            case TState::DoubleQuote: {
                const char quote = state_ == TState::SingleQuote ? '\'' : '"';
                const char* run = p;
                while (p < end) {
                    const char b = *p++;
                    if (escaped_) {
                        // The flag outlives the block, so a backslash as its last byte still
                        // protects the first byte of the next. A doubled quote needs no case of
                        // its own: it closes the string and the next byte reopens it.
                        escaped_ = false;
                    } else if (b == '\\') {
                        escaped_ = true;
                    } else if (b == quote) {
                        state_ = TState::Code;
                        code(static_cast<unsigned char>(b));
                        break;
                    }
                }
                out_.append(run, static_cast<std::size_t>(p - run));
                break;
            }
            // Backslash has no special meaning here, so the next backquote closes the name and
            // memchr can look for it directly.
            case TState::BackQuote: {
                const char* close = static_cast<const char*>(
                    std::memchr(p, '`', static_cast<std::size_t>(end - p)));
                const char* stop = close ? close + 1 : end;
                out_.append(p, static_cast<std::size_t>(stop - p));
                p = stop;
                if (close) {
                    state_ = TState::Code;
                    code('`');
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
                    code('\n');
                }
                break;
            }
            case TState::BlockComment: {
                const char* run = p;
                while (p < end) {
                    const char b = *p++;
                    if (starSeen_ && b == '/') {
                        state_ = TState::Code;
                        code(' ');
                        code(' ');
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
                    code('!');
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
                    code('!');
                } else {
                    // The "M" was already written, and the current byte stays unread so that the
                    // block state can see a "*" in it.
                    state_ = TState::BlockComment;
                    starSeen_ = false;
                }
                break;
            case TState::Zero:
                // Only a lower-case x makes a literal. Otherwise the "0" is released and counts as
                // a word byte, so in "00x12" the second zero cannot start one.
                if (*p == 'x') {
                    state_ = TState::Hex;
                    pending_ += *p++;
                    digits_ = 0;
                } else {
                    out_ += pending_;
                    pending_.clear();
                    code('0');
                    state_ = TState::Code;
                }
                break;
            case TState::Hex: {
                while (p < end) {
                    const auto b = static_cast<unsigned char>(*p);
                    if (HexValue(b) < 0) break;
                    ++p;
                    ++digits_;
                    if (passingHex_) {
                        out_ += static_cast<char>(b);
                    } else if (diverting_) {
                        DivertDigit(static_cast<char>(b));
                    } else {
                        pending_ += static_cast<char>(b);
                        // digits_ leaves out the "0x". On reaching the threshold, the text held in
                        // pending_ moves to value_ and later digits go there directly.
                        if (digits_ >= threshold_) StartDiverting();
                    }
                }
                // Reaching the end of the block does not end the literal; it goes on with the next
                // block.
                if (p < end) EndHex(static_cast<unsigned char>(*p));
                break;
            }
            case TState::Code: {
                if (dashes_) {
                    // "--" and a blank or a control character start a comment.
                    dashes_ = false;
                    const auto b = static_cast<unsigned char>(*p);
                    // The test waits for the byte after the second dash, which may come in the
                    // next block. In "5--1" that byte is a digit, so the text stays code.
                    if (b <= ' ' && b != '\n') {
                        state_ = TState::LineComment;
                        break;
                    }
                }
                const char* run = p;
                while (p < end && !kCodeStops[static_cast<unsigned char>(*p)])
                    code(static_cast<unsigned char>(*p++));
                out_.append(run, static_cast<std::size_t>(p - run));
                if (p == end) break;
                const auto b = static_cast<unsigned char>(*p++);
                switch (b) {
                    case '\'':
                        state_ = TState::SingleQuote;
                        escaped_ = false;
                        break;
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
                        dashes_ = prev_ == '-';
                        break;
                    case '*':
                        if (prev_ == '/' && !slashUsed_) state_ = TState::CommentOpened;
                        break;
                    case '0':
                        // After a word byte, "." or "@" the zero belongs to a name or number, as
                        // in "a0x12".
                        if (!IsWordByte(prev_) && prev_ != '.' && prev_ != '@') {
                            state_ = TState::Zero;
                            pending_ = "0";
                            // The zero is held in pending_, so this skips the output and history
                            // update below; the Zero state does both if no x follows.
                            continue;
                        }
                        break;
                    default:
                        break;
                }
                // The "/" of "*/" (an executable comment's end) opens nothing.
                slashUsed_ = b == '/' && prev_ == '*';
                out_ += static_cast<char>(b);
                code(b);
                break;
            }
        }
    }
}

// Replays the held digits, without their "0x", through DivertDigit. That call can give up midway
// when the letters change case too often, and the remaining digits then go straight to the output.
void TLongHexFilter::StartDiverting() {
    diverting_ = true;
    value_ = TLongValues::TValue();
    letterSeen_ = false;
    half_ = -1;
    const std::string digits = pending_.substr(2);
    pending_.clear();
    pending_.shrink_to_fit();
    divertIndex_ = 0;
    for (const char c : digits) {
        if (passingHex_)
            out_ += c;
        else
            DivertDigit(c);
    }
}

// Packs two digits into a byte, high half first: "4" waits in half_, then "1" makes (4 << 4) | 1 =
// 0x41. Letter case is recorded apart from the bytes, so the exact spelling can be rebuilt.
void TLongHexFilter::DivertDigit(char c) {
    const auto b = static_cast<unsigned char>(c);
    const int v = HexValue(b);
    if (v >= 10) {
        const bool upper = b <= 'F';
        if (!letterSeen_) {
            letterSeen_ = true;
            // The first letter sets the case of the initial run, and digits 0-9 never start one.
            // For "00aB" the first run is lower case and a second, upper-case one starts at index
            // 3.
            value_.caseRuns.front().upper = upper;
        } else if (upper != value_.caseRuns.back().upper) {
            if (value_.caseRuns.size() >= kMaxCaseRuns) {
                // Written back as it was; the rest of the run passes as it comes.
                ++divertIndex_;
                GiveBack();
                out_ += c;
                passingHex_ = true;
                return;
            }
            value_.caseRuns.push_back({divertIndex_, upper});
        }
    }
    ++divertIndex_;
    if (half_ < 0) {
        half_ = v;
        return;
    }
    // Bytes go into pieces of 1 MiB, each reserved in full, so a huge literal never needs one
    // contiguous buffer or repeated copying as it grows.
    if (value_.pieces.empty() || value_.pieces.back().size() >= kPieceBytes) {
        value_.pieces.emplace_back();
        value_.pieces.back().reserve(kPieceBytes);
    }
    value_.pieces.back() += static_cast<char>((half_ << 4) | v);
    ++value_.size;
    half_ = -1;
}

// Turns a diversion back into text and resets it. The caller decides what follows: DivertDigit
// passes the remaining digits through, EndHex returns to code.
void TLongHexFilter::GiveBack() {
    // The pairs read so far, then a lone high half if one waits.
    QByteArray text = TLongValues::HexText(value_);
    if (half_ >= 0) {
        // If the waiting half is a letter, it is the latest letter recorded, so the last run has
        // its case; for 0-9 the case makes no difference.
        const bool upper = value_.caseRuns.back().upper;
        text += (upper ? "0123456789ABCDEF" : "0123456789abcdef")[half_];
    }
    out_.append(text.constData(), static_cast<std::size_t>(text.size()));
    value_ = TLongValues::TValue();
    diverting_ = false;
    half_ = -1;
}

// next is the byte after the digits, still unread, or -1 at the end of input.
void TLongHexFilter::EndHex(int next) {
    state_ = TState::Code;
    // A literal below the threshold is still whole in pending_ and is written unchanged. For one
    // being passed through pending_ is empty, and only the flag needs resetting.
    if (passingHex_ || !diverting_) {
        out_ += pending_;
        pending_.clear();
        passingHex_ = false;
        prev2_ = prev_;
        prev_ = 'x';  // a word byte: the run ended as a word or a number
        return;
    }
    if (next >= 0 && IsWordByte(static_cast<unsigned char>(next))) {
        // Letters or digits go on: a name, not a literal.
        GiveBack();
        prev_ = prev2_ = 'x';
        return;
    }
    if (half_ >= 0) {
        // An odd count of digits: the server reads a zero before the first,
        // so every half moves one place on.
        int carry = 0;
        // The carry runs across piece borders. For "ABC" the stored byte 0xAB becomes 0x0A with
        // carry 0xB, and the waiting 0xC then makes 0xBC, giving 0A BC.
        for (std::string& piece : value_.pieces) {
            for (char& c : piece) {
                const auto byte = static_cast<unsigned char>(c);
                c = static_cast<char>((carry << 4) | (byte >> 4));
                carry = byte & 0xF;
            }
        }
        if (value_.pieces.empty() || value_.pieces.back().size() >= kPieceBytes)
            value_.pieces.emplace_back();
        value_.pieces.back() += static_cast<char>((carry << 4) | half_);
        ++value_.size;
        // Marks the leading zero as added, so that "ABC" can be told from "0ABC", which has the
        // same bytes.
        value_.oddDigits = true;
        half_ = -1;
    }
    const QByteArray word = values_.Add(std::move(value_));
    value_ = TLongValues::TValue();
    diverting_ = false;
    // Adds up the net shrinkage, counting the "0x": 1000 digits replaced by a 10-byte word add
    // 992.
    removed_ += 2 + digits_ - word.size();
    out_.append(word.constData(), static_cast<std::size_t>(word.size()));
    // The inserted word counts as a word byte, so a zero directly after it would not start a
    // literal.
    prev_ = prev2_ = 'x';
}
