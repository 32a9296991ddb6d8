/*
 * Keeps long literals out of statement text by storing them under words and turning the words back
 * into values. Add files a value under the store's next number and returns a word made of the
 * store's key and that number. The lookups go the other way: WordLength checks the shape, PartsOf
 * splits the word, and the registry finds the store by key and hands its values to a callback.
 * Where both locks are held, the registry's is taken before the store's. Values are held by shared
 * pointers, so rewriting or unescaping a long one happens after both locks are released.
 */
#include "platform/db/LongValues.h"

#include <atomic>
#include <cstring>
#include <random>

namespace {

constexpr std::size_t kKeyDigits = 16;

bool IsLowerHex(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The key and the number of a word (whose length WordLength gave).
struct TWordParts {
    std::string key;
    qint64 number = 0;
};

// Relies on WordLength having accepted the whole word, so the fixed offsets are in range; the
// extra 1 skips the "_". A word ending in "_12" builds the number as 0, 1, 12.
TWordParts PartsOf(std::string_view word) {
    const std::size_t keyStart = TLongValues::kWordStart.size();
    TWordParts parts;
    parts.key = std::string(word.substr(keyStart, kKeyDigits));
    for (const char c : word.substr(keyStart + kKeyDigits + 1))
        parts.number = parts.number * 10 + (c - '0');
    return parts;
}

}  // namespace

// Every live store by its key; a word names its store by the key.
struct TLongValuesRegistry {
    static TLongValuesRegistry& Instance() {
        static TLongValuesRegistry registry;
        return registry;
    }
    std::mutex mutex;
    std::unordered_map<std::string, TLongValues*> stores;
    // Changed together with `stores` under the mutex; atomic so that MayHoldWords can read it
    // without locking.
    std::atomic<int> live{0};

    // Runs `f` on the value slot of `word` under the store's lock; false when
    // the word names no live store.
    template <typename F>
    bool WithSlot(std::string_view word, F f) {
        if (TLongValues::WordLength(word) != word.size()) return false;
        const TWordParts parts = PartsOf(word);
        // Held until `f` returns: a store's destructor needs this lock to unregister, so the store
        // found here cannot go away while `f` works on it.
        const std::lock_guard lock(mutex);
        const auto store = stores.find(parts.key);
        if (store == stores.end()) return false;
        const std::lock_guard storeLock(store->second->mutex_);
        f(store->second->values_, parts.number);
        return true;
    }
};

// Two 32-bit draws make a 64-bit key, written highest four bits first with leading zeros kept. The
// 16 steps from shift 60 to 0 must match kKeyDigits, and the digits must stay lower case, or
// WordLength would not recognise the store's words.
TLongValues::TLongValues() {
    std::random_device random;
    const std::uint64_t key = (std::uint64_t{random()} << 32) ^ random();
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) key_ += kDigits[(key >> shift) & 0xF];
}

// A store that never held a value was never registered. Once the key is erased its words find
// nothing, while values already taken live on through their shared pointers.
TLongValues::~TLongValues() {
    if (!registered_) return;
    TLongValuesRegistry& registry = TLongValuesRegistry::Instance();
    const std::lock_guard lock(registry.mutex);
    registry.stores.erase(key_);
    --registry.live;
}

QByteArray TLongValues::Add(TValue value) {
    if (!registered_) {
        // Known to the sessions from its first value on: until a script holds
        // a long literal, no statement is searched for words.
        TLongValuesRegistry& registry = TLongValuesRegistry::Instance();
        // Released at the end of this block, before the store's own mutex is taken; holding them
        // in the opposite order to WithSlot could deadlock.
        const std::lock_guard lock(registry.mutex);
        registry.stores[key_] = this;
        ++registry.live;
        registered_ = true;
    }
    const std::lock_guard lock(mutex_);
    // Numbers are not reused, so the word of a taken value can never come to name a later one.
    const qint64 number = next_++;
    values_[number] = std::make_shared<TValue>(std::move(value));
    return QByteArray(kWordStart.data(), static_cast<qsizetype>(kWordStart.size())) +
           QByteArray::fromStdString(key_) + '_' + QByteArray::number(number);
}

bool TLongValues::MayHoldWords(std::string_view text) noexcept {
    if (TLongValuesRegistry::Instance().live.load(std::memory_order_relaxed) == 0) return false;
    return text.find(kWordStart) != std::string_view::npos;
}

bool TLongValues::MayHoldWords(const QString& text) {
    if (TLongValuesRegistry::Instance().live.load(std::memory_order_relaxed) == 0) return false;
    return text.contains(QLatin1StringView(kWordStart.data(), kWordStart.size()));
}

// Moves the pointer, not the bytes, and erases the slot under the locks: when two threads take the
// same word, one gets the value and the other nullptr.
std::shared_ptr<TLongValues::TValue> TLongValues::Take(std::string_view word) {
    std::shared_ptr<TValue> taken;
    TLongValuesRegistry::Instance().WithSlot(word, [&](auto& values, qint64 number) {
        const auto slot = values.find(number);
        if (slot == values.end()) return;
        taken = std::move(slot->second);
        values.erase(slot);
    });
    return taken;
}

// If the store has gone in the meantime the callback does not run, and the value is freed with the
// last pointer to it.
void TLongValues::PutBack(std::string_view word, std::shared_ptr<TValue> value) {
    TLongValuesRegistry::Instance().WithSlot(
        word, [&](auto& values, qint64 number) { values[number] = std::move(value); });
}

namespace {

// Copies the pointer and leaves the slot filled, so the caller can go on reading even if another
// thread takes the value meanwhile.
std::shared_ptr<TLongValues::TValue> Peek(std::string_view word) {
    std::shared_ptr<TLongValues::TValue> value;
    TLongValuesRegistry::Instance().WithSlot(word, [&](auto& values, qint64 number) {
        const auto slot = values.find(number);
        if (slot != values.end()) value = slot->second;
    });
    return value;
}

}  // namespace

std::optional<QByteArray> TLongValues::LiteralText(std::string_view word) {
    const std::shared_ptr<TValue> value = Peek(word);
    if (!value) return std::nullopt;
    return LiteralText(*value);
}

std::optional<std::pair<TLongValues::TValue::TKind, qint64>> TLongValues::Describe(
    std::string_view word) {
    const std::shared_ptr<TValue> value = Peek(word);
    if (!value) return std::nullopt;
    return std::make_pair(value->kind, value->size);
}

void TLongValues::ForEachValuePiece(const TValue& value,
                                    const std::function<void(std::string_view)>& send) {
    if (value.kind == TValue::TKind::Hex) {
        for (const std::string& piece : value.pieces) send(piece);
        return;
    }
    // The server's reading of a string literal: a backslash takes the next
    // byte (a backslash before "%" or "_" stays, for LIKE), a doubled quote is one.
    std::string out;
    // Both flags outlive a piece because a pair may be split between two: a backslash ending one
    // piece and an "n" starting the next still give one newline.
    bool escaped = false;
    bool quote = false;
    for (const std::string& piece : value.pieces) {
        out.clear();
        out.reserve(piece.size());
        for (const char c : piece) {
            if (escaped) {
                escaped = false;
                switch (c) {
                    case '0':
                        out += '\0';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'Z':
                        out += '\x1A';
                        break;
                    case '%':
                    case '_':
                        out += '\\';
                        out += c;
                        break;
                    default:
                        out += c;
                        break;
                }
            } else if (quote) {
                quote = false;  // the second of a doubled quote
            } else if (c == '\\') {
                escaped = true;
            } else {
                // The first quote is written and the next byte skipped unseen, so "it''s" gives
                // "it's". This needs unescaped quotes to come in pairs; one after a backslash is
                // handled above and does not set the flag.
                if (c == '\'') quote = true;
                out += c;
            }
        }
        // A piece can come out empty, for example one holding just a backslash.
        if (!out.empty()) send(out);
    }
}

QByteArray TLongValues::LiteralText(const TValue& value) {
    if (value.kind == TValue::TKind::Text) {
        QByteArray text;
        text.reserve(static_cast<qsizetype>(value.size + 2));
        text.append('\'');
        for (const std::string& piece : value.pieces)
            text.append(piece.data(), static_cast<qsizetype>(piece.size()));
        text.append('\'');
        return text;
    }
    static constexpr char kUpper[] = "0123456789ABCDEF";
    static constexpr char kLower[] = "0123456789abcdef";
    QByteArray text;
    text.reserve(static_cast<qsizetype>(value.size * 2 + 3));
    if (value.quotedPrefix != 0) {
        text.append(value.quotedPrefix);
        text.append('\'');
    } else {
        text.append("0x");
    }
    qint64 digit = 0;  // index of the next digit as the script wrote it
    std::size_t run = 0;
    // Writes one half-byte in the script's letter case. The runs must be in ascending order,
    // starting at digit 0: for 0xABcd they are {0, upper} and {2, lower}, so digit 2 moves on to
    // the second run.
    const auto put = [&](int half) {
        while (run + 1 < value.caseRuns.size() && value.caseRuns[run + 1].first <= digit) ++run;
        text.append((value.caseRuns[run].upper ? kUpper : kLower)[half]);
        ++digit;
    };
    bool first = true;
    for (const std::string& piece : value.pieces) {
        for (const char c : piece) {
            const auto byte = static_cast<unsigned char>(c);
            // 0xABC is held as the bytes 0A BC; skipping the first high half gives back "ABC" and
            // keeps `digit` in step with the case runs.
            if (!(first && value.oddDigits)) put(byte >> 4);
            put(byte & 0xF);
            first = false;
        }
    }
    if (value.quotedPrefix != 0) text.append('\'');
    return text;
}

std::size_t TLongValues::WordLength(std::string_view text) noexcept {
    if (text.substr(0, kWordStart.size()) != kWordStart) return 0;
    std::size_t i = kWordStart.size();
    // The 2 stands for the "_" and at least one digit, which keeps the indexing below within the
    // text.
    if (text.size() < i + kKeyDigits + 2) return 0;
    for (std::size_t end = i + kKeyDigits; i < end; ++i)
        if (!IsLowerHex(text[i])) return 0;
    if (text[i++] != '_') return 0;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > digits ? i : 0;
}
