/*
 * Turns the argument list, which starts with the command's name, into a Request or into a
 * UsageError that carries a German message. A request for help is looked for first, then the first
 * argument picks the version, the key lookup or a command, and a loop takes the remaining
 * arguments from left to right. Folders become data sets at once, while files named one by one
 * gather until all three are there. Rules that depend on the finished request, such as how many
 * data sets a command takes, are checked after the loop. The disk is touched only to list named
 * folders.
 */
#include "cli/parser.h"

#include <charconv>
#include <system_error>

#include "base/pathText.h"
#include "cli/options.h"

namespace nv::cli {

namespace {

// A path named on the command line. Windows hands the arguments over as UTF-16,
// which arguments() turned into UTF-8; elsewhere they are the bytes as given.
fs::path argumentPath(const std::string& a) { return pathFromUtf8(a); }

// Serves one call: it owns the arguments, and parse() leaves them unchanged, so positions in args_
// stay valid while it looks ahead for values.
class Parser {
public:
    explicit Parser(std::vector<std::string> args) : args_(std::move(args)) {}

    // Needs at least one argument, since the first is read without a check. The first usage error
    // met ends the parsing.
    std::variant<Request, UsageError> parse() {
        // Help is asked for anywhere before "--"; the version only alone.
        for (const std::string& a : args_) {
            // What follows "--" is an operand, so a folder named "-h" can still be given there.
            if (a == "--") break;
            for (const Option& option : options)
                if (option.does == Option::Does::Help && (a == option.name || a == option.shortName))
                    return Request{Request::Kind::Help, {}, {}, false};
        }
        const std::string& command = args_.front();
        for (const Option& option : options)
            if (option.does == Option::Does::Version && command == option.name)
                return Request{Request::Kind::Version, {}, {}, false};
        Request request{Request::Kind::Merge, {}, {}, false};
        if (command == "export") request.kind = Request::Kind::Export;
        else if (command == "check") request.kind = Request::Kind::Check;
        else if (command == "weitergabe") request.kind = Request::Kind::Handover;
        else if (command == "zuordnung") return parseKeyLookup();
        else if (command != "merge") return error(command.starts_with("-") ? "unbekannte Option „" + command + "“"
                                                                           : "unbekannter Befehl „" + command + "“");

        const bool merge = request.kind == Request::Kind::Merge;
        const bool check = request.kind == Request::Kind::Check;
        const bool handover = request.kind == Request::Kind::Handover;
        // The bit limits optionFor to the options of this command: "--output" is known to export
        // but counts as unknown for merge.
        const unsigned commandBit = merge ? MergeCommand : check ? CheckCommand : handover ? HandoverCommand : ExportCommand;
        DataSetFiles single;  // the files of the data set being named file by file; empty while not given
        bool onlyOperands = false;
        for (std::size_t i = 1; i < args_.size(); ++i) {
            std::string name = args_[i], value;
            // A lone "-" is an operand, and so is everything after the first "--", even a second
            // "--".
            const bool isOption = !onlyOperands && name.size() > 1 && name.front() == '-';
            if (!isOption) {
                // A folder may not come between the files of a set named one by one; that set must
                // be complete first.
                if (anyGiven(single)) return error(missingSingles(single));
                FolderDataSet found = dataSetFilesIn(argumentPath(name));
                // A refused folder is no usage error: parsing goes on, a usage error found later
                // takes precedence, and of several refusals the first is kept.
                if (!request.refusal) request.refusal = std::move(found.refusal);
                // Only the three paths are stored; the refusal was moved out above.
                request.sets.push_back(found);
                continue;
            }
            if (name == "--") {
                onlyOperands = true;
                continue;
            }
            const std::size_t equals = name.find('=');
            // The first "=" separates name and value, so "--into=a=b" gives "--into" and "a=b".
            // Short options take no value this way.
            const bool inlineValue = name.starts_with("--") && equals != std::string::npos;
            if (inlineValue) {
                value = name.substr(equals + 1);
                name.resize(equals);
            }
            const Option* option = optionFor(name, commandBit);
            // An option without a value is unknown with one.
            if (!option || (option->valueName.empty() && inlineValue))
                return error("unbekannte Option „" + name + "“ für " + args_.front());
            if (option->does == Option::Does::Open) {
                request.open = true;
                continue;
            }
            if (!inlineValue) {
                if (i + 1 >= args_.size()) return error("„" + name + "“ verlangt einen Wert");
                // The next argument is the value whatever it looks like: after "--into", even
                // "--open" is taken as a path. Advancing i keeps it from being read again as an
                // argument.
                value = args_[++i];
            }
            // An empty path marks a file as not given in single, so an empty value has to be
            // turned away before it is stored.
            if (value.empty()) return error("„" + name + "“ verlangt einen Wert");
            if (option->does == Option::Does::Key) {
                if (request.key) return error("„" + name + "“ ist zweimal angegeben");
                request.key = argumentPath(value);
                continue;
            }
            if (option->does == Option::Does::Place) {
                if (request.place) return error("„" + name + "“ ist zweimal angegeben");
                request.place = argumentPath(value);
                continue;
            }
            // The option's member pointer selects which of the three paths is filled, so the order
            // of the file options does not matter.
            fs::path& slot = single.*option->file;
            if (!slot.empty()) return error("„" + name + "“ ist für eine Datenmenge zweimal angegeben");
            slot = argumentPath(value);
            // The third file completes the set. Clearing single lets the next file option begin
            // another one: "--betr a --diag b --kern c --betr d" stores one set and leaves a
            // second begun, which the check after the loop reports unless its other two files
            // follow.
            if (!anyMissing(single)) {
                request.sets.push_back(single);
                single = {};
            }
        }
        if (anyGiven(single)) return error(missingSingles(single));
        if (check && request.sets.empty()) return error("check verlangt mindestens eine Datenmenge");
        // Returns before the checks below, which are about export: the place of weitergabe is a
        // folder and needs no .xlsx ending.
        if (handover) {
            if (request.sets.empty()) return error("weitergabe verlangt mindestens eine Datenmenge");
            return request;
        }
        // Merge is not held to a number of data sets here; its request may leave with none.
        if (!merge && !check && request.sets.size() != 1) return error("export bildet genau eine Datenmenge ab");
        if (!merge && request.place && !namesAWorkbook(*request.place))
            return error("„--output“ verlangt einen Dateinamen mit der Endung .xlsx, nicht „" +
                         displayPath(request.place->filename()) + "“");
        return request;
    }

private:
    // zuordnung DATEI PSEUDONYM...: no options, every pseudonym a number.
    std::variant<Request, UsageError> parseKeyLookup() {
        Request request{Request::Kind::KeyLookup, {}, {}, false};
        // Three arguments are the least: the command, the file and one pseudonym.
        if (args_.size() < 3) return error("zuordnung verlangt eine Zuordnung und mindestens ein Pseudonym");
        request.key = argumentPath(args_[1]);
        for (std::size_t i = 2; i < args_.size(); ++i) {
            const std::string& text = args_[i];
            std::int32_t value = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The whole text must be a number from 1 to 2147483647. "12x" stops before its end,
            // "+5" and an empty text do not parse, "2147483648" overflows, and "0" and "-3" fall
            // below 1.
            if (ec != std::errc() || end != text.data() + text.size() || value < 1)
                return error("„" + text + "“ ist kein Pseudonym; ein Pseudonym ist eine positive ganze Zahl");
            request.pseudonyms.push_back(value);
        }
        return request;
    }
    // Whether a file name ends in ".xlsx", in any letter case, after a name of its own.
    static bool namesAWorkbook(const fs::path& p) {
        const std::u8string name = p.filename().u8string();
        // Also keeps the step five bytes back from the end inside the name.
        if (name.size() <= 5) return false;
        std::string ending(name.end() - 5, name.end());
        for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return ending == ".xlsx";
    }
    static bool anyGiven(const DataSetFiles& single) {
        for (const Option* option : dataSetFileOptions())
            if (!(single.*option->file).empty()) return true;
        return false;
    }
    static bool anyMissing(const DataSetFiles& single) {
        for (const Option* option : dataSetFileOptions())
            if ((single.*option->file).empty()) return true;
        return false;
    }
    // Called only when at least one file is given and one is absent, so it names one or two
    // options; with only "--diag" given, it joins "--betr" and "--kern" with " und ".
    static std::string missingSingles(const DataSetFiles& single) {
        std::string missing;
        for (const Option* option : dataSetFileOptions())
            if ((single.*option->file).empty()) missing += (missing.empty() ? "" : " und ") + std::string(option->name);
        return "zur Datenmenge aus einzelnen Dateien fehlt " + missing;
    }
    static UsageError error(std::string text) { return {std::move(text)}; }

    // The command is at index 0; the program's name is not among them.
    std::vector<std::string> args_;
};

}  // namespace

std::variant<Request, UsageError> parseArguments(std::vector<std::string> args) {
    return Parser(std::move(args)).parse();
}

}  // namespace nv::cli
