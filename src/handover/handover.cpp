#include "handover/handover.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <new>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "base/pathText.h"
#include "base/codec.h"
#include "base/moMain.h"
#include "base/text.h"
#include "dataset/numberedNames.h"
#include "dataset/publishNumbered.h"
#include "dataset/recordReader.h"
#include "dataset/recordWriter.h"
#include "export/moErstelleHeader.h"
#include "platform/parallelWork.h"
#include "platform/platformFiles.h"
#include "platform/secureRandom.h"
#include "platform/stopRequest.h"
#include "records/records.h"

namespace nv {

namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------------ fields

// What becomes of a field in the handover.
enum class Act : std::uint8_t {
    Empty,    // written empty
    Keep,     // copied
    Client,   // the client's pseudonym
    Episode,  // the episode's pseudonym
    Region,   // the first two digits of a postcode
    MidYear,  // a date as 1 July of its year
};

// The acts of a file's fields in runs of equal acts, so that a long run of
// codes is copied in one piece; after the last run every field is empty.
struct FieldPlan {
    struct Run {
        Act act;
        std::size_t fields;
    };
    std::vector<Run> runs;
    std::size_t growth = 0;  // how many bytes a record can gain: a date of 8 bytes becomes one of 10

    explicit FieldPlan(const std::vector<Act>& acts) {
        for (Act act : acts) {
            if (act == Act::MidYear) growth += 2;
            // A run of pseudonyms or of one changed field stands alone.
            if (!runs.empty() && runs.back().act == act && (act == Act::Empty || act == Act::Keep)) ++runs.back().fields;
            else runs.push_back({act, 1});
        }
        runs.push_back({Act::Empty, std::numeric_limits<std::size_t>::max()});
    }
};

// The name of field j in a header: row 3, or row 2 where row 3 names none.
std::string fieldName(const Header& header, std::size_t j) {
    const auto at = static_cast<long>(j);
    std::string_view name = getField(header[3], at);
    if (name.empty()) name = getField(header[2], at);
    return lowerCp1252(name);
}

std::size_t namedFields(const Header& header) { return std::max(countFields(header[2]), countFields(header[3])); }

// The plans below are for the fields from 3 on: fields 1 and 2 are the ids,
// which the handover writes itself.
FieldPlan fromThirdField(const std::vector<Act>& acts) {
    return FieldPlan(std::vector<Act>(acts.begin() + std::min<std::size_t>(2, acts.size()), acts.end()));
}

// kernDat keeps the id (as pseudonym), betrao and sex, the region and the
// year of birth; names, street, town, memo and unnamed fields go.
FieldPlan kernPlan() {
    const Header header = buildKernHeader();
    std::vector<Act> acts;
    for (std::size_t j = 1; j <= namedFields(header); ++j) {
        const std::string name = fieldName(header, j);
        Act act = Act::Empty;
        if (name == "kernid") act = Act::Client;
        else if (name == "plz") act = Act::Region;
        else if (name == "gebdatum") act = Act::MidYear;
        else if (name == "betrao" || name == "geschlecht") act = Act::Keep;
        if (static_cast<int>(j) == kernEmptyField || static_cast<int>(j) == kernMemoField) act = Act::Empty;
        acts.push_back(act);
    }
    return fromThirdField(acts);
}

// betrDat and diagDat keep their named codes and dates; their memo fields
// and the fields the header leaves unnamed ("VOID") go.
FieldPlan episodePlan(const Header& header, std::string_view clientName, std::string_view episodeName,
                      int memoField) {
    std::vector<Act> acts;
    for (std::size_t j = 1; j <= namedFields(header); ++j) {
        const std::string name = fieldName(header, j);
        Act act = Act::Keep;
        if (name == clientName) act = Act::Client;
        else if (name == episodeName) act = Act::Episode;
        else if (name.empty() || name == "void" || name.starts_with("memo") || static_cast<int>(j) == memoField)
            act = Act::Empty;
        acts.push_back(act);
    }
    return fromThirdField(acts);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A date d.m.yyyy (day and month of one or two digits) as 01.07.yyyy at
// out; nothing for anything else. Returns the end of what it wrote.
char* midYear(std::string_view date, char* out) {
    const std::size_t first = date.find('.'), last = date.rfind('.');
    if (first == std::string_view::npos || first == last || first < 1 || first > 2 || last - first - 1 < 1 ||
        last - first - 1 > 2 || date.size() - last - 1 != 4)
        return out;
    for (std::size_t i = 0; i < date.size(); ++i)
        if (i != first && i != last && !isDigit(date[i])) return out;
    std::memcpy(out, "01.07.", 6);
    std::memcpy(out + 6, date.data() + last + 1, 4);
    return out + 10;
}

// The n-th separator from p on, n counted down to 0 when found; end when
// fewer follow (n then tells how many were missing). Eight bytes at a time:
// most fields are a byte or two, and a search per field would cost more
// than the fields themselves.
const char* nthSeparator(const char* p, const char* const end, std::size_t& n) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull, low = 0x7F7F7F7F7F7F7F7Full;
        const std::uint64_t pattern = ones * static_cast<unsigned char>(fieldSep);
        for (; end - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t x = word ^ pattern;
            std::uint64_t found = ~(((x & low) + low) | x) & high;  // 0x80 in each byte that is a separator
            // The flags are the top bits of their bytes: their sum by one multiplication.
            const auto count = static_cast<std::size_t>(((found >> 7) * ones) >> 56);
            if (count < n) {
                n -= count;
                continue;
            }
            for (; n > 1; --n) found &= found - 1;
            n = 0;
            return p + std::countr_zero(found) / 8;
        }
    }
    for (; p < end; ++p)
        if (*p == fieldSep && --n == 0) return p;
    return end;
}

// Writes the handover's form of the fields from 3 on of a record (record
// holds them) at out, which has room for record.size() + plan.growth bytes.
// Returns the end of what it wrote.
char* transform(std::string_view record, const FieldPlan& plan, char* out) {
    const char* p = record.data();
    const char* const end = p + record.size();
    bool first = true;
    for (const FieldPlan::Run& run : plan.runs) {
        // The run's fields: [p, runEnd), n of them; more tells whether any follow.
        std::size_t missing = run.fields;
        const char* const runEnd = nthSeparator(p, end, missing);
        const bool more = missing == 0;
        const std::size_t n = run.fields - missing + (more ? 0 : 1);
        if (!first) *out++ = fieldSep;
        first = false;
        const std::string_view field(p, static_cast<std::size_t>(runEnd - p));
        switch (run.act) {
        case Act::Keep:
            std::memcpy(out, field.data(), field.size());
            out += field.size();
            break;
        case Act::Region:
            if (field.size() >= 2 && isDigit(field[0]) && isDigit(field[1])) {
                std::memcpy(out, field.data(), 2);
                out += 2;
            }
            break;
        case Act::MidYear: out = midYear(field, out); break;
        default:  // empty; the ids stand in fields 1 and 2, which a plan does not hold
            std::memset(out, fieldSep, n - 1);
            out += n - 1;
        }
        if (!more) return out;
        p = runEnd + 1;
    }
    return out;
}

// ------------------------------------------------------------------ pseudonyms

// Writes a pseudonym, which has eight digits, at ids[at]; returns the index after it.
template <std::size_t n>
std::size_t putPseudonym(std::array<char, n>& ids, std::size_t at, std::int32_t pseudonym) {
    static_assert(lastPseudonym < 100'000'000 && firstPseudonym >= 10'000'000);
    for (std::size_t i = 8; i-- > 0; pseudonym /= 10) ids[at + i] = static_cast<char>('0' + pseudonym % 10);
    return at + 8;
}

// Draws pseudonyms at random from the system's secure source, each one once.
class PseudonymDraw {
public:
    PseudonymDraw() : taken_((span + 63) / 64) {}

    // Marks a pseudonym as had; false when it was had already.
    bool take(std::int32_t pseudonym) {
        const auto i = static_cast<std::uint32_t>(pseudonym - firstPseudonym);
        std::uint64_t& word = taken_[i / 64];
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (word & bit) return false;
        word |= bit;
        ++had_;
        return true;
    }

    // Draws up to count pseudonyms ahead, until stop is set, for draw() to
    // hand out first: the drawing, a look at a large table each time, is done
    // while the merge reads.
    void drawAhead(std::size_t count, const std::atomic<bool>& stop) {
        ahead_.reserve(count);
        std::int32_t pseudonym = 0;
        while (ahead_.size() < count && !stop.load(std::memory_order_relaxed) && !drawNew(pseudonym))
            ahead_.push_back(pseudonym);
    }

    std::optional<Failure> draw(std::int32_t& pseudonym) {
        if (nextAhead_ < ahead_.size()) {
            pseudonym = ahead_[nextAhead_++];
            return std::nullopt;
        }
        return drawNew(pseudonym);
    }

private:
    std::optional<Failure> drawNew(std::int32_t& pseudonym) {
        // Half the numbers had: drawing would take ever longer.
        if (had_ >= span / 2)
            return Failure{{}, 0, "Die Zahl der Pseudonyme reicht nicht aus: die Zuordnung hält schon " +
                                      groupedNumber(static_cast<long long>(had_)) + " davon."};
        for (;;) {
            if (next_ == random_.size()) {
                if (const int err = secureRandomBytes(random_.data(), sizeof random_))
                    return Failure{{}, 0, "Der Zufallsgenerator des Systems gibt keine Zahlen. " + describeErrno(err)};
                next_ = 0;
            }
            // 27 bits, taken only below the span, so that every pseudonym is as likely.
            const std::uint32_t r = random_[next_++] >> 5;
            if (r >= span) continue;
            pseudonym = firstPseudonym + static_cast<std::int32_t>(r);
            if (take(pseudonym)) return std::nullopt;
        }
    }

    static constexpr std::uint32_t span = lastPseudonym - firstPseudonym + 1;
    std::vector<std::uint64_t> taken_;
    std::size_t had_ = 0;
    std::array<std::uint32_t, 1024> random_{};
    std::size_t next_ = random_.size();
    std::vector<std::int32_t> ahead_;
    std::size_t nextAhead_ = 0;
};

// A table from keys to pseudonyms, for the many lookups of a handover: open
// addressing in two arrays, where std::unordered_map would allocate a node for
// every client and episode. A key is a merged client id in its upper 32 bits
// and, for an episode, the episode's number in its lower ones. A slot whose
// value is 0 is free, as no pseudonym is 0.
//
// The merge hands over its records client by client. When the client ids lie
// close together (from lowest to highest no more than a few times as many ids
// as there are keys), a key's slot follows its client id, so that one
// client's lookups come right after the last one's in memory; otherwise the
// key is scattered by a hash.
class PseudonymTable {
public:
    PseudonymTable(std::size_t expected, std::int32_t lowest, std::int32_t highest)
        : lowest_(lowest), range_(static_cast<std::uint64_t>(std::int64_t{highest} - lowest) + 1) {
        resize(std::bit_ceil(std::max<std::size_t>(16, expected * 2)));
    }

    // The pseudonym of key, and whether key is new: then it is 0, for the caller to set.
    std::pair<std::int32_t*, bool> find(std::uint64_t key) {
        if ((count_ + 1) * 2 > keys_.size()) grow();
        for (std::size_t i = slotOf(key);; i = (i + 1) & (keys_.size() - 1)) {
            if (values_[i] == 0) {
                keys_[i] = key;
                ++count_;
                return {&values_[i], true};
            }
            if (keys_[i] == key) return {&values_[i], false};
        }
    }

private:
    std::size_t slotOf(std::uint64_t key) const {
        if (!close_) return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
        const auto client = static_cast<std::int32_t>(key >> 32);
        const auto at = static_cast<std::uint64_t>(std::int64_t{client} - lowest_);
        return static_cast<std::size_t>((at * keys_.size() / range_ + (key & 1)) & (keys_.size() - 1));
    }
    void resize(std::size_t size) {
        keys_.assign(size, 0);
        values_.assign(size, 0);
        shift_ = 64 - std::countr_zero(size);
        count_ = 0;
        close_ = range_ <= 4 * (size / 2);
    }
    void grow() {
        const std::vector<std::uint64_t> keys = std::move(keys_);
        const std::vector<std::int32_t> values = std::move(values_);
        resize(keys.size() * 2);
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (values[i] != 0) *find(keys[i]).first = values[i];
    }

    std::vector<std::uint64_t> keys_;
    std::vector<std::int32_t> values_;
    std::int32_t lowest_;
    std::uint64_t range_;
    int shift_ = 0;
    bool close_ = false;
    std::size_t count_ = 0;
};

// Runs the jobs side by side, each on a thread of its own where the system
// gives one (else in turn on this one), and returns the first failure.
std::optional<Failure> sideBySide(const std::vector<std::function<std::optional<Failure>()>>& jobs) {
    std::vector<std::future<std::optional<Failure>>> running;
    running.reserve(jobs.size());
    for (const auto& job : jobs)
        running.push_back(besideThis([&job]() -> std::optional<Failure> {
            ShortageFailures shortage("Der Arbeitsspeicher reicht für die Weitergabe nicht aus.");
            try {
                return job();
            } catch (const std::bad_alloc&) {
                return std::move(shortage.memory);
            }
        }));
    // The jobs no thread was started for run here first, while the others run.
    for (auto& job : running)
        if (job.wait_for(std::chrono::seconds(0)) == std::future_status::deferred) job.wait();
    std::vector<std::optional<Failure>> failures;
    failures.reserve(running.size());
    for (auto& job : running) failures.push_back(job.get());
    for (auto& failure : failures)
        if (failure) return std::move(failure);
    return std::nullopt;
}

// ------------------------------------------------------------------ the merged files

// Blocks of memory for the held records, made ready on another thread while
// the merge reads: taken from the system and written to once a page, so that
// the merge's copying meets no page fault. A block asked for when none is
// ready is taken right away.
class BlockPool {
public:
    static constexpr std::size_t blockSize = std::size_t{8} << 20;

    // A block of memory and its size.
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };

    // Makes blocks of about bytes in all ready, until stop is set.
    void fill(std::uint64_t bytes, const std::atomic<bool>& stop) {
        for (std::uint64_t made = 0; made < bytes && !stop.load(std::memory_order_relaxed); made += blockSize) {
            {
                const std::lock_guard lock(mutex_);
                ready_.reserve(ready_.size() + 1);
            }
            Block block{std::make_unique_for_overwrite<char[]>(blockSize), blockSize};
            for (std::size_t at = 0; at < block.size; at += 4096) block.data[at] = 0;
            const std::lock_guard lock(mutex_);
            ready_.push_back(std::move(block));
        }
    }

    // A block of at least n bytes.
    Block take(std::size_t n) {
        if (n <= blockSize) {
            const std::lock_guard lock(mutex_);
            if (next_ < ready_.size()) return std::move(ready_[next_++]);
        }
        const std::size_t size = std::max(blockSize, n);
        return {std::make_unique_for_overwrite<char[]>(size), size};
    }

private:
    std::mutex mutex_;
    std::vector<Block> ready_;
    std::size_t next_ = 0;
};

// The merged records of one file as the merge hands them over: the ids each
// was merged with, which become pseudonyms once the merge is done, and its
// fields from 3 on, in large blocks of memory, which take their handover form
// as the file is written. What the merge takes back (a data set whose ids it
// raises again) goes again.
class HeldRecords final : public RecordSink {
public:
    // Episode ids that are plain numbers are held as those numbers; any other
    // as textBase plus its index in texts.
    static constexpr std::uint64_t textBase = std::uint64_t{1} << 32;

    struct Held {
        std::int32_t client;   // the merged id, then the pseudonym
        std::int32_t episode;  // the pseudonym, once drawn
        std::uint64_t episodeId;
        const char* rest;      // fields 3 on as merged; nullptr when the record has no field 3
        std::uint32_t length;
        bool operator<(const Held& o) const { return client != o.client ? client < o.client : episode < o.episode; }
    };

    HeldRecords(bool clients, const fs::path& shown, BlockPool& pool) : clients_(clients), shown_(shown), pool_(pool) {}


    bool append(std::string_view head, std::string_view tail) override {
        if (failure_) return false;
        // The merge writes no block here, so the request to end is looked at every so many records.
        if (++sinceLook_ == 4096) {
            sinceLook_ = 0;
            if ((failure_ = stopFailure())) return false;
        }
        bytes_ += head.size() + tail.size() + 2;
        Held held{0, 0, 0, nullptr, 0};
        // kernDat: head is the separator and the id, tail fields 3 on after
        // their separator; betrDat and diagDat: head is the client id, tail
        // the episode id and the fields after it, each after its separator.
        std::string_view id = clients_ ? head.substr(1) : head, rest = tail;
        std::from_chars(id.data(), id.data() + id.size(), held.client);
        if (!clients_) {
            const std::size_t end = tail.find(fieldSep, 1);
            held.episodeId = episodeKey(tail.substr(1, end == std::string_view::npos ? end : end - 1));
            rest = end == std::string_view::npos ? std::string_view() : tail.substr(end);
        }
        if (!rest.empty()) {
            rest.remove_prefix(1);
            char* at = room(rest.size());
            std::memcpy(at, rest.data(), rest.size());
            held.rest = at;
            held.length = static_cast<std::uint32_t>(rest.size());
        }
        records.push_back(held);
        return true;
    }
    std::uint64_t appended() const override {
        marks_.push_back({bytes_, records.size(), blocks_.size(), used_, texts.size()});
        return bytes_;
    }
    bool takeBack(std::uint64_t count) override {
        if (failure_) return false;
        while (!marks_.empty() && marks_.back().bytes > count) marks_.pop_back();
        if (marks_.empty() || marks_.back().bytes != count) {
            failure_ = Failure{displayPath(shown_), 0, "Die Datensätze können nicht zurückgenommen werden."};
            return false;
        }
        const Mark& mark = marks_.back();
        records.resize(mark.records);
        blocks_.resize(mark.blocks);
        used_ = mark.used;
        texts.resize(mark.texts);
        bytes_ = count;
        return true;
    }
    const std::optional<Failure>& failure() const override { return failure_; }

    // Gives back the memory of the records once they are written.
    void release() {
        std::vector<Held>().swap(records);
        blocks_.clear();
    }

    // The text of an episode id as the source wrote it.
    std::string episodeText(std::uint64_t key) const {
        return key >= textBase ? texts[static_cast<std::size_t>(key - textBase)] : std::to_string(key);
    }

    std::vector<Held> records;
    std::vector<std::string> texts;

private:
    std::uint64_t episodeKey(std::string_view text) {
        std::uint32_t number = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty() && (text[0] != '0' || text.size() == 1))
            return number;
        texts.emplace_back(text);
        return textBase + texts.size() - 1;
    }

    // n bytes of the last block, a new block when they do not fit.
    char* room(std::size_t n) {
        if (blocks_.empty() || blocks_.back().size - used_ < n) {
            blocks_.reserve(blocks_.size() + 1);
            blocks_.push_back(pool_.take(n));
            used_ = 0;
        }
        char* at = blocks_.back().data.get() + used_;
        used_ += n;
        return at;
    }


    struct Mark {
        std::uint64_t bytes;
        std::size_t records, blocks, used, texts;
    };

    bool clients_;
    fs::path shown_;
    BlockPool& pool_;
    std::uint64_t bytes_ = 0;
    std::size_t sinceLook_ = 0;
    std::vector<BlockPool::Block> blocks_;
    std::size_t used_ = 0;
    mutable std::vector<Mark> marks_;  // what appended() told, for takeBack
    std::optional<Failure> failure_;
};

// The name of a data set's folder, by which the key knows it.
std::string folderName(const DataSetFiles& set) {
    std::error_code ec;
    return utf8Of(fs::absolute(set.kernDat, ec).lexically_normal().parent_path().filename());
}

std::string dataSetName(const std::vector<DataSetFiles>& sources, std::size_t i) {
    return "Datenmenge " + std::to_string(i + 1) + " (" + displayPath(sources[i].kernDat.parent_path()) + ")";
}

HandoverOutcome handOver(const HandoverRequest& request, mergeProgress& progress) {
    HandoverOutcome outcome;
    progress.showStatus("bei der Arbeit...");
    const auto refuse = [&](Failure failure) {
        progress.showStatus("Bereit");
        outcome.failure = std::move(failure);
        return outcome;
    };
    const auto& sources = request.sources;
    if (sources.empty()) return refuse(Failure{{}, 0, "Bitte mindestens eine Quell-Datenmenge angeben."});
    if (auto failure = filesGivenTwice(sources)) return refuse(std::move(*failure));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        names.push_back(folderName(sources[i]));
        for (std::size_t earlier = 0; earlier < i; ++earlier)
            if (names[earlier] == names[i])
                return refuse(Failure{{}, 0,
                                      dataSetName(sources, i) + " liegt in einem Ordner desselben Namens wie " +
                                          dataSetName(sources, earlier) +
                                          ". Die Zuordnung kennt eine Datenmenge an ihrem Ordnernamen; bitte einen "
                                          "der beiden Ordner umbenennen."});
    }

    const std::string date = dateStamp(request.today);
    StagedResult handover(request.folder, handoverStem + date, "", request.exactName, {handoverStem, keyFileStem});
    StagedResult keyResult(request.keyFolder, keyFileStem + date, ".txt", {}, {handoverStem, keyFileStem});
    const fs::path &planned = handover.planned(), &plannedKey = keyResult.planned();
    StagingFolder &staging = handover.staging(), &keyStaging = keyResult.staging();
    for (const auto& [folder, shown] : {std::pair{&staging, planned}, std::pair{&keyStaging, plannedKey.parent_path()}})
        if (const int err = folder->error())
            return refuse(Failure{{}, 0,
                                  "Der Ordner für die Weitergabe kann nicht angelegt werden. " + describeErrno(err) +
                                      "\rOrdner: " + displayPath(shown),
                                  Failure::Kind::NotStarted});

    // The sources merged as the merge joins them, each record held in its handover form.
    constexpr std::array<const char*, 3> files = {"kernDat.txt", "betrDat.txt", "diagDat.txt"};
    const std::array<FieldPlan, 3> plans = {kernPlan(), episodePlan(buildBetrHeader(""), "kernid", "betrid", betrMemoField),
                                            episodePlan(buildDiagHeader(), "fallnr", "betrnr", 0)};
    BlockPool pool;
    HeldRecords kernDat(true, planned / files[0], pool), betrDat(false, planned / files[1], pool),
        diagDat(false, planned / files[2], pool);
    MergeTally tally;
    std::vector<MergeTally> perSet;
    PseudonymDraw draw;
    if (request.previous)
        for (const KeyEntry& entry : request.previous->entries) draw.take(entry.pseudonym);
    {
        // While the merge reads, two more threads, where the system gives
        // them, draw about as many pseudonyms as the sources hold clients and
        // episodes, and make the memory ready that their records will take.
        std::uint64_t records = 0, bytes = 0;
        for (const DataSetFiles& set : sources) {
            std::error_code ec;
            const std::uint64_t kern = fs::file_size(set.kernDat, ec), betr = fs::file_size(set.betrDat, ec),
                                diag = fs::file_size(set.diagDat, ec);
            records += kern / 32 + betr / 256;
            bytes += kern + betr + diag;
        }
        std::atomic<bool> stop = false;
        const std::function<void()> helpers[] = {
            [&, count = std::min<std::uint64_t>(records, 1u << 24)] { draw.drawAhead(static_cast<std::size_t>(count), stop); },
            [&] { pool.fill(bytes, stop); }};
        std::vector<std::future<void>> helping;
        helping.reserve(std::size(helpers));
        for (const auto& help : helpers)
            helping.push_back(besideThis([&help, &stop] {
                if (stop) return;  // no thread for it: it is all done when needed
                try {
                    help();
                } catch (const std::bad_alloc&) {  // what is missing is done when needed
                }
            }));
        auto merged = mergeSourcesInto(sources, {betrDat, diagDat, kernDat}, tally, progress, request.expected, &perSet);
        stop = true;
        for (auto& help : helping) help.wait();
        if (merged) return refuse(std::move(*merged));
    }

    // The pseudonyms: an earlier key's stay, new ones are drawn.
    KeyTable key = request.previous ? *request.previous : KeyTable{};
    key.entries.reserve(key.entries.size() + tally.clients + tally.episodes);
    std::vector<std::uint32_t> folderOfSet;
    for (const std::string& name : names) folderOfSet.push_back(key.folderIndex(name));
    // The data set of an id in the merged files, and the id in its own data set.
    const auto original = [&](std::int32_t merged) {
        const auto set = static_cast<std::size_t>(
            std::lower_bound(perSet.begin(), perSet.end() - 1, merged,
                             [](const MergeTally& t, std::int32_t id) { return t.largestId < id; }) -
            perSet.begin());
        return std::pair{set, static_cast<std::int32_t>(merged - perSet[set].offset)};
    };
    const auto pseudonymOf = [&](std::int32_t& slot, std::int32_t merged, const std::string* episodeId) -> std::optional<Failure> {
        const auto [set, own] = original(merged);
        if (const auto earlier = key.find(names[set], own, episodeId)) {
            slot = *earlier;
            ++outcome.keptPseudonyms;
            return std::nullopt;
        }
        if (auto failure = draw.draw(slot)) return failure;
        key.entries.push_back({slot, folderOfSet[set], own, episodeId != nullptr, episodeId ? *episodeId : std::string()});
        ++outcome.newPseudonyms;
        return std::nullopt;
    };
    std::int32_t lowest = std::numeric_limits<std::int32_t>::max(), highest = std::numeric_limits<std::int32_t>::min();
    for (const HeldRecords* records : {&kernDat, &betrDat, &diagDat})
        for (const HeldRecords::Held& record : records->records) {
            lowest = std::min(lowest, record.client);
            highest = std::max(highest, record.client);
        }
    PseudonymTable clientPseudonyms(tally.clients, lowest, highest), numberedEpisodes(tally.episodes, lowest, highest);
    std::unordered_map<std::string, std::int32_t> textEpisodes;
    std::string textKey;
    const auto pseudonyms = [&](HeldRecords& held, bool episodes) -> std::optional<Failure> {
        for (HeldRecords::Held& record : held.records) {
            const std::int32_t merged = record.client;
            const auto [client, newClient] = clientPseudonyms.find(std::uint64_t{static_cast<std::uint32_t>(merged)} << 32);
            if (newClient)
                if (auto failure = pseudonymOf(*client, merged, nullptr)) return failure;
            record.client = *client;
            if (!episodes) continue;
            std::int32_t* episode;
            bool newEpisode;
            if (record.episodeId < HeldRecords::textBase) {
                std::tie(episode, newEpisode) =
                    numberedEpisodes.find(std::uint64_t{static_cast<std::uint32_t>(merged)} << 32 | record.episodeId);
            } else {
                textKey.assign(reinterpret_cast<const char*>(&merged), sizeof merged);
                textKey += held.episodeText(record.episodeId);
                const auto [at, added] = textEpisodes.try_emplace(textKey, 0);
                episode = &at->second, newEpisode = added;
            }
            if (newEpisode) {
                const std::string episodeId = cp1252ToUtf8(held.episodeText(record.episodeId));
                if (auto failure = pseudonymOf(*episode, merged, &episodeId)) return failure;
            }
            record.episode = *episode;
        }
        return std::nullopt;
    };
    for (auto [held, episodes] : {std::pair{&kernDat, false}, std::pair{&betrDat, true}, std::pair{&diagDat, true}})
        if (auto failure = pseudonyms(*held, episodes)) return refuse(std::move(*failure));

    // The files in the order of the pseudonyms, and the key in the order of
    // its own, side by side.
    const std::array<HeldRecords*, 3> held = {&kernDat, &betrDat, &diagDat};
    const auto writeFile = [&](std::size_t f) -> std::optional<Failure> {
        RecordWriter out(staging.createFile(files[f]), planned / files[f]);
        std::stable_sort(held[f]->records.begin(), held[f]->records.end());
        const auto& records = held[f]->records;
        std::size_t longest = 0;
        for (const HeldRecords::Held& h : records) longest = std::max<std::size_t>(longest, h.length);
        const auto rest = std::make_unique_for_overwrite<char[]>(longest + plans[f].growth);
        std::array<char, 20> ids;  // at most a separator, a pseudonym, a separator, a pseudonym, a separator
        // The records are read in pseudonym order, all over the memory: the
        // next ones are asked for ahead of their turn.
        constexpr std::size_t ahead = 8;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i + ahead < records.size() && records[i + ahead].rest)
                for (std::uint32_t at = 0; at < records[i + ahead].length; at += 64)
                    __builtin_prefetch(records[i + ahead].rest + at);
            const HeldRecords::Held& h = records[i];
            // The ids, and the separator before field 3 when there is one.
            std::size_t at = 0;
            if (f == 0) ids[at++] = fieldSep;
            at = putPseudonym(ids, at, h.client);
            if (f != 0) {
                ids[at++] = fieldSep;
                at = putPseudonym(ids, at, h.episode);
            }
            std::size_t length = 0;
            if (h.rest) {
                ids[at++] = fieldSep;
                length = static_cast<std::size_t>(transform({h.rest, h.length}, plans[f], rest.get()) - rest.get());
            }
            if (!out.append(std::string_view(ids.data(), at), std::string_view(rest.get(), length)))
                break;
        }
        // The memory goes back on this thread, while the others still write.
        held[f]->release();
        return out.close(true);
    };
    constexpr const char* keyName = "zuordnung.txt";
    const auto writeKey = [&]() -> std::optional<Failure> {
        std::vector<std::uint64_t> order(key.entries.size());  // pseudonym and index, in one number to sort
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = std::uint64_t{static_cast<std::uint32_t>(key.entries[i].pseudonym)} << 32 | i;
        std::sort(order.begin(), order.end());
        RecordWriter keyOut(keyStaging.createFile(keyName), plannedKey);
        keyOut.append(keyFileTag);
        std::string line;
        // The entries are read in pseudonym order, all over the memory: the
        // next ones are asked for ahead of their turn.
        constexpr std::size_t ahead = 16;
        for (std::size_t n = 0; n < order.size(); ++n) {
            if (n + ahead < order.size()) {
                const char* next = reinterpret_cast<const char*>(&key.entries[static_cast<std::uint32_t>(order[n + ahead])]);
                __builtin_prefetch(next);
                __builtin_prefetch(next + sizeof(KeyEntry) - 1);
            }
            keyFileLine(key, key.entries[static_cast<std::uint32_t>(order[n])], line);
            if (!keyOut.append(line)) break;
        }
        std::vector<KeyEntry>().swap(key.entries);
        return keyOut.close(true);
    };
    outcome.clients = kernDat.records.size();
    outcome.episodes = betrDat.records.size();
    if (auto failure = sideBySide({[&] { return writeFile(0); }, [&] { return writeFile(1); },
                                   [&] { return writeFile(2); }, writeKey}))
        return refuse(std::move(*failure));

    for (StagingFolder* folder : {&staging, &keyStaging})
        if (const int err = folder->syncFolder())
            return refuse(Failure{displayPath(folder == &staging ? planned : plannedKey.parent_path()), 0,
                                  "Der Ordner kann nicht geschrieben werden. " + describeErrno(err)});
    if (auto stopped = stopFailure()) return refuse(std::move(*stopped));
    if (request.mayPublish)
        if (auto refused = request.mayPublish()) return refuse(std::move(*refused));

    const PublishedName keyPublished = keyResult.publish(keyName);
    if (keyPublished.error)
        return refuse(Failure{{}, 0, "Die Zuordnung kann nicht abgelegt werden. " + describeErrno(keyPublished.error) +
                                         "\rDatei: " + displayPath(plannedKey)});
    const PublishedName published = handover.publish();
    if (published.error) {
        // A key without its handover would only be a list of the clients.
        std::error_code ec;
        fs::remove(keyResult.pathOf(keyPublished.name), ec);
        const std::string why = published.error == ESTALE
                                    ? "Der Arbeitsordner wurde während der Arbeit von außen umbenannt oder ersetzt; "
                                      "das Ergebnis wurde nicht abgelegt."
                                    : "Die Weitergabe kann nicht abgelegt werden. " + describeErrno(published.error);
        return refuse(Failure{{}, 0, why + "\rOrdner: " + displayPath(planned)});
    }
    progress.showStatus("Bereit");
    const fs::path folder = handover.pathOf(published.name);
    outcome.result = DataSetFiles{folder / files[0], folder / files[1], folder / files[2]};
    outcome.keyFile = keyResult.pathOf(keyPublished.name);
    return outcome;
}

}  // namespace

HandoverOutcome makeHandover(const HandoverRequest& request, mergeProgress& progress) {
    ShortageFailures shortage("Der Arbeitsspeicher reicht für die Weitergabe nicht aus.");
    HandoverOutcome outcome;
    try {
        return handOver(request, progress);
    } catch (const std::bad_alloc&) {
        outcome.failure = std::move(shortage.memory);
    }
    try {
        progress.showStatus("Bereit");
    } catch (const std::bad_alloc&) {  // the status stays; the outcome says it all
    }
    return outcome;
}

}  // namespace nv
