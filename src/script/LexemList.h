#pragma once

#include <QString>
#include <QStringView>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

// A list of (key text, integer value) pairs. Once sorted it stays sorted:
// keys compare with the ASCII letters folded to upper case (a-z as A-Z) and
// every other character by its code unit, and Add inserts at the sorted place.
// Not thread-safe for writing; concurrent readers of an unchanged list are fine.
class TIntValueStringList {
  public:
    TIntValueStringList() = default;
    TIntValueStringList(const TIntValueStringList& other);
    TIntValueStringList& operator=(const TIntValueStringList& other);
    virtual ~TIntValueStringList() = default;

    // Appends the pair, or inserts it at its sorted place when the list is
    // sorted. Returns the index of the new item. Throws Exception
    // "String \"KEY\" is already in the list" when a sorted list holds the key.
    int Add(const QString& key, int value);
    // Inserts at `index` (0..Count()). Throws Exception on a sorted list, which
    // would lose its order.
    void Insert(int index, const QString& key, int value);
    // Removes the item at `index` (0..Count()-1).
    void Delete(int index);
    void Clear();
    // Sorts by key (stable) and keeps the list sorted from now on.
    void Sort();

    int Count() const { return static_cast<int>(items_.size()); }
    bool Sorted() const { return sorted_; }
    const QString& Strings(int index) const { return items_[index].first; }
    int GetValue(int index) const { return items_[index].second; }
    // Binary search of a sorted list; on a miss `index` is where the key would go.
    bool Find(QStringView key, int& index) const;
    // The first index whose value is `value`, or -1 (linear).
    int IndexOfValue(int value) const;

    // The ordering of keys: negative, zero or positive.
    static int CompareKeys(QStringView a, QStringView b);

  protected:
    // Called after every change of the items or their order.
    virtual void Changed() {}

    std::vector<std::pair<QString, int>> items_;
    bool sorted_ = false;
};

// A table of lexemes (symbols or keywords) for the lexer, with an index by key
// length that is built on the first lookup and dropped by any change. The
// process-wide tables are filled once and then only read, from any thread;
// the lazy index build is guarded by the table's own lock.
class TLexemList : public TIntValueStringList {
  public:
    TLexemList() = default;
    TLexemList(const TLexemList& other) : TIntValueStringList(other) {}
    TLexemList& operator=(const TLexemList& other);

    // The value of the key equal to `text` (ASCII letters of `text` folded to
    // upper case), or false when there is none. Keys are looked up only among
    // those of the same length.
    bool FindLexem(QStringView text, int& value) const;
    // The length of the longest key (builds the index when needed).
    int MaxLength() const;
    // Grows with every change, so that a reader may cache what it looked up.
    unsigned Version() const { return version_.load(std::memory_order_acquire); }

  protected:
    void Changed() override;

  private:
    struct Entry {
        const char16_t* key;  // upper-cased key, in folded_
        int value;
    };

    void EnsureIndex() const;
    void BuildIndex() const;

    // Entry L: the keys of length L in sorted order; entry 0 stays empty.
    mutable std::vector<std::vector<Entry>> FIndexes;
    mutable std::vector<std::u16string> folded_;
    // Values of one-character keys below 128, -1 when absent: the symbol path.
    mutable int single_[128];
    mutable int FMaxLength = 0;
    mutable std::atomic<bool> indexReady_{false};
    std::atomic<unsigned> version_{0};
    mutable std::mutex FLock;
};

// The process-wide tables, built on first use and shared read-only by every
// lexer.
const TLexemList& GenericSymbolLexems();
const TLexemList& GenericKeywordLexems();
const TLexemList& SQLSymbolLexems();
const TLexemList& SQLKeywordLexems();
const TLexemList& MySQLKeywordLexems();
