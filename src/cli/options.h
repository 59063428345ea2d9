#pragma once
// The command line's options, once: the parser takes their names from here and
// the help lists them from here.

#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataSetFiles.h"

namespace nv::cli {

// The commands that take options.
enum Command : unsigned { MergeCommand = 1, ExportCommand = 2, CheckCommand = 4, HandoverCommand = 8 };

// Every option of the command line, once: the parser takes its names from
// here and the help lists it from here.
struct Option {
    enum class Does { Help, Version, DataSetFile, Place, Open, Key };
    std::string_view shortName;  // "-h"; empty when the option has none
    std::string_view name;
    std::string_view valueName;  // empty for an option that takes no value
    // Lines separated by "\n"; empty for an option the help describes in its
    // text instead of the list.
    std::string_view help;
    unsigned commands;  // MergeCommand, ExportCommand, CheckCommand, HandoverCommand; 0 for an option that stands alone
    Does does;
    DataSetFile file = nullptr;  // the data-set file it names (Does::DataSetFile)
};

inline constexpr Option options[] = {
    {"", "--into", "ORDNER", "die zusammengeführte Datenmenge oder die Weitergabe in\ndiesen neuen Ordner schreiben",
     MergeCommand | HandoverCommand, Option::Does::Place},
    {"", "--zuordnung", "DATEI", "die Pseudonyme dieser früheren Zuordnung beibehalten", HandoverCommand,
     Option::Does::Key},
    {"", "--output", "DATEI.xlsx", "die Arbeitsmappe als diese neue Datei schreiben", ExportCommand,
     Option::Does::Place},
    {"", "--open", "", "die Arbeitsmappe danach im Tabellenprogramm öffnen", ExportCommand, Option::Does::Open},
    {"-h", "--help", "", "diese Hilfe zeigen", 0, Option::Does::Help},
    {"", "--version", "", "die Version zeigen", 0, Option::Does::Version},
    {"", "--betr", "DATEI", "", MergeCommand | ExportCommand | CheckCommand | HandoverCommand, Option::Does::DataSetFile, &DataSetFiles::betrDat},
    {"", "--diag", "DATEI", "", MergeCommand | ExportCommand | CheckCommand | HandoverCommand, Option::Does::DataSetFile, &DataSetFiles::diagDat},
    {"", "--kern", "DATEI", "", MergeCommand | ExportCommand | CheckCommand | HandoverCommand, Option::Does::DataSetFile, &DataSetFiles::kernDat},
};

// The option of that name that command takes; nullptr when it takes none.
const Option* optionFor(std::string_view name, unsigned command);

// The data-set file options, for messages about a data set named file by file.
std::vector<const Option*> dataSetFileOptions();

// The whole help, as --help prints it.
std::string helpText();

}  // namespace nv::cli
