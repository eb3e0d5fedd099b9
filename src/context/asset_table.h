#pragma once
// The launcher file table: every launcher file by its absolute path ("/index.html",
// "/taskbar/mic.svg"), with the script hashes that the page security policy of a served HTML file
// takes from it. Built once (from data embedded at build time) and read-only afterwards, so any
// thread may read it. The table owns no file bytes: each entry views bytes that live for the whole
// process (the program's embedded data); copying a table copies only its index.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace talvane::context {

enum class ScriptHashKind { script };

// A Content-Security-Policy hash source: "'sha256-" + base64 (with padding) of the SHA-256 digest
// + "'", 53 characters.
struct ScriptHash {
    ScriptHashKind kind = ScriptHashKind::script;
    std::string text;
    friend bool operator==(const ScriptHash&, const ScriptHash&) = default;
};

inline constexpr std::size_t kScriptHashLength = 53;

// True when the text has the form of a ScriptHash's text (quotes, prefix, 44 base64 characters
// ending in one '=').
bool is_script_hash_text(std::string_view text) noexcept;

struct AssetFile {
    std::string path;
    std::span<const std::uint8_t> bytes;  // lives for the whole process
};

struct PageScriptHashes {
    std::string page;  // path of an HTML file of the table
    std::vector<ScriptHash> hashes;
};

class AssetTable {
public:
    // The empty table.
    AssetTable() = default;

    // Checks that every path is absolute ("/" then segments that are neither empty, "." nor ".."),
    // that no path appears twice, that every hash has the ScriptHash form and that every page of
    // the per-page list is an entry of the table listed once.
    [[nodiscard]] static Result<AssetTable> create(std::vector<AssetFile> files,
                                                   std::vector<ScriptHash> global_script_hashes,
                                                   std::vector<PageScriptHashes> page_script_hashes);

    // The file's bytes, or nothing for a path outside the table. Exact, case-sensitive match.
    std::optional<std::span<const std::uint8_t>> find(std::string_view path) const;
    bool contains(std::string_view path) const { return find(path).has_value(); }

    const std::vector<ScriptHash>& global_script_hashes() const noexcept { return m_global; }
    // The hashes of the page's inline scripts; empty for a page without any and for a path that is
    // not a page of the table.
    std::span<const ScriptHash> page_script_hashes(std::string_view page) const;
    // The pages the per-page list names, in path order.
    const std::vector<PageScriptHashes>& pages() const noexcept { return m_pages; }

    // Entries in path order.
    std::vector<AssetFile>::const_iterator begin() const noexcept { return m_files.begin(); }
    std::vector<AssetFile>::const_iterator end() const noexcept { return m_files.end(); }
    std::size_t size() const noexcept { return m_files.size(); }
    bool empty() const noexcept { return m_files.empty(); }

private:
    std::vector<AssetFile> m_files;     // sorted by path
    std::vector<ScriptHash> m_global;
    std::vector<PageScriptHashes> m_pages;  // sorted by page
};

// The launcher files of this build, embedded into the program. Defined by a generated source of
// the library the program links (talvane_launcher_assets, or a test build's own table); cannot
// fail at run time, since the build checks the table before embedding it.
AssetTable launcher_asset_table();

}  // namespace talvane::context
