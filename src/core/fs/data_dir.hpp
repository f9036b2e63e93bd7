#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::core::fs {

// The program's data folder: $XDG_DATA_HOME (when absolute), else
// $HOME/.local/share (HOME, or the user's entry in the password database),
// joined with "orvane"; "./orvane" when no home folder can be found.
// Does not create the folder.
std::filesystem::path data_dir();

// The rule of data_dir() over given inputs (unset = nullopt); `home` is what
// $HOME or the password database gave.
std::filesystem::path data_dir_from(const std::optional<std::string>& xdg_data_home,
                                    const std::optional<std::string>& home);

}  // namespace orvane::core::fs
