#pragma once

// Values too long to travel inside a statement's text.
//
// A restore reads a script whose rows may hold one value of hundreds of
// megabytes as a literal: held as statement text it would cost the literal
// twice over (UTF-16), and again as the statement's bytes. Instead the
// script's reader keeps the literal here, a piece at a time, and puts a word
// in its place that no script can hold by chance (it carries a random key of
// the store). When a session runs a statement holding such words, it
// prepares the statement with a parameter in each word's place and sends the
// values as long data, piece by piece; the server receives what the literal
// would have given:
//  - a hexadecimal literal (0x… or X'…') is kept as its bytes and sent as
//    a binary string, as the server reads the literal;
//  - a string literal ('…' without an introducer) is kept as the text
//    between its quotes, escapes and all, and sent unescaped as a string of
//    the session's character set, as the server reads the literal with
//    backslash escapes on.
//
// A store is used from several threads: the reader adds, the sessions of a
// parallel restore take.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TLongValues {
  public:
    // One value: its bytes in pieces, and what is needed to write its
    // literal again exactly as the script had it (see LiteralText).
    struct TValue {
        enum class TKind : unsigned char { Hex, Text };
        TKind kind = TKind::Hex;
        // Hex: the value's bytes; Text: the literal's text between its quotes.
        std::vector<std::string> pieces;
        qint64 size = 0;
        // Hex only: the literal had an odd number of digits: its first
        // byte's high half is the implied zero the server adds.
        bool oddDigits = false;
        // Hex only: the literal was written X'…' (or x'…', the letter kept
        // here) rather than 0x…; 0 for 0x….
        char quotedPrefix = 0;
        // Hex only: the case of the letter digits: from digit `first` on,
        // upper case when `upper` (the first run starts at 0).
        struct TCaseRun {
            qint64 first;
            bool upper;
        };
        std::vector<TCaseRun> caseRuns{{0, true}};
    };

    TLongValues();
    ~TLongValues();
    TLongValues(const TLongValues&) = delete;
    TLongValues& operator=(const TLongValues&) = delete;

    // Keeps `value` and returns the word that stands for it.
    QByteArray Add(TValue value);

    // The beginning every word of every store shares.
    static constexpr std::string_view kWordStart = "arkavo_long_value_";
    // Whether `text` may hold a word of a live store that holds values (a
    // fast test for every statement a session runs).
    static bool MayHoldWords(std::string_view text) noexcept;
    static bool MayHoldWords(const QString& text);

    // The value a word stands for, taken out of its store (so that it is
    // freed once the statement has run); nullptr when `word` is no word of a
    // live store or its value was taken.
    static std::shared_ptr<TValue> Take(std::string_view word);
    // Puts a taken value back (the statement failed and may be run again).
    static void PutBack(std::string_view word, std::shared_ptr<TValue> value);
    // The value's literal exactly as the script wrote it, for a word found
    // where it does not stand for a value (inside a string or a comment, as
    // the server reads the statement), or a statement that cannot take
    // parameters. Does not take the value.
    static std::optional<QByteArray> LiteralText(std::string_view word);
    static QByteArray LiteralText(const TValue& value);
    // The kind and size (bytes held) of a word's value, if it has one.
    static std::optional<std::pair<TValue::TKind, qint64>> Describe(std::string_view word);
    // Calls `send` with the bytes the server reads from the literal, in
    // pieces: a Text value unescaped as the server reads a string literal
    // with backslash escapes on.
    static void ForEachValuePiece(const TValue& value,
                                  const std::function<void(std::string_view)>& send);

    // A byte that continues an unquoted name or number as the server reads
    // them (a word stands for a value only between two bytes that are not).
    static bool IsWordByte(unsigned char b) noexcept {
        return b >= 0x80 || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
               (b >= '0' && b <= '9') || b == '_' || b == '$';
    }

    // The length of the word at the start of `text` (kWordStart, 16 hex
    // digits of the key, "_", a decimal number), 0 when none is there.
    static std::size_t WordLength(std::string_view text) noexcept;

  private:
    friend struct TLongValuesRegistry;
    std::string key_;
    bool registered_ = false;  // only the reader that adds touches it
    std::mutex mutex_;
    qint64 next_ = 0;
    std::unordered_map<qint64, std::shared_ptr<TValue>> values_;
};
