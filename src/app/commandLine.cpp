#include "app/commandLine.h"

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#endif

#include <QCoreApplication>
#include <QString>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <random>
#include <variant>
#include <vector>

#include "base/failure.h"
#include "base/moMain.h"
#include "dataset/dataSetFiles.h"
#include "dataset/platformFiles.h"
#include "export/exportDriver.h"
#include "export/ui/exportMessage.h"
#include "merge/mergeEngine.h"
#include "merge/ui/mergeMessage.h"
#include "ui/programContext.h"
#include "ui/resultFolder.h"
#include "ui/uiSeam.h"

namespace nv {

namespace {

namespace fs = std::filesystem;

enum Exit { Success = 0, Refused = 1, WrongUsage = 2 };

constexpr std::string_view program = "Norvakel_mergeTool";

constexpr std::string_view helpText =
    R"(Aufruf: Norvakel_mergeTool
       Norvakel_mergeTool merge DATENMENGE DATENMENGE... [--into ORDNER]
       Norvakel_mergeTool export DATENMENGE [--output DATEI.xlsx] [--open]

Ohne Argumente öffnet das Programm sein Hauptmenü. Mit einem Befehl arbeitet
es ohne Fenster und ohne Bildschirm:

  merge    führt zwei oder mehr Datenmengen in einer neuen Datenmenge
           zusammen; gibt ihren Ordner und die Zahl der Klienten und
           Betreuungen aus.
  export   bildet eine Datenmenge in einer neuen Arbeitsmappe (.xlsx) ab
           und gibt deren Pfad aus.

Eine DATENMENGE ist ein Ordner mit kernDat.txt, betrDat.txt und diagDat.txt
oder drei einzeln genannte Dateien: --kern DATEI --betr DATEI --diag DATEI.

Optionen:
  --into ORDNER        die zusammengeführte Datenmenge in diesen neuen Ordner
                       schreiben
  --output DATEI.xlsx  die Arbeitsmappe als diese neue Datei schreiben
  --open               die Arbeitsmappe danach im Tabellenprogramm öffnen
  -h, --help           diese Hilfe zeigen
      --version        die Version zeigen

Ohne --into und --output kommen die Ergebnisse neben das Programm, oder, wenn
in dessen Ordner nicht geschrieben werden darf, in den Ordner
Norvakel_mergeTool im Dokumente-Ordner des Benutzers. Vorhandene Dateien und
Ordner werden nie überschrieben; neue sind nur für den Benutzer lesbar.

Rückgabewert: 0 bei Erfolg, 1 wenn eine Eingabe abgelehnt wurde, 2 bei einem
falschen Aufruf. Läuft die Arbeit an einem Terminal, zeigt eine Zeile auf der
Standardfehlerausgabe ihren Fortschritt.
)";

// ------------------------------------------------------------------ arguments

// One data set as the engine takes it: betrDat, diagDat, kernDat.
using DataSet = std::array<fs::path, 3>;

struct Request {
    enum class Kind { Help, Version, Merge, Export } kind;
    std::vector<DataSet> sets;
    std::optional<fs::path> place;  // --into or --output
    bool open = false;
};

struct UsageError {
    std::string text;
};

// A path named on the command line. Windows hands the arguments over as UTF-16,
// which arguments() turned into UTF-8; elsewhere they are the bytes as given.
fs::path argumentPath(const std::string& a) {
#ifdef _WIN32
    return fs::path(std::u8string(a.begin(), a.end()));
#else
    return fs::path(a);
#endif
}

class Parser {
public:
    explicit Parser(std::vector<std::string> args) : args_(std::move(args)) {}

    std::variant<Request, UsageError> parse() {
        for (const std::string& a : args_) {
            if (a == "--help" || a == "-h") return Request{Request::Kind::Help, {}, {}, false};
            if (a == "--") break;
        }
        const std::string& command = args_.front();
        if (command == "--version") return Request{Request::Kind::Version, {}, {}, false};
        Request request{Request::Kind::Merge, {}, {}, false};
        if (command == "export") request.kind = Request::Kind::Export;
        else if (command != "merge") return error(command.starts_with("-") ? "unbekannte Option „" + command + "“"
                                                                           : "unbekannter Befehl „" + command + "“");

        const bool merge = request.kind == Request::Kind::Merge;
        const std::string placeOption = merge ? "--into" : "--output";
        std::array<std::optional<fs::path>, 3> single;  // --betr, --diag, --kern of the data set being named
        bool onlyOperands = false;
        for (std::size_t i = 1; i < args_.size(); ++i) {
            std::string option = args_[i], value;
            const bool isOption = !onlyOperands && option.size() > 1 && option.front() == '-';
            if (!isOption) {
                if (anyGiven(single)) return error(missingSingles(single));
                request.sets.push_back(dataSetFilesIn(argumentPath(option)));
                continue;
            }
            if (option == "--") {
                onlyOperands = true;
                continue;
            }
            const std::size_t equals = option.find('=');
            const bool inlineValue = option.starts_with("--") && equals != std::string::npos;
            if (inlineValue) {
                value = option.substr(equals + 1);
                option.resize(equals);
            }
            const int role = option == "--betr" ? 0 : option == "--diag" ? 1 : option == "--kern" ? 2 : -1;
            const bool takesValue = role >= 0 || option == placeOption;
            if (!takesValue) {
                if (!merge && option == "--open" && !inlineValue) {
                    request.open = true;
                    continue;
                }
                return error("unbekannte Option „" + option + "“ für " + args_.front());
            }
            if (!inlineValue) {
                if (i + 1 >= args_.size()) return error("„" + option + "“ verlangt einen Wert");
                value = args_[++i];
            }
            if (value.empty()) return error("„" + option + "“ verlangt einen Wert");
            if (role < 0) {
                if (request.place) return error("„" + option + "“ ist zweimal angegeben");
                request.place = argumentPath(value);
                continue;
            }
            auto& slot = single[static_cast<std::size_t>(role)];
            if (slot) return error("„" + option + "“ ist für eine Datenmenge zweimal angegeben");
            slot = argumentPath(value);
            if (single[0] && single[1] && single[2]) {
                request.sets.push_back({*single[0], *single[1], *single[2]});
                single = {};
            }
        }
        if (anyGiven(single)) return error(missingSingles(single));
        if (!merge && request.sets.size() != 1) return error("export bildet genau eine Datenmenge ab");
        return request;
    }

private:
    static bool anyGiven(const std::array<std::optional<fs::path>, 3>& single) {
        return single[0] || single[1] || single[2];
    }
    static std::string missingSingles(const std::array<std::optional<fs::path>, 3>& single) {
        static constexpr const char* options[3] = {"--betr", "--diag", "--kern"};
        std::string missing;
        for (std::size_t r = 0; r < 3; ++r)
            if (!single[r]) missing += (missing.empty() ? "" : " und ") + std::string(options[r]);
        return "zur Datenmenge aus einzelnen Dateien fehlt " + missing;
    }
    static UsageError error(std::string text) { return {std::move(text)}; }

    std::vector<std::string> args_;
};

// ------------------------------------------------------------------ output

// Prints a text of the windows, whose lines are separated by CR, one line a
// line. Control characters, which a message may quote from a data-set file,
// show as "�": sent to a terminal as they are, they could steer it.
void printLines(std::FILE* stream, const QString& text) {
    QString lines = text;
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (QChar& c : lines) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n' && u != '\t') || (u >= 0x7F && u < 0xA0)) c = QChar(QChar::ReplacementCharacter);
    }
    const QByteArray utf8 = lines.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<std::size_t>(utf8.size()), stream);
    std::fputc('\n', stream);
}

void printLine(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
}

// The progress of a merge or an export as one line on standard error, redrawn
// in place; silent unless standard error is a terminal.
class TerminalProgress final : public mergeProgress, public ExportProgress {
public:
    explicit TerminalProgress(int steps) : on_(isTerminal(stderr)), steps_(steps) {}
    ~TerminalProgress() override { clear(); }

    // Takes the line away, before a message or at the end.
    void clear() {
        if (on_ && drawn_) std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }

    // The merge: one step a data set.
    void showStatus(const std::string&) override {}
    void startProgress(int n) override { steps_ = n; }
    void markDataSet(int i) override { draw("Datenmenge " + std::to_string(i) + " von " + std::to_string(steps_), true); }
    void setProgress(int) override {}

    // The export: its steps, and the rows of the evaluation sheet.
    void showProgress(std::string_view status, bool reset) override {
        step_ = reset ? 1 : step_ + 1;
        if (!status.empty()) status_ = status;
        draw(stepText(), true);
    }
    void showStatus(std::string_view status) override { draw(stepText() + ", " + std::string(status), false); }
    void presentWorkbook(const fs::path&) override {}

private:
    std::string stepText() const {
        return "Schritt " + std::to_string(step_) + " von " + std::to_string(steps_) + ": " + status_;
    }
    // Row counts change faster than anyone can read: they are drawn a few times a second.
    void draw(const std::string& text, bool always) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        if (!always && drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
        lastDrawn_ = now;
        drawn_ = true;
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        std::fflush(stderr);
    }

    bool on_;
    int steps_;
    int step_ = 0;
    std::string status_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDrawn_;
};

// The export's progress steps, from "schreibe KernDat" to "Fertig".
constexpr int exportSteps = 8;

fs::path absolutePath(const fs::path& p) {
    std::error_code ec;
    const fs::path a = fs::absolute(p, ec);
    return ec ? p : a.lexically_normal();
}

// A hidden folder of this run's own beside target, owner-only, where the
// engine writes before the result takes the name the user gave.
std::optional<fs::path> makeStagingFolder(const fs::path& target, int& err) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = ".";
        name += target.filename().string();
        name += '.';
        name += std::to_string(random());
        name += ".tmp";
        const fs::path staging = target.parent_path() / name;
        err = createPrivateFolder(staging);
        if (err == 0) return staging;
        if (err != EEXIST) break;
    }
    return std::nullopt;
}

// ------------------------------------------------------------------ merge

// Merges into the folder the user named: the folder is created new and
// owner-only (never an existing one), the engine writes its result folder
// inside it, and the three files move up into it.
MergeOutcome mergeInto(const std::vector<fs::path>& sources, const fs::path& into, TerminalProgress& progress) {
    MergeOutcome outcome;
    if (sources.size() < 6) return mergeDataSets(sources, into, today(), progress);
    if (const int err = createPrivateFolder(into)) {
        outcome.failure = Failure{{}, 0,
                                  "Der Ordner für die zusammengeführte Datenmenge kann nicht angelegt werden. " +
                                      describeErrno(err) + "\rOrdner: " + displayPath(into),
                                  Failure::Kind::NotStarted};
        return outcome;
    }
    std::error_code ec;
    const fs::path inner = into / buildOutputFolderName(into, today());
    outcome = mergeDataSets(sources, into, today(), progress);
    if (outcome.failure) {
        fs::remove_all(into, ec);
        // The user knows the result's files by the folder given, not by the one inside it.
        std::string& file = outcome.failure->file;
        if (const std::string prefix = displayPath(inner); file.starts_with(prefix))
            file = displayPath(into) + file.substr(prefix.size());
        return outcome;
    }
    const MergeTargets written = outcome.result;
    const MergeTargets moved{into / "betrDat.txt", into / "diagDat.txt", into / "kernDat.txt"};
    fs::rename(written.betrDat, moved.betrDat, ec);
    if (!ec) fs::rename(written.diagDat, moved.diagDat, ec);
    if (!ec) fs::rename(written.kernDat, moved.kernDat, ec);
    if (!ec) fs::remove(written.betrDat.parent_path(), ec);
    if (ec) {
        const int err = ec.value();
        fs::remove_all(into, ec);
        outcome = {};
        outcome.failure = Failure{displayPath(into), 0,
                                  "Die zusammengeführte Datenmenge kann nicht in ihren Ordner gelegt werden. " +
                                      describeErrno(err),
                                  Failure::Kind::Stopped};
        return outcome;
    }
    outcome.result = moved;
    return outcome;
}

int runMerge(const Request& request) {
    std::vector<fs::path> sources;
    for (const DataSet& set : request.sets) sources.insert(sources.end(), set.begin(), set.end());
    TerminalProgress progress(static_cast<int>(request.sets.size()));
    MergeOutcome outcome;
    if (request.place) {
        outcome = mergeInto(sources, absolutePath(*request.place), progress);
    } else {
        const ResultFolder results = resultFolder();
        // Too few data sets are refused before any folder is made.
        if (sources.size() >= 6) outcome.failure = makeResultFolder(results);
        if (!outcome.failure) outcome = mergeDataSets(sources, results.path, today(), progress);
    }
    progress.clear();
    if (outcome.failure) {
        printLines(stderr, mergeMessage(outcome).text);
        return Refused;
    }
    printLine(stdout, displayPath(absolutePath(outcome.result.betrDat.parent_path())));
    printLine(stdout, "#Klienten:\t" + std::to_string(outcome.clients));
    printLine(stdout, "#Betreuungen:\t" + std::to_string(outcome.episodes));
    return Success;
}

// ------------------------------------------------------------------ export

// Exports into the file the user named: the name is taken at once, as a new
// owner-only file (never an existing one), so that a name that cannot be had
// is refused before anything is read; the engine writes the workbook in a
// private folder beside it, from which it then takes the name.
ExportOutcome exportTo(const ExportSources& sources, const fs::path& file, TerminalProgress& progress) {
    const auto notStarted = [&](int err) {
        return ExportOutcome{{}, Failure{displayPath(file), 0,
                                         "Die Arbeitsmappe kann nicht angelegt werden. " + describeErrno(err),
                                         Failure::Kind::NotStarted}};
    };
    std::FILE* reserved = createPrivateFile(file);
    if (!reserved) return notStarted(errno);
    std::fclose(reserved);
    std::error_code ec;
    int err = 0;
    const auto staging = makeStagingFolder(file, err);
    if (!staging) {
        fs::remove(file, ec);
        return notStarted(err);
    }
    ExportOutcome outcome = buildWorkbook(sources, *staging, today(), progress);
    if (!outcome.failure) {
        fs::rename(outcome.workbookFile, file, ec);
        outcome.workbookFile = file;
        if (ec)
            outcome = ExportOutcome{{}, Failure{displayPath(file), 0,
                                                "Die Arbeitsmappe konnte nicht geschrieben werden. " +
                                                    describeErrno(ec.value()),
                                                Failure::Kind::Stopped}};
    }
    fs::remove_all(*staging, ec);
    if (outcome.failure) {
        fs::remove(file, ec);
        // The user knows the workbook by the name given, not by the private folder's.
        if (outcome.failure->file.starts_with(displayPath(*staging))) outcome.failure->file = displayPath(file);
    }
    return outcome;
}

int runExport(const Request& request) {
    const DataSet& set = request.sets.front();
    const ExportSources sources{set[2], set[0], set[1]};
    TerminalProgress progress(exportSteps);
    ExportOutcome outcome;
    if (request.place) {
        outcome = exportTo(sources, absolutePath(*request.place), progress);
    } else {
        const ResultFolder results = resultFolder();
        outcome.failure = makeResultFolder(results);
        if (!outcome.failure) outcome = buildWorkbook(sources, results.path, today(), progress);
    }
    progress.clear();
    if (outcome.failure) {
        printLines(stderr, exportFailureMessage(*outcome.failure).text);
        return Refused;
    }
    const fs::path workbook = absolutePath(outcome.workbookFile);
    printLine(stdout, displayPath(workbook));
    std::fflush(stdout);
    if (request.open && !openWithDesktop(toQString(workbook)))
        printLines(stderr, workbookNotOpenedMessage(toQString(workbook)).text);
    return Success;
}

}  // namespace

int runCommandLine(int argc, char* argv[]) {
    // No display is needed: the command line never shows a window.
    QCoreApplication app(argc, argv);
    // Numbers in written files must not follow the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    initSharedState();

    // The arguments after the program's name. On Windows argv is in the
    // system's 8-bit code page, which cannot hold every file name.
#ifdef _WIN32
    std::vector<std::string> args;
    for (const QString& a : QCoreApplication::arguments().mid(1)) args.push_back(a.toStdString());
    // The console shows what the program prints as UTF-8.
    SetConsoleOutputCP(CP_UTF8);
#else
    std::vector<std::string> args(argv + 1, argv + argc);
#endif
    auto parsed = Parser(std::move(args)).parse();
    if (const auto* wrong = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "%s: %s\n„%s --help“ zeigt, wie das Programm aufgerufen wird.\n",
                     std::string(program).c_str(), wrong->text.c_str(), std::string(program).c_str());
        return WrongUsage;
    }
    const Request& request = std::get<Request>(parsed);
    switch (request.kind) {
    case Request::Kind::Help: std::fwrite(helpText.data(), 1, helpText.size(), stdout); return Success;
    case Request::Kind::Version: printLine(stdout, appTitle()); return Success;
    case Request::Kind::Merge: return runMerge(request);
    case Request::Kind::Export: return runExport(request);
    }
    return WrongUsage;
}

}  // namespace nv
