/*
 * Checks that long literals are taken out of a script while it is being read, with a word left in
 * the place of each and its value kept in a TLongValues store. Filtered pulls a script through the
 * filter; from a word the tests then go back to the literal's text with LiteralText or to its
 * bytes with Take. These lookups are static and are given nothing but the word, yet a word is good
 * only while its store lives, so each test owns the store and lends it to Filtered.
 */
#include "script/LongLiteralFilter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <random>
#include <string>
#include <vector>

namespace {

// Reads `script` through a filter with a low threshold (8 digits), in reads
// of random sizes so that every state meets a block boundary somewhere.
QByteArray Filtered(const QByteArray& script, TLongValues& values, unsigned seed = 1) {
    // QBuffer wants a pointer to an array it could write to, so the const script is copied; the
    // copy has to outlive the buffer.
    QByteArray source = script;
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    TLongLiteralFilter filter(buffer, values, 8);
    std::mt19937 random(seed);
    QByteArray out;
    for (;;) {
        char chunk[64];
        // The sizes run from 1 to 64. The same seed gives the same cuts, so a failure can be
        // repeated.
        const qint64 n = filter.read(chunk, 1 + static_cast<qint64>(random() % sizeof chunk));
        // Both the end, 0, and an error, -1, leave the loop; after an error the text is short and
        // the caller's comparison fails.
        if (n <= 0) break;
        out.append(chunk, n);
    }
    // Removed is a net count: the bytes of the literals less those of the words put in for them,
    // so 0 when nothing was taken out.
    EXPECT_EQ(filter.Removed(), script.size() - out.size());
    return out;
}

// The filtered text with every word replaced by the literal it stands for.
QByteArray WithLiteralsBack(QByteArray text) {
    const QByteArray start(TLongValues::kWordStart.data(),
                           static_cast<qsizetype>(TLongValues::kWordStart.size()));
    // The search goes on one byte after the start of the text just put back, and in the changed
    // array, because a literal and its word differ in length.
    for (qsizetype at = text.indexOf(start); at >= 0; at = text.indexOf(start, at + 1)) {
        const std::string rest = text.mid(at).toStdString();
        const std::size_t length = TLongValues::WordLength(rest);
        const std::optional<QByteArray> hex = TLongValues::LiteralText(rest.substr(0, length));
        // A word that cannot be resolved ends the work at once; the text goes back half restored,
        // so the caller's comparison fails as well.
        if (!hex) {
            ADD_FAILURE() << "a word without its value: " << rest.substr(0, length);
            return text;
        }
        // Despite its name, `hex` is the literal as it was written: a string comes back with its
        // quotes and escapes.
        text.replace(at, static_cast<qsizetype>(length), *hex);
    }
    return text;
}

int Words(const QByteArray& text) {
    // Without a size the pattern is read up to a NUL, so kWordStart needs one behind its last
    // character.
    return static_cast<int>(text.count(TLongValues::kWordStart.data()));
}

}  // namespace

TEST(LongLiteralFilter, KeepsLongLiteralsOnlyWhereTheServerReadsOneAndChangesNothingElse) {
    struct Case {
        const char* what;
        QByteArray script;
        int words;  // literals taken out (threshold: 8 bytes)
    };
    // The count in each row depends on the value. `0x0123456` has 7 digits and stays; 'abcd''efgh'
    // is one literal of 9 bytes, as the doubled quote stands for one; X'0123456789ABCDE' has 15
    // digits, which makes no whole bytes, and stays as it is.
    const std::vector<Case> cases = {
        {"short literals pass", "INSERT INTO t VALUES (1,0x0123456,'short'),(2,0xAB,'');", 0},
        {"a long hexadecimal literal in a row",
         "INSERT INTO t VALUES (1,0x0123456789ABCDEF00),(2,'x');", 1},
        {"two in one statement, odd and lower case",
         "INSERT INTO t VALUES (0x123456789abcdef,0xFEDCBA9876543210);", 2},
        {"at the very end", "SELECT 0x0123456789ABCDEF", 1},
        {"on several lines", "SELECT 0x0123456789ABCDEF;\r\nSELECT 1;\nSELECT '0123456789';\n", 2},
        {"a string across lines", "SELECT 1;\nSELECT 'abc\n0x0123456789ABCDEF\n';\nSELECT 2;", 1},
        {"a long string with escapes and doubled quotes",
         "SELECT 'it\\'s a ''long'' one\\\\', 'x';", 1},
        {"a string split by a doubled quote", "SELECT 'abcd''efgh';", 1},
        {"a string that ends the script", "SELECT 'abcdefghijkl'", 1},
        {"an unterminated string", "SELECT 'abcdefghijklmnop", 0},
        {"digits in a string are the string's", "SELECT 'a 0x0123456789ABCDEF';", 1},
        {"double quotes and backquotes stay",
         "SELECT \"0x0123456789ABCDEF\", `'0x0123456789ABCDEF'` FROM `a``b`;", 0},
        {"strings after an introducer stay",
         "SELECT _binary'0123456789', _utf8mb4 '0123456789', N'0123456789', B'0101010101';", 0},
        {"hexadecimal strings, either letter",
         "INSERT INTO t VALUES (X'0123456789ABCDEF'),(x'0123456789abcdef');", 2},
        {"a short hexadecimal string passes", "SELECT X'0123', x'';", 0},
        {"a hexadecimal string that ends the script", "SELECT X'0123456789ABCDEF'", 1},
        {"no literal: an odd count of digits", "SELECT X'0123456789ABCDE';", 0},
        {"no literal: a byte that is no digit, then a string",
         "SELECT X'0123456789ABCDEFG', 0x0123456789ABCDEF;", 1},
        {"no literal: cut off by the end", "SELECT X'0123456789ABCDEF", 0},
        {"no literal: X ends a name or follows a dot or a blank",
         "SELECT maX'0123456789ABCDEF', t.X'0123456789ABCDEF', X '0123456789';", 0},
        {"in comments",
         "# 0x0123456789ABCDEF '0123456789'\n-- 0x0123456789ABCDEF\n"
         "/* '0123456789' 0x0123456789ABCDEF */ SELECT 1;",
         0},
        {"two dashes without a blank are no comment", "SELECT 1--0x0123456789ABCDEF;", 1},
        {"an executable comment is code", "/*!40101 SELECT 0x0123456789ABCDEF, '0123456789' */;",
         2},
        {"after an executable comment's end", "/*!1 SELECT 1 */ 0x0123456789ABCDEF;", 1},
        {"names that hold the digits",
         "SELECT a0x0123456789ABCDEF, t.0x0123456789ABCDEF, @0x0123456789ABCDEF;", 0},
        {"a name that starts like a literal", "SELECT 0x0123456789ABCDEFg;", 0},
        {"upper-case X is no literal", "SELECT 0X0123456789ABCDEF;", 0},
        {"letters changing case often", "SELECT 0x" + QByteArray("aA").repeated(100) + ";", 0},
        {"letters changing case a few times", "SELECT 0xaaaaAAAAaaaaBBBBcc;", 1},
        {"8-bit bytes pass", "SELECT '\xC3\xA7', 0x0123456789ABCDEF, '\xFF\x27\x27\xFE\\\x27';", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each seed cuts the same script into other blocks, and the outcome has to be the same.
        for (const unsigned seed : {1u, 2u, 3u}) {
            TLongValues values;
            const QByteArray out = Filtered(c.script, values, seed);
            // This count is needed beside the comparison below, which a filter that took out
            // nothing would pass too.
            EXPECT_EQ(Words(out), c.words);
            // The words give back exactly the text they stand for.
            EXPECT_EQ(WithLiteralsBack(out), c.script);
        }
    }
}

TEST(LongLiteralFilter, AWordsValueIsWhatTheServerReadsFromTheLiteral) {
    struct Case {
        const char* literal;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"0x0123456789ABCDEF", QByteArray::fromHex("0123456789ABCDEF")},
        // An odd count of digits: the server puts a zero before the first.
        {"0x123456789abcdef", QByteArray::fromHex("0123456789ABCDEF")},
        {"X'0123456789ABCDEF'", QByteArray::fromHex("0123456789ABCDEF")},
        {"x'0123456789abcdef'", QByteArray::fromHex("0123456789ABCDEF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        TLongValues values;
        const QByteArray out = Filtered(QByteArray("SELECT ") + c.literal + ";", values);
        ASSERT_EQ(Words(out), 1);
        // `SELECT ` takes 7 bytes and the semicolon 1, so the word is the output less those 8.
        const std::string word = out.mid(7, out.size() - 8).toStdString();
        const std::shared_ptr<TLongValues::TValue> value = TLongValues::Take(word);
        ASSERT_TRUE(value);
        QByteArray bytes;
        // A value can lie in several pieces, so they are joined before the comparison.
        TLongValues::ForEachValuePiece(*value, [&bytes](std::string_view piece) {
            bytes += QByteArray(piece.data(), static_cast<qsizetype>(piece.size()));
        });
        EXPECT_EQ(bytes.toHex(), c.bytes.toHex());
        EXPECT_EQ(value->size, c.bytes.size());
        // Taken once: a second statement cannot use it again.
        EXPECT_FALSE(TLongValues::Take(word));
    }
}

TEST(LongLiteralFilter, AStringsValueIsSentAsTheServerReadsTheLiteral) {
    TLongValues values;
    // The escapes reach the filter as a backslash and a letter. Known ones become one byte, `\%`
    // and `\_` keep their backslash, and the unknown `\q` loses it.
    const QByteArray out =
        Filtered("SELECT 'a\\0b\\bc\\nd\\re\\tf\\Zg\\\\h\\%i\\_j\\qk''l\xFF';", values);
    ASSERT_EQ(Words(out), 1);
    const std::string word = out.mid(7, out.size() - 8).toStdString();
    const std::shared_ptr<TLongValues::TValue> value = TLongValues::Take(word);
    ASSERT_TRUE(value);
    QByteArray sent;
    TLongValues::ForEachValuePiece(*value, [&sent](std::string_view piece) {
        sent += QByteArray(piece.data(), static_cast<qsizetype>(piece.size()));
    });
    // The length 26 is given because the second byte is a NUL, at which a plain C string would
    // end.
    EXPECT_EQ(sent, QByteArray("a\0b\bc\nd\re\tf\x1Ag\\h\\%i\\_jqk'l\xFF", 26));
}

TEST(LongLiteralFilter, AUtf16ScriptPassesUnchanged) {
    QByteArray script("\xFF\xFE", 2);
    // Little-endian UTF-16, to match the mark FF FE: each ASCII character is followed by a zero
    // byte.
    for (const char c : QByteArray("SELECT 0x0123456789ABCDEF;")) script += QByteArray(1, c) + '\0';
    TLongValues values;
    EXPECT_EQ(Filtered(script, values), script);
}

TEST(LongValues, AWordOfAStoreThatIsGoneStandsForNothing) {
    std::string word;
    {
        TLongValues values;
        TLongValues::TValue value;
        value.pieces = {"ab"};
        // The size is set by hand and has to agree with the pieces.
        value.size = 2;
        // The word is copied into a string outside the block, so it outlives the store it came
        // from.
        word = values.Add(std::move(value)).toStdString();
        EXPECT_EQ(TLongValues::WordLength(word), word.size());
        // A value added directly has no source text and is written in hexadecimal: a is 61 and b
        // is 62.
        EXPECT_EQ(TLongValues::LiteralText(word).value_or(QByteArray()), QByteArray("0x6162"));
    }
    // The word itself has not changed; the end of its store alone makes it ordinary text.
    EXPECT_FALSE(TLongValues::MayHoldWords(word));
    EXPECT_FALSE(TLongValues::Take(word));
}
