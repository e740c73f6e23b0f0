/*
 * Checks the desktop application's fixed configuration, its window geometry, its command list and
 * permission manifests, the access decisions derived from them, the embedded asset store, and the
 * context record that joins these parts. The data flows one way: command names become allow and
 * deny permissions, the manifests and the main capability resolve to a table of grants, and
 * AccessControl answers calls from that table. Expected counts therefore depend on one another: 28
 * commands give 56 permissions, and the same 28 plus 94 shell commands give 122 grants. Adding or
 * removing a command means changing several tests together.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/config/access_list.h"
#include "app/config/app_context.h"
#include "app/config/commands.h"
#include "app/config/configuration.h"
#include "app/config/permissions.h"
#include "app/config/window_definition.h"
#include "app/router.h"

namespace ferncrest::app::config {
namespace {

// Compresses text in a single call with the library's default settings, so the asset tests store
// bytes that a standard Brotli decoder can unpack. A failed compression marks the test as failed
// without stopping it.
std::vector<uint8_t> brotli(std::string_view text) {
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // size carries two values in turn: the buffer's capacity going into the encoder, and the
    // number of bytes written coming out. The resize below relies on the second, cutting off the
    // unused tail.
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, text.size(),
        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// A small asset table built the way the generated one is.
struct TestAssets {
    std::string page = "<!doctype html><html><body><div id=\"root\"></div></body></html>";
    std::string script = "console.log('x');";
    // Member initialisers run in declaration order, so page and script must stay above their
    // compressed forms, and those above files. Moving one down would compress or list a string or
    // vector that is not yet constructed.
    std::vector<uint8_t> page_z = brotli(page);
    std::vector<uint8_t> script_z = brotli(script);
    // An entry holds the path, the compressed bytes and the length before compression. The paths
    // stand in byte order, '/assets' before '/index', which is the order the iteration test
    // expects back.
    std::vector<EmbeddedFile> files{
        {"/assets/index.js", script_z, script.size()},
        {"/index.html", page_z, page.size()},
    };
    std::vector<std::string_view> global{"'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"};
    // The page has an empty hash list of its own, so what hash_sources returns for it can come
    // from the global list alone.
    std::vector<PageHashSources> pages{{"/index.html", {}}};
    // Builds the table at the time of the call, so a test can alter files first and have the
    // change carried into the provider, as the corrupt-bytes test does.
    EmbeddedAssets table() const { return {files, global, pages}; }
};

TEST(Configuration, FixedValues) {
    Configuration config = make_configuration();
    EXPECT_EQ(config.product_name, "FernCrest");
    EXPECT_EQ(config.version, "1.3.5");
    EXPECT_EQ(config.identifier, "app.ferncrest.desktop");
    // ASSERT instead of EXPECT, because the next line indexes the vector and must not run when it
    // is empty.
    ASSERT_EQ(config.windows.size(), 1u);
    EXPECT_EQ(config.windows[0].label, "main");
    EXPECT_FALSE(config.freeze_prototype);
    EXPECT_FALSE(config.with_global_api);
    EXPECT_FALSE(config.asset_protocol_enabled);
    EXPECT_TRUE(config.capabilities.empty());
    EXPECT_EQ(config.frontend_dist, "../dist");
    EXPECT_EQ(config.dev_url, "http://localhost:1420/");
    EXPECT_EQ(config.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
    ASSERT_TRUE(config.plugins.is_object());
    ASSERT_EQ(config.plugins.size(), 1u);
    const auto& updater = config.plugins.at("updater");
    ASSERT_EQ(updater.size(), 4u);
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    const std::string endpoint = updater.at("endpoints")[0];
    // Searching backwards from position 0 can match at index 0 or nowhere, so a result of 0 means
    // the address begins with this scheme.
    EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
    // The double-brace parts must still be in the configured text: the configuration carries the
    // address as a template, not as a finished address.
    EXPECT_TRUE(endpoint.ends_with("/updates/stable/{{target}}-{{arch}}.json")) << endpoint;
    EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
    EXPECT_EQ(updater.at("require_signed_version"), true);
    EXPECT_EQ(updater.at("windows"), (nlohmann::json{{"install_mode", "quiet"}}));
    EXPECT_TRUE(updater_configured(config.plugins));
}

TEST(Configuration, PolicyText) {
    // The policy is compared as one string, so the order of the directives and the spacing between
    // them count as well as their content.
    EXPECT_EQ(content_security_policy(),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data:; connect-src ipc: http://ipc.localhost; object-src 'none'; "
              "frame-src 'none'; base-uri 'self'");
    EXPECT_EQ(make_configuration().content_security_policy, content_security_policy());
}

// The updater counts as configured when plugins.updater.pubkey is a string holding at least one
// character that is not white space. Missing keys, wrong types and a null plugins value must give
// false rather than throw.
TEST(Configuration, UpdaterConfiguredNeedsANonBlankKeyText) {
    using nlohmann::json;
    struct Case {
        json plugins;
        bool configured;
    };
    // The blank rows cover ASCII white space and also U+3000, U+00A0 and U+2028, so a trim limited
    // to ASCII would fail here. The row " key " shows that blanks around real text do no harm.
    const Case cases[] = {
        {json::object(), false},
        {json{{"other", {{"pubkey", "abc"}}}}, false},
        {json{{"updater", json::object()}}, false},
        {json{{"updater", {{"pubkey", 12}}}}, false},
        {json{{"updater", {{"pubkey", nullptr}}}}, false},
        {json{{"updater", {{"pubkey", ""}}}}, false},
        {json{{"updater", {{"pubkey", "  \n\t\r "}}}}, false},
        {json{{"updater", {{"pubkey", "\u3000\u00a0\u2028"}}}}, false},
        {json{{"updater", "pubkey"}}, false},
        {json{{"updater", {{"pubkey", " key "}}}}, true},
        {json(nullptr), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(updater_configured(c.plugins), c.configured) << c.plugins.dump();
    }
}

TEST(WindowDefinition, MainWindow) {
    WindowDefinition window = main_window_definition();
    EXPECT_EQ(window.label, "main");
    EXPECT_TRUE(window.create);
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "FernCrest");
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 840);
    EXPECT_EQ(window.min_width, 900);
    EXPECT_EQ(window.min_height, 640);
    // The maximum sizes and the position are optionals left empty. An unset maximum means no upper
    // limit is configured, which differs from a limit of 0.
    EXPECT_FALSE(window.max_width);
    EXPECT_FALSE(window.max_height);
    EXPECT_TRUE(window.center);
    EXPECT_FALSE(window.x);
    EXPECT_FALSE(window.y);
    ASSERT_TRUE(window.prevent_overflow);
    // prevent_overflow is an optional around a variant holding either a bool or a margin. std::get
    // throws if the bool is held, so this line also checks which form is in use.
    EXPECT_EQ(std::get<OverflowMargin>(*window.prevent_overflow), (OverflowMargin{48, 48}));
    EXPECT_TRUE(window.drag_drop_enabled);
    EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
    EXPECT_TRUE(window.decorations && window.shadow && window.visible && window.focus);
    EXPECT_FALSE(window.fullscreen || window.maximized || window.skip_taskbar);
    EXPECT_FALSE(window.zoom_hotkeys_enabled || window.browser_extensions_enabled);
    EXPECT_FALSE(window.use_https_scheme || window.incognito || window.javascript_disabled);
}

// Width and height are fitted separately: the work area less the margin caps the configured size,
// and the configured minimum then overrides that cap.
TEST(WindowDefinition, InitialSizeFitsTheWorkArea) {
    const WindowDefinition window = main_window_definition();
    struct Case {
        Size work_area;
        Size expected;
    };
    // With a margin of 48, a 1327x887 area leaves 1279x839, one less than wanted in both
    // directions. For 800x600 the remainder is 752x552, below the 900x640 minimum, so the window
    // is allowed to exceed the work area.
    const Case cases[] = {
        {{1920, 1080}, {1280, 840}},
        {{1328, 888}, {1280, 840}},  // exactly room for size plus
                                     // margin
        {{1327, 887}, {1279, 839}},
        {{1024, 768}, {976, 720}},
        {{948, 688}, {900, 640}},
        {{800, 600}, {900, 640}},  // below the minimum plus the margin: the minimum holds
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_initial_size(window, c.work_area), c.expected)
            << c.work_area.width << "x" << c.work_area.height;
    }
    WindowDefinition unguarded = window;
    // Without the setting the work area is ignored, and the full 1280x840 is returned even for an
    // 800x600 screen.
    unguarded.prevent_overflow.reset();
    EXPECT_EQ(fit_initial_size(unguarded, {800, 600}), (Size{1280, 840}));
    // Plain true turns the guard on with no margin, so a 1024x768 area gives exactly 1024x768,
    // where the 48-unit margin gave 976x720.
    unguarded.prevent_overflow = true;
    EXPECT_EQ(fit_initial_size(unguarded, {1024, 768}), (Size{1024, 768}));
}

TEST(Commands, OneSortedListOfTwentyEight) {
    auto names = command_names();
    EXPECT_EQ(names.size(), 28u);
    // The later tests compare this list position by position with the keys of ordered maps, which
    // works only while the list itself is sorted.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_TRUE(is_command_name("search_page"));
    // Near misses: the hyphenated form, another case, a trailing space, the empty string, a
    // cut-off name and a shell command. A name has to match exactly, with no trimming or case
    // folding.
    for (const char* name :
         {"search-page", "Search_page", "search_page ", "", "search_pag", "window:close"}) {
        EXPECT_FALSE(is_command_name(name)) << name;
    }
    EXPECT_EQ(hyphenated("set_document_tracking"), "set-document-tracking");
}

// The 28 commands yield one allow and one deny permission apiece, kept in a map ordered by
// identifier. Since 'a' sorts before 'd', the allow half fills positions 0 to 27 and the deny half
// 28 to 55.
TEST(Permissions, ApplicationManifestHoldsFiftySixInOrder) {
    PermissionManifest manifest = app_manifest();
    EXPECT_FALSE(manifest.default_set);
    EXPECT_TRUE(manifest.sets.empty());
    EXPECT_FALSE(manifest.scope_schema);
    ASSERT_EQ(manifest.permissions.size(), 56u);

    std::vector<std::string> ids;
    for (const auto& [key, permission] : manifest.permissions) {
        EXPECT_EQ(key, permission.identifier);
        ids.push_back(key);
    }
    EXPECT_EQ(ids.front(), "allow-backup");
    EXPECT_EQ(ids[27], "allow-write-note");
    EXPECT_EQ(ids[28], "deny-backup");
    EXPECT_EQ(ids.back(), "deny-write-note");
    // Hyphenating the names does not disturb their order here, because '_' and '-' both sort below
    // the lowercase letters. The i-th command can therefore be matched with positions i and 28 +
    // i.
    for (size_t i = 0; i < 28; ++i) {
        EXPECT_EQ(ids[i], "allow-" + hyphenated(command_names()[i]));
        EXPECT_EQ(ids[28 + i], "deny-" + hyphenated(command_names()[i]));
    }
    auto position = [&](std::string_view id) {
        return std::find(ids.begin(), ids.end(), id) - ids.begin();
    };
    // These neighbours share long prefixes and are decided late: "rescan" before "resources" at
    // the fourth letter, "resources" before "restore" at the fifth. "search" comes before
    // "search-page" because a prefix sorts first.
    EXPECT_LT(position("allow-pick-files"), position("allow-pick-relink"));
    EXPECT_LT(position("allow-pick-relink"), position("allow-pick-root"));
    EXPECT_LT(position("allow-rescan"), position("allow-resources"));
    EXPECT_LT(position("allow-resources"), position("allow-restore"));
    EXPECT_LT(position("allow-restore"), position("allow-reveal-resource"));
    EXPECT_LT(position("allow-search"), position("allow-search-page"));

    // Starts above the length of the identifiers, so that the first std::min replaces it. The
    // extremes found are "deny-notes" with 10 characters and "allow-set-document-tracking" with
    // 27.
    size_t shortest = 100;
    size_t longest = 0;
    for (const auto& [key, permission] : manifest.permissions) {
        shortest = std::min(shortest, key.size());
        longest = std::max(longest, key.size());
        EXPECT_FALSE(permission.description || permission.scope_allow || permission.scope_deny ||
                     permission.platforms || permission.version)
            << key;
        // A sum of 1 means a permission names a single command in one of the two lists and leaves
        // the other empty, so it cannot allow and deny at once.
        EXPECT_EQ(permission.commands_allow.size() + permission.commands_deny.size(), 1u) << key;
    }
    EXPECT_EQ(shortest, std::string("deny-notes").size());
    EXPECT_EQ(longest, std::string("allow-set-document-tracking").size());

    const Permission& allow = manifest.permissions.at("allow-set-document-tracking");
    EXPECT_EQ(allow.commands_allow, std::vector<std::string>{"set_document_tracking"});
    EXPECT_TRUE(allow.commands_deny.empty());
    const Permission& deny = manifest.permissions.at("deny-set-document-tracking");
    EXPECT_TRUE(deny.commands_allow.empty());
    EXPECT_EQ(deny.commands_deny, std::vector<std::string>{"set_document_tracking"});
    // Hyphens belong to permission identifiers and underscores to the command names inside them.
    // Mixing the two spellings must find nothing.
    EXPECT_FALSE(manifest.permissions.contains("allow-set_document_tracking"));
    EXPECT_FALSE(manifest.permissions.contains("allow-search_page"));
}

TEST(Permissions, ManifestMapFilesTheApplicationsUnderTheReservedKey) {
    ManifestMap manifests = build_manifests();
    ASSERT_TRUE(manifests.contains(std::string(kAppManifestKey)));
    EXPECT_EQ(manifests.at(std::string(kAppManifestKey)).permissions.size(), 56u);
    // "dialog", "opener" and "updater" have manifests too, although the shell command test below
    // refuses their commands. Being described in a manifest grants nothing until a capability asks
    // for it.
    for (const char* name : {"app", "event", "image", "menu", "path", "resources", "tray",
                             "webview", "window", "core", "dialog", "opener", "updater"}) {
        EXPECT_TRUE(manifests.contains(name)) << name;
    }
    ASSERT_TRUE(manifests.at("core").default_set);
    EXPECT_EQ(manifests.at("core").default_set->permissions.size(), 9u);
}

class AccessListTest : public ::testing::Test {
  protected:
    // Resolves the main capability afresh for each test. A fatal failure here makes the framework
    // skip the test body, so the tests can use access_ without checking it again.
    void SetUp() override {
        auto resolved = resolve_capability(build_manifests(), main_capability());
        ASSERT_TRUE(resolved) << resolved.error();
        access_ = std::move(*resolved);
    }
    ResolvedAccess access_;
};

// The total of 122 is made up of 28 application commands and 94 shell commands, the latter broken
// down by facility in the next test. The grants carry no scope and name the window, not a web
// view.
TEST_F(AccessListTest, OneHundredTwentyTwoKeysEachWithOneLocalMainGrant) {
    EXPECT_TRUE(access_.app_commands_checked);
    EXPECT_TRUE(access_.denied.empty());
    EXPECT_TRUE(access_.command_scopes.empty());
    EXPECT_TRUE(access_.global_scopes.empty());
    ASSERT_EQ(access_.allowed.size(), 122u);
    for (const auto& [key, grants] : access_.allowed) {
        ASSERT_EQ(grants.size(), 1u) << key;
        const Grant& grant = grants[0];
        EXPECT_EQ(grant.context, GrantContext::local);
        ASSERT_EQ(grant.windows.size(), 1u);
        EXPECT_EQ(grant.windows[0].text(), "main");
        EXPECT_TRUE(grant.webviews.empty());
        EXPECT_FALSE(grant.scope);
    }
}

TEST_F(AccessListTest, KeysInByteOrderWithTheApplicationCommandsInListOrder) {
    std::vector<std::string> app_keys;
    std::map<std::string, int> per_facility;
    // The empty string sorts before any non-empty key, so the first comparison passes without a
    // special case.
    std::string previous;
    for (const auto& [key, grants] : access_.allowed) {
        EXPECT_LT(previous, key);
        previous = key;
        // Shell commands are written "facility:command" while application commands have no colon,
        // so the first colon both separates the two groups and marks the end of the facility's
        // name.
        size_t colon = key.find(':');
        if (colon == std::string::npos) {
            app_keys.push_back(key);
        } else {
            ++per_facility[key.substr(0, colon)];
        }
    }
    ASSERT_EQ(app_keys.size(), 28u);
    // This form of std::equal takes its length from the first range and reads as far into the
    // second. The size assertion above keeps it within the 28 command names.
    EXPECT_TRUE(std::equal(app_keys.begin(), app_keys.end(), command_names().begin()));
    EXPECT_EQ(app_keys.front(), "backup");
    EXPECT_EQ(app_keys.back(), "write_note");
    EXPECT_EQ(per_facility, (std::map<std::string, int>{{"app", 8},
                                                        {"event", 4},
                                                        {"image", 5},
                                                        {"menu", 22},
                                                        {"path", 8},
                                                        {"resources", 1},
                                                        {"tray", 12},
                                                        {"webview", 4},
                                                        {"window", 30}}));
}

// Tries 5 labels, 5 names and 2 origins, 50 decisions in total, of which one must be allowed: the
// exact label, the exact command name and a local caller.
TEST_F(AccessListTest, DecisionsByWindowNameAndOrigin) {
    AccessControl control(build_manifests(), access_);
    const char* labels[] = {"main", "Main", "main2", "", "mai"};
    const char* names[] = {"search_page", "search-page", "Search_page", "search_page ",
                           "allow-search-page"};
    for (const char* label : labels) {
        for (const char* name : names) {
            for (bool local : {true, false}) {
                bool expected =
                    std::string(label) == "main" && std::string(name) == "search_page" && local;
                EXPECT_EQ(control.allows(name, Caller{label, "", local}), expected)
                    << "label=" << label << " name=[" << name << "] local=" << local;
            }
        }
    }
    // The web view's label does not stand in for the window's.
    EXPECT_FALSE(control.allows("search_page", Caller{"other", "main", true}));
}

TEST_F(AccessListTest, ShellCommandsAdmittedFromMain) {
    AccessControl control(build_manifests(), access_);
    const Caller main{"main", "main", true};
    for (const char* admitted :
         {"window:close", "window:destroy", "window:title", "window:inner_size",
          "window:is_maximized", "event:listen", "event:unlisten", "event:emit", "event:emit_to",
          "app:version", "path:join", "menu:popup", "tray:new", "webview:webview_size",
          "resources:close", "image:rgba"}) {
        EXPECT_TRUE(control.allows(admitted, main)) << admitted;
        // The same command from the same window is refused once the caller is not local, since the
        // grants were resolved for the local context.
        EXPECT_FALSE(control.allows(admitted, Caller{"main", "main", false})) << admitted;
    }
    // Three kinds of refusal are mixed here: real shell commands the main capability does not ask
    // for, event names that are not commands, and misspellings such as a missing facility or a
    // capital letter.
    for (const char* refused : {"window:set_title",
                                "window:set_size",
                                "window:minimize",
                                "window:maximize",
                                "window:create",
                                "window:center",
                                "app:exit",
                                "app:default_window_icon",
                                "webview:create_webview",
                                "webview:set_webview_zoom",
                                "dialog:open",
                                "dialog:save",
                                "dialog:ask",
                                "opener:open_url",
                                "opener:open_path",
                                "opener:reveal_item_in_dir",
                                "updater:check",
                                "updater:install",
                                "catalog-changed",
                                "event:catalog-changed",
                                "close",
                                "destroy",
                                "window:Close"}) {
        EXPECT_FALSE(control.allows(refused, main)) << refused;
    }
}

// Resolving fails as a whole on a window pattern that does not compile, on a permission the
// application's manifest lacks, and on a prefix that has no manifest. Each case damages a fresh
// copy of the main capability, so the causes stay apart.
TEST(AccessList, FailuresWhileResolving) {
    Capability bad_pattern = main_capability();
    bad_pattern.windows = {"main["};
    EXPECT_FALSE(resolve_capability(build_manifests(), bad_pattern));
    Capability unknown = main_capability();
    unknown.permissions.push_back("allow-no-such-command");
    auto failed = resolve_capability(build_manifests(), unknown);
    ASSERT_FALSE(failed);
    // The message must name the permission at fault, so that someone reading it can find the wrong
    // entry in the capability.
    EXPECT_NE(failed.error().find("allow-no-such-command"), std::string::npos);
    Capability no_manifest = main_capability();
    no_manifest.permissions.push_back("nothing:default");
    EXPECT_FALSE(resolve_capability(build_manifests(), no_manifest));
}

TEST(LabelPattern, Wildcards) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    // '*' matches a run of characters, even an empty one, '?' takes exactly one, and brackets give
    // a set, a range or, after '!', an exclusion. In "a*b*c" against "axxbyyc" the stars take "xx"
    // and "yy". A ']' directly after '[' is a member of the set, not its end.
    const Case cases[] = {
        {"main", "main", true},     {"main", "Main", false},
        {"main", "main2", false},   {"main", "mai", false},
        {"main", "", false},        {"main*", "main2", true},
        {"main*", "main", true},    {"m?in", "main", true},
        {"m?in", "mn", false},      {"*", "", true},
        {"[mn]ain", "nain", true},  {"[!m]ain", "main", false},
        {"[a-c]x", "bx", true},     {"[a-c]x", "dx", false},
        {"*n", "main", true},       {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false}, {"[]]", "]", true},
    };
    for (const Case& c : cases) {
        auto pattern = LabelPattern::compile(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern;
        EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
    }
    // An unclosed bracket or a range that runs backwards is rejected when the pattern is compiled,
    // so matches() is not reached with such a pattern.
    for (const char* bad : {"[", "main[", "[abc", "[z-a]"}) {
        EXPECT_FALSE(LabelPattern::compile(bad)) << bad;
    }
}

TEST(AssetProvider, GetIterateAndHashSources) {
    TestAssets assets;
    AssetProvider provider(assets.table());
    provider.setup();
    auto page = provider.get("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(std::string(page->begin(), page->end()), assets.page);
    auto again = provider.get("/index.html");
    ASSERT_TRUE(again);
    EXPECT_NE(page->data(), again->data());  // made anew on every call
    auto script = provider.get("/assets/index.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(std::string(script->begin(), script->end()), assets.script);
    // Paths are looked up exactly as stored. No slash is added, "/" does not fall back to the
    // index page, case matters, and ".." is not resolved even where the result would name an
    // existing file.
    for (const char* missing : {"index.html", "/index.htm", "/index.html/", "/", "",
                                "/../index.html", "/INDEX.HTML", "/assets/../index.html"}) {
        EXPECT_FALSE(provider.get(missing)) << missing;
    }

    std::vector<std::string> visited;
    // The callback receives the stored, still compressed bytes. The path arrives as a view and is
    // copied into visited for use after the iteration.
    provider.for_each([&](std::string_view path, std::span<const uint8_t> stored) {
        visited.emplace_back(path);
        EXPECT_FALSE(stored.empty());
    });
    EXPECT_EQ(visited, (std::vector<std::string>{"/assets/index.js", "/index.html"}));

    const std::vector<std::string> global{std::string(assets.global[0])};
    EXPECT_EQ(provider.hash_sources("/index.html"), global);
    // A page without an entry of its own still gets the global sources, not an empty list.
    EXPECT_EQ(provider.hash_sources("/other.html"), global);
}

TEST(AssetProvider, CorruptStoredBytesYieldNothing) {
    TestAssets assets;
    assets.files[1].size += 1;  // recorded length disagrees with the stream
    // One byte too many in the recorded length is enough to refuse the file, even though its
    // stream unpacks. get() is also called here without setup().
    EXPECT_FALSE(AssetProvider(assets.table()).get("/index.html"));
    std::vector<uint8_t> garbage{1, 2, 3, 4};
    assets.files[1] = {"/index.html", garbage, 10};
    EXPECT_FALSE(AssetProvider(assets.table()).get("/index.html"));
}

TEST(AppContext, BuildsTheWholeRecord) {
    TestAssets assets;
    auto context = build_app_context(assets.table());
    // Stops before the dereferences below and prints the error the builder returned.
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->configuration.product_name, "FernCrest");
    ASSERT_TRUE(context->default_window_icon);
    EXPECT_EQ(context->default_window_icon->width, kDefaultWindowIconSize);
    EXPECT_EQ(context->default_window_icon->height, kDefaultWindowIconSize);
    const PackageInfo& package = context->package_info;
    EXPECT_EQ(package.name, "FernCrest");
    EXPECT_EQ(package.version, (base::SemanticVersion{1, 3, 5, "", ""}));
    // Ties the parsed version to the configured text: 1, 3, 5 with two empty strings must print as
    // "1.3.5" again.
    EXPECT_EQ(package.version.to_string(), context->configuration.version);
    EXPECT_EQ(package.authors, "");
    EXPECT_EQ(package.description, "");
    EXPECT_EQ(package.package_name, "ferncrest-desktop");
    EXPECT_TRUE(context->assets.get("/index.html"));
    EXPECT_EQ(context->access_control.access().allowed.size(), 122u);
    EXPECT_TRUE(context->access_control.allows("overview", Caller{"main", "main", true}));
}

TEST(AppContext, BuiltOnAThreadWithAnEightMebibyteStack) {
    size_t stack = 0;
    bool other_thread = false;
    const pthread_t caller = pthread_self();
    auto ran = run_on_own_thread(kContextThreadStack, [&] {
        pthread_attr_t attributes;
        // ASSERT inside the lambda leaves the lambda only. The test itself still fails in that
        // case, and stack keeps its 0, so the size check below fails too.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        other_thread = !pthread_equal(caller, pthread_self());
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(other_thread);
    // At least, not exactly, because the system may give a thread more stack than was asked for.
    EXPECT_GE(stack, kContextThreadStack);

    TestAssets assets;
    auto context = build_app_context_on_own_thread(assets.table());
    ASSERT_TRUE(context);
    // Two steps are needed to reach the record: the first opens the result of the thread run, the
    // second follows the pointer-like value inside it.
    EXPECT_EQ((*context)->configuration.windows.at(0).label, "main");
}

}  // namespace
}  // namespace ferncrest::app::config
