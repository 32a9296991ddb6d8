/*
 * Maps key texts to integer values for a lexer and builds the shared tables of symbols and
 * keywords. The items sit in one ordered array of pairs; a lexeme table adds a lookup index
 * grouped by key length, made from folded copies of the keys. Altering the items ends in the
 * virtual Changed, which drops that index, and the next FindLexem or MaxLength rebuilds it under
 * the lock. The shared tables are filled once inside function-local statics and handed out as
 * const references.
 */
#include "script/LexemList.h"

#include <algorithm>

#include "platform/rtl/Ascii.h"
#include "platform/rtl/Exception.h"

// ---------------------------------------------------------------------------
// TIntValueStringList

TIntValueStringList::TIntValueStringList(const TIntValueStringList& other)
    : items_(other.items_), sorted_(other.sorted_) {}

// Self-assignment skips Changed, so a derived index and version survive it. Otherwise the sorted
// flag travels with the items, because Find and Add rely on it.
TIntValueStringList& TIntValueStringList::operator=(const TIntValueStringList& other) {
    if (this != &other) {
        items_ = other.items_;
        sorted_ = other.sorted_;
        Changed();
    }
    return *this;
}

// Compares folded code units up to the shorter length, then lets the shorter key go first: "ab"
// against "ABC" finds no difference in two units and gives -1, while "ab" against "AB" gives 0.
int TIntValueStringList::CompareKeys(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = rtl::AsciiUpper(a[i].unicode());
        const char16_t y = rtl::AsciiUpper(b[i].unicode());
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The list must be sorted, which is not checked here. If Sort left equal keys in place, the search
// may stop at any one of them.
bool TIntValueStringList::Find(QStringView key, int& index) const {
    int lo = 0;
    int hi = Count() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int cmp = CompareKeys(items_[mid].first, key);
        if (cmp < 0) {
            lo = mid + 1;
        } else if (cmp > 0) {
            hi = mid - 1;
        } else {
            index = mid;
            return true;
        }
    }
    // Here lo is the first item greater than the key. With AND and OR in the list, NOT moves lo to
    // 1 past AND, then hi to 0 below OR, so index becomes 1.
    index = lo;
    return false;
}

// The duplicate test runs before anything is inserted, so a throw leaves the list as it was. An
// unsorted list takes duplicates without complaint.
int TIntValueStringList::Add(const QString& key, int value) {
    int index = Count();
    if (sorted_) {
        if (Find(key, index)) {
            throw Exception(QStringLiteral("String \"%1\" is already in the list").arg(key));
        }
    }
    items_.insert(items_.begin() + index, {key, value});
    Changed();
    return index;
}

void TIntValueStringList::Insert(int index, const QString& key, int value) {
    if (sorted_) throw Exception(QStringLiteral("Operation not allowed on sorted list"));
    if (index < 0 || index > Count()) {
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    }
    items_.insert(items_.begin() + index, {key, value});
    Changed();
}

void TIntValueStringList::Delete(int index) {
    if (index < 0 || index >= Count()) {
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    }
    items_.erase(items_.begin() + index);
    Changed();
}

void TIntValueStringList::Clear() {
    items_.clear();
    Changed();
}

// Equal keys added before sorting are not removed; they stay side by side in their old order. Only
// a later Add rejects a repeated key.
void TIntValueStringList::Sort() {
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
        return CompareKeys(a.first, b.first) < 0;
    });
    sorted_ = true;
    Changed();
}

int TIntValueStringList::IndexOfValue(int value) const {
    for (int i = 0; i < Count(); ++i) {
        if (items_[i].second == value) return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// TLexemList

TLexemList& TLexemList::operator=(const TLexemList& other) {
    // The base copies the items and flag, then calls Changed, which dispatches to this class and
    // drops the old index. The other table's index is not taken over, since its entries point into
    // that table's own folded_.
    TIntValueStringList::operator=(other);
    return *this;
}

// Runs under the same lock as the index build, so the two cannot interleave. It does not protect
// readers already searching the index, so a table must not change while others look things up.
void TLexemList::Changed() {
    std::lock_guard<std::mutex> guard(FLock);
    indexReady_.store(false, std::memory_order_release);
    version_.fetch_add(1, std::memory_order_acq_rel);
    // Entries in FIndexes point into folded_, so the two have to be dropped together.
    FIndexes.clear();
    folded_.clear();
    FMaxLength = 0;
}

// The acquire load pairs with the release store below: a thread that sees true also sees the
// finished index and can go on without the lock.
void TLexemList::EnsureIndex() const {
    if (indexReady_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(FLock);
    // Checked again because another thread may have built the index while this one waited for the
    // lock; the lock already gives the ordering, so a relaxed load is enough.
    if (!indexReady_.load(std::memory_order_relaxed)) {
        BuildIndex();
        indexReady_.store(true, std::memory_order_release);
    }
}

// The caller must hold FLock, which is not recursive and so is not taken again here.
void TLexemList::BuildIndex() const {
    // Item order is kept inside each bucket, so a sorted list gives sorted
    // buckets; the folded copies let a lookup compare plain code units.
    folded_.clear();
    folded_.reserve(items_.size());
    FMaxLength = 0;
    for (const auto& item : items_) {
        std::u16string folded(item.first.size(), u'\0');
        for (qsizetype i = 0; i < item.first.size(); ++i) {
            folded[i] = rtl::AsciiUpper(item.first[i].unicode());
        }
        FMaxLength = std::max(FMaxLength, static_cast<int>(folded.size()));
        folded_.push_back(std::move(folded));
    }
    // One slot more than the longest length lets a key length serve directly as the subscript; an
    // empty list still gets slot 0.
    FIndexes.assign(FMaxLength + 1, {});
    std::fill(std::begin(single_), std::end(single_), -1);
    // Pointers are taken only now that folded_ is complete, because growing it could move the
    // characters of short strings.
    for (size_t i = 0; i < items_.size(); ++i) {
        const std::u16string& key = folded_[i];
        if (key.empty()) continue;
        FIndexes[key.size()].push_back({key.data(), items_[i].second});
        // The first of several equal keys wins. A negative value would read as absent, so
        // one-character keys need values of zero or more.
        if (key.size() == 1 && key[0] < 128 && single_[key[0]] < 0)
            single_[key[0]] = items_[i].second;
    }
    // A sorted list already gives sorted buckets; sorting again keeps lookups
    // right for a list that was filled without sorting.
    for (size_t len = 1; len < FIndexes.size(); ++len) {
        // Orders by the same folded code units that FindLexem compares, which its binary search
        // depends on.
        std::stable_sort(
            FIndexes[len].begin(), FIndexes[len].end(), [len](const Entry& a, const Entry& b) {
                return std::u16string_view(a.key, len) < std::u16string_view(b.key, len);
            });
    }
}

int TLexemList::MaxLength() const {
    EnsureIndex();
    return FMaxLength;
}

// On a miss value is left untouched, so callers must test the result first.
bool TLexemList::FindLexem(QStringView text, int& value) const {
    EnsureIndex();
    const qsizetype len = text.size();
    // This also keeps the subscript into FIndexes in range; an empty table has maximum length 0
    // and misses here.
    if (len <= 0 || len > FMaxLength) return false;
    const char16_t* s = text.utf16();
    if (len == 1 && s[0] < 128) {
        // Single characters have their own table; for a sorted list it gives
        // what the bucket search would.
        const char16_t c = rtl::AsciiUpper(s[0]);
        if (single_[c] < 0) return false;
        value = single_[c];
        return true;
    }
    const std::vector<Entry>& bucket = FIndexes[len];
    int lo = 0;
    int hi = static_cast<int>(bucket.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const char16_t* key = bucket[mid].key;
        int cmp = 0;
        // Both sides have len units, so no length test is needed. Only the text is folded here, as
        // the keys were folded when the index was built.
        for (qsizetype i = 0; i < len; ++i) {
            const char16_t c = rtl::AsciiUpper(s[i]);
            if (key[i] != c) {
                cmp = key[i] < c ? -1 : 1;
                break;
            }
        }
        if (cmp < 0) {
            lo = mid + 1;
        } else if (cmp > 0) {
            hi = mid - 1;
        } else {
            value = bucket[mid].value;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// The process-wide tables

namespace {

struct Pair {
    const char16_t* key;
    int value;
};

// Adding to an unsorted list just appends, and one Sort at the end puts everything in order.
// Repeated keys in the braces would therefore go unnoticed.
TLexemList Build(std::initializer_list<Pair> pairs) {
    TLexemList list;
    for (const Pair& p : pairs) list.Add(QString::fromUtf16(p.key), p.value);
    list.Sort();
    return list;
}

}  // namespace

const TLexemList& GenericSymbolLexems() {
    static const TLexemList list = Build(
        {{u"!", 1},  {u"\"", 2}, {u"#", 3},   {u"$", 4},  {u"%", 5},  {u"&", 6},  {u"'", 7},
         {u"(", 8},  {u")", 9},  {u"*", 10},  {u"+", 11}, {u",", 12}, {u"-", 13}, {u".", 14},
         {u"/", 15}, {u":", 16}, {u";", 17},  {u"<", 18}, {u"=", 19}, {u">", 20}, {u"?", 21},
         {u"@", 22}, {u"[", 23}, {u"\\", 24}, {u"]", 25}, {u"^", 26}, {u"_", 27}, {u"`", 28}});
    return list;
}

const TLexemList& GenericKeywordLexems() {
    // These values belong to this table alone: AND is 29 here but 101 among the SQL keywords, so a
    // value means nothing without its table.
    static const TLexemList list = Build({{u"AND", 29}, {u"NOT", 30}, {u"OR", 31}});
    return list;
}

const TLexemList& SQLSymbolLexems() {
    // Symbols shared with the generic table keep the same values, such as 10 for "*" and 21 for
    // "?".
    static const TLexemList list = Build({{u"*", 10},
                                          {u",", 12},
                                          {u".", 14},
                                          {u"/", 15},
                                          {u":", 16},
                                          {u";", 17},
                                          {u"=", 19},
                                          {u"(", 8},
                                          {u")", 9},
                                          {u"@", 22},
                                          {u"?", 21}});
    return list;
}

const TLexemList& SQLKeywordLexems() {
    static const TLexemList list = Build({
        {u"ALL", 100},     {u"AND", 101},      {u"AS", 102},        {u"BEGIN", 103},
        {u"BY", 104},      {u"CASE", 105},     {u"COMMIT", 106},    {u"DELETE", 108},
        {u"DESC", 109},    {u"DISTINCT", 110}, {u"ELSE", 111},      {u"END", 112},
        {u"EXECUTE", 113}, {u"FETCH", 114},    {u"FOR", 115},       {u"FROM", 116},
        {u"FULL", 117},    {u"GROUP", 118},    {u"HAVING", 119},    {u"INNER", 120},
        {u"INSERT", 121},  {u"INTO", 123},     {u"IS", 124},        {u"JOIN", 125},
        {u"LEFT", 126},    {u"LIMIT", 127},    {u"LOCK", 128},      {u"MINUS", 129},
        {u"NOT", 130},     {u"OFFSET", 131},   {u"ON", 132},        {u"OR", 134},
        {u"ORDER", 135},   {u"OUTER", 137},    {u"RELEASE", 142},   {u"RETURNING", 143},
        {u"RIGHT", 144},   {u"ROLLBACK", 145}, {u"SAVEPOINT", 146}, {u"SELECT", 147},
        {u"SET", 148},     {u"THEN", 149},     {u"TO", 150},        {u"TRANSACTION", 151},
        {u"UNION", 152},   {u"UPDATE", 153},   {u"WHEN", 154},      {u"WHERE", 155},
        {u"WITH", 156},    {u"VALUES", 157},
    });
    return list;
}

const TLexemList& MySQLKeywordLexems() {
    static const TLexemList list = [] {
        TLexemList l(SQLKeywordLexems());  // sorted: additions go to their place
        const Pair extra[] = {
            {u"ALTER", 1000},      {u"CHARSET", 1001},       {u"COLUMNS", 1002},
            {u"CREATE", 1003},     {u"CROSS", 1004},         {u"DELIMITER", 1005},
            {u"DESCRIBE", 1006},   {u"DISTINCTROW", 1007},   {u"ENGINES", 1008},
            {u"EXPLAIN", 1009},    {u"FORCE", 1010},         {u"FUNCTION", 1011},
            {u"HANDLER", 1012},    {u"IGNORE", 1013},        {u"NATURAL", 1014},
            {u"PRIVILEGES", 1015}, {u"PROCEDURE", 1016},     {u"PROCESSLIST", 1017},
            {u"REPLACE", 1018},    {u"SHOW", 1019},          {u"SLAVE", 1020},
            {u"STATUS", 1021},     {u"STRAIGHT_JOIN", 1022}, {u"TRIGGER", 1023},
            {u"USE", 1024},        {u"LOOP", 1025},          {u"REPEAT", 1026},
            {u"WHILE", 1027},
        };
        // Each Add finds its place by binary search: ALTER goes to index 1, between ALL and AND. A
        // word already among the SQL keywords would throw here.
        for (const Pair& p : extra) l.Add(QString::fromUtf16(p.key), p.value);
        return l;
    }();
    return list;
}

namespace {

// The tables are built when the program starts, before any lexer runs; their
// length indexes follow on the first lookup.
const bool kTablesBuilt = [] {
    GenericSymbolLexems();
    GenericKeywordLexems();
    SQLSymbolLexems();
    // This also builds the SQL keyword table, which it copies as its starting point.
    MySQLKeywordLexems();
    return true;
}();

}  // namespace
