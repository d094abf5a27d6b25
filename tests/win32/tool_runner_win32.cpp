// The tool runner's file helpers on Windows, where no tool is built: the
// tests that need a temporary folder or a file check still run.
#include <filesystem>
#include <random>
#include <system_error>

#include "tests/support/tool_runner.h"

namespace rawfax::test {

ToolRun RunCommand(const std::string& /*commandLine*/) { return ToolRun{}; }

std::string ToolPath() { return RAWFAX_TOOL_PATH; }

std::string ShellQuote(const std::string& word) { return "\"" + word + "\""; }

bool FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

TempDir::TempDir() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return;
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir = base / ("rawfax-tool-" + std::to_string(seed()));
        if (std::filesystem::create_directory(dir, error)) {
            path_ = dir.generic_string();
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
}

}  // namespace rawfax::test
