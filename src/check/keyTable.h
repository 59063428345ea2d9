#pragma once
// A table from the ids of a data set to a small value, for the data check:
// client ids alone, or client id and episode id together.
//
// Ids compare as texts, byte for byte. An id written as plain decimal text
// within 32 bits ("17", "-3"; no sign "+", no leading zero, no blanks) is
// given by its number alone, so such keys are kept as one 64-bit number in a
// flat table of 16-byte slots; any other id (such as "007" or "") keeps its
// text in a second, ordinary map. Then a data set of the usual kind costs
// 16 to 43 bytes a key (the flat table is filled to between 3/8 and 3/4,
// or less where reserve() was told of more keys than came).

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/moMain.h"

namespace nv {

// The number that a sign and a run of decimal digits give, when every byte
// of digits is one and the number lies within 32 bits; nothing otherwise.
inline std::optional<std::int32_t> signedDecimal(bool negative, std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > std::uint64_t{1} << 31) return std::nullopt;
    }
    if (!negative && value == std::uint64_t{1} << 31) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

// The number of an id written as plain decimal text within 32 bits; nothing
// for any other text, whose number would not give back the same text. Built
// into each caller: returned from a call, the answer passes through memory,
// and reading it back as one word waits on the two parts written there.
[[gnu::always_inline]] inline std::optional<std::int32_t> plainNumber(std::string_view text) {
    // Most ids: up to nine digits, the first no zero, which no 32 bits overflow.
    if (text.size() - 1 < 9 && text[0] >= '1' && text[0] <= '9') {
        std::uint32_t value = 0;
        for (const char c : text) {
            const auto digit = static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - '0';
            if (digit > 9) return std::nullopt;
            value = value * 10 + digit;
        }
        return static_cast<std::int32_t>(value);
    }
    const bool negative = text.starts_with('-');
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.size() > 10 || (digits.starts_with('0') && (digits.size() > 1 || negative))) return std::nullopt;
    return signedDecimal(negative, digits);
}

// Value: a small struct with a member `line` (std::uint32_t), the line where
// the key was first seen; 0 marks a free slot, so every stored value has a
// line of at least 1.
template <class Value>
class KeyTable {
public:
    // The value of a key of one id or of two ids (second empty for one id);
    // the text form of a key of two ids joins them with fieldSep, which a field
    // never holds. Returns the value and whether it was added now, value-
    // initialised but for its line, which the caller sets at once.
    std::pair<Value*, bool> insert(std::string_view first, std::string_view second, bool pair) {
        if (const auto number = numberKey(first, second, pair)) return insertNumber(*number);
        return insertText(textKey(first, second, pair));
    }

    // Asks the processor to fetch the slot where the search for a key of
    // numbers begins, so that the memory is on its way while other work is
    // done; changes nothing.
    void prefetch(std::string_view first, std::string_view second, bool pair) const {
        if (const auto number = numberKey(first, second, pair)) prefetchNumber(*number);
    }

    Value* find(std::string_view first, std::string_view second, bool pair) {
        if (const auto number = numberKey(first, second, pair)) return findNumber(*number);
        return findText(textKey(first, second, pair));
    }

    // The same for a key already turned into its number (numberKey) or its
    // text (textKey), so that a key looked up in several tables, or worked out
    // on another core, is turned only once.
    std::pair<Value*, bool> insertNumber(std::uint64_t key) {
        if ((used_ + 1) * 4 > capacity_ * 3) grow(capacity_ == 0 ? 1024 : 2 * capacity_);
        for (std::size_t i = slotOf(key);; i = (i + 1) & (capacity_ - 1)) {
            Slot& slot = slots_[i];
            if (slot.value.line == 0) {
                slot.key = key;
                slot.value = Value{};
                ++used_;
                return {&slot.value, true};
            }
            if (slot.key == key) return {&slot.value, false};
        }
    }
    Value* findNumber(std::uint64_t key) {
        if (capacity_ == 0) return nullptr;
        for (std::size_t i = slotOf(key);; i = (i + 1) & (capacity_ - 1)) {
            Slot& slot = slots_[i];
            if (slot.value.line == 0) return nullptr;
            if (slot.key == key) return &slot.value;
        }
    }
    void prefetchNumber(std::uint64_t key) const {
#if defined(__GNUC__) || defined(__clang__)
        if (capacity_ != 0) __builtin_prefetch(&slots_[slotOf(key)]);
#else
        (void)key;
#endif
    }
    std::pair<Value*, bool> insertText(std::string&& key) {
        auto [it, added] = texts_.try_emplace(std::move(key));
        return {&it->second, added};
    }
    Value* findText(const std::string& key) {
        const auto it = texts_.find(key);
        return it == texts_.end() ? nullptr : &it->second;
    }

    // The number of a key of one id or of two ids, when every id is written as
    // plain decimal text within 32 bits; nothing otherwise.
    static std::optional<std::uint64_t> numberKey(std::string_view first, std::string_view second, bool pair) {
        const auto a = plainNumber(first);
        if (!a) return std::nullopt;
        std::uint64_t key = static_cast<std::uint32_t>(*a);
        if (!pair) return key;
        const auto b = plainNumber(second);
        if (!b) return std::nullopt;
        return key << 32 | static_cast<std::uint32_t>(*b);
    }
    // The text form of a key: the ids joined with fieldSep, which a field never holds.
    static std::string textKey(std::string_view first, std::string_view second, bool pair) {
        std::string key(first);
        if (pair) {
            key += fieldSep;
            key += second;
        }
        return key;
    }

    // Calls visit(first, second, value) for every key, in no particular
    // order, with the key's ids as texts (second empty for a key of one id).
    template <class Visit>
    void forEach(bool pair, Visit visit) {
        forEachWhere(pair, [](const Value&) { return true; }, visit);
    }

    // The same for the keys whose value keep(value) holds true; the others'
    // ids are never turned into texts.
    template <class Keep, class Visit>
    void forEachWhere(bool pair, Keep keep, Visit visit) {
        for (std::size_t i = 0; i < capacity_; ++i) {
            if (slots_[i].value.line == 0 || !keep(slots_[i].value)) continue;
            const auto [first, second] = idsOfNumber(slots_[i].key, pair);
            visit(first, second, slots_[i].value);
        }
        for (auto& [key, value] : texts_) {
            if (!keep(value)) continue;
            const std::size_t sep = pair ? key.find(fieldSep) : std::string::npos;
            visit(key.substr(0, sep), sep == std::string::npos ? std::string() : key.substr(sep + 1), value);
        }
    }

    // The ids of a key of numbers as texts (second empty for a key of one id).
    static std::pair<std::string, std::string> idsOfNumber(std::uint64_t key, bool pair) {
        const auto first = static_cast<std::int32_t>(static_cast<std::uint32_t>(pair ? key >> 32 : key));
        return {std::to_string(first),
                pair ? std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(key))) : std::string()};
    }

    std::size_t size() const { return used_ + texts_.size(); }

    // Makes room for about this many keys of numbers at once, so that the
    // table need not grow (and copy itself) as they come.
    void reserve(std::size_t keys) {
        std::size_t wanted = 1024;
        while (wanted < keys + keys / 3 + 1 && wanted < (std::size_t{1} << 40)) wanted *= 2;
        if (capacity_ < wanted) grow(wanted);
    }

private:
    struct Slot {
        std::uint64_t key;
        Value value;
    };

    // The slot where a key's search begins. Keys that differ only in their
    // last three bits (ids that run upwards: a client's next id, the next
    // episode of one client) stand side by side, so that a pass over records
    // in the order of their ids touches the table mostly within the same two
    // cache lines; each run of eight keys begins at a place given by a mix of
    // its other bits (the finaliser of splitmix64), so that runs spread over
    // the whole table and ids with a common stride do not pile up. Longer
    // runs pile up themselves: where the ids are dense (a centre's clients
    // numbered one after another), a run of 64 fills 64 slots in a row, and
    // keys of a run that begins among them search past all of them (measured
    // on 100,000 clients: 20 ns a key with runs of 64, 8 ns with runs of 8).
    std::size_t slotOf(std::uint64_t key) const {
        std::uint64_t run = key >> 3;
        run ^= run >> 30;
        run *= 0xbf58476d1ce4e5b9ULL;
        run ^= run >> 27;
        run *= 0x94d049bb133111ebULL;
        run ^= run >> 31;
        return static_cast<std::size_t>(run + (key & 7)) & (capacity_ - 1);
    }

    // capacity: a power of two, larger than the table is now.
    void grow(std::size_t capacity) {
        const std::size_t old = capacity_;
        std::unique_ptr<Slot[]> oldSlots = std::move(slots_);
        capacity_ = capacity;
        slots_ = std::make_unique<Slot[]>(capacity_);  // zeroed: every line 0, every slot free
        for (std::size_t i = 0; i < old; ++i) {
            if (oldSlots[i].value.line == 0) continue;
            std::size_t j = slotOf(oldSlots[i].key);
            while (slots_[j].value.line != 0) j = (j + 1) & (capacity_ - 1);
            slots_[j] = oldSlots[i];
        }
    }

    std::unique_ptr<Slot[]> slots_;
    std::size_t capacity_ = 0;  // a power of two, or 0
    std::size_t used_ = 0;
    std::unordered_map<std::string, Value> texts_;
};

// A KeyTable for keys that mostly come in ascending order, as a documentation
// system writes its episodes (by client, then by episode). While the keys of
// numbers come strictly ascending, each is new without a search: they are
// kept in their order, and a key sought is found by going on from where the
// last one was found (binary search where it lies before). The first key of
// numbers that does not rise moves them all into the KeyTable, which takes
// every key from then on; keys of texts always go to it.
template <class Value>
class KeyTableInOrder {
public:
    std::pair<Value*, bool> insertNumber(std::uint64_t key) {
        if (inOrder_) {
            if (keys_.empty() || key > keys_.back()) {
                keys_.push_back(key);
                values_.emplace_back();
                return {&values_.back(), true};
            }
            intoTable();
        }
        return table_.insertNumber(key);
    }
    Value* findNumber(std::uint64_t key) { return findNumber(key, next_); }
    // The same for several threads that seek keys at once while no key is
    // added, each going on from where its own last search ended (its cursor,
    // 0 at first).
    Value* findNumber(std::uint64_t key, std::size_t& cursor) {
        if (!inOrder_) return table_.findNumber(key);
        const std::size_t at = positionOf(key, cursor);
        return at < keys_.size() && keys_[at] == key ? &values_[at] : nullptr;
    }
    void prefetchNumber(std::uint64_t key) const {
        if (!inOrder_) table_.prefetchNumber(key);
    }
    std::pair<Value*, bool> insertText(std::string&& key) { return table_.insertText(std::move(key)); }
    Value* findText(const std::string& key) { return table_.findText(key); }

    template <class Keep, class Visit>
    void forEachWhere(bool pair, Keep keep, Visit visit) {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (!keep(values_[i])) continue;
            const auto [first, second] = KeyTable<Value>::idsOfNumber(keys_[i], pair);
            visit(first, second, values_[i]);
        }
        table_.forEachWhere(pair, keep, visit);
    }

    std::size_t size() const { return keys_.size() + table_.size(); }
    void reserve(std::size_t keys) {
        if (!inOrder_) return table_.reserve(keys);
        keys_.reserve(keys);
        values_.reserve(keys);
    }
    // Whether the keys of numbers came in order so far (for the tests).
    bool inOrder() const { return inOrder_; }

private:
    // Where key stands among the keys kept in order, or would stand, sought
    // from where the search before ended (cursor, which then moves there).
    std::size_t positionOf(std::uint64_t key, std::size_t& cursor) const {
        const std::size_t size = keys_.size();
        std::size_t at = std::min(cursor, size);
        if (at > 0 && keys_[at - 1] >= key) {
            at = static_cast<std::size_t>(std::lower_bound(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(at), key) - keys_.begin());
        } else {
            // Sought keys mostly go on in order: a few steps, then a binary search of the rest.
            for (int step = 0; step < 8 && at < size && keys_[at] < key; ++step) ++at;
            if (at < size && keys_[at] < key)
                at = static_cast<std::size_t>(std::lower_bound(keys_.begin() + static_cast<std::ptrdiff_t>(at), keys_.end(), key) - keys_.begin());
        }
        cursor = at;
        return at;
    }
    void intoTable() {
        table_.reserve(keys_.size() * 2);
        for (std::size_t i = 0; i < keys_.size(); ++i) *table_.insertNumber(keys_[i]).first = values_[i];
        keys_ = {};
        values_ = {};
        inOrder_ = false;
    }

    bool inOrder_ = true;
    std::vector<std::uint64_t> keys_;  // ascending
    std::vector<Value> values_;        // by key
    std::size_t next_ = 0;             // where the last search ended
    KeyTable<Value> table_;
};

}  // namespace nv
