/*
 * Packs the cells of a row into a single buffer and cuts them out again. pack() fills a fresh row
 * and moves it over this one; text() and unpack() take each cell's bounds from endOffset(). With
 * the texts ab, empty and c the stored ends are 2, 2 and 3, so column 3 is the byte from 2 to 3.
 * filledOf() works on unpacked views and needs no row.
 */
#include "spreadsheet/packedRow.h"

#include <cstring>
#include <stdexcept>

namespace nv {

std::size_t PackedRow::endOffset(std::size_t i) const {
    const auto* p = reinterpret_cast<const unsigned char*>(data_.get());
    if (wide_) {
        // memcpy takes the offset out of the char buffer; reading through a cast pointer would
        // break the aliasing rules.
        std::uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    }
    std::uint16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
}

std::string_view PackedRow::text(int col) const {
    if (col < 1 || static_cast<std::uint32_t>(col) > cells_) return {};
    const std::size_t i = static_cast<std::size_t>(col) - 1;
    // A cell starts where the one before it ends, so the first needs no stored start.
    const std::size_t begin = i == 0 ? 0 : endOffset(i - 1);
    return {data_.get() + textsAt() + begin, endOffset(i) - begin};
}

bool PackedRow::isText(int col) const {
    if (!flags_ || col < 1 || static_cast<std::uint32_t>(col) > cells_) return false;
    const std::size_t i = static_cast<std::size_t>(col) - 1;
    return (static_cast<unsigned char>(data_[flagsAt() + i / 8]) >> (i % 8)) & 1u;
}

void PackedRow::unpack(std::vector<CellRef>& out) const {
    out.resize(cells_);
    const char* texts = data_.get() + textsAt();
    const auto* flags = flags_ ? reinterpret_cast<const unsigned char*>(data_.get() + flagsAt()) : nullptr;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < cells_; ++i) {
        const std::size_t end = endOffset(i);
        out[i].text = {texts + begin, end - begin};
        out[i].isText = flags && ((flags[i / 8] >> (i % 8)) & 1u);
        begin = end;
    }
}

void PackedRow::pack(const std::vector<CellRef>& cells) {
    std::size_t count = cells.size();
    while (count > 0 && cells[count - 1].text.empty()) --count;

    std::size_t textBytes = 0;
    bool anyText = false;
    for (std::size_t i = 0; i < count; ++i) {
        textBytes += cells[i].text.size();
        anyText = anyText || (cells[i].isText && !cells[i].text.empty());
    }
    if (count > UINT32_MAX || textBytes > UINT32_MAX / 2) throw std::length_error("row too long");

    // Built apart, because the views in cells may point into the old buffer, which is freed at the
    // closing move, after the last text is copied. A throw before that leaves this row as it was.
    PackedRow row;
    row.cells_ = static_cast<std::uint32_t>(count);
    // 65,535 bytes of text still fit two-byte offsets; 65,536 make the row wide.
    row.wide_ = textBytes > UINT16_MAX;
    row.flags_ = anyText;
    const std::size_t total = row.textsAt() + textBytes;
    row.size_ = static_cast<std::uint32_t>(total);
    if (total > 0) {
        // make_unique zeroes the buffer, which the text bits or-ed in below rely on.
        row.data_ = std::make_unique<char[]>(total);
        char* base = row.data_.get();
        char* texts = base + row.textsAt();
        std::size_t end = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& c = cells[i];
            if (!c.text.empty()) std::memcpy(texts + end, c.text.data(), c.text.size());
            end += c.text.size();
            if (row.wide_) {
                const auto v = static_cast<std::uint32_t>(end);
                std::memcpy(base + 4 * i, &v, 4);
            } else {
                const auto v = static_cast<std::uint16_t>(end);
                std::memcpy(base + 2 * i, &v, 2);
            }
            if (anyText && c.isText && !c.text.empty())
                base[row.flagsAt() + i / 8] = static_cast<char>(base[row.flagsAt() + i / 8] | (1 << (i % 8)));
        }
    }
    *this = std::move(row);
}

void filledOf(const std::vector<CellRef>& cells, std::vector<FilledCell>& out) {
    out.clear();
    for (std::size_t c = 0; c < cells.size(); ++c)
        if (!cells[c].text.empty()) out.push_back({cells[c].text, static_cast<int>(c) + 1, cells[c].isText});
}

}  // namespace nv
