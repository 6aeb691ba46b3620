/*
 * Stands in for `ResultActionPerforming` in tests. It performs nothing: each request is recorded
 * in a public vector, and `applications` returns a list the test sets. Every completion goes
 * through `tell`, which answers at once with the configured failure or, when `holdOutcomes` is
 * set, queues it in `heldOutcomes` until `releaseOutcomes`. `reveal` and `revealAll` share
 * `revealFails`; `copyToPasteboard` and `open` take no completion.
 */
#pragma once

#include "UlmaroAppKit/Platform/ResultActionPerforming.h"

namespace ulmaro {

/// Performs nothing and records every call; the answers can be set. Outcomes are told at
/// once, unless `holdOutcomes` keeps them in `heldOutcomes` for the test to tell.
class RecordingResultActions final : public ResultActionPerforming {
public:
    struct OpenedWith {
        std::vector<std::string> paths;
        std::string app;
        friend bool operator==(const OpenedWith&, const OpenedWith&) = default;
    };

    std::vector<std::string> revealed;
    std::vector<std::string> copied;
    std::vector<std::string> trashed;
    std::vector<std::string> terminalFolders;
    /// Why each kind fails; none: it succeeds.
    ActionFailure revealFails;
    ActionFailure trashFails;
    ActionFailure terminalFails;
    std::vector<std::vector<std::string>> revealedGroups;
    std::vector<OpenedWith> openedWith;
    std::vector<std::string> availableApplications;
    bool holdOutcomes = false;
    std::vector<std::function<void()>> heldOutcomes;

    void reveal(const std::string& path, ActionDone done) override {
        revealed.push_back(path);
        tell(std::move(done), revealFails);
    }
    void copyToPasteboard(const std::string& text) override { copied.push_back(text); }
    void trash(const std::string& path, ActionDone done) override {
        trashed.push_back(path);
        tell(std::move(done), trashFails);
    }
    void openTerminal(const std::string& folder, ActionDone done) override {
        terminalFolders.push_back(folder);
        tell(std::move(done), terminalFails);
    }
    void revealAll(const std::vector<std::string>& paths, ActionDone done) override {
        revealedGroups.push_back(paths);
        tell(std::move(done), revealFails);
    }
    void open(const std::vector<std::string>& paths, const std::string& application) override {
        openedWith.push_back({paths, application});
    }
    std::vector<std::string> applications(const std::string&) override {
        return availableApplications;
    }
    /// Tells the held outcomes, in order.
    void releaseOutcomes() {
        // Moving the list out before running it lets an outcome hold new ones without changing the
        // list being walked. Outcomes held during a release wait for the next release.
        auto held = std::move(heldOutcomes);
        heldOutcomes.clear();
        for (auto& outcome : held)
            outcome();
    }

private:
    // A null completion is neither told nor held. The failure is copied into the held closure, so
    // later changes to the failure fields do not alter it.
    void tell(ActionDone done, const ActionFailure& failure) {
        if (!done) return;
        if (holdOutcomes)
            heldOutcomes.push_back([done = std::move(done), failure] { done(failure); });
        else
            done(failure);
    }
};

} // namespace ulmaro
