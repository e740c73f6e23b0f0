// Relinking on real files: the continuity library fixture with a folder outside every managed
// location, picked files as the relink command hands them over, and the reviews of its steps.
#pragma once

#include <filesystem>
#include <string>

#include "core/continuity/relink_review.h"
#include "tests/core/continuity/continuity_fixture.h"

namespace ferncrest::testing {

class RelinkFixture : public ContinuityFixture {
  public:
    void SetUp() override {
        ContinuityFixture::SetUp();
        std::filesystem::create_directories(dir_.path() / "outside");
        outside_ = std::filesystem::canonical(dir_.path() / "outside").string();
    }
    bool needs_user_attributes() const override { return false; }

    // A file written outside every managed location.
    std::string outside_file(const std::string& name, const std::string& content = "outside") {
        const std::string path = outside_ + "/" + name;
        write(path, content);
        return path;
    }
    // A file written inside the managed location, recorded nowhere.
    std::string loose_file(const std::string& name, const std::string& content = "loose") {
        const std::string path = doc(name);
        write(path, content);
        return path;
    }

    // The path as the user picked it, with the identity read then.
    static core::PickedFile picked(const std::string& path) {
        return core::PickedFile{path, identity_of(path), std::nullopt};
    }

    core::RelinkReview begin(const std::string& resource_id) {
        auto review = core::begin_relink_review(store(), resource_id);
        EXPECT_TRUE(review) << review.error().code;
        return review ? std::move(*review) : core::RelinkReview{};
    }
    // The review of the relink command after `path` was picked for `resource_id`.
    core::RelinkReview selected(const std::string& resource_id, const std::string& path) {
        auto review = core::check_relink_selection(store(), begin(resource_id), picked(path));
        EXPECT_TRUE(review) << review.error().code;
        return review ? std::move(*review) : core::RelinkReview{};
    }

    std::string outside_;
};

// The error `result` failed with, as "code|message"; "ok" when it did not fail.
template <class R>
std::string failure_of(const R& result) {
    return result ? std::string("ok") : result.error().code + "|" + result.error().message;
}

}  // namespace ferncrest::testing
