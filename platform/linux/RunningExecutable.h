#pragma once

#include <filesystem>

namespace zovovazi {

// The absolute path of this process's executable; empty when the system does not tell it.
std::filesystem::path runningExecutablePath();

}  // namespace zovovazi
