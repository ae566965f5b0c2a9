// Reading the stock packages from a Manifest.ini's File= lines, or from the release's table.
// SPDX-License-Identifier: MIT
#include "redirect/stock_packages.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "compress/file_list.h"
#include "platform/ascii.h"
#include "resources/stock_packages.h"

namespace {

using platform::EqualIgnoringAsciiCase;
using platform::LowerAscii;

std::string_view Trimmed(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

std::string PackageNameOf(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    return LowerAscii(dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot));
}

bool HasExtension(const std::string& fileName, const std::vector<std::string>& extensions) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string extension = LowerAscii(fileName.substr(dot));
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

}  // namespace

StockPackages StockPackages::FromManifest(const std::string& text, const std::vector<std::string>& extensions) {
    StockPackages stock;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = Trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || !EqualIgnoringAsciiCase(Trimmed(line.substr(0, equals)), "File")) continue;
        std::string_view fields = Trimmed(line.substr(equals + 1));
        if (fields.empty() || fields.front() != '(' || fields.back() != ')') continue;
        fields = fields.substr(1, fields.size() - 2);
        std::string src;
        std::string_view size;
        while (!fields.empty()) {
            const size_t comma = fields.find(',');
            const std::string_view field = fields.substr(0, comma);
            fields = comma == std::string_view::npos ? std::string_view() : fields.substr(comma + 1);
            const size_t equals = field.find('=');
            if (equals == std::string_view::npos) continue;
            const std::string_view key = Trimmed(field.substr(0, equals)), value = Trimmed(field.substr(equals + 1));
            if (EqualIgnoringAsciiCase(key, "Src")) src = std::string(value);
            if (EqualIgnoringAsciiCase(key, "Size")) size = value;
        }
        // The manifest writes its folders with backslashes (sometimes doubled).
        const size_t slash = src.find_last_of("\\/");
        const std::string name = slash == std::string::npos ? src : src.substr(slash + 1);
        int64_t bytes = -1;
        const auto parsed = std::from_chars(size.data(), size.data() + size.size(), bytes);
        if (name.empty() || parsed.ec != std::errc() || parsed.ptr != size.data() + size.size() || bytes < 0 ||
            !HasExtension(name, extensions))
            continue;
        stock.Add(name, bytes);
    }
    return stock;
}

StockPackages StockPackages::OfRelease() {
    StockPackages stock;
    for (const res::StockFile& file : res::ReleaseStockFiles()) stock.Add(file.name, file.size);
    return stock;
}

void StockPackages::Add(const std::string& fileName, int64_t size) {
    const std::string key = LowerAscii(fileName);
    auto [it, added] = files_.try_emplace(key, File{fileName, {}});
    if (added) names_.insert(PackageNameOf(fileName));
    if (std::find(it->second.sizes.begin(), it->second.sizes.end(), size) == it->second.sizes.end())
        it->second.sizes.push_back(size);
}

bool StockPackages::IsStockName(const std::string& packageName) const {
    return names_.count(LowerAscii(packageName)) != 0;
}

bool StockPackages::IsStockFile(const std::string& fileName, int64_t size) const {
    const std::vector<int64_t> sizes = SizesOf(fileName);
    return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

std::vector<int64_t> StockPackages::SizesOf(const std::string& fileName) const {
    const auto found = files_.find(LowerAscii(fileName));
    return found == files_.end() ? std::vector<int64_t>{} : found->second.sizes;
}
