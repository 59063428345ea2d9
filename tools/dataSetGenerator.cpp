/*
 * Produces three linked files of invented records from one seeded random sequence. For each client
 * it writes one kernDat record, then one or two episodes, each as a betrDat and a diagDat record
 * sharing the client id and episode number. The record builders all draw from the same Random, so
 * an added, removed or moved draw changes the data that follows it. Text is kept as UTF-8 in the
 * tables and converted to Windows-1252 as a record is built.
 */
#include "dataSetGenerator.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "base/moMain.h"
#include "base/codec.h"
#include "dataset/recordWriter.h"

namespace nv {
namespace {

// A small generator with a fixed algorithm, so that every platform gives the same data.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // Unsigned arithmetic wraps by definition, so overflow here is intended. Only the addition
        // is kept in state_; the mixing below works on a copy.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be positive, since zero would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // chance(30) holds for the draws 0 to 29. It uses up one draw whatever the outcome.
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint64_t state_;
};

const std::array<const char*, 12> lastNames = {"Quarkmüller", "Zögerlich",  "Blümchen",   "Wölkchen",
                                              "Häberle",     "Übermut",    "Schnörkel",  "Krümelbach",
                                              "Fröhlichs",   "Mäuseberg",  "Testmann",   "Beispielhöfer"};
const std::array<const char*, 12> firstNames = {"Jürgen", "Änne",  "Björn",  "Gisela", "Ömer",   "Lüdia",
                                               "Kai",    "Sören", "Maja",   "Pünktchen", "Ulf", "Zoë"};
const std::array<const char*, 8> streets = {"Erfundene Straße", "Probeweg",    "Musterallee", "Am Übungsplatz",
                                            "Testgäßchen",      "Beispielring", "Zum Fantasiehof", "Nirgendwostr."};
const std::array<const char*, 8> towns = {"Fiktivstadt", "Testhausen", "Übungsdorf", "Musterbrück",
                                          "Nirgendwo",   "Beispielau", "Probstädt", "Erdachtheim"};

std::string cp(const char* utf8) { return utf8ToCp1252(utf8); }

std::string date(Random& r, int fromYear, int years) {
    char buf[11];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", 1 + r.below(28), 1 + r.below(12), fromYear + r.below(years));
    return buf;
}

// A date dd.mm.yyyy and a number that orders it among others.
struct Day {
    std::string text;
    int order;
};

Day day(Random& r, int fromYear, int years) {
    const int d = 1 + r.below(28), m = 1 + r.below(12), y = fromYear + r.below(years);
    char buf[11];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
    return {buf, (y * 100 + m) * 100 + d};
}

// max is included: code(r, 3) gives "0" to "3".
std::string code(Random& r, int max) { return std::to_string(r.below(max + 1)); }

// The separator goes in front, so a record's first field is set directly and the rest come through
// here. An empty field still adds its separator, which keeps later fields at their positions.
void add(std::string& record, const std::string& field) {
    record += fieldSep;
    record += field;
}

std::string kernRecord(Random& r, long id) {
    std::string rec(1, 'T');  // field 1: not interpreted
    // Appended without a separator, so the digit belongs to field 1, as in "T2".
    rec += std::to_string(1 + r.below(3));
    add(rec, std::to_string(id));
    add(rec, code(r, 3));
    add(rec, cp(lastNames[static_cast<std::size_t>(r.below(lastNames.size()))]));
    add(rec, cp(firstNames[static_cast<std::size_t>(r.below(firstNames.size()))]));
    add(rec, cp(streets[static_cast<std::size_t>(r.below(streets.size()))]) + " " + std::to_string(1 + r.below(120)));
    char plz[6];
    // The number runs from 1000 to 98999 and is padded to five digits, so 1000 becomes "01000".
    std::snprintf(plz, sizeof plz, "%05d", 1000 + r.below(98000));
    add(rec, plz);
    add(rec, cp(towns[static_cast<std::size_t>(r.below(towns.size()))]));
    add(rec, code(r, 1) == "0" ? "1" : "2");
    add(rec, date(r, 1950, 55));
    add(rec, r.chance(15) ? cp("Notiz: \"erfunden\" – kein echter Fall") : "");
    return rec;  // 11 fields
}

std::string betrRecord(Random& r, long id, int episode) {
    std::string rec = std::to_string(id);
    add(rec, std::to_string(episode));
    // An episode ends after it begins, or is still running (no end).
    Day begin = day(r, 2015, 10);
    std::optional<Day> end;
    if (r.chance(70)) end = day(r, 2020, 6);
    // The two ranges overlap from 2020 to 2024, so the end may be drawn before the beginning. With
    // 20230605 as begin and 20210201 as end, the two change places.
    if (end && end->order < begin.order) std::swap(begin, *end);
    add(rec, begin.text);
    add(rec, end ? end->text : "");
    // Four fields come before these 187 and one note after them, which gives 192. Fields whose
    // number is divisible by 7 reach up to 20, the others up to 5.
    for (int field = 5; field <= 191; ++field) add(rec, r.chance(40) ? "" : code(r, field % 7 == 0 ? 20 : 5));
    add(rec, r.chance(10) ? cp("Verlauf unauffällig; Rückfall möglich") : "");
    return rec;  // 192 fields
}

std::string diagRecord(Random& r, long id, int episode) {
    std::string rec = std::to_string(id);
    add(rec, std::to_string(episode));
    const int mainGroup = 1 + r.below(29);
    // This may equal mainGroup; then just one group is filled, and the record still has exactly
    // one "1" flag.
    const int secondGroup = 1 + r.below(29);
    for (int g = 1; g <= 29; ++g) {
        const bool used = g == mainGroup || g == secondGroup;
        // Seven codes and the flag make 8 fields per group, written empty for unused groups so
        // that each group keeps its place.
        for (int k = 1; k <= 7; ++k) add(rec, used ? code(r, k == 5 || k == 7 ? 60 : 4) : "");
        add(rec, g == mainGroup ? "1" : used ? "0" : "");
    }
    for (int k = 0; k < 12; ++k) {
        // Values 0, 4 and 8 are always filled, and for them the short circuit skips the chance
        // draw. The numbers run from 10.0 to 99.9.
        if (k % 4 != 0 && r.chance(60)) add(rec, "");
        else add(rec, std::to_string(10 + r.below(90)) + "." + std::to_string(r.below(10)));
    }
    return rec;  // 246 fields
}

}  // namespace

std::optional<Failure> generateDataSet(const std::filesystem::path& folder, const GeneratorOptions& options) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Error codes from preparing the folder are not looked at; the result rests on what close
    // reports at the end.
    for (const char* name : {"kernDat.txt", "betrDat.txt", "diagDat.txt"}) std::filesystem::remove(folder / name, ec);

    RecordWriter kern(folder / "kernDat.txt");
    RecordWriter betr(folder / "betrDat.txt");
    RecordWriter diag(folder / "diagDat.txt");
    Random r(options.seed);
    long id = options.firstId;
    for (std::size_t c = 0; c < options.clients; ++c) {
        kern.append(kernRecord(r, id));
        const int episodes = r.chance(30) ? 2 : 1;
        for (int e = 1; e <= episodes; ++e) {
            // Each client has a block of two numbers: the first gets 1001 and 1002, the second
            // 1003 and 1004. More than two episodes per client would make numbers collide.
            const int episode = 1000 + static_cast<int>(c) * 2 + e;
            betr.append(betrRecord(r, id, episode));
            diag.append(diagRecord(r, id, episode));
        }
        // Ids mostly rise by 1; in one case out of ten the step is drawn from 1 to 3, so ids stay
        // unique and ascending but may have gaps.
        id += 1 + (r.chance(10) ? r.below(3) : 0);
    }
    // The first failure in this order is the one returned.
    for (RecordWriter* w : {&kern, &betr, &diag})
        if (auto failure = w->close()) return failure;
    return std::nullopt;
}

}  // namespace nv
