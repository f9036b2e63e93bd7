#pragma once

#include <filesystem>
#include <string>

namespace orvane::core::fs {

enum class ReadStatus { Ok, Absent, Error };

struct ReadResult {
    ReadStatus status = ReadStatus::Absent;
    std::string text;   // the contents when Ok
    std::string error;  // the error text when Error
};

// Reads a whole UTF-8 text file. Absent when the file's metadata cannot be read;
// Error with the OS error text when it cannot be read, or
// "stream did not contain valid UTF-8" when the bytes are not UTF-8.
ReadResult read_text_file(const std::filesystem::path& path);

}  // namespace orvane::core::fs
