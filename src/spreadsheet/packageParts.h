#pragma once
// The small parts of an .xlsx package around the sheets: content types,
// relationships, document properties, the workbook part and the styles.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace nv {

class MemoryWorksheet;

using Sheets = std::vector<std::unique_ptr<MemoryWorksheet>>;

std::string contentTypesXml(const Sheets& sheets);
std::string packageRelsXml();
std::string appPropertiesXml(const Sheets& sheets);
// Created and modified at the given time (written in UTC), with the title
// (UTF-8) when it is not empty. No person is named.
std::string corePropertiesXml(std::chrono::system_clock::time_point now, const std::string& title = {});
// active: the 1-based index of the active sheet.
std::string workbookXml(const Sheets& sheets, int active);
std::string workbookRelsXml(const Sheets& sheets);
std::string stylesXml();

}  // namespace nv
