#pragma once

// A script stream read through a filter that keeps huge hexadecimal literals
// out of the statement text (see platform/db/LongValues.h): the script's
// bytes pass on unchanged, except that a literal 0x… of at least
// `threshold` digits outside strings and comments goes, as its bytes, to a
// long-value store, and a word of the store takes its place. A row of
// hundreds of megabytes so costs its bytes once on our side, not four times
// over as UTF-16 statement text and again as the bytes sent.
//
// The filter's reading of quotes and comments is the server's with
// backslash escapes on, as every script we write has it. Where a script
// differs (another SQL mode, a delimiter made of a quote), a word may land
// inside a string or a comment: the statement's own reader puts the literal
// back there (TLongValues::HexText gives it exactly, letter case included),
// so the filter never changes what a script does, only what it costs.
//
// A UTF-16 script (its byte-order mark first) passes unchanged.

#include <QIODevice>
#include <QtGlobal>
#include <string>

#include "platform/db/LongValues.h"

class TLongHexFilter : public QIODevice {
  public:
    // Digits a literal needs before its bytes leave the text: 16 Mi digits,
    // an 8 MiB value.
    static constexpr qint64 kThreshold = qint64{16} << 20;

    // Opens itself for reading; reads `source` from its current position.
    TLongHexFilter(QIODevice& source, TLongValues& values, qint64 threshold = kThreshold);
    ~TLongHexFilter() override;

    bool isSequential() const override { return true; }
    // The source's size: the filter gives fewer bytes when it has taken
    // literals out (readers stop at the end of the data, not at the size).
    qint64 size() const override;
    // Script bytes that words stand for so far, less the words' own length.
    qint64 Removed() const noexcept { return removed_; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

  private:
    enum class TState : unsigned char {
        Code,
        SingleQuote,
        DoubleQuote,
        BackQuote,
        LineComment,
        BlockComment,
        CommentOpened,   // after "/*": "!" or "M!" make it code
        CommentOpenedM,  // after "/*M"
        Zero,            // a "0" where a literal may start
        Hex,             // in "0x" and its digits
    };

    void Filter(const char* p, const char* end);
    // At the end of a hexadecimal run: `next` is the byte after it (-1 at the
    // end of the script).
    void EndHex(int next);
    void StartDiverting();
    // Takes one more digit into value_ (or gives the run back when its
    // letters change case too often).
    void DivertDigit(char c);
    // Writes the run's text again (it is no literal, or cannot be kept).
    void GiveBack();
    bool ReadSource();

    QIODevice& source_;
    TLongValues& values_;
    const qint64 threshold_;
    std::string out_;  // filtered bytes not yet read
    std::size_t outPos_ = 0;
    std::string in_;  // the last block read from the source
    bool started_ = false;
    bool passThrough_ = false;
    bool sourceEnded_ = false;
    TState state_ = TState::Code;
    bool escaped_ = false;       // the last byte in a string was a backslash
    unsigned char prev_ = '\n';  // the last byte outside strings and comments
    unsigned char prev2_ = '\n';
    bool starSeen_ = false;   // in a block comment, the last byte was "*"
    bool dashes_ = false;     // the last two bytes of code were "--"
    bool slashUsed_ = false;  // the last "/" of code ended an executable comment
    // The run being read: its text while it may still be short, or its value
    // once it is long enough to keep.
    std::string pending_;
    qint64 digits_ = 0;
    bool diverting_ = false;
    bool passingHex_ = false;  // the run was given back: its other digits pass
    TLongValues::TValue value_;
    qint64 divertIndex_ = 0;  // digits taken into value_
    bool letterSeen_ = false;
    int half_ = -1;  // a high half waiting for its low half
    qint64 removed_ = 0;
};
