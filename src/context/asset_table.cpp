#include "context/asset_table.h"

#include <algorithm>

namespace talvane::context {
namespace {

constexpr std::string_view kHashPrefix = "'sha256-";

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// "/" followed by segments separated by "/", none of them empty, "." or "..", and no control
// character anywhere.
bool is_table_path(std::string_view path) {
    if (path.size() < 2 || path.front() != '/') {
        return false;
    }
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        start = end + 1;
    }
    return std::none_of(path.begin(), path.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

bool by_path(const AssetFile& left, const AssetFile& right) { return left.path < right.path; }
bool by_page(const PageScriptHashes& left, const PageScriptHashes& right) { return left.page < right.page; }

bool all_hashes_valid(const std::vector<ScriptHash>& hashes) {
    return std::all_of(hashes.begin(), hashes.end(),
                       [](const ScriptHash& hash) { return is_script_hash_text(hash.text); });
}

}  // namespace

bool is_script_hash_text(std::string_view text) noexcept {
    // 32 digest bytes are 44 base64 characters, the last one padding.
    if (text.size() != kScriptHashLength || !text.starts_with(kHashPrefix) || !text.ends_with("'")) {
        return false;
    }
    const std::string_view encoded = text.substr(kHashPrefix.size(), 44);
    return encoded.back() == '=' &&
           std::all_of(encoded.begin(), encoded.end() - 1, [](char c) { return is_base64_char(c); });
}

Result<AssetTable> AssetTable::create(std::vector<AssetFile> files, std::vector<ScriptHash> global_script_hashes,
                                      std::vector<PageScriptHashes> page_script_hashes) {
    for (const AssetFile& file : files) {
        if (!is_table_path(file.path)) {
            return make_error("'" + file.path + "' is not an absolute launcher file path");
        }
    }
    std::sort(files.begin(), files.end(), by_path);
    const auto twice = std::adjacent_find(files.begin(), files.end(),
                                          [](const AssetFile& a, const AssetFile& b) { return a.path == b.path; });
    if (twice != files.end()) {
        return make_error("'" + twice->path + "' appears twice among the launcher files");
    }
    if (!all_hashes_valid(global_script_hashes)) {
        return make_error("a global script hash is not of the form 'sha256-<base64>'");
    }

    AssetTable table;
    table.m_files = std::move(files);
    std::sort(page_script_hashes.begin(), page_script_hashes.end(), by_page);
    for (std::size_t i = 0; i < page_script_hashes.size(); ++i) {
        const PageScriptHashes& page = page_script_hashes[i];
        if (!table.contains(page.page)) {
            return make_error("the page '" + page.page + "' with script hashes is not a launcher file");
        }
        if (i > 0 && page_script_hashes[i - 1].page == page.page) {
            return make_error("the page '" + page.page + "' has two lists of script hashes");
        }
        if (!all_hashes_valid(page.hashes)) {
            return make_error("a script hash of '" + page.page + "' is not of the form 'sha256-<base64>'");
        }
    }
    table.m_global = std::move(global_script_hashes);
    table.m_pages = std::move(page_script_hashes);
    return table;
}

std::optional<std::span<const std::uint8_t>> AssetTable::find(std::string_view path) const {
    const auto found = std::lower_bound(m_files.begin(), m_files.end(), path,
                                        [](const AssetFile& file, std::string_view key) { return file.path < key; });
    if (found == m_files.end() || found->path != path) {
        return std::nullopt;
    }
    return found->bytes;
}

std::span<const ScriptHash> AssetTable::page_script_hashes(std::string_view page) const {
    const auto found = std::lower_bound(m_pages.begin(), m_pages.end(), page,
                                        [](const PageScriptHashes& entry, std::string_view key) { return entry.page < key; });
    if (found == m_pages.end() || found->page != page) {
        return {};
    }
    return found->hashes;
}

}  // namespace talvane::context
