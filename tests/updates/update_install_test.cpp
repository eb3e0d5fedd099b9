/*
 * Tests install_desktop_update end to end against the fakes. A Fixture signs a stored-zip package
 * with a test minisign key, stores the matching pending update, scripts the package URL on the
 * fake transport, and calls the command from the main window on a site A page. A successful
 * install should stage the zip's only executable, start it with the passive-mode parameters, call
 * before-exit once and record exit code 0. Each failure in the table must give the same page
 * error, exactly one standard-error line, nothing staged and no pending update. Other tests cover
 * download requests, progress messages, caller checks, quit at different moments and a held update
 * lock.
 */
#include "updates/update_commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/case_printing.h"
#include "../support/page_calls.h"
#include "context/sites.h"
#include "minisign_signer.h"
#include "stored_zip.h"
#include "update_fakes.h"
#include "updates/update_download.h"

namespace talvane::updates {
namespace {

using test_support::PrintTo;

using test_support::describe;
using test_support::FakeCallingWindow;
using testing::FakeChannel;
using testing::MinisignSigner;
using testing::RecordingServices;
using testing::ScriptedResponse;

// The pending update's download_url and the transport's route both use this string, so they always
// match exactly.
const std::string kPackageUrl = "https://" + std::string(context::kSiteBHost) + "/releases/talvane-0.1.12.zip";
// The accepted caller page in every test that keeps the fixture's window.
const std::string kOfficialPage = "https://" + std::string(context::kSiteAHost) + "/channels/@me";
// The page answer, as rendered by describe, for every install failure whatever its cause; the
// cause appears only in the standard-error line.
const std::string kInstallFailed =
    "error The update could not be verified or installed. Please check for updates and try again.";

// Cuts bytes into pieces of size bytes with a shorter last piece; for example, 40000 bytes at
// 16384 give 16384, 16384 and 7232. Empty input gives no chunks, and a size of 0 would make the
// loop never advance.
std::vector<std::string> split_chunks(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        chunks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + size)));
    }
    return chunks;
}

struct Fixture {
    MinisignSigner signer;
    RecordingServices recording;
    UpdaterServices services = recording.services();
    PendingUpdate pending;
    // The window label and the page URL together decide whether the caller is accepted.
    WindowRef window = std::make_shared<FakeCallingWindow>("main", kOfficialPage);
    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
    testing::QuitDuringRequest quit;
    // Put into package as its only entry with execute bits, so these are the bytes a successful
    // install must stage.
    std::vector<std::uint8_t> installer = testing::bytes("#!/bin/sh\necho installing\n");
    std::vector<std::uint8_t> package =
        testing::stored_zip({{"README", testing::bytes("notes"), 0100644}, {"talvane-setup", installer, 0100755}});

    // A pending update for `package`, signed for `signed_version` and announced as 0.1.12.
    void pend(std::string_view trusted_comment = "timestamp:1734393600\tfile:talvane-0.1.12.zip\tversion:0.1.12") {
        // Assumes the update lock is free; a held lock would give an empty guard.
        auto guard = pending.try_lock();
        guard->content() = UpdateHandle{
            .version = "0.1.12",
            .notes = std::nullopt,
            .pub_date = std::nullopt,
            .download_url = kPackageUrl,
            .signature = testing::to_base64(signer.signature_file(package, trusted_comment)),
            .headers = {},
            .pubkey = testing::to_base64(signer.public_key_file()),
            .install_mode = InstallMode::passive,
            .program_arguments = {},
        };
    }
    // Splits the body into 16384-byte chunks, the pieces in which the command reports progress.
    void serve(std::vector<std::uint8_t> body, std::vector<HttpHeader> headers = {}, int status = 200) {
        recording.transport->responses[kPackageUrl] = ScriptedResponse{std::nullopt, status, std::move(headers),
                                                                       split_chunks(body, 16384)};
    }
    // Each call uses the same pending slot, channel and services, so a second install sees what
    // the first one left behind.
    PageAnswer install() { return install_desktop_update(window, pending, channel, services); }
    bool has_pending() {
        // A lock held elsewhere also makes this false, just as an empty slot does.
        auto guard = pending.try_lock();
        return guard && guard->content().has_value();
    }
    // Only a call to the launcher's stage counts as writing; a download on its own leaves this
    // false.
    bool anything_written() const { return !recording.launcher->staged->empty(); }
};

TEST(UpdateInstall, an_install_without_a_check_asks_for_a_check_first) {
    Fixture f;
    EXPECT_EQ(describe(f.install()), "error Check for updates again before installing");
    // Without a pending update the command fails before any network access.
    EXPECT_TRUE(f.recording.transport->requests().empty());
    EXPECT_TRUE(f.recording.error_lines->empty());
}

TEST(UpdateInstall, a_signed_package_is_written_started_with_its_parameters_and_the_process_ends_with_0) {
    Fixture f;
    f.pend();
    f.serve(f.package, {{"Content-Length", std::to_string(f.package.size())}});
    EXPECT_EQ(describe(f.install()), "json null");  // only because the test's exit returns
    ASSERT_EQ(f.recording.launcher->staged->size(), 1u);
    const auto& staged = *f.recording.launcher->staged->front();
    EXPECT_EQ(staged.installer, f.installer);
    ASSERT_EQ(staged.starts.size(), 1u);
    // Passive mode with no program arguments gives exactly these four parameters.
    EXPECT_EQ(staged.starts[0], (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS"}));
    // The start succeeded, so the fake's destructor did not mark the installer removed.
    EXPECT_FALSE(staged.removed);
    EXPECT_EQ(*f.recording.before_exit_calls, 1);
    EXPECT_EQ(*f.recording.exit_codes, std::vector<int>{0});
    EXPECT_TRUE(f.recording.error_lines->empty());
    EXPECT_FALSE(f.channel->messages.empty());
    // A successful install uses up the pending update.
    EXPECT_FALSE(f.has_pending());
}

TEST(UpdateInstall, the_download_asks_for_octet_stream_with_the_updater_s_agent_a_connect_limit_and_no_time_limit) {
    Fixture f;
    f.pend();
    f.serve(f.package);
    static_cast<void>(f.install());
    const auto requests = f.recording.transport->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, kPackageUrl);
    // The order matters to the comparison; the agent carries the running version, 0.1.11.
    EXPECT_EQ(requests[0].headers, (std::vector<HttpHeader>{{"Accept", "application/octet-stream"},
                                                            {"User-Agent", "talvane-updater/0.1.11"}}));
    // There is no overall time limit, so a slow download is not cut off; only the connection phase
    // is limited, to 15 seconds.
    EXPECT_FALSE(requests[0].timeout.has_value());
    EXPECT_EQ(requests[0].connect_timeout, std::chrono::seconds(15));
}

struct FailureCase {
    const char* name;
    std::function<void(Fixture&)> arrange;
    const char* error_line;  // exact, or a fragment when it starts with "~"
};

// A function-local static, so the cases and their lambdas are built once, when the instantiation
// first asks for them.
const std::vector<FailureCase>& failure_cases() {
    static const std::vector<FailureCase> cases = {
        {"a_package_altered_by_one_byte",
         [](Fixture& f) {
             f.pend();
             auto altered = f.package;
             // Flips one bit of the middle byte: the size stays the same but the signature no
             // longer matches.
             altered[altered.size() / 2] ^= 0x20;
             f.serve(altered);
         },
         "Signed update failed: the signature does not verify"},
        {"a_signature_made_with_another_key",
         [](Fixture& f) {
             f.pend();
             auto guard = f.pending.try_lock();
             // A fresh MinisignSigner has its own key, so this signature's key id differs from the
             // pending pubkey.
             guard->content()->signature = testing::to_base64(MinisignSigner().signature_file(f.package, "version:0.1.12"));
             f.serve(f.package);
         },
         "~Signed update failed: the signature's key id"},
        {"a_signature_that_is_not_base64",
         [](Fixture& f) {
             f.pend();
             // The guard is a temporary and releases the lock at the end of this statement.
             f.pending.try_lock()->content()->signature = "not base64!";
             f.serve(f.package);
         },
         "Signed update failed: the signature is not valid base64"},
        {"a_signature_for_another_version",
         [](Fixture& f) {
             // Signed with the right key, but the trusted comment names 0.1.13 while the update
             // announces 0.1.12.
             f.pend("timestamp:1\tfile:talvane.zip\tversion:0.1.13");
             f.serve(f.package);
         },
         "Signed update failed: the signature is for version 0.1.13, not 0.1.12"},
        {"a_download_answered_404",
         [](Fixture& f) {
             f.pend();
             // A body is delivered, but the 404 status alone fails the download.
             f.serve(testing::bytes("<html>gone</html>"), {}, 404);
         },
         "Signed update failed: Download request failed with status: 404 Not Found"},
        {"a_download_that_breaks_off",
         [](Fixture& f) {
             f.pend();
             // With failure set, the transport returns the error before any head or chunk.
             f.recording.transport->responses[kPackageUrl] = ScriptedResponse{"connection reset by peer", 0, {}, {}};
         },
         "Signed update failed: the download failed: connection reset by peer"},
        {"a_signed_windows_executable",
         [](Fixture& f) {
             // Replaced before pend, so the signature verifies and only the package-kind check can
             // refuse it.
             f.package = testing::bytes("MZ\x90\x00 windows installer");
             f.pend();
             f.serve(f.package);
         },
         "~Windows executable installer"},
        {"a_quit_during_the_download",
         [](Fixture& f) {
             f.pend();
             f.serve(f.package);
             // Quit arrives inside the download request, after it has been logged and before any
             // head or byte is delivered.
             f.quit.arm(f.recording);
         },
         "Signed update failed: stopped because Talvane is quitting"},
        {"a_signed_package_of_no_known_kind",
         [](Fixture& f) {
             // A correctly signed package that is neither a zip nor a Windows file.
             f.package = testing::bytes("#!/bin/sh\necho plain script\n");
             f.pend();
             f.serve(f.package);
         },
         "Signed update failed: the update package is of no known kind"},
    };
    return cases;
}

class InstallFailureTable : public ::testing::TestWithParam<FailureCase> {};

TEST_P(InstallFailureTable, fails_with_one_sentence_one_line_nothing_written_and_no_pending_update) {
    Fixture f;
    GetParam().arrange(f);
    EXPECT_EQ(describe(f.install()), kInstallFailed);
    // Every case fails before staging, so nothing reached the launcher.
    EXPECT_FALSE(f.anything_written());
    // Even a failed verification clears the pending update, which is why the second install below
    // asks for a new check.
    EXPECT_FALSE(f.has_pending());
    EXPECT_TRUE(f.recording.exit_codes->empty());
    ASSERT_EQ(f.recording.error_lines->size(), 1u);
    const std::string expected = GetParam().error_line;
    // A leading ~ marks a fragment that only has to occur somewhere in the line, for messages that
    // carry further detail.
    if (expected.front() == '~') {
        EXPECT_NE(f.recording.error_lines->front().find(expected.substr(1)), std::string::npos)
            << f.recording.error_lines->front();
    } else {
        EXPECT_EQ(f.recording.error_lines->front(), expected);
    }
    // A second install after a failed one asks for a new check.
    EXPECT_EQ(describe(f.install()), "error Check for updates again before installing");
}

// Instances are named after each case's name field, so the names must be unique and valid test
// identifiers.
INSTANTIATE_TEST_SUITE_P(Failures, InstallFailureTable, ::testing::ValuesIn(failure_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateInstall, an_installer_that_cannot_start_is_removed_again_and_the_process_goes_on) {
    Fixture f;
    f.pend();
    f.serve(f.package);
    // Set before the install, because Staged copies the result at stage time.
    f.recording.launcher->start_result = make_error("could not start the installer: Permission denied");
    EXPECT_EQ(describe(f.install()), kInstallFailed);
    ASSERT_EQ(f.recording.launcher->staged->size(), 1u);
    // The failed start left the installer unstarted, so its destructor marked it removed.
    EXPECT_TRUE(f.recording.launcher->staged->front()->removed);
    EXPECT_TRUE(f.recording.exit_codes->empty());
    EXPECT_EQ(*f.recording.error_lines,
              std::vector<std::string>{"Signed update failed: could not start the installer: Permission denied"});
    // This checks only that the update lock was released, not whether an update is still pending.
    EXPECT_TRUE(f.pending.try_lock().has_value());
}

TEST(UpdateInstall, three_chunks_give_three_progress_messages_with_the_content_length) {
    Fixture f;
    f.pend();
    f.recording.transport->responses[kPackageUrl] =
        ScriptedResponse{std::nullopt, 200, {{"content-length", "32868"}},
                         {std::string(16384, 'a'), std::string(16384, 'b'), std::string(100, 'c')}};
    static_cast<void>(f.install());
    // Progress is the running total after each chunk (16384, then 16384 + 16384 = 32768, then +
    // 100 = 32868), and the total comes from the lower-case content-length header, which is read
    // just as Content-Length is elsewhere.
    EXPECT_EQ(f.channel->messages, (std::vector<std::string>{R"({"downloaded":16384,"total":32868})",
                                                             R"({"downloaded":32768,"total":32868})",
                                                             R"({"downloaded":32868,"total":32868})"}));
}

// "12a" is not wholly numeric and is treated like a missing header, so total is null in both runs.
TEST(UpdateInstall, a_missing_or_unreadable_length_gives_null_totals) {
    for (const std::vector<HttpHeader>& headers :
         {std::vector<HttpHeader>{}, std::vector<HttpHeader>{{"Content-Length", "12a"}}}) {
        // A fresh fixture for each header set, so the messages of the two runs do not pile up.
        Fixture f;
        f.pend();
        f.recording.transport->responses[kPackageUrl] =
            ScriptedResponse{std::nullopt, 200, headers, {std::string(10, 'a'), std::string(5, 'b')}};
        static_cast<void>(f.install());
        EXPECT_EQ(f.channel->messages, (std::vector<std::string>{R"({"downloaded":10,"total":null})",
                                                                 R"({"downloaded":15,"total":null})"}));
    }
}

TEST(UpdateInstall, an_empty_body_sends_no_progress) {
    Fixture f;
    f.pend();
    // With zero chunks no progress message is sent, and the install still fails.
    f.recording.transport->responses[kPackageUrl] = ScriptedResponse{std::nullopt, 200, {{"Content-Length", "0"}}, {}};
    EXPECT_EQ(describe(f.install()), kInstallFailed);
    EXPECT_TRUE(f.channel->messages.empty());
}

TEST(UpdateInstall, a_caller_that_is_not_main_on_a_trusted_page_is_refused_and_the_update_stays) {
    Fixture f;
    f.pend();
    // A page on a host that is not official gives the refusal message.
    f.window = std::make_shared<FakeCallingWindow>("main", "https://example.com/");
    EXPECT_EQ(describe(f.install()), "error Updates are only available inside Talvane");
    // A window with no page URL gives a different error from a foreign URL.
    f.window = std::make_shared<FakeCallingWindow>("main", std::nullopt);
    EXPECT_EQ(describe(f.install()), "error Could not identify the app");
    // Refused callers leave the pending update in place.
    EXPECT_TRUE(f.has_pending());
}

TEST(UpdateInstall, a_quit_between_writing_the_installer_and_starting_it_removes_it_and_starts_nothing) {
    Fixture f;
    f.pend();
    f.serve(f.package);
    // before_exit runs after staging and before the start; stopping every operation there makes
    // the command drop the installer without starting it.
    f.services.before_exit = [operations = f.recording.operations] { operations->stop_all(); };
    EXPECT_EQ(describe(f.install()), kInstallFailed);
    ASSERT_EQ(f.recording.launcher->staged->size(), 1u);
    EXPECT_TRUE(f.recording.launcher->staged->front()->starts.empty());
    EXPECT_TRUE(f.recording.launcher->staged->front()->removed);
    EXPECT_TRUE(f.recording.exit_codes->empty());
    EXPECT_EQ(*f.recording.error_lines,
              std::vector<std::string>{"Signed update failed: stopped because Talvane is quitting"});
}

TEST(UpdateInstall, an_install_after_quit_began_asks_nothing_of_the_network) {
    Fixture f;
    f.pend();
    f.serve(f.package);
    // Quit has begun before the install, so the command fails without sending any request.
    f.recording.operations->stop_all();
    EXPECT_EQ(describe(f.install()), kInstallFailed);
    EXPECT_TRUE(f.recording.transport->requests().empty());
    EXPECT_FALSE(f.anything_written());
    EXPECT_TRUE(f.recording.exit_codes->empty());
}

TEST(UpdateInstall, the_download_passes_quit_s_stop_to_the_transport_and_counts_as_running) {
    Fixture f;
    f.pend();
    f.serve(f.package);
    f.quit.arm(f.recording);
    static_cast<void>(f.install());
    // false before and true after shows that the request's stop callback follows stop_all, and
    // all_ended_meanwhile false shows that the download counted as a running operation.
    EXPECT_EQ(f.quit.stop_before, false);
    EXPECT_EQ(f.quit.stop_after, true);
    EXPECT_EQ(f.quit.all_ended_meanwhile, false);
    // Once the command returns, its operation has ended.
    EXPECT_TRUE(f.recording.operations->all_ended());
}

TEST(UpdateInstall, an_install_while_another_operation_runs_is_refused_and_the_update_stays) {
    Fixture f;
    f.pend();
    {
        // While this guard holds the update lock, the install's own try_lock fails at once.
        auto held = f.pending.try_lock();
        EXPECT_EQ(describe(f.install()), "error An update operation is already running");
    }
    // The guard has been released here, and the update is still pending.
    EXPECT_TRUE(f.has_pending());
}

}  // namespace
}  // namespace talvane::updates
