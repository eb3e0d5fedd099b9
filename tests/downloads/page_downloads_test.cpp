// What becomes of a download: refused without a gesture; otherwise a new file of the first free
// name, never an existing one; the user told once it is saved; an empty file removed on failure.

#include "downloads/page_downloads.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace talvane::downloads {
namespace {

// Stands in for the download folder: every name passed to create_new_file lands in `attempts`, a
// `broken` folder fails at once, and otherwise a name is created the first time it enters `files`
// and exists on any later try, so a test seeds `files` with the files already there.
class FakeFolder final : public DownloadFolder {
public:
    Created create_new_file(const std::string& name) override {
        attempts.push_back(name);
        if (broken) return Created::failed;
        return files.insert(name).second ? Created::created : Created::exists;
    }
    std::string path_of(const std::string& name) const override { return "/home/u/Downloads/" + name; }
    void remove_if_empty(const std::string& path) override { removed.push_back(path); }

    std::set<std::string> files;
    std::vector<std::string> attempts;
    std::vector<std::string> removed;
    bool broken = false;
};

// Joins title and body with ": " so a test compares each notice as one line.
class FakeNotices final : public DownloadNotices {
public:
    void show(const std::string& title, const std::string& body) override { shown.push_back(title + ": " + body); }
    std::vector<std::string> shown;
};

// folder and notices are declared before downloads, so they are built first and can be handed to
// its constructor.
struct Fixture {
    std::shared_ptr<FakeFolder> folder = std::make_shared<FakeFolder>();
    std::shared_ptr<FakeNotices> notices = std::make_shared<FakeNotices>();
    PageDownloads downloads{folder, notices};
};

TEST(PageDownloads, take_the_first_free_name_and_never_an_existing_file) {
    Fixture f;
    f.folder->files = {"thesis.odt", "thesis (1).odt", "thesis (3).odt"};
    // Trace: thesis.odt and (1) exist, so (2) is made; the next call makes the suggestion safe to
    // thesis.odt and counts again from the plain name through (2), now taken too, and (3) to reach
    // (4).
    EXPECT_EQ(f.downloads.destination_for("thesis.odt"), "/home/u/Downloads/thesis (2).odt");
    EXPECT_EQ(f.downloads.destination_for("../thesis.odt"), "/home/u/Downloads/thesis (4).odt");
    EXPECT_EQ(f.downloads.destination_for("slides.odp"), "/home/u/Downloads/slides.odp");
    EXPECT_EQ(f.folder->attempts, (std::vector<std::string>{"thesis.odt", "thesis (1).odt", "thesis (2).odt",
                                                            "thesis.odt", "thesis (1).odt", "thesis (2).odt",
                                                            "thesis (3).odt", "thesis (4).odt", "slides.odp"}));
}

TEST(PageDownloads, give_up_when_the_folder_fails_or_every_name_is_taken) {
    Fixture f;
    f.folder->broken = true;
    // A failing folder ends the search after its one attempt instead of going on to numbered
    // names.
    EXPECT_EQ(f.downloads.destination_for("thesis.odt"), std::nullopt);
    EXPECT_EQ(f.folder->attempts.size(), 1u);

    Fixture full;
    // Takes every name numbered 0 up to kMaxNumberedNames - 1, number 0 being the plain name, so
    // no name is left to try.
    for (unsigned n = 0; n < kMaxNumberedNames; ++n) {
        full.folder->files.insert(n == 0 ? "x.bin" : "x (" + std::to_string(n) + ").bin");
    }
    EXPECT_EQ(full.downloads.destination_for("x.bin"), std::nullopt);
}

TEST(PageDownloads, tell_the_user_where_a_saved_download_is_and_clear_up_after_a_failed_one) {
    Fixture f;
    f.downloads.finished("/home/u/Downloads/thesis (1).odt");
    EXPECT_EQ(f.notices->shown, (std::vector<std::string>{"Download complete: /home/u/Downloads/thesis (1).odt"}));
    // failed hands the path to remove_if_empty and shows nothing, so the one notice from finished
    // stays the only one.
    f.downloads.failed("/home/u/Downloads/x.bin");
    EXPECT_EQ(f.folder->removed, (std::vector<std::string>{"/home/u/Downloads/x.bin"}));
    EXPECT_EQ(f.notices->shown.size(), 1u);
}

}  // namespace
}  // namespace talvane::downloads
