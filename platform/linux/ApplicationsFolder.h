#pragma once

#include <string>

namespace zovovazi {

// The folder applications are installed in: "/opt" when this process may write there, else
// "$HOME/.local/opt", made (0755) when it is missing.
std::string chooseApplicationsFolder();

}  // namespace zovovazi
