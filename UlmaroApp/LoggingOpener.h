#pragma once

#include "UlmaroAppKit/Platform/MainQueue.h"
#include "UlmaroAppKit/Shell/WorkspaceOpener.h"

#include <filesystem>
#include <memory>
#include <string>

namespace ulmaro {

/// Appends each opened path to a file, one a line, instead of opening it.
class LoggingOpener final : public WorkspaceOpener {
public:
    LoggingOpener(std::filesystem::path file, std::shared_ptr<MainQueue> main)
        : file_(std::move(file)), main_(std::move(main)) {}
    /// Logged paths count as opened.
    void open(const std::string& path, ActionDone done = {}, LateFailure = {}) override;

private:
    std::filesystem::path file_;
    std::shared_ptr<MainQueue> main_;
};

} // namespace ulmaro
