#pragma once

// A script stream read through a filter that keeps huge literals out of the
// statement text (see platform/db/LongValues.h): the script's bytes pass on
// unchanged, except that a hexadecimal literal (0x… or X'…') or a string
// literal ('…', without an introducer) of at least `threshold` bytes outside
// comments goes to a long-value store, and a word of the store takes its
// place. A row of hundreds of megabytes so costs about its size once on our
// side, not several times over as UTF-16 statement text and again as the
// bytes sent.
//
// Only a line that reaches the threshold is read for literals, from its start
// as code, as our scripts write every row on a line of its own; every other
// line passes as it is, at the cost of a copy. The filter's reading of quotes
// and comments is the server's with backslash escapes on, as every script we
// write has it. Where a script
// differs (another SQL mode, a delimiter made of a quote), a word may land
// inside a string or a comment, or stand for a string read under other
// escapes: the statement's own reader then puts the literal back
// (TLongValues::LiteralText gives it exactly), and a statement the server
// cannot prepare with a parameter in the literal's place runs with the
// literal put back; so the filter never changes what a script does, only
// what it costs.
//
// A UTF-16 script (its byte-order mark first) passes unchanged.

#include <QIODevice>
#include <QtGlobal>
#include <functional>
#include <string>
#include <utility>

#include "platform/db/LongValues.h"

class TLongLiteralFilter : public QIODevice {
  public:
    // Bytes a literal needs before it leaves the text: 16 MiB.
    static constexpr qint64 kThreshold = qint64{16} << 20;

    // Opens itself for reading; reads `source` from its current position.
    TLongLiteralFilter(QIODevice& source, TLongValues& values, qint64 threshold = kThreshold);
    ~TLongLiteralFilter() override;

    bool isSequential() const override { return true; }
    // The source's size: the filter gives fewer bytes when it has taken
    // literals out (readers stop at the end of the data, not at the size).
    qint64 size() const override;
    // Script bytes that words stand for so far, less the words' own length.
    qint64 Removed() const noexcept { return removed_; }
    // The most a kept literal may hold (0: no limit), asked as the literal
    // grows: one longer than the server takes goes back into the text, where
    // the statement's reader stops it at that size, without reading on.
    void SetValueLimit(std::function<qint64()> limit) { valueLimit_ = std::move(limit); }

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

  private:
    enum class TState : unsigned char {
        Code,
        SingleQuote,
        QuoteClosed,  // after a string's closing quote: a second one continues it
        DoubleQuote,
        BackQuote,
        LineComment,
        BlockComment,
        CommentOpened,   // after "/*": "!" or "M!" make it code
        CommentOpenedM,  // after "/*M"
        Zero,            // a "0" where a literal may start
        Hex,             // in "0x" and its digits
        XLetter,         // an "X" or "x" where a literal may start
        QuotedHex,       // in "X'" and its digits
    };

    bool ReadSource();
    void Filter(const char* p, const char* end);
    // Reads a long line's bytes for literals; returns where it stopped (the
    // end, or after a line break in code, when lexing_ goes off).
    const char* Lex(const char* p, const char* end);
    // Whether a word stands right before a quote about to open, or an
    // introducer (_binary, N …) with blanks between.
    bool AfterWordOrIntroducer() const;

    // From p to the closing `quote` (true; p just after it) or the end
    // (false), a backslash escaping the next byte.
    bool ScanQuoted(const char*& p, const char* end, char quote);

    // Strings: held back from the reader from their opening quote until they
    // end or grow long enough to keep.
    void OpenString();
    void StringBytes(const char* p, std::size_t n);
    void EndString();
    void StartKeepingString();

    // Hexadecimal runs: takes the digits from p on (passed, kept or held
    // while the run may still be short) and returns where they stop.
    const char* HexDigits(const char* p, const char* end);
    // At the end of a run, `next` is the byte after it (-1 at the end of
    // the script).
    void EndHex(int next);
    // The same for X'…', whose closing quote `next` is when the literal is
    // one; true when `next` was taken.
    bool EndQuotedHex(int next);
    void StartKeepingHex();
    // Takes one more digit into value_ (or gives the run back when its
    // letters change case too often).
    void KeepDigit(char c);
    // Writes the run's text again (it is no literal, or cannot be kept).
    void GiveBackHex();
    // GiveBackHex, then digit `c` (unless 0) and the rest of the run pass.
    void PassRestOfHex(char c);

    void AppendToValue(const char* p, std::size_t n);
    // Writes a kept string's text so far back; the rest of it passes.
    void GiveBackString();
    void EmitWord();

    QIODevice& source_;
    TLongValues& values_;
    const qint64 threshold_;
    std::string out_;  // filtered bytes not yet read
    std::size_t outPos_ = 0;
    static constexpr std::size_t kNoHold = std::string::npos;
    std::size_t holdFrom_ = kNoHold;  // out_ from here waits for an open string
    std::string in_;                  // the last block read from the source
    bool started_ = false;
    bool passThrough_ = false;
    bool sourceEnded_ = false;
    bool lexing_ = false;  // in a long line: its bytes are read for literals
    TState state_ = TState::Code;
    bool escaped_ = false;       // the last byte in a string was a backslash
    unsigned char prev_ = '\n';  // the last byte of code
    // The last bytes the reader took (more than an introducer's length).
    static constexpr std::size_t kTail = 32;
    std::string tail_;
    bool starSeen_ = false;   // in a block comment, the last byte was "*"
    bool dashes_ = false;     // the last two bytes of code were "--"
    bool slashUsed_ = false;  // the last "/" of code ended an executable comment
    // A string being held: may it be kept (no introducer before it), and is
    // it being kept.
    bool stringMayKeep_ = false;
    bool keepingString_ = false;
    // A hexadecimal run: its text while it may still be short, or its value
    // once it is long enough to keep.
    std::string pending_;
    qint64 digits_ = 0;
    bool keepingHex_ = false;
    bool passingHex_ = false;  // the run was given back: its other digits pass
    qint64 keptDigits_ = 0;
    bool letterSeen_ = false;
    int half_ = -1;  // a high half waiting for its low half
    TLongValues::TValue value_;
    qint64 literalLength_ = 0;  // bytes of the script the kept literal spans
    qint64 removed_ = 0;
    std::function<qint64()> valueLimit_;
    // Whether value_ has grown past the limit.
    bool OverLimit() const {
        if (!valueLimit_) return false;
        const qint64 limit = valueLimit_();
        return limit > 0 && value_.size > limit;
    }
};
